// The printer's command table, built from the list of commands (command_list.def): every entry the
// list does not name refuses the command. The re-record steps are never called by a replay: the
// virtual printer calls them to write what the printer records. Every entry records the command
// as received, except the internal records (items, closings, payments) that the printer stores in
// forms of their own.
#include "emulator/command_table.h"

#include "emulator/ecf_emulator.h"
#include "mfd/mfd_command.h"

namespace tv {

int CommandIndex(const MfdCommand& command) {
  const unsigned opcode = command.raw[1];
  const unsigned index = opcode == kExtendedOpcode ? kExtendedEntryBase + command.raw[2] : opcode;
  return index < kCommandTableSize ? static_cast<int>(index) : -1;
}

uint8_t OwnStepsOf(const CommandEntry& entry) {
  using E = CEcfEmulator;
  uint8_t own = 0;
  if (entry.check == &E::GeneralCheck) {
    own |= kCheckIsGeneral;
  } else if (entry.check == &E::CheckAccept) {
    own |= kCheckIsAccept;
  } else if (entry.check != &E::CheckRefuse && entry.check != &E::CheckNotEmulatedYet) {
    own |= kOwnCheck;
  }
  if (entry.apply != &E::StepDone) own |= kOwnApply;
  if (entry.render != &E::StepDone) own |= kOwnRender;
  if (entry.reRecord != &E::ReRecordByDefault) own |= kOwnReRecord;
  return own;
}

namespace {

using E = CEcfEmulator;
using namespace cmdflag;

struct CommandLine {
  unsigned index;
  CommandEntry entry;
};

constexpr CommandLine kLines[] = {
#define COMMAND(index, name, check, apply, render, reRecord, flags) \
  {index, {&E::check, &E::apply, &E::render, &E::reRecord, flags}},
#include "emulator/command_list.def"
#undef COMMAND
};

constexpr CommandTable BuildTable() {
  CommandTable table{};
  for (CommandEntry& entry : table.entries) {
    entry = {&E::CheckRefuse, &E::StepDone, &E::StepDone, &E::ReRecordByDefault, 0};
  }
  for (const CommandLine& line : kLines) {
    if (line.index < kCommandTableSize) table.entries[line.index] = line.entry;
  }
  return table;
}

}  // namespace

constinit const CommandTable kCommandTable = BuildTable();

}  // namespace tv
