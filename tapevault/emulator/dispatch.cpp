// Dispatch: how the replay pushes one command through the command table.
#include "emulator/ecf_emulator.h"
#include "emulator/ecf_state.h"
#include "mfd/mfd_command.h"

namespace tv {

bool CEcfEmulator::Dispatch(MfdCommand& command, CEcfState& state) {
  command.result = kAccepted;
  const CommandEntry* entry = table_->Find(command);
  if (entry == nullptr) return false;  // refused with result 0

  command.result = (this->*entry->check)(state, command);
  if (!Ok(command.result)) return false;

  // The check may have rewritten the command into an internal one (a sale into 0xB0, ...): from
  // here on the entry of the command as it now stands is the one that counts.
  entry = table_->Find(command);
  if (entry == nullptr) return false;
  (this->*entry->apply)(state, command);  // what apply answers does not decide
  lastAppliedOpcode_ = command.opcode();
  return state.IsSane();
}

}  // namespace tv
