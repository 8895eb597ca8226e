// The emulated printer and replay driver. The database logger derives from it and overrides the
// last three operations; the declaration order below is the order of the virtual slots.
#pragma once

#include <cstdint>

namespace tv {

class CEcfState;
struct MfdCommand;

class CEcfEmulator {
 public:
  CEcfEmulator() = default;
  CEcfEmulator(const CEcfEmulator&) = delete;
  CEcfEmulator& operator=(const CEcfEmulator&) = delete;

  // Slot 0: replays the commands whose start time lies in from..to (MFD times).
  virtual void ReplayByDate(uint32_t from, uint32_t to);
  // Slot 1: replays the documents of one COO series whose COO lies in cooFrom..cooTo.
  virtual void ReplayByCoo(uint8_t cooSeries, uint32_t cooFrom, uint32_t cooTo);
  // Slot 2: replays everything (date mode over 0..4,102,444,798).
  virtual void ReplayAll();
  // Slot 3: called before the first emitted command and after every recovery.
  virtual bool WriteInitialConfiguration(const CEcfState& state);
  // Slot 4.
  virtual ~CEcfEmulator();
  // Slot 5: called for every command inside the selection; the base renders its text.
  virtual bool EmitCommand(MfdCommand& command, CEcfState& state);
};

}  // namespace tv
