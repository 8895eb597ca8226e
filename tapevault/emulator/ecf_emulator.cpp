#include "emulator/ecf_emulator.h"

#include <cstdio>

#include "mfd/mfd_command.h"

namespace tv {

bool CEcfEmulator::WriteInitialConfiguration(const CEcfState&) { return true; }
CEcfEmulator::~CEcfEmulator() = default;

void CEcfEmulator::PrintText(std::string_view bytes) {
  if (textSink_ != nullptr) {
    textSink_(bytes, textContext_);
  } else {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  }
}

bool CEcfEmulator::EmitCommand(MfdCommand& command, CEcfState& state) {
  const CommandEntry* entry = table_->Find(command);
  return entry != nullptr && (this->*entry->render)(state, command);
}

// ---- Defaults of the command table ---------------------------------------------------------------

int32_t CEcfEmulator::CheckRefuse(CEcfState&, MfdCommand&) { return kRefusedNoCheck; }
int32_t CEcfEmulator::CheckAccept(CEcfState&, MfdCommand&) { return kAccepted; }
bool CEcfEmulator::StepDone(CEcfState&, MfdCommand&) { return true; }
int32_t CEcfEmulator::CheckNotEmulatedYet(CEcfState&, MfdCommand&) { return kNotEmulatedYet; }

// ---- Commands that change nothing ---------------------------------------------------------------

int32_t CEcfEmulator::CheckQuery(CEcfState&, MfdCommand&) { return kAccepted; }

// The printer answers the host (status, variables, totals, the last reduction ...) from its
// memory; the MFD keeps only the command, so the replay has nothing to compose or keep.
bool CEcfEmulator::ApplyQueryAnswer(CEcfState&, MfdCommand&) { return true; }

}  // namespace tv
