// The Reading X and the Reduction Z, and the body of counters and totals that both print (the
// intervention documents print it too). The body reads the state and changes nothing, so it shows
// the day as the apply step left it; the daily reset after a Z runs later, once the Z's sink (the
// render step, the database logger or none) has handled it (AfterSink).
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "common/civil_time.h"
#include "emulator/commands/readings.h"
#include "emulator/document_text.h"
#include "emulator/ecf_emulator.h"
#include "emulator/ecf_state.h"
#include "emulator/printer_errors.h"
#include "emulator/readings_literals.h"
#include "emulator/text_format.h"
#include "mfd/mf_image_format.h"
#include "mfd/mfd_command.h"

namespace tv {
namespace {

namespace rd = tv::lit::reading;

using namespace readings;  // the forms of the Z
constexpr uint32_t kClockReach = 300;                        // seconds a Z may move the clock
constexpr uint32_t kDaySeconds = 86400;


bool HasDate(const MfdCommand& c) { return c.length == kZWithDate || c.length == kZLongest; }
bool HasStatus(const MfdCommand& c) { return c.length == kZPlain + kStatusBlock || c.length == kZLongest; }

// The new date and time of a Z (raw[2..13], years from 2000), or none when it is no time of the
// calendar.
std::optional<uint32_t> ZDate(const MfdCommand& c) {
  auto two = [&](size_t at) { return (c.raw[at] - '0') * 10 + (c.raw[at + 1] - '0'); };
  CivilTime t;
  t.day = two(kZDate);
  t.month = two(kZDate + 2);
  t.year = 2000 + two(kZDate + 4);
  t.hour = two(kZDate + 6);
  t.minute = two(kZDate + 8);
  t.second = two(kZDate + 10);
  if (!IsValidDate(t.year, t.month, t.day) || t.hour > 23 || t.minute > 59 || t.second > 59) return std::nullopt;
  return MfdTimeFromCivil(t);
}

// A name is programmed when it holds something besides zero bytes and blanks.
bool Named(std::string_view name) { return name.find_first_not_of(std::string_view("\0 ", 2)) != std::string_view::npos; }

// The tax of a rate's cell: the cell times the rate (hundredths of a percent), to whole cents.
Money96 TaxOf(const Money96& cell, uint16_t rate) { return ScaledProduct(cell, Money96::FromU16(rate)); }

// An amount of the fiscal-memory record: whole hundredths of the currency unit, never negative.
uint64_t Hundredths(const Money96& v) {
  if (v.IsNegative()) return 0;
  const int64_t raw = v.Low64();
  return raw < 0 ? 0 : static_cast<uint64_t>(raw) / 100u;
}

void WriteDuration(DocumentText& t, uint32_t seconds) {
  const uint32_t days = seconds / kDaySeconds;
  if (days == 0) {
    t.Spaces(8);
  } else {
    t.Format("%2lu ", static_cast<unsigned long>(days));
    t.Write(days == 1 ? rd::kOneDay : rd::kDays);
  }
  const uint32_t rest = seconds % kDaySeconds;
  t.Format("%02u:%02u:%02u\n", rest / 3600, rest / 60 % 60, rest % 60);
}

// The rates of one side (ICMS or ISSQN) with their cells and taxes, and the side's totals.
void WriteRateTable(DocumentText& t, const CEcfState& s, bool iss, const std::string& cur) {
  t.CenterWide(iss ? rd::kIssTitle : rd::kIcmsTitle, '-', kLineWidth);
  t.Format(rd::kRateColumns, cur[0], cur[1], cur[0], cur[1]);
  Money96 bases, taxes;
  for (size_t i = 0; i < ecf::kMaxRates; ++i) {
    const uint16_t rate = s.Get(ecf::kRateValue, i);
    if (rate == 0 || (s.Get(ecf::kRateIsIss, i) != 0) != iss) continue;
    const Money96 cell = s.Cell(static_cast<int>(i));
    const Money96 tax = TaxOf(cell, rate);
    bases += cell;
    taxes += tax;
    t.Format(rd::kRateLabel, iss ? 'S' : 'T', FormatMoney(Money96::FromU16(rate), kMoneyRate, 6).c_str());
    t.Format(rd::kRateBase, FormatMoney(cell, kMoneyGrouped, 17).c_str());
    t.Format(rd::kRateTax, FormatMoney(tax, kMoneyGrouped, 17).c_str());
  }
  t.Write(rd::kSumRule);
  t.Format(iss ? rd::kTotalIss : rd::kTotalIcms, FormatMoney(bases, kMoneyGrouped, 16).c_str());
  t.Format(rd::kTotalTax, FormatMoney(taxes, kMoneyGrouped, 18).c_str());
}

}  // namespace

// ---- The body of a reading ----------------------------------------------------------------------

void CEcfEmulator::RenderReadingBody(CEcfState& s, MfdCommand& command) {
  DocumentText t(*this, s);
  const std::string cur = t.Currency();
  auto money = [](const Money96& v, int width) { return FormatMoney(v, kMoneyGrouped, width); };

  t.CenterWide(rd::kCountersTitle, '-', kLineWidth);
  t.Format(rd::kCrzLine, static_cast<unsigned>(s.Get(ecf::kCrz)));
  t.Format(rd::kCroLine, static_cast<unsigned>(s.Get(ecf::kCro)));
  t.Format(rd::kGnfLine, static_cast<unsigned long>(s.Get(ecf::kGnf)));
  t.Format(rd::kCdcLine, static_cast<unsigned>(s.Get(ecf::kCdc)));
  t.Format(rd::kNfcLine, static_cast<unsigned>(s.Get(ecf::kNfc)));
  t.Format(rd::kGrgLine, static_cast<unsigned long>(s.Get(ecf::kGrg)));
  t.Format(rd::kCcfLine, static_cast<unsigned long>(s.Get(ecf::kCcf)));
  t.Format(rd::kCfcLine, static_cast<unsigned>(s.Get(ecf::kCfc)));
  t.Format(rd::kCfdLine, static_cast<unsigned long>(s.Get(ecf::kCfd)));

  t.CenterWide(rd::kFiscalTitle, '-', kLineWidth);
  t.Format(rd::kGrandTotalLine, money(s.Get(ecf::kGrandTotal), 24).c_str());
  t.Format(rd::kDailyGrossLine, money(s.Get(ecf::kDailyGross), 18).c_str());
  t.Format(rd::kCancelIcmsLine, money(s.Cell(ecf::kCellCancelIcms), 17).c_str());
  t.Format(rd::kDiscountIcmsLine, money(s.Cell(ecf::kCellDiscountIcms), 17).c_str());
  t.Format(rd::kTotalIssLine, money(s.TotalIss(), 18).c_str());
  t.Format(rd::kCancelIssLine, money(s.Cell(ecf::kCellCancelIss), 17).c_str());
  if (s.Get(ecf::kIssDiscountForbidden) == 0) t.Format(rd::kDiscountIssLine, money(s.Cell(ecf::kCellDiscountIss), 17).c_str());
  t.Write(rd::kSumRule);
  t.Format(rd::kNetSaleLine, money(s.NetIcmsSale(), 18).c_str());
  t.Format(rd::kSurchargeIcmsLine, money(s.Cell(ecf::kCellSurchargeIcms), 17).c_str());
  t.Format(rd::kSurchargeIssLine, money(s.Cell(ecf::kCellSurchargeIss), 17).c_str());

  WriteRateTable(t, s, false, cur);
  WriteRateTable(t, s, true, cur);

  t.CenterWide(rd::kUntaxedTitle, '-', kLineWidth);
  t.Format(rd::kUntaxedColumns, cur[0], cur[1]);
  const char* const untaxed[] = {rd::kIcmsSubstitution, rd::kIcmsExempt, rd::kIcmsNonIncidence,
                                 rd::kIssSubstitution,  rd::kIssExempt,  rd::kIssNonIncidence};
  for (int i = 0; i < 6; ++i) t.Format(untaxed[i], money(s.Cell(ecf::kCellIcmsSubstitution + i), 17).c_str());

  t.CenterWide(rd::kNonFiscalTitle, '-', kLineWidth);
  t.Format(rd::kNonFiscalCancel, money(s.Cell(ecf::kCellNonFiscalCancel), 17).c_str());
  t.Format(rd::kNonFiscalDiscount, money(s.Cell(ecf::kCellNonFiscalDiscount), 17).c_str());
  t.Format(rd::kNonFiscalSurcharge, money(s.Cell(ecf::kCellNonFiscalSurcharge), 17).c_str());
  t.Format(rd::kOperationColumns, cur[0], cur[1]);
  Money96 operations;
  for (size_t k = 0; k < ecf::kNonFiscalNameCount; ++k) {
    const std::string name(s.Text(ecf::kNonFiscalNames, k));
    if (!Named(name)) continue;
    const Money96 cell = s.Cell(ecf::kCellNonFiscalFirst + static_cast<int>(k));
    operations += cell;
    t.Format(rd::kOperationLine, static_cast<int>(k + 1), name.c_str(), static_cast<int>(s.Get(ecf::kCon, k)),
             money(cell, 17).c_str());
  }
  operations += s.Cell(ecf::kCellSangria) + s.Cell(ecf::kCellSuprimento);
  t.Format(rd::kSangriaLine, static_cast<int>(s.Get(ecf::kSangriaCount)), money(s.Cell(ecf::kCellSangria), 17).c_str());
  t.Format(rd::kSuprimentoLine, static_cast<int>(s.Get(ecf::kSuprimentoCount)),
           money(s.Cell(ecf::kCellSuprimento), 17).c_str());
  t.Write(rd::kSumRule);
  t.Format(rd::kOperationsTotal, cur[0], cur[1], money(operations, 16).c_str());

  t.CenterWide(rd::kReportsTitle, '-', kLineWidth);
  t.Write(rd::kReportColumns);
  for (size_t k = 0; k < ecf::kReportNameCount; ++k) {
    const std::string name(s.Text(ecf::kReportNames, k));
    if (!Named(name)) continue;
    t.Format(rd::kReportLine, static_cast<int>(k + 1), name.c_str(), static_cast<int>(s.Get(ecf::kCer, k)));
  }

  t.CenterWide(rd::kPaymentsTitle, '-', kLineWidth);
  t.Format(rd::kPaymentColumns, cur[0], cur[1]);
  for (size_t k = 0; k < ecf::kPaymentMethodCount; ++k) {
    const std::string name(s.Text(ecf::kPaymentMethodName, k));
    if (!Named(name)) continue;
    t.Format(s.Get(ecf::kPaymentMethodTef, k) != 0 ? rd::kPaymentTefLine : rd::kPaymentLine, static_cast<int>(k + 1),
             name.c_str(), money(s.Cell(ecf::kCellPaymentFirst + static_cast<int>(k)), 22).c_str());
  }
  if (!s.Cell(ecf::kCellChange).IsZero()) t.Format(rd::kChangeLine, money(s.Cell(ecf::kCellChange), 37).c_str());

  t.Separator();
  t.Format(rd::kNotIssuedLine, static_cast<int>(s.Get(ecf::kCne)));
  t.Write(rd::kFiscalTime);
  WriteDuration(t, s.Get(ecf::kFiscalDocSeconds));
  t.Write(rd::kOperatingTime);
  const uint32_t since = s.Get(ecf::kLastServiceTime);
  WriteDuration(t, since != 0 && since < command.startTime ? command.startTime - since : 0);
  const std::string mfd(s.Text(ecf::kMfdSerial));
  t.Format(rd::kMfdLine, mfd.c_str());
  const int left = ecf::kMaxReductionRecords - std::min<int>(s.Get(ecf::kMfReductions), ecf::kMaxReductionRecords);
  t.Format(rd::kReductionsLeft, left);
  if (left <= 60) {
    t.Separator();
    t.Write(rd::kMemoryRunningOut);
  }
}

// ---- Reading X (6) and through the serial port (69) ---------------------------------------------

bool CEcfEmulator::ApplyReadingX(CEcfState& state, MfdCommand&) {
  AdvanceCoo(state);
  return true;
}

int32_t CEcfEmulator::CheckSerialReadingX(CEcfState& state, MfdCommand& command) {
  return GeneralCheck(state, command);
}

bool CEcfEmulator::RenderReadingX(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  t.Header(command, rd::kReadingXTitle, state.Get(ecf::kCoo), HeaderCounters{});
  RenderReadingBody(state, command);
  t.Footer(command);
  return true;
}

// ---- Reduction Z (5) ----------------------------------------------------------------------------

int32_t CEcfEmulator::CheckReduction(CEcfState& state, MfdCommand& command) {
  if (const int32_t e = GeneralRefusal(state, command)) return e;
  if (state.Get(ecf::kInterventionMode) != 0 && state.Get(ecf::kInterventionAwaitingZ) == 0) {
    return kErrInterventionNotAwaitingZ;
  }
  if (command.length > kZLongest) return kErrLength;
  if (!HasDate(command)) return kAccepted;
  for (size_t i = kZDate; i < kZWithDate; ++i) {
    if (command.raw[i] < '0' || command.raw[i] > '9') return kErrNotDigits;
  }
  const std::optional<uint32_t> date = ZDate(command);
  if (!date || *date < state.Get(ecf::kClockFloor)) return kErrBadDate;
  return kAccepted;
}

bool CEcfEmulator::ApplyReduction(CEcfState& state, MfdCommand& command) {
  const bool printer = state.Get(ecf::kReplayMode) == 0;
  if (printer && HasDate(command)) {
    // The printer sets its clock to the date given, at most five minutes away from its own.
    if (const std::optional<uint32_t> date = ZDate(command)) {
      const uint32_t start = command.startTime;
      uint32_t clock = std::clamp(*date, start > kClockReach ? start - kClockReach : 0, MfdTimeAdd(start, kClockReach));
      clock = std::max(clock, state.Get(ecf::kClockFloor));
      command.startTime = clock;
      if (command.endTime != 0 && command.endTime < clock) command.endTime = clock;
    }
  }
  handOver_.previousZTime = state.Get(ecf::kLastZTime);
  AdvanceCoo(state);
  state.Advance(ecf::kCrz);
  state.Set(ecf::kLastZTime, command.startTime);

  // The day is closed early when it had no movement or the Z comes before its last second.
  const uint32_t movement = state.Get(ecf::kMovementDate);
  if (movement == 0 || command.startTime < movement + kDaySeconds - 1) state.Set(ecf::kDayClosed, uint8_t{1});
  state.Set(ecf::kDayHasMovement, uint8_t{0});
  state.Set(ecf::kWaitingZ, uint8_t{0});

  // The closed day's figures for the fiscal-memory record.
  MfReduction& r = handOver_.reduction;
  r = MfReduction{};
  r.crz = state.Get(ecf::kCrz);
  r.time = command.startTime;
  r.dst = state.Get(ecf::kDstMark) == 'V' ? 'V' : ' ';
  r.coo = state.Get(ecf::kCoo);
  r.cro = state.Get(ecf::kCro);
  for (int i = 0; i < ecf::kCellFiscalCount; ++i) r.amounts[static_cast<size_t>(i)] = Hundredths(state.Cell(i));
  Money96 operations;
  for (int i = ecf::kCellNonFiscalFirst; i <= ecf::kCellSuprimento; ++i) operations += state.Cell(i);
  r.amounts[kMfAmountNonFiscal] = Hundredths(operations);
  r.amounts[kMfAmountGrandTotal] = Hundredths(state.Get(ecf::kGrandTotal));
  for (size_t i = 0; i < kMfRateCount; ++i) {
    r.rates[i].hundredths = state.Get(ecf::kRateValue, i);
    r.rates[i].issqn = state.Get(ecf::kRateIsIss, i) != 0;
  }

  handOver_.reductionNotWritten = false;
  if (!printer) {
    // The status block the printer recorded after the Z, when the Z carries one.
    if (HasStatus(command)) {
      auto block = state.MutableBlock(ecf::kMfStatusBlock);
      std::memcpy(block.data(), command.raw.data() + command.length - kStatusBlock, kStatusBlock);
    }
  } else {
    const int index = fiscalMemoryWriter_ != nullptr ? fiscalMemoryWriter_->AppendReduction(r) : -1;
    if (index < 0) {
      state.Set(ecf::kMfFull, uint8_t{1});
      handOver_.reductionNotWritten = true;
    } else {
      state.Set(ecf::kMfReductions, static_cast<uint16_t>(state.Get(ecf::kMfReductions) + 1));
      state.Set(ecf::kMfMainLimit, static_cast<uint16_t>(index));
    }
  }

  if (state.Get(ecf::kInterventionAwaitingZ) != 0) {
    state.Set(ecf::kInterventionAwaitingZ, uint8_t{0});
    state.Set(ecf::kInterventionReleasedByZ, uint8_t{1});
  }
  // Before the selection nothing reads the closed day: it is reset at once.
  if (state.Get(ecf::kReplayMode) == 1) state.DailyReset(command.startTime);
  return true;
}

bool CEcfEmulator::RenderReduction(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  // The printer records a Z that set the clock with its status block (36 bytes): the line is
  // printed for that form, and in the printer's own mode for the date form it was sent as.
  const bool printer = state.Get(ecf::kReplayMode) == 0;
  if (command.length == kZLongest || (printer && command.length == kZWithDate)) {
    t.Format(rd::kClockChanged, FormatDateTime(command.startTime).c_str(), state.Get(ecf::kDstMark));
  }
  if (state.Get(ecf::kReplayMode) == 1) return true;
  t.Header(command, rd::kReductionTitle, state.Get(ecf::kCoo), HeaderCounters{});
  if (const uint32_t movement = state.Get(ecf::kMovementDate); movement != 0) {
    t.Format(rd::kMovementDay, FormatDateTime(movement).c_str());
  }
  RenderReadingBody(state, command);
  if (handOver_.reductionNotWritten) RenderFiscalMemoryError(state);
  t.Footer(command);
  return true;
}

bool CEcfEmulator::ReRecordReduction(CEcfState& state, MfdCommand& command) {
  MfdCommand z = command;
  if (HasStatus(z)) z.length = static_cast<uint16_t>(z.length - kStatusBlock);
  return ReRecordWithMfStatus(state, z);
}

}  // namespace tv
