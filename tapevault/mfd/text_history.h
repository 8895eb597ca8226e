// The history of one kind of free text in a section (management-report lines, document lines,
// end-of-coupon texts): the latest texts in arrival order, in a 1,024-byte area of
// (16-bit length, bytes) entries; the oldest are dropped to make room. Entry 0 is the oldest.
// A new text is sent plainly, as a reference to an identical entry, or as its byte-wise
// difference to an earlier entry, run-length coded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tv {

class CTextHistory {
 public:
  static constexpr size_t kAreaSize = 1024;
  static constexpr size_t kMaxEntry = 1022;      // an entry and its length fill the area
  static constexpr size_t kPlainCapacity = 1536;  // the run-length output of a plain text
  static constexpr int kPlainReference = -1;      // "no earlier entry": a plain run-length text

  CTextHistory() { Reset(); }

  void Reset();

  // Appends a text, dropping the oldest entries until it fits. Answers its entry number, or -1
  // for a text longer than kMaxEntry (nothing changes then).
  int Add(const uint8_t* text, size_t length);

  // Entry k; false when there is no such entry.
  bool Get(size_t k, std::span<const uint8_t>* text) const;

  size_t Count() const { return count_; }

  // Rebuilds a text into output, which holds at least kPlainCapacity bytes, and answers its
  // length or -1:
  //  - data given, reference -1: the run-length decoded data (at most kPlainCapacity bytes);
  //  - data given, reference >= 0: the decoded data plus entry `reference`, byte by byte modulo
  //    256; past the entry's end nothing is added (the difference carries those bytes as they are);
  //  - in both cases the result is then added as a new entry; a result that cannot be (longer than
  //    kMaxEntry) fails;
  //  - no data, reference >= 0: a copy of entry `reference`; nothing is added;
  //  - any other reference, or an entry that does not exist, fails.
  int Expand(int reference, const uint8_t* data, size_t dataLength, uint8_t* output);

 private:
  void DropOldest();
  size_t Used() const { return used_; }

  uint8_t area_[kAreaSize];
  size_t used_ = 0;
  size_t count_ = 0;
};

// How the printer sends a new text against a history.
struct TextChoice {
  enum class Kind { kRepeat, kDifference };
  Kind kind = Kind::kDifference;
  int reference = CTextHistory::kPlainReference;  // the entry; kPlainReference for a plain text
  std::vector<uint8_t> data;                       // run-length coded (plain text or difference)
};

// Chooses for `text` the shortest of: a reference to an identical earlier entry (no data), the
// plain text run-length coded, or its byte-wise difference to an earlier entry run-length coded;
// then applies the choice to `history` exactly as the decoder will (Expand), so both stay in step.
// Answers false (history unchanged) for a text longer than kMaxEntry, or for an empty text that
// matches no entry (it has no data to send this way and goes as a new text).
bool ChooseTextCoding(CTextHistory& history, const uint8_t* text, size_t length, TextChoice* choice);

}  // namespace tv
