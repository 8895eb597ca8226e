// The emulator's command table: for each of its 208 entries the four steps by which the emulated
// printer treats a command (check, apply, render, re-record) and the precondition flags that the
// general check consults. The table is built from the list of commands, one line per opcode with
// its name, in command_list.def.
//
// Adding a family's steps: declare the members in CEcfEmulator (ecf_emulator.h, in the section of
// command steps), define them in the family's own file (for example emulator/steps_coupon.cpp),
// then name them on the command's line in command_list.def in place of the defaults.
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

// The flags word of an entry: the preconditions that the general check tests (general_check.cpp),
// each bit switching its condition on, or for the bits marked "clear", off.
namespace cmdflag {
enum : uint32_t {
  NeedsIntervention = 0x1,        // refused outside a technical intervention
  RefusedInIntervention = 0x2,
  NeedsOpenCoupon = 0x4,
  RefusedWithOpenCoupon = 0x8,
  RefusedWithoutReading = 0x10,   // refused after an intervention entered without reading
  Unread20 = 0x20,                // set in the printer's table, consulted by nobody
  MfMainFullRefuses = 0x40,       // a full main area of the fiscal memory refuses
  Unread80 = 0x80,
  MfChecksOff = 0x100,            // clear: the fiscal memory must be usable
  ChecksStartTime = 0x200,
  RefusedWhenDayClosed = 0x400,
  Unread800 = 0x800,
  Unread1000 = 0x1000,
  MfdChecksOff = 0x2000,          // clear: the MFD must be usable
  MfdFullRefuses = 0x4000,
  MfUserChecksOff = 0x8000,       // clear: the fiscal memory must have a valid user
  WaitingZAllowed = 0x10000,
  AllowedWhileInterventionAwaitsZ = 0x20000,
  NeedsOpenCnf = 0x40000,
  RefusedWithOpenCnf = 0x80000,
  Unread100000 = 0x100000,
};
}  // namespace cmdflag

// Which steps the printer has of its own for an entry, as its table says (read from the steps: a
// check other than the defaults, an apply or render other than StepDone, a re-record other than
// ReRecordByDefault). Dispatch never needs it; it says what an entry does beyond the defaults.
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
  uint32_t flags;  // cmdflag bits
};

// The OwnSteps bits of an entry.
uint8_t OwnStepsOf(const CommandEntry& entry);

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
