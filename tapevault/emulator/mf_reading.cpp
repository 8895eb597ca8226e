#include "emulator/mf_reading.h"

#include <algorithm>

#include "emulator/ecf_state.h"
#include "mfd/mfd_command.h"

namespace tv::mfreading {
namespace {

uint32_t Digits(const uint8_t* p, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v = v * 10 + static_cast<uint32_t>(p[i] - '0');
  return v;
}

int Clip(int value, int last) { return std::min(value, last); }

}  // namespace

bool DateOf(const uint8_t* p, CivilTime* day) {
  for (int i = 0; i < 6; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
  }
  const int yy = static_cast<int>(Digits(p + 4, 2));
  CivilTime t;
  t.day = static_cast<int>(Digits(p, 2));
  t.month = static_cast<int>(Digits(p + 2, 2));
  t.year = yy < 98 ? 2000 + yy : 1900 + yy;
  if (!IsValidDate(t.year, t.month, t.day)) return false;
  if (day != nullptr) *day = t;
  return true;
}

Range RangeOf(const MfdCommand& command) {
  const uint8_t* p = command.raw.data();
  Range range;
  if (p[kFirstDate] == '0' && p[kFirstDate + 1] == '0') {
    range.byCrz = true;
    range.from = Digits(p + kFirstCrz, 4);
    range.to = Digits(p + kLastCrz, 4);
    return range;
  }
  CivilTime first, last;
  if (!DateOf(p + kFirstDate, &first) || !DateOf(p + kLastDate, &last)) {
    range.from = 1;  // a command that never passed its check: a range that holds nothing
    return range;
  }
  range.from = MfdDayStart(first);
  range.to = MfdDayEnd(last);
  return range;
}

bool InRange(const Range& range, const MfRecordHeader& header) {
  const uint32_t v = range.byCrz ? header.crz : header.time;
  return v >= range.from && v <= range.to;
}

Limits LimitsOf(const CEcfState& state) {
  Limits l;
  const int mainLast = kMfMainArea.count - 1;
  l.mainLimit = Clip(state.Get(ecf::kMfMainLimit), mainLast);
  l.lastRestart = Clip(state.Get(ecf::kMfLastRestart), mainLast);
  l.lastUser = Clip(state.Get(ecf::kMfLastUser), mainLast);
  const int lastPrinting = state.Get(ecf::kMfLastPrinting);
  l.lastPrinting = lastPrinting == 0 && state.Get(ecf::kMfPrintings) == 0 ? -1 : Clip(lastPrinting, kMfPrintingArea.count - 1);
  l.lastVersion = Clip(state.Get(ecf::kMfLastVersion), kMfVersionArea.count - 1);
  l.lastMfd = Clip(state.Get(ecf::kMfLastMfdRecord), kMfMfdArea.count - 1);
  l.reductions = state.Get(ecf::kMfReductions);
  return l;
}

Money96 AmountOf(const MfReduction& r, size_t i) {
  const auto w = MfAmountWords(r.amounts[i]);
  return Money96::FromWords(w[0], w[1], w[2]);
}

// ---- Totals ---------------------------------------------------------------------------------

void Totals::AddRate(uint16_t rate, bool issqn, const Money96& amount) {
  const auto before = [](const RateAmount& e, std::pair<uint16_t, bool> key) {
    return e.rate != key.first ? e.rate < key.first : e.issqn < key.second;
  };
  const auto at = std::lower_bound(rates.begin(), rates.end(), std::pair<uint16_t, bool>{rate, issqn}, before);
  if (at != rates.end() && at->rate == rate && at->issqn == issqn) {
    at->amount += amount;
  } else if (rates.size() < kMaxRates) {
    rates.insert(at, RateAmount{rate, issqn, amount});
  }  // an 81st distinct rate has no entry to go to
}

void Totals::Add(const MainRecord& m) {
  const MfReduction& r = m.reduction;
  dailyGross += m.dailyGross;
  discountIcms += AmountOf(r, kMfAmountDiscountIcms);
  discountIssqn += AmountOf(r, kMfAmountDiscountIssqn);
  surchargeIcms += AmountOf(r, kMfAmountSurchargeIcms);
  surchargeIssqn += AmountOf(r, kMfAmountSurchargeIssqn);
  cancelIcms += AmountOf(r, kMfAmountCancelIcms);
  cancelIssqn += AmountOf(r, kMfAmountCancelIssqn);
  nonFiscal += AmountOf(r, kMfAmountNonFiscal);
  for (size_t i = 0; i < special.size(); ++i) special[i] += AmountOf(r, kMfAmountF + i);
  // The rates in record order up to the first that is not programmed.
  for (size_t i = 0; i < kMfRateCount && r.rates[i].hundredths != 0; ++i) {
    AddRate(r.rates[i].hundredths, r.rates[i].issqn, AmountOf(r, i));
  }
  const uint32_t t = m.record.header.time;
  oldestTime = count == 0 ? t : std::min(oldestTime, t);
  newestTime = count == 0 ? t : std::max(newestTime, t);
  ++count;
}

void Totals::Add(const Totals& o) {
  if (o.empty()) return;
  dailyGross += o.dailyGross;
  discountIcms += o.discountIcms;
  discountIssqn += o.discountIssqn;
  surchargeIcms += o.surchargeIcms;
  surchargeIssqn += o.surchargeIssqn;
  cancelIcms += o.cancelIcms;
  cancelIssqn += o.cancelIssqn;
  nonFiscal += o.nonFiscal;
  for (size_t i = 0; i < special.size(); ++i) special[i] += o.special[i];
  for (const RateAmount& e : o.rates) AddRate(e.rate, e.issqn, e.amount);
  oldestTime = count == 0 ? o.oldestTime : std::min(oldestTime, o.oldestTime);
  newestTime = count == 0 ? o.newestTime : std::max(newestTime, o.newestTime);
  count += o.count;
}

// ---- The main area --------------------------------------------------------------------------

Reading ReadMain(const CMfImage& image, const CEcfState& state, const MfdCommand& command) {
  Reading r;
  r.available = true;
  r.range = RangeOf(command);
  r.limits = LimitsOf(state);
  const Limits& l = r.limits;

  // Emptiness of a main record is its 9-byte header (as the printer tests it).
  const int bound = std::max({l.mainLimit, l.lastRestart, l.lastUser});
  const std::vector<int> indexes =
      WalkArea(bound, [&](int n) { return image.KindOf(n, nullptr) == kMfRecordEmpty ? kMfRecordEmpty : kMfRecordValid; });
  r.main.reserve(indexes.size());
  r.userGrandTotal.push_back(Money96());
  r.userPosition.push_back(-1);

  Money96 previousGrandTotal;  // of the predecessor of the next reduction
  uint32_t previousTime = 0;
  for (const int n : indexes) {
    MainRecord m;
    m.index = n;
    m.valid = image.ReadMain(n, &m.record) == kMfRecordValid;
    image.KindOf(n, &m.kind);
    if (m.valid && m.kind == kMfKindUser) {
      previousGrandTotal = Money96();
      previousTime = 0;
      if (n <= l.lastUser) {
        m.countedUser = true;
        ++r.users;
        r.userPosition.push_back(static_cast<int>(r.main.size()));
        r.userGrandTotal.push_back(Money96());
      }
    } else if (m.valid && m.kind == kMfKindReduction) {
      m.reduction = m.record.Reduction();
      const Money96 grandTotal = AmountOf(m.reduction, kMfAmountGrandTotal);
      m.dailyGross = grandTotal - previousGrandTotal;
      m.predecessorTime = previousTime;
      previousGrandTotal = grandTotal;
      previousTime = m.record.header.time;
      // The newest reduction after a user's record holds that user's grand total at the change.
      if (r.users > 0) r.userGrandTotal.back() = grandTotal;
    }
    m.user = r.users;

    // The range: its opener is a readable record within both bounds; each later one within the
    // end bound extends it. Nothing beyond the status block's limit belongs to it.
    if (m.valid && n <= l.mainLimit) {
      if (r.first < 0) {
        if (InRange(r.range, m.record.header)) r.first = r.last = static_cast<int>(r.main.size());
      } else {
        const uint32_t v = r.range.byCrz ? m.record.header.crz : m.record.header.time;
        if (v <= r.range.to) r.last = static_cast<int>(r.main.size());
      }
    }
    r.main.push_back(std::move(m));
  }
  // The user in force now holds the printer's grand total.
  if (r.users > 0) r.userGrandTotal.back() = state.Get(ecf::kGrandTotal);
  return r;
}

}  // namespace tv::mfreading
