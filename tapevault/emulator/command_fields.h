// Reading a command's parameters and moving the cells the documents share: the small helpers every
// family of command steps uses. Parameter positions are indices into MfdCommand::raw; reads never
// go past the record.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "emulator/ecf_state.h"
#include "emulator/money96.h"
#include "mfd/mfd_command.h"

namespace tv::fields {

inline const char* At(const MfdCommand& c, size_t i) { return reinterpret_cast<const char*>(c.raw.data() + i); }

// ASCII digits in raw[from .. from + n - 1], all inside the record.
inline bool AreDigits(const MfdCommand& c, size_t from, size_t n) {
  for (size_t i = from; i < from + n && i < c.raw.size(); ++i) {
    if (c.raw[i] < '0' || c.raw[i] > '9') return false;
  }
  return from + n <= c.raw.size();
}

// Every byte at 32 or above (the printer's high characters included).
inline bool IsPrintable(const MfdCommand& c, size_t from, size_t n) {
  for (size_t i = from; i < from + n && i < c.raw.size(); ++i) {
    if (c.raw[i] < 32) return false;
  }
  return true;
}

// `n` digits as an amount (the caller scales it) and as a small number; the digits are checked
// before.
inline Money96 Digits(const MfdCommand& c, size_t from, size_t n) { return Money96::Parse(At(c, from), n); }
inline unsigned Number(const MfdCommand& c, size_t from, size_t n) {
  unsigned v = 0;
  for (size_t i = from; i < from + n && i < c.raw.size(); ++i) v = v * 10 + static_cast<unsigned>(c.raw[i] - '0');
  return v;
}

// Amounts of the internal records (items, closings, payments).
inline Money96 MoneyAt(const MfdCommand& c, size_t offset) { return Money96::FromBytes(c.raw.data() + offset); }
inline void SetMoneyAt(MfdCommand& c, size_t offset, const Money96& v) { v.ToBytes(c.raw.data() + offset); }

// A zero-terminated text of the command starting at `from`, at most `max` bytes.
inline std::string_view ZText(const MfdCommand& c, size_t from, size_t max) {
  if (from >= c.raw.size()) return {};
  const auto* begin = c.raw.data() + from;
  const size_t limit = std::min(max, c.raw.size() - from);
  const auto* end = std::find(begin, begin + limit, uint8_t{0});
  return {reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin)};
}

// Consumer fields are printed over their fixed width with every byte below 32 as a blank.
inline std::string Cleaned(const MfdCommand& c, size_t from, size_t n) {
  std::string out(At(c, from), n);
  for (char& ch : out) {
    if (static_cast<uint8_t>(ch) < 32) ch = ' ';
  }
  return out;
}

// The discount, surcharge and cancellation cells of a tax cell's kind (ICMS or ISSQN).
inline int DiscountCell(const CEcfState& s, int cell) {
  return s.IsIssCell(cell) ? ecf::kCellDiscountIss : ecf::kCellDiscountIcms;
}
inline int SurchargeCell(const CEcfState& s, int cell) {
  return s.IsIssCell(cell) ? ecf::kCellSurchargeIss : ecf::kCellSurchargeIcms;
}
inline int CancelCell(const CEcfState& s, int cell) {
  return s.IsIssCell(cell) ? ecf::kCellCancelIss : ecf::kCellCancelIcms;
}

// A day cell and its mirror in the open coupon move together.
inline void AddFiscal(CEcfState& s, int cell, const Money96& v) {
  s.AddToCell(cell, v);
  s.Set(ecf::kDocFiscal, static_cast<size_t>(cell), s.Get(ecf::kDocFiscal, static_cast<size_t>(cell)) + v);
}

inline void AddTo(CEcfState& s, const ecf::Field<Money96>& f, const Money96& v) { s.Set(f, s.Get(f) + v); }

// The last item or payment for the detail tape: the COO at +0, the amount at +4; byte 16 is
// carried as it is.
inline void RecordLastItem(CEcfState& s, uint32_t coo, const Money96& amount) {
  auto block = s.MutableBlock(ecf::kLastItem);
  for (int i = 0; i < 4; ++i) block[static_cast<size_t>(i)] = static_cast<uint8_t>(coo >> (8 * i));
  amount.ToBytes(block.data() + 4);
}

}  // namespace tv::fields
