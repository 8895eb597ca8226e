// The fiscal-memory reading (command 8) as its document and the database logger both see it: the
// range the command asks for, the records of the fiscal-memory image that existed when the
// command ran, and the sums of the reductions. The render step and the logger share this, so the
// printed reading and its rows always list the same records with the same figures.
//
// What the reading walks:
// - only the records the printer had written when the command ran: each area up to the index that
//   the fiscal-memory status block of the state names (the image may have been downloaded later);
// - a record that is not written yet (empty) is passed over when one of the next ten records of
//   the area is written (a record whose writing was cut off by a power failure); otherwise the
//   area ends there;
// - a record whose CRC is wrong is kept in the walk as unreadable: the document prints it as
//   "<CÉLULA INVÁLIDA>", the logger skips it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/civil_time.h"
#include "emulator/commands/mfreading.h"
#include "emulator/money96.h"
#include "mfd/mf_image.h"

namespace tv {

class CEcfState;
struct MfdCommand;

namespace mfreading {

// The command's layout and its kinds of reading are in emulator/commands/mfreading.h.
inline bool IsSimplified(uint8_t kind) { return kind == kSimplified || kind == kSerialSimplified; }
// The printed kinds advance COO; those sent through the serial port do not.
inline bool AdvancesCoo(uint8_t kind) { return kind == kComplete || kind == kSimplified; }

// The range of the reading: CRZ numbers, or MFD times from 00:00:00 of the first date to
// 23:59:59 of the last. Both bounds are inclusive.
struct Range {
  bool byCrz = false;
  uint32_t from = 0;
  uint32_t to = 0;
};

// The range of a command whose check passed (raw[2..13] digits): "00" in raw[2..3] makes it a
// CRZ range raw[4..7] to raw[10..13]; otherwise dates DDMMAA in raw[2..7] and raw[8..13] (two-digit
// years below 98 are 2000 onwards).
Range RangeOf(const MfdCommand& command);
// The calendar date DDMMAA at p, or false when it is none.
bool DateOf(const uint8_t* p, CivilTime* day);
bool InRange(const Range& range, const MfRecordHeader& header);

// Record indexes that the status block allows; -1 when the area is not walked at all.
struct Limits {
  int mainLimit = -1;     // the range may not go beyond it
  int lastRestart = -1;
  int lastUser = -1;
  int lastPrinting = -1;  // -1 when no printing was ever written
  int lastVersion = -1;
  int lastMfd = -1;
  int reductions = 0;     // reduction records written so far
};
Limits LimitsOf(const CEcfState& state);

// Indexes of the written records of an area from 0 up to `last` (inclusive), read with
// `status(n)` (kMfRecordValid, kMfRecordBad or kMfRecordEmpty): an empty record ends the walk
// unless a written one follows within the next ten (never beyond `last`).
template <typename Status>
std::vector<int> WalkArea(int last, Status status) {
  std::vector<int> indexes;
  for (int n = 0; n <= last;) {
    if (status(n) != kMfRecordEmpty) {
      indexes.push_back(n);
      ++n;
      continue;
    }
    int next = -1;
    for (int k = n + 1; k <= last && k <= n + 10; ++k) {
      if (status(k) != kMfRecordEmpty) {
        next = k;
        break;
      }
    }
    if (next < 0) break;
    n = next;
  }
  return indexes;
}

// One written record of the main area.
struct MainRecord {
  int index = 0;
  bool valid = false;
  uint8_t kind = 0;  // the kind byte of the header, also of an unreadable record
  MfRecord record;   // valid only when `valid`
  MfReduction reduction;  // kind 48
  int user = 0;      // the user in force at this record: user records counted up to and with it
  bool countedUser = false;  // a readable user record up to the status block's last user
  // A reduction's daily gross sale: its grand total less that of its predecessor, the nearest
  // readable reduction before it unless a user record comes first (then its whole grand total).
  Money96 dailyGross;
  uint32_t predecessorTime = 0;  // the predecessor's time; 0 when there is none
};

// A partial totalizer of a summary: rate (hundredths of a percent) and kind, and its amount.
struct RateAmount {
  uint16_t rate = 0;
  bool issqn = false;
  Money96 amount;
};

// The sums of reductions (a month, a user's period, the whole range).
struct Totals {
  static constexpr size_t kMaxRates = 80;

  Money96 dailyGross;
  Money96 discountIcms, discountIssqn, surchargeIcms, surchargeIssqn, cancelIcms, cancelIssqn, nonFiscal;
  std::array<Money96, 6> special;  // F, I, N, FS, IS, NS
  std::vector<RateAmount> rates;   // sorted by rate, ICMS before ISSQN; at most 80
  int count = 0;                   // reductions added
  uint32_t oldestTime = 0;         // time of the first reduction added (the backward walk's oldest)
  uint32_t newestTime = 0;

  void Add(const MainRecord& reduction);
  void Add(const Totals& other);
  void AddRate(uint16_t rate, bool issqn, const Money96& amount);
  bool empty() const { return count == 0; }
};

// A Reduction Z amount (hundredths) as a Money96 of four decimals.
Money96 AmountOf(const MfReduction& r, size_t i);

// The main area as the reading sees it.
struct Reading {
  bool available = false;  // the fiscal memory is present and the printer's own
  Range range;
  Limits limits;
  std::vector<MainRecord> main;  // written records, in order, up to the status block's bounds
  int first = -1, last = -1;     // positions in `main` of the range's first and last record
  int users = 0;                 // user records counted
  // ValorGT of each counted user (1-based; [0] unused): the grand total of the newest readable
  // reduction between its record and the next user's, zero when none; the last user's is the
  // state's grand total.
  std::vector<Money96> userGrandTotal;
  std::vector<int> userPosition;  // position in `main` of each counted user (1-based)
  bool hasRange() const { return first >= 0; }
};

// Reads the main area and works out the range, users and daily gross sales.
Reading ReadMain(const CMfImage& image, const CEcfState& state, const MfdCommand& command);

}  // namespace mfreading
}  // namespace tv
