#include "mfd/text_history.h"

#include <cstring>

#include "mfd/rle.h"

namespace tv {

namespace {

size_t LengthAt(const uint8_t* p) { return static_cast<size_t>(p[0] | p[1] << 8); }

}  // namespace

void CTextHistory::Reset() {
  std::memset(area_, 0, sizeof area_);
  used_ = 0;
  count_ = 0;
}

void CTextHistory::DropOldest() {
  const size_t first = 2 + LengthAt(area_);
  std::memmove(area_, area_ + first, used_ - first);
  used_ -= first;
  --count_;
}

int CTextHistory::Add(const uint8_t* text, size_t length) {
  if (length > kMaxEntry) return -1;
  while (kAreaSize - used_ < length + 2) DropOldest();
  area_[used_] = static_cast<uint8_t>(length & 0xFF);
  area_[used_ + 1] = static_cast<uint8_t>(length >> 8);
  if (length > 0) std::memcpy(area_ + used_ + 2, text, length);
  used_ += length + 2;
  return static_cast<int>(count_++);
}

bool CTextHistory::Get(size_t k, std::span<const uint8_t>* text) const {
  if (k >= count_) return false;
  size_t offset = 0;
  for (size_t i = 0;; ++i) {
    if (offset + 2 > used_) return false;
    const size_t length = LengthAt(area_ + offset);
    if (offset + 2 + length > used_) return false;
    if (i == k) {
      *text = std::span<const uint8_t>(area_ + offset + 2, length);
      return true;
    }
    offset += 2 + length;
  }
}

int CTextHistory::Expand(int reference, const uint8_t* data, size_t dataLength, uint8_t* output) {
  if (reference < kPlainReference) return -1;
  std::span<const uint8_t> entry;
  if (reference >= 0 && !Get(static_cast<size_t>(reference), &entry)) return -1;
  if (dataLength == 0 || !data) {
    if (reference < 0) return -1;
    if (!entry.empty()) std::memcpy(output, entry.data(), entry.size());
    return static_cast<int>(entry.size());
  }
  const RleResult decoded = RleDecode(data, dataLength, output, kPlainCapacity);
  if (decoded.length > kMaxEntry) return -1;
  const size_t overlap = decoded.length < entry.size() ? decoded.length : entry.size();
  for (size_t i = 0; i < overlap; ++i) output[i] = static_cast<uint8_t>(output[i] + entry[i]);
  if (Add(output, decoded.length) < 0) return -1;
  return static_cast<int>(decoded.length);
}

bool ChooseTextCoding(CTextHistory& history, const uint8_t* text, size_t length, TextChoice* choice) {
  if (length > CTextHistory::kMaxEntry) return false;
  std::span<const uint8_t> entry;
  for (size_t k = history.Count(); k-- > 0;) {  // the newest identical entry
    if (history.Get(k, &entry) && entry.size() == length && (length == 0 || std::memcmp(entry.data(), text, length) == 0)) {
      choice->kind = TextChoice::Kind::kRepeat;
      choice->reference = static_cast<int>(k);
      choice->data.clear();
      return true;
    }
  }
  choice->kind = TextChoice::Kind::kDifference;
  choice->reference = CTextHistory::kPlainReference;
  choice->data = RleEncode(text, length);
  std::vector<uint8_t> difference(length);
  for (size_t k = 0; k < history.Count(); ++k) {
    if (!history.Get(k, &entry)) continue;
    for (size_t i = 0; i < length; ++i) {
      difference[i] = static_cast<uint8_t>(text[i] - (i < entry.size() ? entry[i] : 0));
    }
    std::vector<uint8_t> coded = RleEncode(difference.data(), length);
    if (coded.size() < choice->data.size()) {
      choice->reference = static_cast<int>(k);
      choice->data.swap(coded);
    }
  }
  // An empty text gives no data, and no data means "repeat": it has to go as a new text.
  if (choice->data.empty()) return false;
  uint8_t scratch[CTextHistory::kPlainCapacity];
  return history.Expand(choice->reference, choice->data.data(), choice->data.size(), scratch) == static_cast<int>(length);
}

}  // namespace tv
