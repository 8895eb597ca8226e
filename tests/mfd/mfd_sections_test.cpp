// Sections: headers, the walk forwards and backwards over damaged and erased sectors, and the
// binary searches by COO and by time that place the replay.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "mfd_fixture.h"

namespace {

using namespace tv;
using namespace tv::mfd;
using tvtest::MfdImage;

TEST(MfdSections, HeaderReadsBackAndLeavesTheCursorAtTheSnapshot) {
  MfdImage image(12);
  MfdWriter& w = image.writer();
  ASSERT_TRUE(w.BeginSection(0xA1B2C3D4u, 1070236800u, 0xFE));
  const uint8_t snapshot[3] = {7, 8, 9};
  ASSERT_TRUE(w.WriteSnapshot(snapshot, sizeof snapshot));
  CMfdFile file;
  image.OpenAs(file);
  CMfdCursor& c = file.reader();
  ASSERT_EQ(c.SeekSection(6), kStreamNewSection);
  const SectionHeaderRead h = c.ReadSectionHeader();
  ASSERT_EQ(h.status, kStreamOk);
  EXPECT_EQ(h.header.cooStart, 0xA1B2C3D4u);
  EXPECT_EQ(h.header.timeStart, 1070236800u);
  EXPECT_EQ(h.header.seriesByte, 0xFE);
  EXPECT_EQ(c.unit(), 2u);  // the header takes unit 0 and 16 bits of unit 1
  EXPECT_EQ(c.bit(), 0u);
  uint8_t got[5];
  ASSERT_EQ(c.ReadBytes(got, sizeof got).status, kStreamOk);
  EXPECT_EQ(got[0] | got[1] << 8, 3);
  EXPECT_EQ(got[2], 7);
  EXPECT_EQ(got[4], 9);
  EXPECT_EQ(c.EndOfRecord(), kStreamOk);
  EXPECT_EQ(c.unit(), 3u);
}

TEST(MfdSections, HeaderCutByTheEndOfTheData) {
  struct Case {
    const char* name;
    bool eraseUnit1;     // the time field is cut
    uint32_t sector;
    int status;
  };
  const Case cases[] = {
      {"erased sector (COO field cut)", false, 7, kStreamEnd},
      {"time field cut after unit 0", true, 6, kStreamDamaged},
      {"sound header", false, 6, kStreamOk},
  };
  for (const Case& c : cases) {
    MfdImage image(12);
    image.writer().BeginSection(5, 6, 1);
    image.writer().EndRecord();
    if (c.eraseUnit1) image.device().Erase(6 * 32 + 1, 31);
    CMfdFile file;
    image.OpenAs(file, false);
    CMfdCursor& cur = file.reader();
    ASSERT_TRUE(cur.LoadSector(c.sector));
    EXPECT_EQ(cur.ReadSectionHeader().status, c.status) << c.name;
  }
  // A sector that is no section start.
  MfdImage image(12);
  image.Section(1, 1, 1, 300);
  CMfdFile file;
  image.OpenAs(file);
  ASSERT_TRUE(file.reader().LoadSector(7));
  EXPECT_EQ(file.reader().ReadSectionHeader().status, kStreamDamaged);
}

// Sections one sector long at 6..(6+n-1); the listed ones are then damaged or erased.
struct Layout {
  uint32_t sections;
  std::vector<uint32_t> damaged;
  std::vector<uint32_t> erased;
};

void Build(const Layout& layout, CMfdFile& file) {
  MfdImage image(6 + layout.sections + 8);
  for (uint32_t i = 0; i < layout.sections; ++i) image.Section(100 + i, 1000 + i, 1);
  image.writer().Finish();
  for (uint32_t s : layout.damaged) image.writer().DamageSector(s);
  for (uint32_t s : layout.erased) image.writer().EraseSector(s);
  image.OpenAs(file, false);
}

TEST(MfdSections, WalkForwardsAndBackwards) {
  struct Case {
    const char* name;
    Layout layout;
    uint32_t from;
    bool forwards;
    int status;
    uint32_t landsOn;
    bool skippedDamaged;
  };
  const Case cases[] = {
      {"next", {4, {}, {}}, 6, true, kStreamNewSection, 7, false},
      {"next passes a damaged section", {4, {7}, {}}, 6, true, kStreamNewSection, 8, true},
      {"five erased sectors are passed", {12, {}, {7, 8, 9, 10, 11}}, 6, true, kStreamNewSection, 12,
       false},
      {"six erased sectors end the search", {13, {}, {7, 8, 9, 10, 11, 12}}, 6, true, kStreamEnd, 6,
       false},
      {"the written data ends", {3, {}, {}}, 8, true, kStreamEnd, 8, false},
      {"previous", {4, {}, {}}, 9, false, kStreamNewSection, 8, false},
      {"previous passes damaged and erased", {6, {10}, {9}}, 11, false, kStreamNewSection, 8, true},
      {"previous stops at the header sectors", {4, {}, {}}, 6, false, kStreamEnd, 6, false},
      {"six erased sectors end the search backwards", {13, {}, {7, 8, 9, 10, 11, 12}}, 13, false,
       kStreamEnd, 13, false},
  };
  for (const Case& c : cases) {
    CMfdFile file;
    Build(c.layout, file);
    CMfdCursor& cur = file.reader();
    ASSERT_TRUE(cur.LoadSector(c.from)) << c.name;
    EXPECT_EQ(c.forwards ? cur.NextSection() : cur.PreviousSection(), c.status) << c.name;
    EXPECT_EQ(cur.sector(), c.landsOn) << c.name;
    EXPECT_EQ(cur.skippedDamaged(), c.skippedDamaged) << c.name;
    if (c.status == kStreamNewSection) {
      EXPECT_EQ(cur.unit(), 0u) << c.name;
      EXPECT_EQ(cur.ReadSectionHeader().header.cooStart, 100 + c.landsOn - 6) << c.name;
    }
  }
}

TEST(MfdSections, SeekSectionFindsTheSectionHoldingASector) {
  MfdImage image(20);
  image.Section(1, 1, 1, 8);
  image.Section(2, 2, 1, 600);  // sectors 7..9
  image.Section(3, 3, 1, 8);    // sector 10, damaged below
  image.Section(4, 4, 1, 8);    // sector 11
  image.writer().Finish();
  image.writer().DamageSector(10);
  CMfdFile file;
  image.OpenAs(file, false);
  CMfdCursor& c = file.reader();
  const struct {
    uint32_t sector;
    int status;
    uint32_t landsOn;
  } cases[] = {{6, kStreamNewSection, 6}, {7, kStreamNewSection, 7}, {9, kStreamNewSection, 7},
               {10, kStreamNewSection, 7}, {11, kStreamNewSection, 11}, {15, kStreamNewSection, 11},
               {5, kStreamEnd, 0}, {100, kStreamEnd, 0}};  // 100: eight erased sectors before the end
  for (const auto& k : cases) {
    const int status = c.SeekSection(k.sector);
    EXPECT_EQ(status, k.status) << k.sector;
    if (status == kStreamNewSection) {
      EXPECT_EQ(c.sector(), k.landsOn) << k.sector;
    }
  }
}

// Many sections of one to three sectors, in two COO series; each section's cooStart counts the
// documents before it, timeStart an hour apart.
struct ManySections {
  struct Entry {
    uint32_t sector, coo, time;
    uint8_t series;
  };
  std::vector<Entry> entries;
  CMfdFile file;

  ManySections() {
    MfdImage image(200);
    uint32_t sector = 6;
    for (uint32_t i = 0; i < 45; ++i) {
      const uint8_t series = i < 30 ? 1 : 2;
      const uint32_t coo = series == 1 ? 10 * i + 5 : 10 * (i - 30);
      const uint32_t time = 1070236800u + 3600 * i;
      const size_t bytes = 30 + (i % 3) * 250;  // one, two or three sectors
      entries.push_back({sector, coo, time, series});
      image.Section(coo, time, series, bytes);
      sector += 1 + static_cast<uint32_t>(i % 3);
    }
    image.OpenAs(file);
  }
  size_t Kept() {
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].sector == file.reader().sector()) return i;
    }
    return 999;
  }
};

TEST(MfdSections, FindSectionByTimeKeepsTheSectionHoldingTheTime) {
  ManySections m;
  ASSERT_EQ(m.entries.back().sector + 3, m.file.WriteSector());
  for (size_t i = 0; i < m.entries.size(); ++i) {
    for (int delta : {-1, 0, 1, 1800}) {
      const uint32_t from = m.entries[i].time + delta;
      // The last section opened at or before `from`; the first one when none is.
      size_t expected = 0;
      for (size_t k = 0; k < m.entries.size(); ++k) {
        if (m.entries[k].time <= from) expected = k;
      }
      ASSERT_TRUE(m.file.FindSectionByTime(from)) << from;
      EXPECT_EQ(m.Kept(), expected) << "from section " << i << " delta " << delta;
      EXPECT_EQ(m.file.startTime(), m.entries[expected].time);
      EXPECT_EQ(m.file.reader().unit(), 2u);  // after the header, at the snapshot
    }
  }
  ASSERT_TRUE(m.file.FindSectionByTime(0));
  EXPECT_EQ(m.Kept(), 0u);
  ASSERT_TRUE(m.file.FindSectionByTime(0xFFFFFFFFu));
  EXPECT_EQ(m.Kept(), m.entries.size() - 1);
}

TEST(MfdSections, FindSectionByCooKeepsTheSectionHoldingTheDocument) {
  ManySections m;
  // Series 1: sections 0..29 open at COO 5, 15, ..., 295; series 2: sections 30..44 at 0, 10, ...
  const struct {
    uint32_t cooFrom;
    uint8_t series;
    size_t kept;
  } cases[] = {
      {0, 0, 0},      // everything: the first section, without a search
      {6, 1, 0},      // document 6 follows COO 5, in section 0
      {16, 1, 1},
      {15, 1, 0},     // document 15 was the last one of section 0
      {150, 1, 14},
      {151, 1, 14},
      {156, 1, 15},
      {296, 1, 29},   // after the last section of series 1
      {5000, 1, 29},
      {1, 1, 0},      // before the first section of the series
      {0, 2, 30},     // the first section of series 2
      {55, 2, 35},
      {141, 2, 44},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(m.file.FindSectionByCoo(c.cooFrom, c.series)) << c.cooFrom;
    EXPECT_EQ(m.Kept(), c.kept) << "coo " << c.cooFrom << " series " << int{c.series};
    EXPECT_EQ(m.file.startTime(), m.entries[m.Kept() < m.entries.size() ? m.Kept() : 0].time);
    EXPECT_EQ(m.file.reader().unit(), 2u);
  }
}

TEST(MfdSections, SearchesFailWithoutSections) {
  MfdImage image(40);
  CMfdFile file;
  image.OpenAs(file);
  EXPECT_FALSE(file.FindSectionByTime(0));
  EXPECT_FALSE(file.FindSectionByCoo(0, 0));
  EXPECT_FALSE(file.FindSectionByCoo(10, 1));
}

}  // namespace

namespace {

// Reads a file back the way the replay walks it: header, snapshot, then records (a length byte
// and its bytes; a zero length is the padding of a closed section) until the next section, a
// damaged sector (passed over with NextSection) or the end of the data.
// hits counts reads stopped by a damaged sector, passed the searches that passed over one.
std::map<uint32_t, std::vector<std::vector<uint8_t>>> ReadLikeAReplay(CMfdFile& file, int* hits,
                                                                      int* passed) {
  std::map<uint32_t, std::vector<std::vector<uint8_t>>> sections;
  CMfdCursor& c = file.reader();
  *hits = *passed = 0;
  if (c.SeekSection(kFirstSectionSector) != kStreamNewSection) return sections;
  // Moves to the next section after a status; false when the walk ends.
  auto next = [&](int status) {
    if (status == kStreamDamaged) ++*hits;
    if (status == kStreamEnd) return false;
    if (status == kStreamNewSection && c.unit() == 0 && c.bit() == 0) return true;  // EndOfRecord's 4
    const bool found = c.NextSection() == kStreamNewSection;
    if (c.skippedDamaged()) ++*passed;
    return found;
  };
  for (;;) {
    const SectionHeaderRead h = c.ReadSectionHeader();
    if (h.status != kStreamOk) {
      if (!next(h.status == kStreamNewSection ? kStreamOk : h.status)) break;
      continue;
    }
    auto& records = sections[h.header.cooStart];
    uint8_t length[2];
    int status = c.ReadBytes(length, 2).status;
    std::vector<uint8_t> snapshot(length[0] | length[1] << 8);
    if (status == kStreamOk) status = c.ReadBytes(snapshot.data(), snapshot.size()).status;
    if (status == kStreamOk) status = c.EndOfRecord();
    while (status == kStreamOk) {
      uint8_t n = 0;
      status = c.ReadBytes(&n, 1).status;
      if (status != kStreamOk) break;
      if (n == 0) {  // the section was closed
        status = kStreamDamaged + 100;
        break;
      }
      std::vector<uint8_t> record(n);
      status = c.ReadBytes(record.data(), n).status;
      if (status != kStreamOk) break;
      records.push_back(record);
      status = c.EndOfRecord();
    }
    if (status == kStreamDamaged + 100) status = kStreamOk;
    if (!next(status)) break;
  }
  return sections;
}

TEST(MfdSections, AWrittenFileReadsBackSectionBySectionPastDamagedSectors) {
  MfdImage image(400);
  MfdWriter& w = image.writer();
  std::map<uint32_t, std::vector<std::vector<uint8_t>>> written;
  std::map<uint32_t, uint32_t> firstSector, lastSector;
  uint32_t x = 17;
  for (uint32_t i = 0; i < 12; ++i) {
    const uint32_t coo = 1000 + 10 * i;
    ASSERT_TRUE(w.BeginSection(coo, 1070272800u + 60 * i, 1));
    firstSector[coo] = w.sector();
    const std::vector<uint8_t> snapshot(100 + 37 * i, static_cast<uint8_t>(i));
    ASSERT_TRUE(w.WriteSnapshot(snapshot.data(), static_cast<uint16_t>(snapshot.size())));
    for (uint32_t r = 0; r < 3 + 5 * (i % 4); ++r) {
      x = x * 1103515245u + 12345u;
      std::vector<uint8_t> record(1 + (x >> 16) % 200);
      for (auto& b : record) b = static_cast<uint8_t>(x >> (b % 24));
      record[0] = static_cast<uint8_t>(record.size() - 1);  // the length byte, then the bytes
      if (record[0] == 0) record[0] = 1, record.push_back(7);
      ASSERT_TRUE(w.WriteRecordBytes(record.data(), record.size()));
      ASSERT_TRUE(w.EndRecord());
      written[coo].emplace_back(record.begin() + 1, record.end());
    }
    lastSector[coo] = w.sector();
  }
  ASSERT_TRUE(w.Finish());
  // A continuation sector inside section 5 and the first sector of section 8.
  const uint32_t coo5 = 1050, coo8 = 1080;
  ASSERT_GT(lastSector[coo5], firstSector[coo5] + 1);
  ASSERT_TRUE(w.DamageSector(firstSector[coo5] + 1));
  ASSERT_TRUE(w.DamageSector(firstSector[coo8]));

  CMfdFile file;
  image.OpenAs(file, false);
  int hits = 0, passed = 0;
  const auto got = ReadLikeAReplay(file, &hits, &passed);
  EXPECT_EQ(hits, 1);    // the records of section 5 run into its damaged sector
  EXPECT_EQ(passed, 2);  // both damaged sectors are passed over
  for (const auto& [coo, records] : written) {
    if (coo == coo8) {
      EXPECT_EQ(got.count(coo), 0u) << "its first sector is damaged";
    } else if (coo == coo5) {
      ASSERT_EQ(got.count(coo), 1u);
      const auto& back = got.at(coo);
      EXPECT_LT(back.size(), records.size()) << "the records after the damage are lost";
      for (size_t k = 0; k < back.size(); ++k) EXPECT_EQ(back[k], records[k]);
    } else {
      ASSERT_EQ(got.count(coo), 1u) << coo;
      EXPECT_EQ(got.at(coo), records) << coo;
    }
  }
}

}  // namespace
