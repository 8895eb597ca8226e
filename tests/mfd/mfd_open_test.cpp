// Opening a .mfd: the file status with its free-space thresholds, the identification text, the
// read-only mapping of a replay, and files that are no .mfd at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "mfd/mfd_messages.h"
#include "mfd_fixture.h"
#include "scripted_messages.h"
#include "temp_dir.h"

namespace {

using namespace tv;
using namespace tv::mfd;
using tvtest::MfdImage;

// Reads the whole file as raw bytes, so the file before and after a read-only open can be compared
// byte for byte.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Writes the bytes exactly as given; an empty string leaves a file of zero bytes.
void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Writes `units` units of section data after sector 5: a section, then single-unit records.
void WriteUnits(MfdImage& image, uint32_t units) {
  MfdWriter& w = image.writer();
  ASSERT_TRUE(w.BeginSection(1, 1, 1));
  // The section header already takes units 0 and 1, and each one-byte record takes one unit, so
  // starting at 2 makes the total exactly `units`.
  for (uint32_t u = 2; u < units; ++u) {
    const uint8_t b = 1;
    ASSERT_TRUE(w.WriteRecordBytes(&b, 1));
    ASSERT_TRUE(w.EndRecord());
  }
}

TEST(MfdOpen, FileStatusFollowsTheFreeUnits) {
  struct Case {
    uint32_t sectors;
    uint32_t free;  // units left after the written data
    int status;
  };
  // The thresholds traced from the cases: below 4,096 free units the file is full; below 8,192 it
  // is nearly full; below total units / 33 it is filling, otherwise usable. With 10,000 sectors,
  // 320,000 / 33 = 9,696, so 8,192 and 9,695 free are filling while 9,696 is usable.
  const Case cases[] = {
      {200, 4095, kFileFull},
      {200, 4096, kFileNearlyFull},
      {300, 8191, kFileNearlyFull},
      {300, 8192, kFileUsable},  // 8,192 is not below 9,600 / 33
      {10000, 8192, kFileFilling},
      {10000, 9695, kFileFilling},  // 320,000 / 33 = 9,696
      {10000, 9696, kFileUsable},
      {10000, 320000 - 192, kFileUsable},  // nothing written after the header sectors
  };
  for (const Case& c : cases) {
    MfdImage image(c.sectors);
    // Units written after the 192 units of sectors 0 to 5; for 200 sectors with 4,095 free that is
    // 6,400 - 192 - 4,095 = 2,113.
    const uint32_t written = c.sectors * 32 - 192 - c.free;
    if (written > 0) WriteUnits(image, written);
    CMfdFile file;
    // Finish is not called, so the data ends where WriteUnits stopped and the free-unit count
    // matches the case exactly.
    EXPECT_EQ(image.OpenAs(file, false), c.status) << c.sectors << " " << c.free;
    EXPECT_EQ(file.FreeUnits(), c.free);
    EXPECT_EQ(file.WriteUnit(), 192 + written);
  }
}

TEST(MfdOpen, IdentificationAndHeaderSectorsDecideTheFirstStatuses) {
  struct Case {
    const char* name;
    void (*build)(MfdWriter&);
    int status;
    const char* identification;
  };
  const Case cases[] = {
      {"nothing written", [](MfdWriter&) {}, kFileNoIdentification, ""},
      {"no header sectors", [](MfdWriter& w) { w.WriteIdentification("PDF-417"); }, kFileNoHeader,
       "PDF-417"},
      {"header sectors of the wrong kind",
       [](MfdWriter& w) {
         w.WriteIdentification("X");
         // The header sectors exist but carry the identification kind, so the status stops at
         // kFileNoHeader while the identification text is still read.
         for (uint32_t s : kHeaderSectors) w.WriteSector(s, kKindIdentification, nullptr, 0);
       },
       kFileNoHeader, "X"},
      {"all identification copies damaged",
       [](MfdWriter& w) {
         w.WriteIdentification("PDF-417");
         w.WriteHeaderSectors(nullptr, 0);
         for (uint32_t s : kIdentificationSectors) w.DamageSector(s);
       },
       kFileNoIdentification, ""},
      {"the first sound copy gives the text",
       [](MfdWriter& w) {
         // Sector 0 is damaged, so the text comes from sector 1, not sector 2. With 20 sectors
         // there are only 640 units, far below 4,096 free, so the status is kFileFull.
         const uint8_t a[20] = {'A'}, b[20] = {'P', 'D', 'F', '-', '4', '1', '7'}, c[20] = {'C'};
         w.WriteSector(0, kKindIdentification, a, 20);
         w.WriteSector(1, kKindIdentification, b, 20);
         w.WriteSector(2, kKindIdentification, c, 20);
         w.WriteHeaderSectors(nullptr, 0);
         w.DamageSector(0);
         w.DamageSector(4);
       },
       kFileFull, "PDF-417"},
      {"a text of 20 bytes has no terminator",
       [](MfdWriter& w) {
         w.WriteIdentification("12345678901234567890");
         w.WriteHeaderSectors(nullptr, 0);
       },
       kFileFull, "12345678901234567890"},
  };
  for (const Case& c : cases) {
    // No identification or header sectors are written here, so each case builds those itself.
    MfdImage image(20, nullptr);
    c.build(image.writer());
    CMfdFile file;
    EXPECT_EQ(image.OpenAs(file), c.status) << c.name;
    // When no identification copy can be read, the text is empty.
    EXPECT_EQ(file.IdentificationString(), c.identification) << c.name;
  }
}

TEST(MfdOpen, WrittenFileReadsBackReadOnlyAndIsNeverChanged) {
  tvtest::TempDir dir;
  const std::string path = dir.File("printer.mfd");
  {
    auto device = CMfdDevice::Create(path, 400 * 32);
    ASSERT_TRUE(device);
    MfdWriter w(*device);
    ASSERT_TRUE(w.WriteIdentification("PDF-417"));
    ASSERT_TRUE(w.WriteHeaderSectors(nullptr, 0));
    for (uint32_t i = 0; i < 5; ++i) {
      ASSERT_TRUE(w.BeginSection(10 * i, 1000 * i, 1));
      const uint8_t snapshot[2] = {1, 2};
      ASSERT_TRUE(w.WriteSnapshot(snapshot, 2));
    }
    ASSERT_TRUE(w.Finish());
  }
  const std::string before = ReadAll(path);
  // Each of the 400 sectors takes 32 units of 8 bytes, 256 bytes, after the fiscal-memory area.
  ASSERT_EQ(before.size(), kMfAreaSize + 400 * 256);
  EXPECT_EQ(before[0], '\xFF');  // the fiscal-memory area is erased without an image

  tvtest::ScriptedMessages messages;
  CMfdFile file;
  // 12,800 units with data ending at sector 11 leave 12,448 free, above 8,192 and 12,800 / 33, so
  // the file is usable.
  ASSERT_EQ(file.Open(path, true), kFileUsable);
  ASSERT_TRUE(file.device()->readOnly());
  EXPECT_EQ(file.WriteSector(), 11u);
  CMfdCursor& c = file.reader();
  // Five one-sector sections at 6 to 10 are walked in order; NextSection after the last one finds
  // the end of the data.
  ASSERT_EQ(c.SeekSection(6), kStreamNewSection);
  for (uint32_t i = 0; i < 5; ++i) {
    const SectionHeaderRead h = c.ReadSectionHeader();
    ASSERT_EQ(h.status, kStreamOk);
    EXPECT_EQ(h.header.cooStart, 10 * i);
    EXPECT_EQ(c.NextSection(), i < 4 ? kStreamNewSection : kStreamEnd);
  }
  // Every write is refused and the file stays as it was.
  CMfdDevice& d = *file.device();
  const uint8_t unit[8] = {};
  // Sector 20 is past the written data, yet the read-only device refuses the write, and WriteUnits
  // reports that no unit was written.
  EXPECT_FALSE(d.WriteUnit(20 * 32, unit));
  EXPECT_EQ(d.WriteUnits(20 * 32, 1, unit), 0u);
  EXPECT_FALSE(d.Erase(0, 32));
  EXPECT_FALSE(d.PatchByte(0, 0));
  {
    // A writer placed at the end of the data still fails at each step, because every step goes
    // through the read-only device.
    MfdWriter w(d, file.WriteUnit());
    EXPECT_FALSE(w.BeginSection(1, 2, 3));
    EXPECT_FALSE(w.EraseSector(6));
    EXPECT_FALSE(w.DamageSector(6));
  }
  file.Close();
  EXPECT_EQ(ReadAll(path), before);
  EXPECT_TRUE(messages.messages().empty());
}

TEST(MfdOpen, AWriterGoesOnAfterTheWrittenData) {
  tvtest::TempDir dir;
  const std::string path = dir.File("printer.mfd");
  {
    auto device = CMfdDevice::Create(path, 64 * 32);
    MfdWriter w(*device);
    w.WriteIdentification("PDF-417");
    w.WriteHeaderSectors(nullptr, 0);
    w.BeginSection(1, 100, 1);
    const uint8_t b[40] = {};
    w.WriteRecordBytes(b, sizeof b);
    w.EndRecord();  // the sector is left unfinished, as by a printer that stopped
  }
  {
    CMfdFile file;
    // 64 sectors hold 2,048 units, below 4,096 free, so the file is full even though it is opened
    // for writing.
    ASSERT_EQ(file.Open(path, false), kFileFull);
    EXPECT_EQ(file.WriteUnit(), 6 * 32 + 8u);  // header (2 units), 40 bytes (6 units)
    // The second writer resumes at unit 200; its new section starts in sector 7.
    MfdWriter w(*file.device(), file.WriteUnit());
    ASSERT_TRUE(w.BeginSection(2, 200, 1));
    ASSERT_TRUE(w.Finish());
  }
  CMfdFile file;
  ASSERT_EQ(file.Open(path, true), kFileFull);
  CMfdCursor& c = file.reader();
  EXPECT_EQ(c.StatusOf(6), kSectorSectionStart);  // closed with its CRC by the second writer
  ASSERT_EQ(c.SeekSection(7), kStreamNewSection);
  EXPECT_EQ(c.ReadSectionHeader().header.timeStart, 200u);
  // The section opened at time 100 is the last one opened at or before 150, so the cursor stays on
  // sector 6.
  ASSERT_TRUE(file.FindSectionByTime(150));
  EXPECT_EQ(c.sector(), 6u);
}

TEST(MfdOpen, FilesThatAreNoMfdGiveStatusZeroWithAMessage) {
  tvtest::TempDir dir;
  const std::string plain = dir.File("plain");
  WriteAll(plain, "x");
  struct Case {
    std::string path;
    std::string content;  // written unless empty
    std::string text;
    std::string title;
  };
  const std::string empty = dir.File("empty.mfd");
  WriteAll(empty, "");
  const std::string fifo = dir.File("fifo.mfd");  // opening it must not wait for a writer
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The file just under kMfAreaSize is too short; exactly kMfAreaSize, or that plus 7 bytes (less
  // than one 8-byte unit), holds no MFD data.
  const Case cases[] = {
      {dir.File("missing.mfd"), "", std::strerror(ENOENT), text::kTitleOpenFile},
      {dir.path().string(), "", std::strerror(EISDIR), text::kTitleOpenFile},
      {plain + "/x.mfd", "", std::strerror(ENOTDIR), text::kTitleOpenFile},
      {fifo, "", std::strerror(EINVAL), text::kTitleOpenFile},
      {empty, "", text::kEmptyFile, text::kTitleMfdError},
      {dir.File("one.mfd"), std::string(1, 'a'), std::string(text::kFileTooShort) + "\n" + dir.File("one.mfd"),
       text::kTitleMfdError},
      {dir.File("short.mfd"), std::string(kMfAreaSize - 1, '\xFF'),
       std::string(text::kFileTooShort) + "\n" + dir.File("short.mfd"), text::kTitleMfdError},
      {dir.File("mf-only.mfd"), std::string(kMfAreaSize, '\xFF'),
       std::string(text::kNoMfdData) + "\n" + dir.File("mf-only.mfd"), text::kTitleMfdError},
      {dir.File("part-unit.mfd"), std::string(kMfAreaSize + 7, '\xFF'),
       std::string(text::kNoMfdData) + "\n" + dir.File("part-unit.mfd"), text::kTitleMfdError},
  };
  for (const Case& c : cases) {
    if (!c.content.empty()) WriteAll(c.path, c.content);
    // Both open modes must fail the same way, each with exactly one error box showing the case's
    // text and title.
    for (bool readOnly : {true, false}) {
      tvtest::ScriptedMessages messages;
      CMfdFile file;
      EXPECT_EQ(file.Open(c.path, readOnly), kFileUnusable) << c.path;
      ASSERT_EQ(messages.messages().size(), 1u) << c.path;
      EXPECT_EQ(messages.messages()[0].text, c.text);
      EXPECT_EQ(messages.messages()[0].title, c.title);
      EXPECT_EQ(messages.messages()[0].style, kMbOk | kMbIconError);
    }
  }
}

// A host passes Windows-1252 paths: the bytes reach the system as given, and only the message
// shows them in UTF-8.
TEST(MfdOpen, PathBytesGoToTheSystemUnchanged) {
  tvtest::TempDir dir;
  const std::string path = dir.File("cupom\xE7\xE3o.mfd");  // "cupomção" in Windows-1252
  WriteAll(path, "x");
  tvtest::ScriptedMessages messages;
  CMfdFile file;
  // One byte is too short for a .mfd, so the status is unusable but the message is the too-short
  // one, not an open error.
  EXPECT_EQ(file.Open(path, true), kFileUnusable);
  ASSERT_EQ(messages.messages().size(), 1u);
  // The file was found (too short, not missing), and its name is readable in the message.
  EXPECT_EQ(messages.messages()[0].text,
            std::string(text::kFileTooShort) + "\n" + dir.File("cupom\xC3\xA7\xC3\xA3o.mfd"));
}

TEST(MfdOpen, RandomBytesNeverCrashTheReader) {
  // A fixed seed makes every run build the same 40 images.
  std::mt19937 rng(12345);
  tvtest::ScriptedMessages messages;
  std::vector<uint8_t> mf(kMfAreaSize, 0xFF);
  for (int round = 0; round < 40; ++round) {
    // Whole 8-byte units plus up to 7 extra bytes, so partial units are tried too.
    std::vector<uint8_t> mfd(8 * (rng() % 4000) + rng() % 8);
    for (auto& b : mfd) b = static_cast<uint8_t>(rng());
    // Half the rounds keep the erased flags clear, so that sectors look written.
    if (round % 2 == 0) {
      for (size_t i = 0; i < mfd.size(); i += 8) mfd[i] &= 0x7F;
    }
    CMfdFile file;
    // An erased fiscal-memory area with the random bytes as MFD data, read in memory without a
    // file.
    const int status = file.Attach(CMfdDevice::OverMemory(mf.data(), mfd.data(), mfd.size()));
    EXPECT_LE(status, kFileFull);
    // Unusable images give no reader to walk; for the others every call below is made only to show
    // it returns, and its results are ignored.
    if (status == kFileUnusable) continue;
    file.IdentificationString();
    CMfdCursor& c = file.reader();
    uint8_t buf[64];
    // Every third sector is tried as a section start, and each section found is walked one step
    // each way.
    for (uint32_t s = 0; s < file.device()->sectorCount(); s += 3) {
      if (c.SeekSection(s) == kStreamNewSection) {
        c.ReadSectionHeader();
        c.ReadBytes(buf, sizeof buf);
        c.EndOfRecord();
        c.NextSection();
        c.PreviousSection();
      }
    }
    // The searches get random COO, series and time values.
    file.FindSectionByCoo(rng(), static_cast<uint8_t>(rng()));
    file.FindSectionByTime(rng());
  }
}

}  // namespace
