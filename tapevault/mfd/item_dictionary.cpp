/*
 * Maintains the item dictionary. FindOrAdd hashes the bytes, walks that bucket's chain comparing
 * lengths and contents, and calls Add only on a miss. Add places the new entry right after the
 * previous index's bytes in storage_, removes any entries whose bytes it overwrites, and links the
 * entry at the tail of its chain. Each chain link is kept inside storage_ as the first two bytes
 * of an entry, so start_, end_, buckets_ and those links must always be changed together.
 */
#include "mfd/item_dictionary.h"

#include <cstring>

namespace tv {

void CItemDictionary::Reset() {
  // All-ones bytes make every start_, end_ and bucket equal kNone, so every index reads as free
  // and every chain as empty.
  std::memset(storage_, 0xFF, sizeof storage_);
  std::memset(start_, 0xFF, sizeof start_);
  std::memset(end_, 0xFF, sizeof end_);
  std::memset(buckets_, 0xFF, sizeof buckets_);
  nextIndex_ = 0;
  highestIndex_ = 0;
}

int CItemDictionary::Hash(const uint8_t* bytes, size_t length) {
  uint16_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum = static_cast<uint16_t>(sum + bytes[i]);
  // kBucketCount is a power of two, so the mask keeps the low 11 bits of the sum. For example, the
  // bytes 'A' and 'B' sum to 131, which is bucket 131.
  return sum & (kBucketCount - 1);
}

bool CItemDictionary::Lookup(size_t index, std::span<const uint8_t>* bytes) const {
  if (index >= static_cast<size_t>(kEntryCount) || !IsUsed(static_cast<int>(index))) return false;
  // Skips the two link bytes at the start of the entry; the span ends at the exclusive end_.
  const size_t begin = start_[index] + kLinkSize;
  *bytes = std::span<const uint8_t>(storage_ + begin, end_[index] - begin);
  return true;
}

uint16_t CItemDictionary::LinkOf(int index) const {
  const uint8_t* p = storage_ + start_[index];
  // A link is a little-endian 16-bit index stored at the entry's start.
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void CItemDictionary::SetLink(int index, uint16_t next) {
  uint8_t* p = storage_ + start_[index];
  p[0] = static_cast<uint8_t>(next & 0xFF);
  p[1] = static_cast<uint8_t>(next >> 8);
}

// Entries leave in arrival order, so the one removed is normally its chain's head; the walk
// covers any other case without breaking the chain.
void CItemDictionary::Remove(int index) {
  std::span<const uint8_t> bytes;
  // The entry's own bytes give its bucket, so Remove must run before its storage is overwritten.
  Lookup(static_cast<size_t>(index), &bytes);
  uint16_t& head = buckets_[Hash(bytes.data(), bytes.size())];
  const uint16_t after = LinkOf(index);
  if (head == index) {
    head = after;
  } else {
    uint16_t k = head;
    // The step bound ends the walk after kEntryCount links, even if the links were to form a loop.
    for (int steps = 0; k != kNone && steps < kEntryCount; ++steps) {
      const uint16_t link = LinkOf(k);
      if (link == index) {
        SetLink(k, after);
        break;
      }
      k = link;
    }
  }
  start_[index] = kNone;
  end_[index] = kNone;
}

int CItemDictionary::FindOrAdd(const uint8_t* bytes, size_t length) {
  const int bucket = Hash(bytes, length);
  uint16_t k = buckets_[bucket];
  // k < kEntryCount guards the array indexing. Lengths are compared first, so memcmp only runs on
  // strings of equal size.
  for (int steps = 0; k != kNone && k < kEntryCount && steps < kEntryCount; ++steps) {
    if (end_[k] - start_[k] - kLinkSize == length &&
        (length == 0 || std::memcmp(storage_ + start_[k] + kLinkSize, bytes, length) == 0)) {
      return k;
    }
    k = LinkOf(k);
  }
  // The length is checked only after the search misses, so an over-long string is never stored.
  if (length > kMaxLength) return -1;
  return Add(bytes, length, bucket);
}

int CItemDictionary::Add(const uint8_t* bytes, size_t length, int bucket) {
  const size_t need = length + kLinkSize;
  // An entry follows the bytes of the previous index. If that index is free, as on first use or
  // right after a wrap, the entry starts at offset 0.
  size_t position = (nextIndex_ == 0 || !IsUsed(nextIndex_ - 1)) ? 0 : end_[nextIndex_ - 1];
  // For example, a previous end of 15000 and a 400-byte item need 402 bytes, which passes 15360,
  // so storage starts again at 0.
  if (position + need > kStorageSize) {
    // The area is full: the entries from here up are dropped and storage starts again at 0.
    for (int i = nextIndex_; i <= highestIndex_; ++i) {
      if (IsUsed(i)) Remove(i);
    }
    highestIndex_ = nextIndex_ == 0 ? 0 : nextIndex_ - 1;
    nextIndex_ = 0;
    position = 0;
  }
  const size_t newEnd = position + need;
  // The index is being reused, so its old entry is removed first.
  if (IsUsed(nextIndex_)) Remove(nextIndex_);
  bool allRemoved = true;
  // Later indexes whose bytes start before newEnd are overwritten and removed. The first one that
  // starts at or after newEnd ends the sweep.
  for (int i = nextIndex_ + 1; i <= highestIndex_; ++i) {
    if (!IsUsed(i)) continue;
    if (start_[i] >= newEnd) {
      allRemoved = false;
      break;
    }
    Remove(i);
  }
  // When no used entry is left above this index, this index becomes the highest in use.
  if (allRemoved) highestIndex_ = nextIndex_;

  const int index = nextIndex_;
  start_[index] = static_cast<uint16_t>(position);
  end_[index] = static_cast<uint16_t>(newEnd);
  SetLink(index, kNone);
  if (length > 0) std::memcpy(storage_ + position + kLinkSize, bytes, length);

  if (buckets_[bucket] == kNone) {
    buckets_[bucket] = static_cast<uint16_t>(index);
  } else {
    uint16_t tail = buckets_[bucket];
    for (int steps = 0; steps < kEntryCount; ++steps) {
      const uint16_t link = LinkOf(tail);
      if (link == kNone) break;
      tail = link;
    }
    SetLink(tail, static_cast<uint16_t>(index));
  }
  if (highestIndex_ < index) highestIndex_ = index;
  // Indexes wrap after 511, so the oldest index is the next one reused.
  nextIndex_ = (nextIndex_ + 1) % kEntryCount;
  return index;
}

}  // namespace tv
