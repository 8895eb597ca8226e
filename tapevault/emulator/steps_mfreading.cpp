// The fiscal-memory reading (command 8): what the fiscal memory holds for a range of dates or of
// Reductions Z, complete (every reduction) or simplified (the monthly and period totals only). In
// a replay its records come from the image at the start of the .mfd file, which may have been
// downloaded long after the command: the reading lists only what the state's fiscal-memory status
// block says existed when it ran (see mf_reading.h, which the database logger shares).
#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/civil_time.h"
#include "emulator/commands/mfreading.h"
#include "emulator/document_text.h"
#include "emulator/ecf_emulator.h"
#include "emulator/ecf_state.h"
#include "emulator/mf_reading.h"
#include "emulator/mfreading_literals.h"
#include "emulator/printer_errors.h"
#include "emulator/text_format.h"
#include "mfd/mf_image.h"
#include "mfd/mfd_command.h"

namespace tv {
namespace {

using mfreading::MainRecord;
using mfreading::RateAmount;
using mfreading::Reading;
using mfreading::Totals;

constexpr uint32_t kLastCrzNumber = 9999;

// A terminated copy of a fixed text, for a "%.Ns" of the layout.
template <size_t N>
std::string Terminated(const MfText<N>& text) {
  const auto end = std::find(text.begin(), text.end(), '\0');
  return std::string(text.begin(), end);
}

std::string Rate(uint16_t hundredths) { return FormatMoney(Money96::FromU16(hundredths), kMoneyRate, 6); }
std::string Amount(const Money96& v) { return FormatMoney(v, kMoneyShortQuantity, 0); }

// The figures of one detail line (a reduction or a totals table).
struct Detail {
  Money96 dt, ds, ct, cs, on;
  std::array<Money96, 6> special;
  std::vector<RateAmount> rates;  // in the order they are printed within their kind
};

void WriteDetail(DocumentText& t, const Detail& d) {
  auto figure = [&](const char* format, const Money96& v) {
    if (!v.IsZero()) t.Format(format, Amount(v).c_str());
  };
  auto rates = [&](bool issqn) {
    for (const RateAmount& e : d.rates) {
      if (e.issqn != issqn || e.amount.IsZero()) continue;
      t.Format(issqn ? lit::kMfDetailIssqnRate : lit::kMfDetailIcmsRate, Rate(e.rate).c_str(), Amount(e.amount).c_str());
    }
  };
  figure(lit::kMfDetailDt, d.dt);
  figure(lit::kMfDetailDs, d.ds);
  figure(lit::kMfDetailCt, d.ct);
  figure(lit::kMfDetailCs, d.cs);
  rates(false);
  for (size_t i = 0; i < 3; ++i) figure(lit::kMfDetailSpecial[i], d.special[i]);
  rates(true);
  for (size_t i = 3; i < 6; ++i) figure(lit::kMfDetailSpecial[i], d.special[i]);
  figure(lit::kMfDetailOn, d.on);
  t.Write("\n");
}

Detail DetailOf(const MfReduction& r) {
  using mfreading::AmountOf;
  Detail d;
  d.dt = AmountOf(r, kMfAmountDiscountIcms);
  d.ds = AmountOf(r, kMfAmountDiscountIssqn);
  d.ct = AmountOf(r, kMfAmountCancelIcms);
  d.cs = AmountOf(r, kMfAmountCancelIssqn);
  d.on = AmountOf(r, kMfAmountNonFiscal);
  for (size_t i = 0; i < 6; ++i) d.special[i] = AmountOf(r, kMfAmountF + i);
  for (size_t i = 0; i < kMfRateCount; ++i) d.rates.push_back(RateAmount{r.rates[i].hundredths, r.rates[i].issqn, AmountOf(r, i)});
  return d;
}

Detail DetailOf(const Totals& s) {
  Detail d;
  d.dt = s.discountIcms;
  d.ds = s.discountIssqn;
  d.ct = s.cancelIcms;
  d.cs = s.cancelIssqn;
  d.on = s.nonFiscal;
  d.special = s.special;
  d.rates = s.rates;
  return d;
}

// A totals table: a month or the whole period.
void WriteTable(DocumentText& t, const Totals& s, const std::string& heading) {
  t.Separator();
  t.Write(heading);
  const std::string cur = t.Currency();
  t.Format(lit::kMfTableGross, cur[0], cur[1], FormatMoney(s.dailyGross, kMoneyGrouped, 17).c_str());
  WriteDetail(t, DetailOf(s));
}

std::string MonthHeading(uint32_t time) {
  const CivilTime c = CivilFromMfdTime(time);
  char line[sizeof lit::kMfMonthTotal + 16];
  std::snprintf(line, sizeof line, lit::kMfMonthTotal, c.month, c.year);
  return line;
}

int MonthKey(uint32_t time) {
  const CivilTime c = CivilFromMfdTime(time);
  return c.year * 12 + c.month - 1;
}

void WriteInvalid(DocumentText& t) { t.CenterLine(lit::kMfInvalidCell, ' ', kLineWidth); }

// The column headings of a user's reductions.
void WriteReductionHeadings(DocumentText& t, int user) {
  t.Format(lit::kMfReductionsUser, user);
  t.Write(lit::kMfReductionColumns);
  const std::string cur = t.Currency();
  t.Format(lit::kMfDailyGrossColumn, cur[0], cur[1]);
  t.Write(lit::kMfLegendDiscounts);
  t.Write(lit::kMfLegendCancellations);
  t.Write(lit::kMfLegendNonFiscal);
  t.Separator();
}

void WriteUser(DocumentText& t, int number, const MfUser& u) {
  t.Format(lit::kMfUserLine, number, u.cro, FormatDateTime(u.time).c_str(), u.dst);
  t.Format(lit::kMfUserCnpj, Terminated(u.cnpj).c_str());
  t.Format(lit::kMfUserIe, Terminated(u.ie).c_str());
  t.Format(lit::kMfUserIm, Terminated(u.im).c_str());
}

}  // namespace

// ---- Check and apply ----------------------------------------------------------------------------

int32_t CEcfEmulator::CheckMfReading(CEcfState& state, MfdCommand& command) {
  const uint8_t kind = command.raw[mfreading::kKindOffset];
  if (kind != mfreading::kComplete && kind != mfreading::kSimplified && kind != mfreading::kSerialComplete &&
      kind != mfreading::kSerialSimplified) {
    return kErrBadParameter;
  }
  const bool bySerial = !mfreading::AdvancesCoo(kind);
  if (const int32_t e = GeneralCheck(state, command);
      !Ok(e) && !(bySerial && e == kErrMfdFull)) {
    return e;
  }
  if (command.length != mfreading::kCommandLength) return kErrLength;
  for (size_t i = mfreading::kFirstDate; i < mfreading::kDigitsEnd; ++i) {
    if (command.raw[i] < '0' || command.raw[i] > '9') return kErrNotDigits;
  }
  const mfreading::Range range = mfreading::RangeOf(command);
  if (range.byCrz) {
    if (range.from > kLastCrzNumber) return kErrFirstCrz;
    if (range.to > kLastCrzNumber) return kErrLastCrz;
  } else {
    if (!mfreading::DateOf(command.raw.data() + mfreading::kFirstDate, nullptr)) return kErrStartDate;
    if (!mfreading::DateOf(command.raw.data() + mfreading::kLastDate, nullptr)) return kErrEndDate;
  }
  return kAccepted;
}

bool CEcfEmulator::ApplyMfReading(CEcfState& state, MfdCommand& command) {
  if (mfreading::AdvancesCoo(command.raw[mfreading::kKindOffset])) AdvanceCoo(state);
  return true;
}

// ---- Render -------------------------------------------------------------------------------------

bool CEcfEmulator::RenderMfReading(CEcfState& state, MfdCommand& command) {
  DocumentText t(*this, state);
  const uint8_t kind = command.raw[mfreading::kKindOffset];
  const bool complete = !mfreading::IsSimplified(kind);
  HeaderCounters counters;
  counters.gnf = static_cast<long>(state.Get(ecf::kGnf));
  t.Header(command, lit::kMfReadingTitle, state.Get(ecf::kCoo), counters);
  if (!complete) t.CenterWide(lit::kMfSimplified, ' ', kLineWidth);

  // A fiscal memory that is not the printer's own (or none) cannot give this printer's reading.
  const CMfImage* image = FiscalMemory();
  if (image == nullptr || !image->attached() || FiscalMemoryForeign()) {
    const std::optional<MfIdentification> id = image != nullptr ? image->ReadIdentification() : std::nullopt;
    t.CenterWide(lit::kMfWarning, '*', kLineWidth);
    t.Format(lit::kMfSerialAtIssue, std::string(state.Text(ecf::kSerialNumber)).c_str());
    t.Format(lit::kMfSerialOfMemory, id ? Terminated(id->serial).c_str() : "");
    t.Write(lit::kMfCannotRebuild);
    t.Write(std::string(ctl::kWideLine) + std::string(24, '*') + "\n");
    t.Footer(command);
    return true;
  }

  const Reading r = mfreading::ReadMain(*image, state, command);
  const mfreading::Limits& l = r.limits;
  const std::string cur = t.Currency();

  // Counters and restarts of operation.
  t.Format(lit::kMfCounters, static_cast<int>(state.Get(ecf::kCrz)), static_cast<int>(state.Get(ecf::kCro)),
           static_cast<unsigned long>(state.Get(ecf::kCfd)));
  t.CenterWide(lit::kMfRestartTitle, '-', kLineWidth);
  t.Write(lit::kMfRestartColumns);
  for (const MainRecord& m : r.main) {
    if (m.index > l.lastRestart || m.kind != kMfKindRestart) continue;
    if (!m.valid) {
      WriteInvalid(t);
      continue;
    }
    const MfRestart restart = m.record.Restart();
    t.Format(restart.memoryError != 0 ? lit::kMfRestartLineMarked : lit::kMfRestartLine, restart.cro,
             FormatDateTime(restart.time).c_str(), restart.dst);
  }

  // Detail-tape printings.
  t.CenterWide(lit::kMfPrintingTitle, '-', kLineWidth);
  t.Write(lit::kMfPrintingColumns);
  for (const int n : mfreading::WalkArea(l.lastPrinting, [&](int i) { return image->ReadPrinting(i, nullptr); })) {
    MfPrinting p;
    if (image->ReadPrinting(n, &p) != kMfRecordValid) {
      WriteInvalid(t);
      continue;
    }
    t.Format(lit::kMfPrintingLine, FormatDateTime(p.time).c_str(), p.dst, static_cast<unsigned long>(p.firstCoo),
             static_cast<unsigned long>(p.lastCoo));
  }

  // The users in force in the range: the one at its first record and those that follow within
  // it; without a range, the user in force now. Each block after the first is preceded by the
  // grand total that the previous user left.
  const int firstUser = r.hasRange() ? r.main[static_cast<size_t>(r.first)].user : r.users;
  const int lastUser = r.hasRange() ? r.main[static_cast<size_t>(r.last)].user : r.users;
  t.CenterWide(lit::kMfUsersTitle, '-', kLineWidth);
  if (lastUser > 0) {
    const int from = std::max(firstUser, 1);
    const size_t begin = static_cast<size_t>(r.userPosition[static_cast<size_t>(from)]);
    const size_t end = static_cast<size_t>(r.userPosition[static_cast<size_t>(lastUser)]);
    for (size_t p = begin; p <= end; ++p) {
      const MainRecord& m = r.main[p];
      if (!m.valid && m.kind == kMfKindUser) WriteInvalid(t);
      if (!m.countedUser) continue;
      if (m.user > from) {
        t.Format(lit::kMfGrandTotal, FormatMoney(r.userGrandTotal[static_cast<size_t>(m.user - 1)], kMoneyGrouped, 24).c_str());
      }
      WriteUser(t, m.user, m.record.User());
    }
  }
  t.Format(lit::kMfGrandTotal, FormatMoney(state.Get(ecf::kGrandTotal), kMoneyGrouped, 24).c_str());

  // The reductions of the range, month by month; a user change closes the month and starts the
  // next user's block.
  t.CenterWide(lit::kMfReductionsTitle, '-', kLineWidth);
  WriteReductionHeadings(t, firstUser);
  Totals month, period;
  int monthKey = -1;
  auto closeMonth = [&] {
    if (month.empty()) return;
    WriteTable(t, month, MonthHeading(month.newestTime));
    period.Add(month);
    month = Totals{};
  };
  for (int p = r.first; r.hasRange() && p <= r.last; ++p) {
    const MainRecord& m = r.main[static_cast<size_t>(p)];
    if (!m.valid) {
      // Unreadable restarts and users are shown in their own lists.
      if (complete && m.kind != kMfKindRestart && m.kind != kMfKindUser) WriteInvalid(t);
      continue;
    }
    if (m.countedUser && p != r.first) {
      closeMonth();
      WriteReductionHeadings(t, m.user);
      continue;
    }
    if (m.kind != kMfKindReduction) continue;
    const uint32_t time = m.record.header.time;
    if (!month.empty() && MonthKey(time) != monthKey) closeMonth();
    monthKey = MonthKey(time);
    if (complete) {
      const MfReduction& z = m.reduction;
      t.Format(lit::kMfReductionLine, static_cast<int>(z.crz), static_cast<int>(z.cro), static_cast<unsigned long>(z.coo),
               FormatDateTime(z.time).c_str(), z.dst);
      t.Format(lit::kMfReductionGross, cur[0], cur[1], FormatMoney(m.dailyGross, kMoneyGrouped, 17).c_str());
      WriteDetail(t, DetailOf(z));
    }
    month.Add(m);
  }
  closeMonth();
  WriteTable(t, period, lit::kMfPeriodTotal);
  t.Separator();
  t.Format(lit::kMfReductionsLeft, ecf::kMaxReductionRecords - l.reductions);

  // Software versions.
  MfVersion v;
  if (image->ReadVersion(0, &v) == kMfRecordValid) {
    t.Format(lit::kMfFirstVersion, v.numbers[0], v.numbers[1], v.numbers[2]);
  } else {
    WriteInvalid(t);
  }
  t.Write(lit::kMfVersionChanges);
  t.Write(lit::kMfVersionColumns);
  for (const int n : mfreading::WalkArea(l.lastVersion, [&](int i) { return image->ReadVersion(i, nullptr); })) {
    if (image->ReadVersion(n, &v) != kMfRecordValid) {
      WriteInvalid(t);
      continue;
    }
    t.Format(lit::kMfVersionLine, v.numbers[0], v.numbers[1], v.numbers[2], FormatDateTime(v.time).c_str(), v.dst);
  }

  // The detail-tape memories.
  t.Separator();
  t.Write(lit::kMfMfdColumns);
  for (const int n : mfreading::WalkArea(l.lastMfd, [&](int i) { return image->ReadMfd(i, nullptr); })) {
    MfMfdRecord mfd;
    if (image->ReadMfd(n, &mfd) != kMfRecordValid) {
      WriteInvalid(t);
      continue;
    }
    t.Format(lit::kMfMfdLine, Terminated(mfd.serial).c_str(), FormatDateTime(mfd.time).c_str(), mfd.dst);
  }

  // The GT coding in force: that of the last user record, or the printer's own when the record
  // cannot be read.
  MfRecord userRecord;
  std::string coding(state.Text(ecf::kGtCode));
  if (image->ReadMain(l.lastUser, &userRecord) == kMfRecordValid && userRecord.header.kind == kMfKindUser) {
    const MfUser u = userRecord.User();
    t.Format(lit::kMfGtCodingSince, FormatDateTime(u.time).c_str(), u.dst);
    coding.assign(u.gtCode.begin(), u.gtCode.end());
  } else {
    WriteInvalid(t);
  }
  for (int d = 0; d < 10; ++d) t.Format(d < 9 ? lit::kMfGtDigit : lit::kMfGtLastDigit, d, coding[static_cast<size_t>(d)]);
  t.Footer(command);
  return true;
}

}  // namespace tv
