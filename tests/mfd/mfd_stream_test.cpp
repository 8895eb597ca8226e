// Sectors and the bit stream: sector status with the rule for the sector the printer was still
// writing, the data bits of each unit, reads across units and sectors, and the end of a record.
#include <gtest/gtest.h>

#include <vector>

#include "common/crc16.h"
#include "mfd_fixture.h"

namespace {

using namespace tv;
using namespace tv::mfd;
using tvtest::MfdImage;

// The data bits of one stored sector, in stream order, taken out the plain way: unit 0 gives
// bytes 1..7, units 1..30 bits 6..0 of byte 0 and bytes 1..7, unit 31 bits 6..0 of byte 0 and
// bytes 1..5.
std::vector<int> SectorDataBits(const uint8_t* sector) {
  std::vector<int> bits;
  auto take = [&](uint8_t byte, int from) {
    for (int b = from; b >= 0; --b) bits.push_back((byte >> b) & 1);
  };
  for (int u = 0; u < 32; ++u) {
    const uint8_t* unit = sector + 8 * u;
    if (u > 0) take(unit[0], 6);
    const int lastByte = u == 31 ? 5 : 7;
    for (int i = 1; i <= lastByte; ++i) take(unit[i], 7);
  }
  return bits;
}

std::vector<uint8_t> Pattern(size_t n, unsigned seed = 1) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 23);
  }
  return v;
}

TEST(MfdBitStream, UnitsCarry56_63_47BitsAndASectorHolds1993MostSignificantFirst) {
  MfdImage image(8);
  const auto data = Pattern(249);
  ASSERT_TRUE(image.writer().WriteSector(6, kKindSectionStart, data.data(), data.size()));
  const uint8_t* stored = image.device().Sector(6);
  // Unit 0's bytes 1..7 are the first stream bytes unchanged.
  EXPECT_EQ(std::vector<uint8_t>(stored + 1, stored + 8), std::vector<uint8_t>(data.begin(), data.begin() + 7));
  const std::vector<int> bits = SectorDataBits(stored);
  ASSERT_EQ(bits.size(), 1993u);
  for (size_t i = 0; i < 249 * 8; ++i) ASSERT_EQ(bits[i], (data[i / 8] >> (7 - i % 8)) & 1) << i;
  EXPECT_EQ(bits[1992], 0);
  // Kind and erased flags, CRC of bytes 0..253 little-endian.
  EXPECT_EQ(stored[0], kKindSectionStart);
  for (int u = 1; u < 32; ++u) EXPECT_EQ(stored[8 * u] & 0x80, 0) << u;
  EXPECT_EQ(stored[254] | stored[255] << 8, Crc16(stored, 254));

  CMfdFile file;
  image.OpenAs(file, false);
  CMfdCursor& c = file.reader();
  ASSERT_TRUE(c.LoadSector(6));
  std::vector<uint8_t> back(249);
  const StreamRead r = c.ReadBytes(back.data(), back.size());
  EXPECT_EQ(r.status, kStreamOk);
  EXPECT_EQ(r.count, 249u);
  EXPECT_EQ(back, data);
  EXPECT_EQ(c.unit(), 31u);
  EXPECT_EQ(c.bit(), 46u);
}

TEST(MfdBitStream, ARecordReadsBackAcrossUnitsAndSectors) {
  MfdImage image(16);
  const auto record = Pattern(1200, 7);  // a little under five sectors
  MfdWriter& w = image.writer();
  ASSERT_TRUE(w.BeginSection(1, 2, 3));
  ASSERT_TRUE(w.WriteRecordBytes(record.data(), record.size()));
  ASSERT_TRUE(w.EndRecord());
  ASSERT_TRUE(w.BeginSection(4, 5, 6));
  CMfdFile file;
  ASSERT_EQ(image.OpenAs(file), kFileFull);  // a small MFD: fewer than 4,096 units free
  CMfdCursor& c = file.reader();
  for (uint32_t s = 7; s <= 10; ++s) EXPECT_EQ(c.StatusOf(s), kSectorContinuation) << s;
  ASSERT_EQ(c.SeekSection(6), kStreamNewSection);
  const SectionHeaderRead h = c.ReadSectionHeader();
  ASSERT_EQ(h.status, kStreamOk);
  EXPECT_EQ(c.unit(), 2u);
  std::vector<uint8_t> back(record.size());
  ASSERT_EQ(c.ReadBytes(back.data(), back.size()).status, kStreamOk);
  EXPECT_EQ(back, record);
  EXPECT_EQ(c.EndOfRecord(), kStreamOk);  // the rest of the last sector is padding
  // Reading on runs into the next section: the cursor stays in the sector before it.
  std::vector<uint8_t> more(300);
  const StreamRead r = c.ReadBytes(more.data(), more.size());
  EXPECT_EQ(r.status, kStreamNewSection);
  EXPECT_EQ(c.sector(), 10u);
  EXPECT_EQ(c.NextSection(), kStreamNewSection);
  EXPECT_EQ(c.sector(), 11u);
}

TEST(MfdSectorStatus, TheSectorBeingWrittenCountsAsSoundWithoutItsCrc) {
  struct Case {
    const char* name;
    void (*build)(MfdImage&);
    uint32_t sector;
    int status;
  };
  const Case cases[] = {
      {"unfinished last sector", [](MfdImage& m) { m.Section(1, 1, 1, 20); }, 6, kSectorSectionStart},
      {"unfinished continuation",
       [](MfdImage& m) { m.Section(1, 1, 1, 300); }, 7, kSectorContinuation},
      {"complete sector", [](MfdImage& m) { m.Section(1, 1, 1, 20); m.writer().Finish(); }, 6,
       kSectorSectionStart},
      {"bad CRC followed by written data",
       [](MfdImage& m) { m.Section(1, 1, 1); m.Section(2, 2, 2); m.writer().DamageSector(6); }, 6,
       kSectorDamaged},
      {"bad CRC followed by an erased sector",
       [](MfdImage& m) { m.Section(1, 1, 1); m.writer().Finish(); m.writer().DamageSector(6); }, 6,
       kSectorSectionStart},
      {"bad CRC in the device's last sector",
       [](MfdImage& m) {
         for (uint32_t i = 0; i < 4; ++i) m.Section(i, i, 0);
         m.writer().Finish();
         m.writer().DamageSector(9);
       },
       9, kSectorSectionStart},
      {"erased", [](MfdImage&) {}, 6, kSectorErased},
      {"kind 127 reads as 4",
       [](MfdImage& m) { m.writer().WriteSector(6, 127, nullptr, 0); }, 6, kSectorContinuation},
      {"kind 2", [](MfdImage& m) { m.writer().WriteSector(6, 2, nullptr, 0); }, 6, kSectorForeign},
      {"unknown kind", [](MfdImage& m) { m.writer().WriteSector(6, 50, nullptr, 0); }, 6,
       kSectorDamaged},
      {"no such sector", [](MfdImage&) {}, 10, kSectorDamaged},
  };
  for (const Case& c : cases) {
    MfdImage image(10);
    c.build(image);
    CMfdFile file;
    image.OpenAs(file, false);
    EXPECT_EQ(file.reader().StatusOf(c.sector), c.status) << c.name;
    if (file.reader().LoadSector(c.sector)) {
      EXPECT_EQ(file.reader().SectorStatus(), c.status) << c.name;
    }
  }
}

TEST(MfdBitStream, ReadBytesStatuses) {
  enum Next { kNothing, kContinuation, kNewSection, kDamaged, kEndOfDevice };
  struct Case {
    const char* name;
    Next next;
    size_t readBytes;
    int status;
    size_t count;
  };
  // Sector 6 is complete: header, then a record filling it; what follows decides the status of a
  // read that runs past it.
  const Case cases[] = {
      {"inside the data", kNothing, 100, kStreamOk, 100},
      {"into an erased sector", kNothing, 300, kStreamEnd, 234},
      {"into a continuation", kContinuation, 300, kStreamOk, 300},
      {"into a new section", kNewSection, 300, kStreamNewSection, 234},
      {"into a damaged sector", kDamaged, 300, kStreamDamaged, 234},
      {"off the end of the MFD", kEndOfDevice, 300, kStreamEnd, 234},
  };
  for (const Case& c : cases) {
    MfdImage image(c.next == kEndOfDevice ? 7 : 12);
    MfdWriter& w = image.writer();
    ASSERT_TRUE(w.BeginSection(10, 20, 1));
    const auto fill = Pattern(c.next == kContinuation ? 400 : 234);
    ASSERT_TRUE(w.WriteRecordBytes(fill.data(), fill.size())) << c.name;
    ASSERT_TRUE(w.EndRecord());
    if (c.next == kNewSection || c.next == kDamaged) w.BeginSection(11, 21, 1);
    // A damaged sector needs written data after it (else it is the one being written).
    if (c.next == kDamaged) w.BeginSection(12, 22, 1);
    if (c.next != kNothing) w.Finish();
    if (c.next == kDamaged) w.DamageSector(7);
    CMfdFile file;
    image.OpenAs(file, false);
    CMfdCursor& cur = file.reader();
    ASSERT_EQ(cur.SeekSection(6), kStreamNewSection) << c.name;
    ASSERT_EQ(cur.ReadSectionHeader().status, kStreamOk) << c.name;
    std::vector<uint8_t> buf(c.readBytes, 0xAA);
    const StreamRead r = cur.ReadBytes(buf.data(), buf.size());
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.count, c.count) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + r.count),
              std::vector<uint8_t>(fill.begin(), fill.begin() + r.count))
        << c.name;
    if (c.status == kStreamNewSection) {
      EXPECT_EQ(cur.sector(), 6u) << c.name;
    }
  }
  // Inside a sector, the data ends at the first erased unit.
  MfdImage image(12);
  image.Section(1, 1, 1, 20);
  CMfdFile file;
  image.OpenAs(file, false);
  CMfdCursor& cur = file.reader();
  ASSERT_EQ(cur.SeekSection(6), kStreamNewSection);
  ASSERT_EQ(cur.ReadSectionHeader().status, kStreamOk);
  uint8_t buf[64];
  const StreamRead r = cur.ReadBytes(buf, sizeof buf);
  EXPECT_EQ(r.status, kStreamEnd);
  EXPECT_EQ(r.count, 23u);  // 20 bytes and the zero padding of their last unit (3 units, 189 bits)
}

// A record that ends in unit 31 (also on the sector's very last data bit) makes EndOfRecord load
// and test the following sector.
TEST(MfdBitStream, EndOfRecordTestsWhatFollowsTheRecord) {
  enum Next { kNothing, kContinuation, kNewSection, kDamaged, kEndOfDevice };
  struct Case {
    const char* name;
    size_t lastRecord;  // bytes of the record that starts at unit 24
    Next next;
    int status;
    uint32_t sector;  // where the cursor stands afterwards
    uint32_t unit;
  };
  const Case cases[] = {
      {"ends on the last data bit, new section", 61, kNewSection, kStreamNewSection, 7, 0},
      {"ends inside unit 31, new section", 60, kNewSection, kStreamNewSection, 7, 0},
      {"ends on the last data bit, continuation", 61, kContinuation, kStreamOk, 7, 0},
      {"ends on the last data bit, damaged sector", 61, kDamaged, kStreamDamaged, 7, 0},
      {"ends on the last data bit, erased sector", 61, kNothing, kStreamEnd, 7, 0},
      {"ends on the last data bit, end of the MFD", 61, kEndOfDevice, kStreamEnd, 6, 31},
      {"ends inside unit 30", 50, kNewSection, kStreamOk, 6, 31},
  };
  for (const Case& c : cases) {
    MfdImage image(c.next == kEndOfDevice ? 7 : 12);
    MfdWriter& w = image.writer();
    ASSERT_TRUE(w.BeginSection(10, 20, 1));  // units 0 and 1
    for (int u = 2; u < 24; ++u) {          // one single-byte record per unit
      const uint8_t b = static_cast<uint8_t>(u);
      ASSERT_TRUE(w.WriteRecordBytes(&b, 1));
      ASSERT_TRUE(w.EndRecord());
    }
    const auto last = Pattern(c.lastRecord, 3);
    ASSERT_TRUE(w.WriteRecordBytes(last.data(), last.size()));
    ASSERT_TRUE(w.EndRecord());
    if (c.next == kContinuation) {
      const uint8_t b = 0x55;
      w.WriteRecordBytes(&b, 1);
      w.EndRecord();
    }
    if (c.next == kNewSection || c.next == kDamaged) w.BeginSection(11, 21, 1);
    if (c.next == kDamaged) {
      w.BeginSection(12, 22, 1);
      w.Finish();
      w.DamageSector(7);
    }
    CMfdFile file;
    image.OpenAs(file, false);
    CMfdCursor& cur = file.reader();
    ASSERT_EQ(cur.SeekSection(6), kStreamNewSection);
    ASSERT_EQ(cur.ReadSectionHeader().status, kStreamOk);
    for (int u = 2; u < 24; ++u) {
      uint8_t b = 0;
      ASSERT_EQ(cur.ReadBytes(&b, 1).count, 1u);
      ASSERT_EQ(b, u);
      ASSERT_EQ(cur.EndOfRecord(), kStreamOk);
      ASSERT_EQ(cur.unit(), static_cast<uint32_t>(u + 1));
    }
    std::vector<uint8_t> back(c.lastRecord);
    ASSERT_EQ(cur.ReadBytes(back.data(), back.size()).status, kStreamOk) << c.name;
    EXPECT_EQ(back, last) << c.name;
    EXPECT_EQ(cur.EndOfRecord(), c.status) << c.name;
    EXPECT_EQ(cur.sector(), c.sector) << c.name;
    EXPECT_EQ(cur.unit(), c.unit) << c.name;
  }
}

}  // namespace
