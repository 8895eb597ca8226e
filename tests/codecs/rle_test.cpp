/*
 * Checks the run-length codec built around the escape byte 0xFE. A byte other than 0xFE is a
 * literal, FE FE stands for one 0xFE, FE n b for n + 1 copies of b with n from 1 to 255, and FE 00
 * lo hi b for hi * 256 + lo + 1 copies. RleDecode decodes a whole buffer at once and reports the
 * length and whether the input ended cleanly. RleDecoder keeps its place across calls, so output
 * can go through a small buffer and input can arrive in pieces, with SetInput supplying the next
 * piece. RleEncode must write the expected forms and round-trip through both decoders.
 */
#include "mfd/rle.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec_samples.h"

namespace tv {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Repeat(uint8_t b, size_t n) { return Bytes(n, b); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Fails the calling test when the input ends inside an escape, then trims the buffer to the
// decoded length.
Bytes DecodeAll(const Bytes& in, size_t capacity = 1 << 20) {
  Bytes out(capacity);
  const RleResult r = RleDecode(in.data(), in.size(), out.data(), out.size());
  EXPECT_TRUE(r.complete);
  out.resize(r.length);
  return out;
}

// The long form stores its count low byte first: 00 01 is 256, and adding one gives 257.
TEST(RleDecoder, DecodesEveryForm) {
  struct Case { const char* name; Bytes in; Bytes out; } const cases[] = {
      {"literals", {0x41, 0x00, 0xFF}, {0x41, 0x00, 0xFF}},
      {"escaped escape", {0xFE, 0xFE}, {0xFE}},
      {"short run of two", {0xFE, 0x01, 0x41}, {0x41, 0x41}},
      {"short run 253", {0xFE, 0xFD, 0x41}, Repeat(0x41, 254)},
      {"short run 255", {0xFE, 0xFF, 0x41}, Repeat(0x41, 256)},
      {"long run", {0xFE, 0x00, 0x00, 0x01, 0x41}, Repeat(0x41, 257)},
      {"long run of one", {0xFE, 0x00, 0x00, 0x00, 0x41}, {0x41}},
      {"longest run", {0xFE, 0x00, 0xFF, 0xFF, 0x00}, Repeat(0x00, 65536)},
      {"run of escapes", {0xFE, 0x05, 0xFE}, Repeat(0xFE, 6)},
      {"mixed", {0x30, 0xFE, 0x02, 0x31, 0xFE, 0xFE, 0x32}, {0x30, 0x31, 0x31, 0x31, 0xFE, 0x32}},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeAll(c.in), c.out) << c.name;
}

TEST(RleDecoder, RunPastTheCapacityContinuesOnTheNextCall) {
  // The 259 bytes go through a 100-byte buffer as 100, 100 and 59, so the 257-byte run is split
  // across all three calls.
  const Bytes in = {0x10, 0xFE, 0x00, 0x00, 0x01, 0x41, 0x20};  // 1 + 257 + 1 bytes
  uint8_t out[100];
  RleDecoder d(in.data(), in.size(), out, sizeof out);
  Bytes all;
  size_t calls = 0;
  while (d.Decode(true)) {
    ++calls;
    ASSERT_LE(d.OutputLength(), sizeof out);
    all.insert(all.end(), out, out + d.OutputLength());
  }
  EXPECT_EQ(calls, 3u);
  EXPECT_EQ(all, Concat({{0x10}, Repeat(0x41, 257), {0x20}}));
  EXPECT_TRUE(d.Finished());
  EXPECT_FALSE(d.Decode(true));
}

TEST(RleDecoder, StopsAtCapacityInsideEscapesAndLiterals) {
  const Bytes in = {0xFE, 0xFE, 0x41, 0x42};
  uint8_t out[1];
  RleDecoder d(in.data(), in.size(), out, 1);
  // With one byte of room, the escaped escape still yields its 0xFE before the literals that
  // follow.
  ASSERT_TRUE(d.Decode(true));
  EXPECT_EQ(d.OutputLength(), 1u);
  EXPECT_EQ(out[0], 0xFE);
  ASSERT_TRUE(d.Decode(true));
  EXPECT_EQ(out[0], 0x41);
  ASSERT_TRUE(d.Decode(true));
  EXPECT_EQ(out[0], 0x42);
  EXPECT_FALSE(d.Decode(true));
}

TEST(RleDecoder, EscapeSplitAcrossInputsAndCutInput) {
  // This piece ends inside a long-form escape after FE 00. The decoder emits only 0x41 and holds
  // the escape, then completes it from the next piece with lo 03, hi 00 and the byte 0x42: 3 + 1 =
  // 4 copies.
  const Bytes first = {0x41, 0xFE, 0x00};
  const Bytes second = {0x03, 0x00, 0x42};
  uint8_t out[16];
  RleDecoder d(first.data(), first.size(), out, sizeof out);
  ASSERT_TRUE(d.Decode(true));
  EXPECT_EQ(d.OutputLength(), 1u);
  EXPECT_FALSE(d.Finished());
  d.SetInput(second.data(), second.size());
  ASSERT_TRUE(d.Decode(false));
  EXPECT_EQ(Bytes(out, out + d.OutputLength()), Concat({{0x41}, Repeat(0x42, 4)}));

  // Input that stops inside a short escape keeps the bytes decoded before it but reports complete
  // as false.
  const Bytes cut = {0x41, 0xFE, 0x05};
  const RleResult r = RleDecode(cut.data(), cut.size(), out, sizeof out);
  EXPECT_EQ(r.length, 1u);
  EXPECT_FALSE(r.complete);
}

// The encoder never writes a short count of 0xFE, because FE FE decodes as one 0xFE, so 255 copies
// take the long form. A pair stays as two literals, since FE 01 b would be longer.
TEST(RleEncoder, WritesTheFormsThePrinterWrites) {
  struct Case { const char* name; Bytes in; Bytes out; } const cases[] = {
      {"single", {0x41}, {0x41}},
      {"escape alone", {0xFE}, {0xFE, 0xFE}},
      {"two escapes", {0xFE, 0xFE}, {0xFE, 0x01, 0xFE}},
      {"pair", {0x41, 0x41}, {0x41, 0x41}},
      {"three", Repeat(0x41, 3), {0xFE, 0x02, 0x41}},
      {"254", Repeat(0x41, 254), {0xFE, 0xFD, 0x41}},
      {"255 takes the long form", Repeat(0x41, 255), {0xFE, 0x00, 0xFE, 0x00, 0x41}},
      {"65536 at once", Repeat(0x41, 65536), {0xFE, 0x00, 0xFF, 0xFF, 0x41}},
      {"65537 starts again", Repeat(0x41, 65537), {0xFE, 0x00, 0xFF, 0xFF, 0x41, 0x41}},
      {"stretch", {0x01, 0x02, 0xFE, 0x03}, {0x01, 0x02, 0xFE, 0xFE, 0x03}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(RleEncode(c.in.data(), c.in.size()), c.out) << c.name;
}

TEST(RleEncoder, SmallerMaximumRunWritesTheLongFormAtTheCap) {
  const Bytes in = Repeat(0x41, 12);
  // With a cap of 10, the run is written in the long form with count byte 0x0A, which is 11
  // copies, and the twelfth byte follows as a literal.
  EXPECT_EQ(RleEncode(in.data(), in.size(), 10), (Bytes{0xFE, 0x00, 0x0A, 0x00, 0x41, 0x41}));
  EXPECT_EQ(DecodeAll(RleEncode(in.data(), in.size(), 10)), in);
}

TEST(Rle, RandomRoundTrips) {
  for (uint32_t seed : {11u, 12u, 13u, 14u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    Bytes data;
    while (data.size() < 200000) {
      const uint8_t b = rng() % 3 == 0 ? 0xFE : static_cast<uint8_t>(rng() % 6);
      // Runs of up to 70,000 bytes exceed the 65,536 a long form holds, so the encoder must split
      // them. About a third of the runs are of 0xFE.
      const size_t run = rng() % 5 == 0 ? rng() % 70000 : rng() % 4;
      data.insert(data.end(), run + 1, b);
    }
    const Bytes coded = RleEncode(data.data(), data.size());
    ASSERT_EQ(DecodeAll(coded, data.size()), data);

    // The same stream through a small output buffer, call after call.
    Bytes all;
    // 333 bytes, so run boundaries and buffer boundaries fall at unrelated places.
    uint8_t out[333];
    RleDecoder d(coded.data(), coded.size(), out, sizeof out);
    while (d.Decode(true)) all.insert(all.end(), out, out + d.OutputLength());
    ASSERT_EQ(all, data);
  }
}

TEST(Rle, StateImageRoundTrip) {
  const Bytes image = samples::StateImage(5);
  const Bytes coded = RleEncode(image.data(), image.size());
  // A state image must shrink to less than half its size.
  EXPECT_LT(coded.size(), image.size() / 2);
  EXPECT_EQ(DecodeAll(coded, samples::kStateSize), image);
}

}  // namespace
}  // namespace tv
