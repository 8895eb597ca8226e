/*
 * Implements the LZW coder. Expand rebuilds a code table (prefix, last byte, first byte, length)
 * as it reads, and writes each string back to front into the output. Compress looks up (prefix,
 * byte) pairs in an open-addressed hash table and emits a code whenever a pair is new. Both apply
 * the same rules for new codes, width bumps and flushes, so the decoder's table follows the
 * encoder's. The two tables are separate, and each call resets only its own.
 */
#include "mfd/lzw.h"

namespace tv {

void CLzwCoder::Reset() {
  ResetDictionary();
  ResetHash();
}

void CLzwCoder::ResetDictionary() {
  // Codes 0..255 stand for their own single bytes; entries from code 259 on are filled while a
  // stream is read.
  for (unsigned c = 0; c < 256; ++c) {
    prefix_[c] = 0;
    last_[c] = static_cast<uint8_t>(c);
    first_[c] = static_cast<uint8_t>(c);
    length_[c] = 1;
  }
}

void CLzwCoder::ResetHash() {
  for (Slot& s : slots_) s = Slot{-1, 0, 0};
}

size_t CLzwCoder::Expand(const uint8_t* bits, size_t bitCount, uint8_t* output, size_t expectedLength) {
  if (!bits) bitCount = 0;
  ResetDictionary();
  BitSpan in(bits, bitCount);
  unsigned width = kMinWidth;
  unsigned next = kFirstFree;
  unsigned old = 0;
  bool first = true;
  size_t written = 0;
  for (;;) {
    uint32_t code;
    if (!in.Read(width, &code)) return 0;
    // At the start and after a flush, the first code must be a plain byte. It adds no table entry
    // because there is no previous code to extend.
    if (first) {
      if (code == kEnd) return written;
      if (code >= 256) return 0;  // nothing else can open a stream
      if (written >= expectedLength) return 0;
      output[written++] = static_cast<uint8_t>(code);
      old = code;
      first = false;
      continue;
    }
    if (code == kEnd) return written;
    // After a flush, the old entries are not cleared. They are overwritten as codes are defined
    // again from 259.
    if (code == kFlush) {
      width = kMinWidth;
      next = kFirstFree;
      first = true;
      continue;
    }
    if (code == kBump) {
      if (width == kMaxWidth) return 0;
      ++width;
      continue;
    }
    // A code above next has not been defined yet and cannot be decoded.
    if (code > next) return 0;
    // The string of a code not yet defined (code == next) is that of the previous code followed by
    // its own first byte: the entry the encoder had just made.
    const bool pending = code == next;
    const unsigned known = pending ? old : code;
    const size_t length = size_t{length_[known]} + (pending ? 1 : 0);
    // Checked before any byte is written, so a failing code leaves the output as it was: a 5-byte
    // string with 3 bytes of room answers 0.
    if (length > expectedLength - written) return 0;
    // Each entry knows only its last byte and its prefix, so the string is laid down from its end
    // backwards along the prefix chain.
    uint8_t* p = output + written + length - 1;
    if (pending) *p-- = first_[old];
    unsigned c = known;
    while (c >= 256) {
      *p-- = last_[c];
      c = prefix_[c];
    }
    *p = static_cast<uint8_t>(c);
    const uint8_t firstByte = output[written];
    written += length;
    // Once next reaches 4096, no more entries are added until a flush.
    if (next < kCodeLimit) {
      prefix_[next] = static_cast<uint16_t>(old);
      last_[next] = firstByte;
      first_[next] = first_[old];
      length_[next] = static_cast<uint16_t>(length_[old] + 1);
      ++next;
    }
    old = code;
  }
}

// Open addressing: start at prefix XOR (byte << 4) and step back by (slots - start), 1 from slot 0.
int CLzwCoder::FindSlot(unsigned prefix, uint8_t byte) const {
  // For example, prefix 65 and byte 66 start at 65 ^ 1056 = 1121 and step back by 3900. Both terms
  // stay below 4096, so the start is always inside the 5021 slots.
  int slot = static_cast<int>(prefix ^ (unsigned{byte} << 4));
  const int step = slot == 0 ? 1 : kHashSlots - slot;
  for (;;) {
    const Slot& s = slots_[slot];
    // Answers either the slot holding the pair or the first empty slot, which the caller fills. At
    // most 3837 codes (259..4095) are added between flushes, so an empty slot always remains.
    if (s.code == -1 || (s.prefix == prefix && s.byte == byte)) return slot;
    slot -= step;
    if (slot < 0) slot += kHashSlots;
  }
}

size_t CLzwCoder::Compress(const uint8_t* input, size_t length, CFieldWriter* writer) {
  const size_t startBits = writer->BitCount();
  bumps_ = 0;
  flushes_ = 0;
  ResetHash();
  unsigned width = kMinWidth;
  if (length == 0) {
    writer->Write(kEnd, width);
    return writer->BitCount() - startBits;
  }
  unsigned next = kFirstFree;
  // The current match starts as the first byte. Each later byte either extends the match or causes
  // its code to be written.
  unsigned prefix = input[0];
  for (size_t i = 1; i < length; ++i) {
    const uint8_t b = input[i];
    const int slot = FindSlot(prefix, b);
    if (slots_[slot].code != -1) {
      prefix = static_cast<unsigned>(slots_[slot].code);
      continue;
    }
    slots_[slot] = Slot{static_cast<int16_t>(next), static_cast<uint16_t>(prefix), b};
    ++next;
    writer->Write(prefix, width);
    prefix = b;
    // The width grows as soon as next no longer fits. After code 511 is assigned, next is 512, so
    // 257 is written at width 9 and later codes use 10 bits.
    if (next < kCodeLimit && next > (1u << width) - 1) {
      writer->Write(kBump, width);
      ++width;
      ++bumps_;
    }
    // At 4096 codes, the flush is written at the current width and both sides start over. The byte
    // held in prefix is still pending and is emitted later.
    if (next == kCodeLimit) {
      writer->Write(kFlush, width);
      ++flushes_;
      ResetHash();
      width = kMinWidth;
      next = kFirstFree;
    }
  }
  // The last match and END are written at the width in force at that point.
  writer->Write(prefix, width);
  writer->Write(kEnd, width);
  return writer->BitCount() - startBits;
}

}  // namespace tv
