#include "emulator/ecf_state.h"

#include <bit>
#include <cstring>

#include <algorithm>

#include "common/crc32.h"

namespace tv {
namespace {

// The ring keeps the low 7 bytes of each amount; bit 55 is taken as the sign so that what was
// stored reads back unchanged.
Money96 ReadAmount56(const uint8_t* p) {
  uint8_t wide[Money96::kBytes];
  std::memcpy(wide, p, ecf::kItemAmountBytes);
  const uint8_t fill = (p[ecf::kItemAmountBytes - 1] & 0x80) ? 0xFF : 0x00;
  std::memset(wide + ecf::kItemAmountBytes, fill, Money96::kBytes - ecf::kItemAmountBytes);
  return Money96::FromBytes(wide);
}

void WriteAmount56(uint8_t* p, const Money96& value) {
  uint8_t wide[Money96::kBytes];
  value.ToBytes(wide);
  std::memcpy(p, wide, ecf::kItemAmountBytes);
}

}  // namespace

bool CEcfState::Load(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kSize) return false;
  std::memcpy(bytes_.data(), data, kSize);
  return true;
}

void CEcfState::SetText(const ecf::TextField& f, std::string_view text, char pad) {
  const size_t n = std::min(text.size(), f.size);
  std::memcpy(bytes_.data() + f.offset, text.data(), n);
  std::memset(bytes_.data() + f.offset + n, static_cast<unsigned char>(pad), f.size - n);
}

void CEcfState::SetText(const ecf::TextArrayField& f, size_t index, std::string_view text, char pad) {
  if (index >= f.count) return;
  SetText(ecf::TextField{f.offset + index * f.stride, f.size}, text, pad);
}

void CEcfState::Zero(size_t first, size_t last) {
  std::memset(bytes_.data() + first, 0, last - first + 1);
}

// ---- Totalizer cells ----------------------------------------------------------------------------

bool CEcfState::IsIssCell(int index) const {
  if (index >= 0 && index < static_cast<int>(ecf::kMaxRates)) {
    return Get(ecf::kRateIsIss, static_cast<size_t>(index)) != 0;
  }
  return index == ecf::kCellIssSubstitution || index == ecf::kCellIssExempt ||
         index == ecf::kCellIssNonIncidence;
}

Money96 CEcfState::TotalIss() const {
  Money96 sum;
  for (size_t rate = 0; rate < ecf::kMaxRates; ++rate) {
    if (Get(ecf::kRateIsIss, rate) != 0) sum += Cell(static_cast<int>(rate));
  }
  return sum + Cell(ecf::kCellIssSubstitution) + Cell(ecf::kCellIssExempt) + Cell(ecf::kCellIssNonIncidence);
}

Money96 CEcfState::NetIcmsSale() const {
  Money96 sum;
  for (size_t rate = 0; rate < ecf::kMaxRates; ++rate) {
    if (Get(ecf::kRateIsIss, rate) == 0) sum += Cell(static_cast<int>(rate));
  }
  return sum + Cell(ecf::kCellIcmsSubstitution) + Cell(ecf::kCellIcmsExempt) + Cell(ecf::kCellIcmsNonIncidence);
}

Money96 CEcfState::NetSubtotal() const {
  return Get(ecf::kDocSubtotal) - Get(ecf::kDocFiscal, ecf::kCellDiscountIcms) -
         Get(ecf::kDocFiscal, ecf::kCellDiscountIss) - Get(ecf::kDocFiscal, ecf::kCellCancelIcms) -
         Get(ecf::kDocFiscal, ecf::kCellCancelIss);
}

namespace {

// value <= limit for a limit below 2^63, read straight from the stored words: a negative value is
// always within, a positive one with a high word is always beyond. The replay asks this of some
// ninety totalizers after every command.
bool StoredWithin(const uint8_t* p, uint64_t limit) {
  uint32_t w[3];
  std::memcpy(w, p, sizeof w);  // little-endian storage, as Money96::FromBytes reads it
  if constexpr (std::endian::native != std::endian::little) {
    for (uint32_t& x : w) x = __builtin_bswap32(x);
  }
  if (w[2] != 0) return (w[2] & 0x80000000u) != 0;
  return ((uint64_t{w[1]} << 32) | w[0]) <= limit;
}

}  // namespace

bool CEcfState::IsSane() const {
  static_assert(kTotalizerLimit.word(2) == 0 && kDailyGrossLimit.word(2) == 0);
  if (Get(ecf::kGrandTotal) > kGrandTotalLimit) return false;
  if (!StoredWithin(bytes_.data() + ecf::kDailyGross.offset, static_cast<uint64_t>(kDailyGrossLimit.Low64()))) {
    return false;
  }
  const uint64_t limit = static_cast<uint64_t>(kTotalizerLimit.Low64());
  const uint8_t* cells = bytes_.data() + ecf::kTotals.offset;
  for (int cell = 0; cell <= ecf::kCellChange; ++cell) {
    if (cell == ecf::kCellReserved61) continue;
    if (!StoredWithin(cells + size_t(cell) * Money96::kBytes, limit)) return false;
  }
  return true;
}

// ---- Item ring ----------------------------------------------------------------------------------

ItemEntry CEcfState::Item(size_t slot) const {
  if (slot >= ecf::kItemEntryCount) return {};
  const uint8_t* p = bytes_.data() + ecf::kItems.offset + slot * ecf::kItemEntrySize;
  ItemEntry e;
  e.cell = p[0];
  e.net = ReadAmount56(p + 1);
  e.discount = ReadAmount56(p + 1 + ecf::kItemAmountBytes);
  e.surcharge = ReadAmount56(p + 1 + 2 * ecf::kItemAmountBytes);
  return e;
}

void CEcfState::SetItem(size_t slot, const ItemEntry& e) {
  if (slot >= ecf::kItemEntryCount) return;
  uint8_t* p = bytes_.data() + ecf::kItems.offset + slot * ecf::kItemEntrySize;
  p[0] = e.cell;
  WriteAmount56(p + 1, e.net);
  WriteAmount56(p + 1 + ecf::kItemAmountBytes, e.discount);
  WriteAmount56(p + 1 + 2 * ecf::kItemAmountBytes, e.surcharge);
}

void CEcfState::AppendItem(const ItemEntry& entry) {
  size_t next = Get(ecf::kItemNext);
  if (next >= ecf::kItemEntryCount) next = 0;  // a damaged index restarts the ring
  SetItem(next, entry);
  Set(ecf::kItemNext, static_cast<uint16_t>((next + 1) % ecf::kItemEntryCount));
  const uint16_t filled = Get(ecf::kItemFilled);
  if (filled < ecf::kItemEntryCount) Set(ecf::kItemFilled, static_cast<uint16_t>(filled + 1));
}

std::optional<size_t> CEcfState::ItemSlot(unsigned number, unsigned lastNumber) const {
  if (number > lastNumber) return std::nullopt;
  const size_t behind = lastNumber - number;
  if (behind >= ecf::kItemEntryCount || behind >= Get(ecf::kItemFilled)) return std::nullopt;
  const size_t next = Get(ecf::kItemNext) % ecf::kItemEntryCount;
  return (next + 2 * ecf::kItemEntryCount - 1 - behind) % ecf::kItemEntryCount;
}

// ---- Payment links ring -------------------------------------------------------------------------

PaymentLink CEcfState::Link(size_t index) const {
  if (index >= ecf::kLinkCount) return {};
  const size_t base = ecf::kLinks.offset + index * ecf::kLinkSize;
  PaymentLink l;
  l.toIssue = Read<uint8_t>(base);
  l.method = Read<uint8_t>(base + 1);
  l.coo = Read<uint32_t>(base + 2);
  l.paid = Read<Money96>(base + 6);
  l.due = Read<Money96>(base + 18);
  l.announced = Read<uint8_t>(base + 30);
  return l;
}

void CEcfState::SetLink(size_t index, const PaymentLink& l) {
  if (index >= ecf::kLinkCount) return;
  const size_t base = ecf::kLinks.offset + index * ecf::kLinkSize;
  Write<uint8_t>(base, l.toIssue);
  Write<uint8_t>(base + 1, l.method);
  Write<uint32_t>(base + 2, l.coo);
  Write<Money96>(base + 6, l.paid);
  Write<Money96>(base + 18, l.due);
  Write<uint8_t>(base + 30, l.announced);
}

void CEcfState::AppendLink(const PaymentLink& link) {
  uint16_t first = Get(ecf::kLinkFirst);
  uint16_t next = Get(ecf::kLinkNext);
  if (first >= ecf::kLinkCount || next >= ecf::kLinkCount) first = next = 0;
  SetLink(next, link);
  next = static_cast<uint16_t>((next + 1) % ecf::kLinkCount);
  if (next == first) first = static_cast<uint16_t>((first + 1) % ecf::kLinkCount);
  Set(ecf::kLinkFirst, first);
  Set(ecf::kLinkNext, next);
}

std::vector<size_t> CEcfState::LinkOrder() const {
  const size_t first = Get(ecf::kLinkFirst);
  const size_t next = Get(ecf::kLinkNext);
  std::vector<size_t> order;
  if (first >= ecf::kLinkCount || next >= ecf::kLinkCount) return order;
  for (size_t i = first; i != next; i = (i + 1) % ecf::kLinkCount) order.push_back(i);
  return order;
}

// ---- Integrity and resets -----------------------------------------------------------------------

uint32_t CEcfState::ComputeCrc() const {
  return Crc32(bytes_.data() + ecf::kCrcCovered.offset, ecf::kCrcCovered.size);
}

bool CEcfState::IsIntact() const {
  // The printer computes twice when the first result differs, because its memory may change under
  // a running computation; this record cannot, so one computation decides.
  return ComputeCrc() == Get(ecf::kCrc);
}

void CEcfState::Seal() { Set(ecf::kCrc, ComputeCrc()); }

void CEcfState::DailyReset(uint32_t zTime) {
  Zero(1943, 2072);   // nfc .. the word after cne
  Zero(2073, 9033);   // docSubtotal, docFiscal, itemCount, lastCouponCoo, items, couponJustClosed,
                      // ccdOfCoupon and the byte after it
  Zero(9034, 9511);   // docNonFiscal and the non-fiscal receipt's data
  Zero(ecf::kDailyGross.offset, ecf::kDocOpenTime.offset + 3);  // dailyGross, totals,
                                                                // fiscalDocSeconds, docOpenTime
  Zero(ecf::kLinks.offset, ecf::kLinks.end() - 1);
  Zero(ecf::kCcd.offset, ecf::kCcdFresh.offset);  // ccd and the two bytes after it
  Set(ecf::kMovementDate, 0);
  Set(ecf::kLastServiceTime, Get(ecf::kDayClosed) == 0 ? zTime : 0u);
  Seal();
}

void CEcfState::WorkingMemoryReset() {
  std::array<uint8_t, ecf::kIdentity.size> identity;
  std::memcpy(identity.data(), bytes_.data() + ecf::kIdentity.offset, identity.size());
  const uint16_t cro = Get(ecf::kCro);
  const uint16_t crz = Get(ecf::kCrz);
  const uint32_t cfd = Get(ecf::kCfd);
  const uint32_t clockFloor = Get(ecf::kClockFloor);
  const uint8_t interventionMode = Get(ecf::kInterventionMode);

  bytes_.fill(0);
  std::memcpy(bytes_.data() + ecf::kIdentity.offset, identity.data(), identity.size());
  Set(ecf::kCro, cro);
  Set(ecf::kCrz, crz);
  Set(ecf::kCfd, cfd);
  Set(ecf::kClockFloor, clockFloor);
  Set(ecf::kInterventionMode, interventionMode);

  ApplyDefaults();
  SetText(ecf::kCliche, ecf::kDefaultCliche, '\0');
  Seal();
}

void CEcfState::ApplyDefaults() {
  SetText(ecf::kPaymentMethodName, 0, ecf::kDefaultPaymentMethod0, ' ');
  uint8_t* currency = bytes_.data() + ecf::kCurrencySymbol.offset;
  if (currency[0] == 0) {
    currency[0] = static_cast<uint8_t>(ecf::kDefaultCurrency[0]);
    currency[1] = static_cast<uint8_t>(ecf::kDefaultCurrency[1]);
  } else if (currency[1] < 32) {
    currency[1] = ' ';
  }
  Set(ecf::kReplayMode, 0);
  SetText(ecf::kSoftwareVersion, ecf::kDefaultSoftwareVersion, '0');
  SetText(ecf::kReportNames, 0, ecf::kDefaultReportName0, ' ');
  if (Get(ecf::kEcfNumber) == 0) Set(ecf::kEcfNumber, 1);
  if (Get(ecf::kStoreNumber) == 0) Set(ecf::kStoreNumber, 1);
}

}  // namespace tv
