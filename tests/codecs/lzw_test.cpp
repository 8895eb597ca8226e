/*
 * Checks the LZW coder with code streams written by hand at chosen widths and with generated texts
 * sent through it and back. Codes packs each code into a CFieldWriter at its own width and reports
 * the bit count. ExpandCodes feeds that stream to a fresh CLzwCoder with an output buffer of a
 * given size and keeps only the bytes Expand reports. The tests pin down the control codes kEnd,
 * kBump and kFlush, the first dictionary code 259, the 9 to 12 bit width range, and a zero result
 * for any stream that is malformed or does not fit.
 */
#include "mfd/lzw.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec_samples.h"

namespace tv {
namespace {

using Bytes = std::vector<uint8_t>;

struct Code {
  uint32_t value;
  unsigned width;
};

// The bit count is returned apart from the bytes because Expand reads exactly that many bits, and
// one bit fewer makes it fail.
Bytes Codes(std::initializer_list<Code> codes, size_t* bits) {
  CFieldWriter w;
  for (const Code& c : codes) w.Write(c.value, c.width);
  *bits = w.BitCount();
  return w.TakeBytes();
}

// expected is only the output capacity, so a stream whose text needs more than 64 bytes yields an
// empty string here.
std::string ExpandCodes(std::initializer_list<Code> codes, size_t expected = 64) {
  size_t bits = 0;
  const Bytes stream = Codes(codes, &bits);
  Bytes out(expected);
  CLzwCoder lzw;
  const size_t n = lzw.Expand(stream.data(), bits, out.data(), out.size());
  return std::string(out.begin(), out.begin() + static_cast<long>(n));
}

constexpr unsigned kEnd = CLzwCoder::kEnd, kBump = CLzwCoder::kBump, kFlush = CLzwCoder::kFlush;

TEST(Lzw, CodeEqualToNextRightAfterBumpAndAfterFlush) {
  // 'a', then a code not yet defined (next) read at the new width: "a" + "aa".
  EXPECT_EQ(ExpandCodes({{'a', 9}, {kBump, 9}, {259, 10}, {kEnd, 10}}), "aaa");
  // 'a' and 'b' define 259 as "ab". 260 is still undefined when read, so it is the previous string
  // "b" plus its own first byte, "bb", and then 259 gives "ab": a + b + bb + ab.
  EXPECT_EQ(ExpandCodes({{'a', 9}, {'b', 9}, {kBump, 9}, {260, 10}, {259, 10}, {kEnd, 10}}), "abbbab");
  // After a flush the dictionary starts again at 259, width 9.
  EXPECT_EQ(ExpandCodes({{'x', 9}, {'y', 9}, {kFlush, 9}, {'a', 9}, {259, 9}, {kEnd, 9}}), "xyaaa");
  // The bump widens codes only until the flush: the first code after kFlush is read at 9 bits
  // again.
  EXPECT_EQ(ExpandCodes({{'x', 9}, {kBump, 9}, {'y', 10}, {kFlush, 10}, {'a', 9}, {259, 9}, {kEnd, 9}}), "xyaaa");
}

TEST(Lzw, MalformedStreamsAnswerZero) {
  struct Case { const char* name; std::initializer_list<Code> codes; } const cases[] = {
      {"no END", {{'a', 9}, {'b', 9}}},
      {"code beyond next", {{'a', 9}, {260, 9}, {kEnd, 9}}},
      {"first code a control code", {{kBump, 9}, {'a', 10}, {kEnd, 10}}},
      {"first code beyond the bytes", {{300, 9}, {kEnd, 9}}},
      {"width past 12", {{'a', 9}, {kBump, 9}, {kBump, 10}, {kBump, 11}, {kBump, 12}, {kEnd, 13}}},
  };
  // Each case yields no bytes at all, not a partial text such as the "a" already decoded.
  for (const Case& c : cases) EXPECT_EQ(ExpandCodes(c.codes), "") << c.name;
  EXPECT_EQ(ExpandCodes({{kEnd, 9}}), "");  // an empty text
}

TEST(Lzw, NeverWritesPastTheExpectedLength) {
  const Bytes text = samples::Bytes("TOTAL R$ TOTAL R$ TOTAL R$");
  CLzwCoder lzw;
  CFieldWriter w;
  const size_t bits = lzw.Compress(text.data(), text.size(), &w);
  EXPECT_EQ(bits, w.BitCount());
  // The buffer is filled with 0xAA so that a write past the capacity given to Expand would show at
  // out[text.size() - 1].
  Bytes out(text.size() + 8, 0xAA);
  EXPECT_EQ(lzw.Expand(w.Bytes().data(), bits, out.data(), text.size() - 1), 0u);
  EXPECT_EQ(out[text.size() - 1], 0xAA);
  EXPECT_EQ(lzw.Expand(w.Bytes().data(), bits, out.data(), text.size()), text.size());
  EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(text.size())), text);
  // Dropping the last bit cuts the final code, which makes the whole result zero.
  EXPECT_EQ(lzw.Expand(w.Bytes().data(), bits - 1, out.data(), text.size()), 0u);
}

TEST(Lzw, EmptyTextRoundTrip) {
  CLzwCoder lzw;
  CFieldWriter w;
  // An empty text still costs one 9-bit code, the same size as the lone kEnd that ExpandCodes
  // decodes to an empty text.
  EXPECT_EQ(lzw.Compress(nullptr, 0, &w), 9u);
  uint8_t out[1];
  EXPECT_EQ(lzw.Expand(w.Bytes().data(), w.BitCount(), out, 0), 0u);
}

TEST(Lzw, RandomRoundTripsThroughBumpsAndFlushes) {
  for (uint32_t seed : {31u, 32u, 33u, 34u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // Each text has 20,000 to 39,999 bytes over 2 to 255 symbols, and about one byte in five is
    // copied from up to 40 bytes back so that strings repeat. That is long enough to make the
    // encoder bump at least three times and flush at least once.
    Bytes text(20000 + rng() % 20000);
    const unsigned alphabet = 2 + rng() % 254;
    for (size_t i = 0; i < text.size(); ++i) {
      text[i] = rng() % 5 == 0 && i > 40 ? text[i - 1 - rng() % 40] : static_cast<uint8_t>(rng() % alphabet);
    }
    // Separate coders for each direction show that Expand needs nothing but the stream.
    CLzwCoder enc;
    CFieldWriter w;
    const size_t bits = enc.Compress(text.data(), text.size(), &w);
    EXPECT_GE(enc.BumpsWritten(), 3u);
    EXPECT_GE(enc.FlushesWritten(), 1u);
    CLzwCoder dec;
    Bytes out(text.size());
    ASSERT_EQ(dec.Expand(w.Bytes().data(), bits, out.data(), out.size()), text.size());
    ASSERT_EQ(out, text);
  }
}

TEST(Lzw, RepetitiveTextsHitUndefinedCodesAtEveryWidth) {
  // Long runs make the encoder send the code it has just defined, across bumps and flushes.
  for (size_t length : {1u, 2u, 3u, 600u, 100000u}) {
    const Bytes text(length, 'z');
    CLzwCoder enc, dec;
    CFieldWriter w;
    const size_t bits = enc.Compress(text.data(), text.size(), &w);
    Bytes out(length);
    ASSERT_EQ(dec.Expand(w.Bytes().data(), bits, out.data(), out.size()), length);
    EXPECT_EQ(out, text);
  }
  const std::vector<std::string> lines = samples::DocumentLines(4, 3000);
  Bytes doc;
  for (const std::string& l : lines) doc.insert(doc.end(), l.begin(), l.end());
  CLzwCoder enc, dec;
  CFieldWriter w;
  const size_t bits = enc.Compress(doc.data(), doc.size(), &w);
  EXPECT_GE(enc.FlushesWritten(), 1u);
  Bytes out(doc.size());
  ASSERT_EQ(dec.Expand(w.Bytes().data(), bits, out.data(), out.size()), doc.size());
  EXPECT_EQ(out, doc);
}

}  // namespace
}  // namespace tv
