// The replay driver and loop: rebuild the printer's state section by section from the .mfd, push
// every command through the command table, and hand the commands of the selection to EmitCommand.
#include <cstdio>
#include <memory>
#include <string>

#include "common/format.h"
#include "common/message.h"
#include "emulator/ecf_emulator.h"
#include "emulator/ecf_state.h"
#include "emulator/replay_messages.h"
#include "mfd/mf_image.h"
#include "mfd/mfd_command.h"
#include "mfd/section_decoder.h"

namespace tv {
namespace {

constexpr uint8_t kReductionZ = 5;

constexpr uint32_t kLastReplayTime = 4'102'444'798u;  // the last MFD time before saturation

// Identification text that enables the prompt for a missing time.
constexpr char kPromptIdentification[] = "PDF-417";

uint8_t SeriesOf(const CEcfState& state) {
  // Sections record the low byte of the series, and selections give it as one byte.
  return static_cast<uint8_t>(state.Get(ecf::kCooSeries) & 0xFF);
}

bool CooInRange(const CEcfState& state, const ReplaySelection& s) {
  const uint32_t coo = state.Get(ecf::kCoo);
  return coo >= s.cooFrom && coo <= s.cooTo;
}

// A start time inside from..to. The first second of the range counts: a document stamped at
// midnight of the first day belongs to it. A command without a start time (0) opens nothing.
bool TimeInRange(uint32_t startTime, const ReplaySelection& s) {
  return startTime != 0 && startTime >= s.from && startTime <= s.to;
}

// "In range": whether the selection may begin here; by date only with a command's start time.
bool InRange(const CEcfState& state, const uint32_t* startTime, const ReplaySelection& s) {
  if (s.byCoo) return CooInRange(state, s) && SeriesOf(state) == s.cooSeries;
  return startTime != nullptr && TimeInRange(*startTime, s);
}

// "Inside": tested after an accepted command; by COO the series is not compared.
bool Inside(const CEcfState& state, uint32_t startTime, const ReplaySelection& s) {
  return s.byCoo ? CooInRange(state, s) : TimeInRange(startTime, s);
}

bool PastTheEnd(const CEcfState& state, uint32_t startTime, const ReplaySelection& s) {
  if (s.byCoo) return SeriesOf(state) > s.cooSeries || state.Get(ecf::kCoo) > s.cooTo;
  return startTime > s.to;
}

// Commands that open a document of their own (a Documentos row). One recorded without its start
// time (a record whose grammar carries none) takes the decoder's current time for its apply step
// and its logging: otherwise its day would be 1970-01-01 and it would drop out of every day's
// totals. The selection still tests the time as recorded.
bool OpensDocument(uint8_t opcode) {
  switch (opcode) {
    case 0: case 5: case 6: case 8: case 14: case 20: case 25: case 37: case 66: case 69: case 74:
    case 77: case 81: case 83: case 102: case 179:
      return true;
    default:
      return false;
  }
}

}  // namespace

void CEcfEmulator::AttachMfd(CMfdFile& mfd, CMfImage& fiscalMemory) {
  fiscalMemory.Attach({mfd.device()->mfImage(), kMfImageSize});
  AttachFiles(&mfd, &fiscalMemory);
  SetMfdStatus(mfd.status());
  SetMissingTimePrompt(mfd.IdentificationString() == kPromptIdentification);
}

void CEcfEmulator::ReplayByDate(uint32_t from, uint32_t to) {
  ReplaySelection s;
  s.from = from;
  s.to = to;
  ReplayDriver(s);
}

void CEcfEmulator::ReplayByCoo(uint8_t cooSeries, uint32_t cooFrom, uint32_t cooTo) {
  ReplaySelection s;
  s.byCoo = true;
  s.cooSeries = cooSeries;
  s.cooFrom = cooFrom;
  s.cooTo = cooTo;
  ReplayDriver(s);
}

void CEcfEmulator::ReplayAll() { ReplayByDate(0, kLastReplayTime); }

bool CEcfEmulator::Recover(const char* format, const CEcfState& state, bool withCoo) {
  CMfdCursor& cursor = mfd_->reader();
  const long sector = static_cast<long>(cursor.sector());
  const std::string message = withCoo ? FormatString(format, static_cast<long>(state.Get(ecf::kCoo)), sector)
                                      : FormatString(format, sector);
  ShowMessage(message, text::kTitleReplayWarning, kMbOk | kMbIconWarning);
  cursor.NextSection();
  configurationNeeded_ = true;
  ++stats_.recoveries;
  return true;
}

void CEcfEmulator::ReplayDriver(const ReplaySelection& selection) {
  if (mfd_ == nullptr || mfd_->device() == nullptr) return;
  const bool found = selection.byCoo ? mfd_->FindSectionByCoo(selection.cooFrom, selection.cooSeries)
                                     : mfd_->FindSectionByTime(selection.from);
  if (!found) return;

  auto state = std::make_unique<CEcfState>();
  // Without a reader of the fiscal-memory image the memory counts as absent.
  MfIdentity identity;
  if (fiscalMemory_ != nullptr) identity = fiscalMemory_->Identity();
  const bool imageUsable = identity.status != kMfNoIdentification;

  CMfdCursor& cursor = mfd_->reader();
  std::string previousSerial;
  bool goOn = true;
  while (goOn && !stopRequested_) {
    auto decoder = std::make_unique<CSectionDecoder>(cursor, *state);
    const int snapshot = decoder->ReadSnapshot(*state);
    if (snapshot == kSectionDamaged) {
      Recover(text::kSectorCrcError, *state, false);
    } else if (snapshot != 0) {
      goOn = false;  // the data ends, or the snapshot cannot be expanded: stop after this section
    } else if (!state->IsIntact()) {
      ++stats_.sections;
      Recover(text::kSnapshotCrcError, *state, false);
    } else {
      ++stats_.sections;
      const auto serial = state->Block({ecf::kSerialNumber.offset, ecf::kSerialNumber.size});
      const bool same = imageUsable &&
                        identity.SameSerial(std::span<const uint8_t, kMfSerialSize>(serial.data(), kMfSerialSize));
      if (same) {
        if (FiscalMemoryForeign()) {
          SetFiscalMemoryForeign(false);
          ShowMessage(text::kFiscalMemoryBack, text::kTitleFiscalMemoryBack, kMbOk | kMbIconInformation);
          configurationAllowed_ = true;
        }
      } else if (!FiscalMemoryForeign()) {
        SetFiscalMemoryForeign(true);
        ShowMessage(text::kFiscalMemoryForeign, text::kTitleReplayAttention, kMbOk | kMbIconWarning);
        configurationAllowed_ = false;
      }

      // A serial number is "empty" when it holds nothing but zero bytes and blanks.
      std::string current(serial.begin(), serial.end());
      const bool empty = current.find_first_not_of(std::string("\0 ", 2)) == std::string::npos;
      if (!empty && current != previousSerial) {
        configurationNeeded_ = true;
        configurationAllowed_ = true;
      }
      previousSerial = current;

      goOn = ReplaySection(*state, selection, *decoder);
    }
    decoder.reset();
    if (!goOn || stopRequested_) break;

    // The header of the section that follows places the cursor at its snapshot.
    if (!cursor.loaded() || cursor.ReadSectionHeader().status != 0) break;
  }
}

bool CEcfEmulator::ReplaySection(CEcfState& state, const ReplaySelection& selection,
                                 CSectionDecoder& decoder) {
  bool insideSeen = false;
  // By date there is no start time to test before the first command: the section starts outside.
  state.Set(ecf::kReplayMode, static_cast<uint16_t>(InRange(state, nullptr, selection) ? 2 : 1));
  if (state.Get(ecf::kDstMark) == 0) state.Set(ecf::kDstMark, ' ');
  state.Seal();

  uint8_t lastOpcode = 0;
  uint32_t lastStart = 0;
  uint32_t lastEnd = 0;
  bool havePrevious = false;
  MfdCommand record;
  for (;;) {
    if (havePrevious && record.result == kAccepted) {
      lastOpcode = record.opcode();
      lastStart = record.startTime;
      lastEnd = record.endTime;
    }
    havePrevious = false;
    if (stopRequested_) return false;  // the sink cannot go on: no recovery, no more sections
    const int s = decoder.NextCommand(record);
    switch (s) {
      case kSectionCommand:
      case kSectionCommandThenNewSection: {
        ++stats_.decoded;
        havePrevious = true;
        const uint32_t recordedStart = record.startTime;
        if (recordedStart == 0 && OpensDocument(record.opcode())) record.startTime = state.Get(ecf::kClockFloor);
        if (record.opcode() == kReductionZ && state.Get(ecf::kReplayMode) == 1 &&
            InRange(state, &recordedStart, selection)) {
          state.Set(ecf::kReplayMode, uint16_t{2});
        }
        const uint16_t mode = state.Get(ecf::kReplayMode);  // 1 before the selection, 2 inside it
        const bool accepted = Dispatch(record, state);
        // A user change or a configuration reset puts the memory into the printer's own mode;
        // the replay is still replaying, so the commands after it must not meet the printer's
        // own checks (the fiscal memory is not the printer's here, and records carry no times).
        if (state.Get(ecf::kReplayMode) == 0) state.Set(ecf::kReplayMode, mode);
        if (!accepted) {
          if (record.result == kErrCouponOpen) continue;
          return Recover(text::kCommandRefused, state, true);
        }
        if (PastTheEnd(state, recordedStart, selection)) return false;
        if (Inside(state, recordedStart, selection)) insideSeen = true;
        if (!insideSeen) {
          AfterSink(record, state);  // a Z applied inside the selection but not emitted
          if (s == kSectionCommandThenNewSection) return true;
          continue;
        }
        if (configurationNeeded_ && configurationAllowed_) {
          configurationNeeded_ = false;
          if (!WriteInitialConfiguration(state)) {
            ShowMessage(text::kConfigurationFailed, text::kTitleTapedesk, kMbOk | kMbIconInformation);
            return false;
          }
        }
        state.Set(ecf::kReplayMode, uint16_t{2});
        if (!EmitCommand(record, state)) {
          if (stopRequested_) return false;
          return Recover(text::kSinkRefused, state, true);
        }
        AfterSink(record, state);
        ++stats_.emitted;
        if (s == kSectionCommandThenNewSection) return true;
        continue;
      }
      case kSectionEnd:
        OfferMissingReduction(state, lastOpcode, lastStart, lastEnd);
        return false;
      case kSectionDamaged:
        return Recover(text::kSectorCrcError, state, false);
      case kSectionClosed:
        mfd_->reader().NextSection();
        return true;
      case kSectionBadField:
        return Recover(text::kBadToken, state, false);
      case kSectionHuffmanFailed:
      case kSectionPackageFailed:
      case kSectionTextFailed:
        return Recover(text::kCompressionError, state, false);
      default:
        return Recover(text::kUnknownError, state, false);
    }
  }
}

void CEcfEmulator::OfferMissingReduction(CEcfState& state, uint8_t lastOpcode, uint32_t lastStart,
                                         uint32_t lastEnd) {
  if (!missingTimePrompt_ || lastOpcode == kReductionZ) return;
  if (ShowMessage(text::kMissingTimes, text::kTitleTapedesk, kMbYesNo | kMbIconWarning) != kIdYes) return;
  MfdCommand z;
  z.Clear();
  z.length = 2;
  z.startTime = lastStart;
  z.endTime = lastEnd;
  z.raw[1] = kReductionZ;
  z.raw[2] = ' ';
  z.raw[3] = 0;
  state.Advance(ecf::kCrz);
  state.Set(ecf::kMfReductions, static_cast<uint16_t>(state.Get(ecf::kMfReductions) + 1));
  state.Advance(ecf::kCoo);
  if (EmitCommand(z, state)) ++stats_.emitted;
}

}  // namespace tv
