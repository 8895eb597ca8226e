// CEcfState: the emulated printer's working memory, a record of 19,483 bytes laid out as the
// printer's own memory image (ecf_state_layout.h). Every value is read and written through
// accessors that copy over the bytes, so unaligned fields are safe and the record can be loaded
// from, and handed back as, the exact bytes of an MFD section's snapshot.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "emulator/ecf_state_layout.h"
#include "emulator/money96.h"

namespace tv {

// Counters advance by one and wrap to 0 after `last`, one step before their printed width is
// exhausted: 999,998 -> 0, 9,998 -> 0, itemCount 999 -> 0. A value already beyond `last` (a
// damaged image) also wraps to 0.
template <class T>
constexpr T NextCounter(T value, T last) {
  return value >= last ? T{0} : static_cast<T>(value + 1);
}

// One entry of the item ring of the open coupon or non-fiscal receipt.
struct ItemEntry {
  uint8_t cell = 0;  // tax cell 0..21 (or totalizer index); ecf::kCancelledItemCell when cancelled
  Money96 net;
  Money96 discount;
  Money96 surcharge;
};

// One record of the payment links ring.
struct PaymentLink {
  uint8_t toIssue = 0;  // credit/debit receipts still to be issued
  uint8_t method = 0;   // payment method index
  uint32_t coo = 0;     // COO of the document
  Money96 paid;         // amount paid
  Money96 due;          // amount due of the document at the payment
  uint8_t announced = 0;
};

class CEcfState {
 public:
  static constexpr size_t kSize = ecf::kStateSize;

  CEcfState() { bytes_.fill(0); }  // zero-filled, as the replay driver creates it

  // Takes the record byte for byte from a section's snapshot. Answers false (and leaves the
  // state unchanged) when fewer than kSize bytes are given; extra bytes are ignored.
  bool Load(const uint8_t* data, size_t size);
  std::span<const uint8_t, kSize> Bytes() const { return bytes_; }
  std::span<uint8_t, kSize> MutableBytes() { return bytes_; }

  // ---- Field access -------------------------------------------------------------------------
  template <class T>
  T Get(ecf::Field<T> f) const { return Read<T>(f.offset); }
  template <class T>
  void Set(ecf::Field<T> f, std::type_identity_t<T> value) { Write<T>(f.offset, value); }

  // Indexed values; an index out of the table reads as zero and is not written.
  template <class T>
  T Get(const ecf::ArrayField<T>& f, size_t index) const {
    return index < f.count ? Read<T>(f.offset + index * f.stride) : T{};
  }
  template <class T>
  void Set(const ecf::ArrayField<T>& f, size_t index, std::type_identity_t<T> value) {
    if (index < f.count) Write<T>(f.offset + index * f.stride, value);
  }

  // The whole fixed field, padding included.
  std::string_view Text(const ecf::TextField& f) const { return View(f.offset, f.size); }
  std::string_view Text(const ecf::TextArrayField& f, size_t index) const {
    return index < f.count ? View(f.offset + index * f.stride, f.size) : std::string_view();
  }
  // Writes `text` cut to the field and fills the rest with `pad`.
  void SetText(const ecf::TextField& f, std::string_view text, char pad);
  void SetText(const ecf::TextArrayField& f, size_t index, std::string_view text, char pad);

  std::span<const uint8_t> Block(const ecf::Range& r) const { return {bytes_.data() + r.offset, r.size}; }
  std::span<uint8_t> MutableBlock(const ecf::Range& r) { return {bytes_.data() + r.offset, r.size}; }

  // ---- Counters -------------------------------------------------------------------------------
  template <class T>
  void Advance(const ecf::CounterField<T>& f) { Set<T>(f, NextCounter<T>(Get<T>(f), f.last)); }
  // CON and CER: four-digit counters per totalizer or report name.
  void Advance(const ecf::ArrayField<uint16_t>& f, size_t index) {
    Set<uint16_t>(f, index, NextCounter<uint16_t>(Get<uint16_t>(f, index), ecf::kLast4Digits));
  }

  // ---- Totalizer cells ------------------------------------------------------------------------
  Money96 Cell(int index) const { return Get(ecf::kTotals, static_cast<size_t>(index)); }
  void SetCell(int index, const Money96& value) { Set(ecf::kTotals, static_cast<size_t>(index), value); }
  void AddToCell(int index, const Money96& value) { SetCell(index, Cell(index) + value); }

  // For an index below 16 the programmed rate's ISSQN flag; 19, 20 and 21 are ISSQN cells; every
  // other index is not.
  bool IsIssCell(int index) const;
  // Cells of the ISSQN rates plus 19, 20, 21.
  Money96 TotalIss() const;
  // Net ICMS-side sale ("VENDA LÍQUIDA"): cells of the ICMS rates plus 16, 17, 18.
  Money96 NetIcmsSale() const;
  // docSubtotal less the open coupon's discounts (22, 23) and cancellations (26, 27).
  Money96 NetSubtotal() const;
  // Every totalizer within its limit: grand total, daily gross, cells 0..60 and 62..83.
  bool IsSane() const;

  // ---- Item ring ------------------------------------------------------------------------------
  // `slot` 0..299; out of range reads as an empty entry and is not written.
  ItemEntry Item(size_t slot) const;
  void SetItem(size_t slot, const ItemEntry& entry);
  // Writes at `next`, advances `next` (299 -> 0) and `filled` (at most 300).
  void AppendItem(const ItemEntry& entry);
  // The slot of item number `number` when `lastNumber` is the last item written (the entry at
  // `next` - 1). None when the item is above `lastNumber`, more than 299 behind it, or was never
  // written to the ring.
  std::optional<size_t> ItemSlot(unsigned number, unsigned lastNumber) const;

  // ---- Payment links ring ---------------------------------------------------------------------
  PaymentLink Link(size_t index) const;  // index 0..99
  void SetLink(size_t index, const PaymentLink& link);
  // Appends as the printer does, keeping the last 99 records.
  void AppendLink(const PaymentLink& link);
  // Record indices from `first` up to `next`, oldest first. A ring whose `first` or `next` is out
  // of range holds nothing (the next append restarts it at 0).
  std::vector<size_t> LinkOrder() const;

  // ---- Integrity and resets -------------------------------------------------------------------
  uint32_t ComputeCrc() const;  // CRC-32 over bytes 196..19,482
  bool IsIntact() const;
  void Seal();  // stores ComputeCrc() in `crc`

  // After a Reduction Z at `zTime`: clears the day's counters, documents, totals and links, then
  // seals. The programmed tables, the grand total and COO, CCF, GNF, GRG, CFD, CRO, CRZ stay.
  void DailyReset(uint32_t zTime);
  // User change: keeps identity, CRO, CRZ, CFD, clockFloor and interventionMode, zeroes every
  // other byte, applies the defaults and the default cliché, then seals.
  void WorkingMemoryReset();
  // Payment method 0, currency symbol, replayMode, software version, report name 0 and the ECF
  // and store numbers. Does not seal.
  void ApplyDefaults();

 private:
  template <class T>
  T Read(size_t offset) const;
  template <class T>
  void Write(size_t offset, const T& value);
  std::string_view View(size_t offset, size_t size) const {
    return {reinterpret_cast<const char*>(bytes_.data() + offset), size};
  }
  void Zero(size_t first, size_t last);  // inclusive

  std::array<uint8_t, kSize> bytes_;
};

// ---- Default values of the printer's memory -----------------------------------------------------
namespace ecf {
inline constexpr std::string_view kDefaultPaymentMethod0 = "Dinheiro        ";  // 16 bytes
inline constexpr std::string_view kDefaultReportName0 = "Relat\xA2rio Geral  ";  // 17 bytes, ó in CP850
inline constexpr std::string_view kDefaultSoftwareVersion = "010000";
// Ê is 0xD2 in code page 850; the rest of the 186-byte field stays zero.
inline constexpr std::string_view kDefaultCliche =
    "CLICH\xD2 linha 1\nCLICH\xD2 linha 2\nCLICH\xD2 linha 3\n";
inline constexpr char kDefaultCurrency[2] = {' ', 'R'};
}  // namespace ecf

template <class T>
T CEcfState::Read(size_t offset) const {
  const uint8_t* p = bytes_.data() + offset;
  if constexpr (std::is_same_v<T, Money96>) {
    return Money96::FromBytes(p);
  } else {
    static_assert(std::is_integral_v<T>);
    using U = std::make_unsigned_t<T>;
    U value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) value = static_cast<U>(value | static_cast<U>(p[i]) << (8 * i));
    return static_cast<T>(value);
  }
}

template <class T>
void CEcfState::Write(size_t offset, const T& value) {
  uint8_t* p = bytes_.data() + offset;
  if constexpr (std::is_same_v<T, Money96>) {
    value.ToBytes(p);
  } else {
    static_assert(std::is_integral_v<T>);
    using U = std::make_unsigned_t<T>;
    const U u = static_cast<U>(value);
    for (size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
  }
}

}  // namespace tv
