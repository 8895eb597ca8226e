// The emulator's command table: for each of its 208 entries the four steps by which the emulated
// printer treats a command (check, apply, render, re-record) and the precondition flags that the
// general check consults. The table itself, one line per entry, is in command_table.cpp.
//
// Adding a family's steps: declare the members in CEcfEmulator (ecf_emulator.h, in the section of
// command steps), define them in the family's own file (for example emulator/steps_coupon.cpp),
// then put their addresses into the entry's line in command_table.cpp in place of the defaults,
// replacing `kNotYet` by the real check once every own step of the entry is built.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "emulator/printer_errors.h"

namespace tv {

class CEcfEmulator;
class CEcfState;
struct MfdCommand;

// A check step answers a printer error code (0 accepted, 58 accepted with a clock warning, any
// other a refusal, after which the state must be unchanged). It may rewrite the command into one
// of the internal commands 0xB0 to 0xB2; dispatch then applies the entry of the rewritten opcode.
using CheckStep = int32_t (CEcfEmulator::*)(CEcfState& state, MfdCommand& command);
// Apply, render and re-record steps answer true on success. Dispatch ignores what apply answers.
using CommandStep = bool (CEcfEmulator::*)(CEcfState& state, MfdCommand& command);

// Bits of CommandEntry::own: which steps the printer has of its own for the entry. An entry
// without any of the three check bits has the check "refuse". Kept so that the table says what is
// still to be emulated; dispatch never reads it.
enum OwnSteps : uint8_t {
  kOwnCheck = 0x01,     // a check step of its own
  kOwnApply = 0x02,
  kOwnRender = 0x04,
  kOwnReRecord = 0x08,  // the printer's recording into its MFD; the replay never calls it
  kCheckIsGeneral = 0x10,  // the check step is GeneralCheck
  kCheckIsAccept = 0x20,   // the check step is "accept"
};

struct CommandEntry {
  CheckStep check;
  CommandStep apply;
  CommandStep render;
  CommandStep reRecord;
  uint32_t flags;  // precondition bits of GeneralCheck (general_check.cpp)
  uint8_t own;     // OwnSteps
};

inline constexpr size_t kCommandTableSize = 208;
// Commands whose opcode is '>' (62) are extended commands with their sub-opcode in raw[2]; they use
// the entries from here on, so entries 80 to 207 serve opcodes 80 to 207 and sub-opcodes 0 to 127.
inline constexpr size_t kExtendedEntryBase = 80;

// The entry index of a command: raw[1], or 80 + raw[2] for an extended command; -1 when the
// command has no entry (opcode 208 or more, sub-opcode 128 or more).
int CommandIndex(const MfdCommand& command);

struct CommandTable {
  std::array<CommandEntry, kCommandTableSize> entries;

  // The entry of `command`, or nullptr when it has none.
  const CommandEntry* Find(const MfdCommand& command) const {
    const int index = CommandIndex(command);
    return index < 0 ? nullptr : &entries[static_cast<size_t>(index)];
  }
};

// The printer's table, constant from the library's load on.
extern const CommandTable kCommandTable;

}  // namespace tv
