// The general precondition check that many check steps begin with. Each entry's flags word
// switches conditions on (or, for the bits marked "clear", off); the conditions are tested in the
// order below and the first that applies gives the answer.
#include "common/civil_time.h"
#include "emulator/ecf_emulator.h"
#include "emulator/ecf_state.h"
#include "emulator/printer_errors.h"
#include "mfd/mf_image.h"
#include "mfd/mfd_command.h"

namespace tv {

namespace {

// Flags bits.
constexpr uint32_t kNeedsIntervention = 0x1;       // refused outside a technical intervention
constexpr uint32_t kRefusedInIntervention = 0x2;
constexpr uint32_t kNeedsOpenCoupon = 0x4;
constexpr uint32_t kRefusedWithOpenCoupon = 0x8;
constexpr uint32_t kRefusedWithoutReading = 0x10;  // refused after an intervention entered without reading
constexpr uint32_t kMfMainFullRefuses = 0x40;      // a full main area of the fiscal memory refuses
constexpr uint32_t kMfChecksOff = 0x100;           // clear: the fiscal memory must be usable
constexpr uint32_t kChecksStartTime = 0x200;
constexpr uint32_t kRefusedWhenDayClosed = 0x400;
constexpr uint32_t kMfdChecksOff = 0x2000;         // clear: the MFD must be usable
constexpr uint32_t kMfdFullRefuses = 0x4000;
constexpr uint32_t kMfUserChecksOff = 0x8000;      // clear: the fiscal memory must have a valid user
constexpr uint32_t kWaitingZAllowed = 0x10000;
constexpr uint32_t kAllowedWhileInterventionAwaitsZ = 0x20000;
constexpr uint32_t kNeedsOpenCnf = 0x40000;
constexpr uint32_t kRefusedWithOpenCnf = 0x80000;

// MFD statuses (the file status of opening the .mfd, or as the service commands set it).
constexpr int kMfdUnmapped = 0;
constexpr int kMfdNoIdentification = 1;
constexpr int kMfdNoHeader = 2;
constexpr int kMfdFull = 6;  // fewer than 4,096 free units

constexpr uint8_t kOpcodeWithFullMf = 0xB5;  // still allowed with a full fiscal memory

bool IsSet(uint32_t flags, uint32_t bit) { return (flags & bit) != 0; }

// The printer takes the start time apart into a calendar date and puts it together again; a time
// that does not survive this (beyond the clock's last second) is not a date it can use.
bool IsUsableDate(uint32_t time) {
  const CivilTime civil = CivilFromMfdTime(time);
  CivilTime day = civil;
  day.hour = day.minute = day.second = 0;
  const uint32_t rebuilt = MfdTimeFromCivil(day);
  return civil.month < 13 && rebuilt == time - time % 86400;
}

}  // namespace

int32_t CEcfEmulator::GeneralCheck(CEcfState& state, MfdCommand& command) {
  // In a replay the printer already checked every command it recorded.
  if (state.Get(ecf::kReplayMode) != 0) return kAccepted;

  const CommandEntry* entry = table_->Find(command);
  const uint32_t flags = entry != nullptr ? entry->flags : 0;
  const int mfd = mfdStatus_;
  const int mf = fiscalMemoryStatus_;
  const bool inIntervention = state.Get(ecf::kInterventionMode) != 0;
  const bool interventionAwaitingZ = state.Get(ecf::kInterventionAwaitingZ) != 0;

  if (!IsSet(flags, kMfdChecksOff)) {
    if (mfd == kMfdUnmapped) return kErrMfdUnmapped;
    if (mfd == kMfdNoIdentification) return kErrMfdNoIdentification;
    if (mfd == kMfdNoHeader) return kErrMfdNoHeader;
    if (mfd == kMfdFull && IsSet(flags, kMfdFullRefuses)) return kErrMfdFull;
    if (fiscalMemoryForeign_) return kErrMfForeign;
  }
  if (IsSet(flags, kMfdFullRefuses) && mfd == kMfdFull) return kErrMfdFull;
  if (!IsSet(flags, kMfUserChecksOff) && mf == kMfNoValidUser) return kErrMfNoValidUser;
  if (IsSet(flags, kMfMainFullRefuses) && mf == kMfMainAreaFull) return kErrMfMainAreaFull;
  if (!IsSet(flags, kMfChecksOff)) {
    if (mf == kMfNoIdentification) return kErrMfNoIdentification;
    if (mf == kMfNoMfdRecord) return kErrMfNoMfdRecord;
    if (mf == kMfMainAreaFull && IsSet(flags, kMfMainFullRefuses)) return kErrMfMainAreaFull;
    if (state.Get(ecf::kMfFull) != 0 && !inIntervention && command.opcode() != kOpcodeWithFullMf &&
        !interventionAwaitingZ) {
      return kErrMfFull;
    }
  }
  if (IsSet(flags, kChecksStartTime)) {
    if (!IsUsableDate(command.startTime)) return kErrBadStartTime;
    if (command.startTime == 0) return kErrBadStartTime;
    if (command.startTime < state.Get(ecf::kClockFloor)) return kAcceptedClockWarning;
  }
  if (IsSet(flags, kNeedsIntervention) && !inIntervention && mf != kMfNoValidUser &&
      (!IsSet(flags, kAllowedWhileInterventionAwaitsZ) || !interventionAwaitingZ)) {
    return kErrNotInIntervention;
  }
  if (IsSet(flags, kRefusedInIntervention) && inIntervention) return kErrInIntervention;
  if (IsSet(flags, kRefusedWhenDayClosed) && state.Get(ecf::kDayClosed) != 0) return kErrDayClosed;
  if (!IsSet(flags, kWaitingZAllowed) && state.Get(ecf::kWaitingZ) != 0) return kErrWaitingZ;
  if (IsSet(flags, kRefusedWithOpenCoupon) && state.Get(ecf::kCouponOpen) != 0) return kErrCouponOpen;
  if (IsSet(flags, kNeedsOpenCoupon) && state.Get(ecf::kCouponOpen) == 0) return kErrNoCouponOpen;
  if (IsSet(flags, kRefusedWithoutReading) && state.Get(ecf::kInterventionWithoutReading) != 0) {
    return kErrInterventionWithoutReading;
  }
  if (IsSet(flags, kRefusedWithOpenCnf) && state.Get(ecf::kCnfOpen) != 0) return kErrCnfOpen;
  if (IsSet(flags, kNeedsOpenCnf) && state.Get(ecf::kCnfOpen) == 0) return kErrNoCnfOpen;
  return kAccepted;
}

}  // namespace tv
