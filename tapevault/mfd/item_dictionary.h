// The item dictionary of a section: descriptions already sent, so that a repeated item is sent as
// its index. Entries are stored one after another in a fixed storage area; when the area or the 512
// indexes run out, new entries go back to the start and evict, in arrival order, the old entries
// that their bytes overlap. Lookups go through 2,048 hash chains.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tv {

class CItemDictionary {
 public:
  static constexpr int kEntryCount = 512;
  static constexpr size_t kStorageSize = 15360;
  static constexpr int kBucketCount = 2048;
  static constexpr size_t kLinkSize = 2;  // each stored entry starts with the next entry of its chain
  static constexpr size_t kMaxLength = kStorageSize - kLinkSize;
  static constexpr uint16_t kNone = 0xFFFF;

  CItemDictionary() { Reset(); }

  void Reset();

  // The bytes of entry `index`; false for an index of 512 or more or a free entry.
  bool Lookup(size_t index, std::span<const uint8_t>* bytes) const;

  // The index of an entry with exactly these bytes, adding one when there is none. Answers -1 for
  // a string longer than kMaxLength (nothing changes then).
  int FindOrAdd(const uint8_t* bytes, size_t length);

  int NextIndex() const { return nextIndex_; }
  int HighestIndex() const { return highestIndex_; }

  // The 16-bit sum of the bytes, masked to 11 bits.
  static int Hash(const uint8_t* bytes, size_t length);

 private:
  bool IsUsed(int index) const { return start_[index] != kNone; }
  uint16_t LinkOf(int index) const;
  void SetLink(int index, uint16_t next);
  void Remove(int index);
  int Add(const uint8_t* bytes, size_t length, int bucket);

  uint8_t storage_[kStorageSize];
  uint16_t start_[kEntryCount];
  uint16_t end_[kEntryCount];  // exclusive
  uint16_t buckets_[kBucketCount];
  int nextIndex_ = 0;
  int highestIndex_ = 0;
};

}  // namespace tv
