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

using namespace cmdflag;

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

int32_t CEcfEmulator::GeneralRefusal(CEcfState& state, MfdCommand& command) {
  const int32_t e = GeneralCheck(state, command);
  return Ok(e) ? kAccepted : e;
}

int32_t CEcfEmulator::GeneralCheck(CEcfState& state, MfdCommand& command) {
  // In a replay the printer already checked every command it recorded.
  if (state.Get(ecf::kReplayMode) != 0) return kAccepted;

  const CommandEntry* entry = table_->Find(command);
  const uint32_t flags = entry != nullptr ? entry->flags : 0;
  const int mfd = mfdStatus_;
  const int mf = fiscalMemoryStatus_;
  const bool inIntervention = state.Get(ecf::kInterventionMode) != 0;
  const bool interventionAwaitingZ = state.Get(ecf::kInterventionAwaitingZ) != 0;

  if (!IsSet(flags, MfdChecksOff)) {
    if (mfd == kMfdUnmapped) return kErrMfdUnmapped;
    if (mfd == kMfdNoIdentification) return kErrMfdNoIdentification;
    if (mfd == kMfdNoHeader) return kErrMfdNoHeader;
    if (mfd == kMfdFull && IsSet(flags, MfdFullRefuses)) return kErrMfdFull;
    if (fiscalMemoryForeign_) return kErrMfForeign;
  }
  if (IsSet(flags, MfdFullRefuses) && mfd == kMfdFull) return kErrMfdFull;
  if (!IsSet(flags, MfUserChecksOff) && mf == kMfNoValidUser) return kErrMfNoValidUser;
  if (IsSet(flags, MfMainFullRefuses) && mf == kMfMainAreaFull) return kErrMfMainAreaFull;
  if (!IsSet(flags, MfChecksOff)) {
    if (mf == kMfNoIdentification) return kErrMfNoIdentification;
    if (mf == kMfNoMfdRecord) return kErrMfNoMfdRecord;
    if (mf == kMfMainAreaFull && IsSet(flags, MfMainFullRefuses)) return kErrMfMainAreaFull;
    if (state.Get(ecf::kMfFull) != 0 && !inIntervention && command.opcode() != kOpcodeWithFullMf &&
        !interventionAwaitingZ) {
      return kErrMfFull;
    }
  }
  if (IsSet(flags, ChecksStartTime)) {
    if (!IsUsableDate(command.startTime)) return kErrBadStartTime;
    if (command.startTime == 0) return kErrBadStartTime;
    if (command.startTime < state.Get(ecf::kClockFloor)) return kAcceptedClockWarning;
  }
  if (IsSet(flags, NeedsIntervention) && !inIntervention && mf != kMfNoValidUser &&
      (!IsSet(flags, AllowedWhileInterventionAwaitsZ) || !interventionAwaitingZ)) {
    return kErrNotInIntervention;
  }
  if (IsSet(flags, RefusedInIntervention) && inIntervention) return kErrInIntervention;
  if (IsSet(flags, RefusedWhenDayClosed) && state.Get(ecf::kDayClosed) != 0) return kErrDayClosed;
  if (!IsSet(flags, WaitingZAllowed) && state.Get(ecf::kWaitingZ) != 0) return kErrWaitingZ;
  if (IsSet(flags, RefusedWithOpenCoupon) && state.Get(ecf::kCouponOpen) != 0) return kErrCouponOpen;
  if (IsSet(flags, NeedsOpenCoupon) && state.Get(ecf::kCouponOpen) == 0) return kErrNoCouponOpen;
  if (IsSet(flags, RefusedWithoutReading) && state.Get(ecf::kInterventionWithoutReading) != 0) {
    return kErrInterventionWithoutReading;
  }
  if (IsSet(flags, RefusedWithOpenCnf) && state.Get(ecf::kCnfOpen) != 0) return kErrCnfOpen;
  if (IsSet(flags, NeedsOpenCnf) && state.Get(ecf::kCnfOpen) == 0) return kErrNoCnfOpen;
  return kAccepted;
}

}  // namespace tv
