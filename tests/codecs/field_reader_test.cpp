/*
 * Tests CFieldReader, which reads bit fields least significant bit first, and checks it against
 * CFieldWriter. It reads either from a fixed buffer of a given bit length or directly from an MFD
 * byte source. MemoryByteSource serves a vector's bytes on demand, reports its position, and can
 * fail at a chosen byte with a chosen status. The tests can then see how many bytes the reader
 * fetches and which status reaches the caller.
 */
#include "mfd/field_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "mfd/codec_status.h"

namespace tv {
namespace {

// An MFD stream in memory: hands out its bytes in order and answers `failStatus` for a read that
// reaches byte `failAt`.
class MemoryByteSource : public MfdByteSource {
 public:
  explicit MemoryByteSource(std::vector<uint8_t> bytes, size_t failAt = SIZE_MAX, int failStatus = 0)
      : bytes_(std::move(bytes)), failAt_(failAt), failStatus_(failStatus) {}

  // Clears the whole buffer, then copies byte by byte. On failure, count says how many bytes
  // arrived. A read reaching failAt answers failStatus, and one that runs out of bytes answers
  // status 2.
  StreamRead ReadBytes(uint8_t* buffer, size_t n) override {
    ++reads;
    StreamRead r;
    for (size_t i = 0; i < n; ++i) buffer[i] = 0;
    while (r.count < n) {
      if (position_ >= failAt_ || position_ >= bytes_.size()) {
        r.status = position_ >= failAt_ ? failStatus_ : 2;
        return r;
      }
      buffer[r.count++] = bytes_[position_++];
    }
    return r;
  }

  size_t Position() const { return position_; }
  // Number of ReadBytes calls made.
  int reads = 0;

 private:
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
  size_t failAt_;
  int failStatus_;
};

TEST(FieldReader, TakesBitsLeastSignificantFirst) {
  const uint8_t bytes[] = {0xB5, 0x3C, 0xFF, 0x01, 0x80};  // 1011'0101 0011'1100 ...
  CFieldReader r;
  r.OpenFixed(bytes, 40);
  // Each field continues where the last one stopped. The 4-bit field takes the top two bits of
  // 0xB5 (0, 1) as its low bits and the low two bits of 0x3C (0, 0) above them, giving 0b0010.
  struct Case { unsigned bits; uint32_t value; } const cases[] = {
      {1, 1}, {2, 0b10}, {3, 0b110}, {4, 0b0010}, {6, 0b001111}, {8, 0xFF}, {16, 0x8001},
  };
  for (const Case& c : cases) {
    uint32_t v = 0;
    ASSERT_EQ(r.Read(c.bits, &v), codec_status::kOk) << c.bits;
    EXPECT_EQ(v, c.value) << c.bits;
  }
  EXPECT_TRUE(r.AtEnd());
}

TEST(FieldReader, FixedBufferAnswersPastEndAndKeepsItsPlace) {
  const uint8_t bytes[] = {0xFF, 0x0F};
  CFieldReader r;
  r.OpenFixed(bytes, 12);
  uint32_t v = 0;
  ASSERT_EQ(r.Read(10, &v), codec_status::kOk);
  // Only two bits remain, so a 3-bit read fails and the position stays at 10.
  EXPECT_EQ(r.Read(3, &v), codec_status::kPastEnd);
  EXPECT_EQ(r.BitsConsumed(), 10u);
  // The last two bits are bits 2 and 3 of 0x0F, both set.
  ASSERT_EQ(r.Read(2, &v), codec_status::kOk);
  EXPECT_EQ(v, 3u);
  uint8_t b;
  EXPECT_EQ(r.ReadByte(&b), codec_status::kPastEnd);
  // After Close, every read answers past end.
  r.Close();
  EXPECT_EQ(r.Read(1, &v), codec_status::kPastEnd);
}

TEST(FieldReader, WideFieldsAndWriterRoundTripAtEveryAlignment) {
  // Skews of 0 to 7 bits start the wide fields at each bit offset within a byte.
  for (unsigned skew = 0; skew < 8; ++skew) {
    CFieldWriter w;
    if (skew) w.Write(0x55, skew);
    const uint32_t words[3] = {0x89ABCDEF, 0x01234567, 0xFEDCBA98};
    w.WriteWide(words, 96);
    w.Write(0xFFFFFFFF, 32);
    const uint8_t text[] = "abc";
    w.WriteBytes(text, 3);
    // 44 bits carry the first word whole and the low 12 bits of the second.
    w.WriteWide(words, 44);

    CFieldReader r;
    r.OpenFixed(w.Bytes().data(), w.BitCount());
    uint32_t v = 0, wide[3] = {};
    if (skew) {
      ASSERT_EQ(r.Read(skew, &v), codec_status::kOk);
    }
    ASSERT_EQ(r.ReadWide(96, wide), codec_status::kOk);
    EXPECT_EQ(wide[0], words[0]);
    EXPECT_EQ(wide[1], words[1]);
    EXPECT_EQ(wide[2], words[2]);
    ASSERT_EQ(r.Read(32, &v), codec_status::kOk);
    EXPECT_EQ(v, 0xFFFFFFFFu);
    uint8_t back[3];
    ASSERT_EQ(r.ReadBytes(back, 3), codec_status::kOk);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 3), std::vector<uint8_t>(text, text + 3));
    ASSERT_EQ(r.ReadWide(44, wide), codec_status::kOk);
    EXPECT_EQ(wide[0], words[0]);
    EXPECT_EQ(wide[1], words[1] & 0xFFF);
    EXPECT_TRUE(r.AtEnd()) << skew;
  }
}

TEST(FieldReader, RandomFieldsRoundTrip) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::vector<std::pair<unsigned, uint32_t>> fields;
    CFieldWriter w;
    for (int i = 0; i < 5000; ++i) {
      const unsigned bits = 1 + rng() % 32;
      // A full 32-bit field is taken as it comes, since shifting 1u by 32 is undefined in C++.
      const uint32_t value = bits == 32 ? rng() : rng() & ((1u << bits) - 1);
      fields.emplace_back(bits, value);
      w.Write(value, bits);
    }
    CFieldReader r;
    r.OpenFixed(w.Bytes().data(), w.BitCount());
    for (const auto& [bits, value] : fields) {
      uint32_t v = 0;
      ASSERT_EQ(r.Read(bits, &v), codec_status::kOk);
      ASSERT_EQ(v, value);
    }
    EXPECT_TRUE(r.AtEnd());
  }
}

TEST(FieldReader, DirectModeFetchesOnlyTheBytesAFieldNeeds) {
  MemoryByteSource source({0x01, 0x02, 0x03, 0x04, 0x05});
  CFieldReader r;
  r.OpenDirect(&source);
  EXPECT_EQ(r.BytesFetched(), 0u);
  uint32_t v = 0;
  ASSERT_EQ(r.Read(1, &v), codec_status::kOk);
  EXPECT_EQ(v, 1u);
  EXPECT_EQ(source.Position(), 1u);
  ASSERT_EQ(r.Read(7, &v), codec_status::kOk);  // the rest of byte 0: nothing new fetched
  EXPECT_EQ(source.Position(), 1u);
  ASSERT_EQ(r.Read(9, &v), codec_status::kOk);  // one bit into byte 2
  // After the first eight bits, nine more take all of byte 1 (0x02) and bit 0 of byte 2 (1) as bit
  // 8, giving 0x102.
  EXPECT_EQ(v, 0x102u & 0x1FF);
  EXPECT_EQ(source.Position(), 3u);
  EXPECT_EQ(r.BytesFetched(), 3u);
}

TEST(FieldReader, DirectModePassesOnTheStreamStatus) {
  struct Case { int status; } const cases[] = {{2}, {3}, {4}};
  for (const Case& c : cases) {
    // The source fails on reaching byte 2, after the first two bytes have come through.
    MemoryByteSource source({0xAA, 0xBB, 0xCC}, 2, c.status);
    CFieldReader r;
    r.OpenDirect(&source);
    uint32_t v = 0;
    ASSERT_EQ(r.Read(16, &v), codec_status::kOk);
    // 0xAA fills the low byte and 0xBB the high byte.
    EXPECT_EQ(v, 0xBBAAu);
    // The next bit needs byte 2, and the source's status is returned unchanged.
    EXPECT_EQ(r.Read(1, &v), c.status);
  }
}

TEST(FieldReader, DirectModeRefusesARecordLongerThanItsBuffer) {
  MemoryByteSource source(std::vector<uint8_t>(4000, 0x5A));
  CFieldReader r;
  r.OpenDirect(&source);
  std::vector<uint8_t> out(CFieldReader::kDirectCapacity);
  ASSERT_EQ(r.ReadBytes(out.data(), out.size()), codec_status::kOk);
  uint32_t v = 0;
  // A bit beyond kDirectCapacity bytes is refused as a bad field, and the source is not read
  // further.
  EXPECT_EQ(r.Read(1, &v), codec_status::kBadField);
  EXPECT_EQ(source.Position(), CFieldReader::kDirectCapacity);
}

}  // namespace
}  // namespace tv
