// The section decoder against files written by the virtual printer: every record kind comes back
// as it was scripted, and every status of NextCommand and ReadSnapshot is reached by a fixture.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/civil_time.h"
#include "common/crc16.h"
#include "common/message.h"
#include "emulator/ecf_state.h"
#include "mfd/mfd_file.h"
#include "mfd/section_decoder.h"
#include "mfd_script.h"
#include "scripted_messages.h"
#include "temp_dir.h"

namespace {

using namespace tv;

constexpr uint32_t kT0 = 1070272800;  // 2003-12-01 10:00:00

// What a walk over the sections finds, the way the replay walks them: after 12 or 6 the next
// header, after a damaged status NextSection().
struct Walk {
  std::vector<SectionHeader> headers;
  std::vector<std::vector<MfdCommand>> commands;
  std::vector<int> statuses;  // every status other than 0 and 12, in order
  std::vector<bool> intact;
};

Walk WalkFile(CMfdFile& file) {
  Walk w;
  CMfdCursor& c = file.reader();
  if (!file.FindSectionByCoo(0, 0)) return w;
  c.LoadSector(c.sector());
  SectionHeaderRead h = c.ReadSectionHeader();
  CEcfState state;
  auto moveOn = [&] {
    if (c.NextSection() != mfd::kStreamNewSection) return false;
    h = c.ReadSectionHeader();
    return h.status == 0;
  };
  while (h.status == 0) {
    w.headers.push_back(h.header);
    w.commands.emplace_back();
    CSectionDecoder decoder(c, state);
    const int s = decoder.ReadSnapshot(state);
    if (s != 0) {
      w.statuses.push_back(s);
      if (s == kSectionDamaged && moveOn()) continue;
      break;
    }
    w.intact.push_back(state.IsIntact());
    MfdCommand record;
    int n = 0;
    while ((n = decoder.NextCommand(record)) == kSectionCommand) w.commands.back().push_back(record);
    if (n == kSectionCommandThenNewSection) {
      w.commands.back().push_back(record);
      h = c.ReadSectionHeader();
      continue;
    }
    w.statuses.push_back(n);
    if (n == kSectionEnd || !moveOn()) break;
  }
  return w;
}

Walk WalkScript(const std::string& script, vprinter::SimulateResult* written = nullptr) {
  tvtest::TempDir dir;
  const std::string path = dir.File("fixture.mfd");
  vprinter::SimulateResult r = tvtest::SimulateScript(script, path);
  if (written) *written = r;
  CMfdFile file;
  EXPECT_GE(file.Open(path, true), mfd::kFileUsable);
  return WalkFile(file);
}

std::string Hex(const MfdCommand& c) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < c.length; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", c.raw[i]);
    out += buf;
  }
  return out;
}

void ExpectSame(const MfdCommand& got, const MfdCommand& want, const std::string& where) {
  EXPECT_EQ(got.length, want.length) << where;
  EXPECT_EQ(got.startTime, want.startTime) << where;
  EXPECT_EQ(got.endTime, want.endTime) << where;
  EXPECT_EQ(got.raw, want.raw) << where << "\n got  " << Hex(got) << "\n want " << Hex(want);
}

int64_t MoneyAt(const MfdCommand& c, size_t offset) { return Money96::FromBytes(c.raw.data() + offset).Low64(); }

std::string TextAt(const MfdCommand& c, size_t offset) {
  return std::string(reinterpret_cast<const char*>(c.raw.data() + offset));
}

const char kEveryRecord[] = R"(
mfd sectors=48
printer serial="QV0102030405" mfd-serial="MFD0001"
section coo=100 time=2003-12-01T10:00:00 series=1
state ccf=5 gnf=7 crz=3 cro=1 grand-total=12345.67
command 0                                   # token 1: the current time
command 10 hex=0a0b start=+2                # token 2
command 11 text="abc" end=+3                # token 3
command 62 hex=41 text="xyz" start=+1 end=+4  # token 4: the end counts from the start
item code=7891234567890 text="CAFE TORRADO 500G" tax=1 price=8.99
item code=7891234567890 text="CAFE TORRADO 500G" tax=1 price=8.99 qty=2.5 unit="kg" discount=1.00
item code=12345678 text="PAO" tax=3 price=0.5 as=new
item code=12345 text="LEITE" tax=2 price=123456.78 surcharge=0.10
item code="AB-7" text="" tax=0 price=0
package
  item code="AB-7" text="" tax=0 price=0 as=dictionary
  item code=12345678 text="PAO" tax=3 price=0.5 qty=0.001
  text document "Linha 1 do documento"
  text document "Linha 1 do documento"
  text document "Linha 2 do documento" as=changed
  text document "Outra coisa" as=new
  text document "Linha 1 do documento" as=repeat
  text document ""
  closing 10.00 - 0 99999999999.99
  payment method=1 amount=20.00 instalments=3 text="cartao de credito"
  payment method=31 amount=0 instalments=0
  text end "Obrigado pela preferencia" at=+3
  text end "Obrigado pela preferencia"
  end-mark at=+1
  nothing
end-package
text report "RELATORIO GERENCIAL" at=+10
text report "RELATORIO GERENCIAL 2" at=+1 as=changed
text report "RELATORIO GERENCIAL 2" as=repeat at=+0
command 5 text=" " start=2003-12-01T11:00:00 end=2003-12-01T11:00:30
section coo=105 time=2003-12-01T12:00:00 series=2
item code=12345678 text="PAO" tax=3 price=0.5
text document "Linha 1 do documento"
package
  command 1
end-package
)";

TEST(SectionDecoder, EveryRecordKindComesBackAsScripted) {
  vprinter::SimulateResult written;
  const Walk w = WalkScript(kEveryRecord, &written);
  ASSERT_EQ(w.headers.size(), 2u);
  ASSERT_EQ(written.sections.size(), 2u);
  for (size_t s = 0; s < 2; ++s) {
    ASSERT_EQ(w.commands[s].size(), written.sections[s].commands.size()) << "section " << s;
    for (size_t i = 0; i < w.commands[s].size(); ++i) {
      ExpectSame(w.commands[s][i], written.sections[s].commands[i], "section " + std::to_string(s) + " command " + std::to_string(i));
    }
  }
  // The first section closes with the empty package, the last is still open.
  EXPECT_EQ(w.statuses, (std::vector<int>{kSectionClosed, kSectionEnd}));
  EXPECT_EQ(w.intact, (std::vector<bool>{true, true}));
  EXPECT_EQ(w.headers[1].cooStart, 105u);
  EXPECT_EQ(w.headers[1].seriesByte, 2);

  // A few records checked field by field against the script itself.
  const auto& c = w.commands[0];
  EXPECT_EQ(c[0].startTime, kT0);
  EXPECT_EQ(c[0].length, 2);
  EXPECT_EQ(c[1].startTime, kT0 + 2);
  EXPECT_EQ(c[2].endTime, kT0 + 5);
  EXPECT_EQ(c[2].startTime, 0u);
  EXPECT_EQ(TextAt(c[2], 1), "\x0b""abc");
  EXPECT_EQ(c[3].startTime, kT0 + 6);
  EXPECT_EQ(c[3].endTime, kT0 + 10);
  EXPECT_EQ(Hex(c[3]), "1b3e4178797a");

  EXPECT_EQ(c[4].raw[1], 0xB0);
  EXPECT_EQ(c[4].length, 303);
  EXPECT_EQ(TextAt(c[4], 2), "7891234567890");
  EXPECT_EQ(TextAt(c[4], 51), "CAFE TORRADO 500G");
  EXPECT_EQ(c[4].raw[252], 1);
  EXPECT_EQ(MoneyAt(c[4], 253), 89900);
  EXPECT_EQ(MoneyAt(c[4], 265), 10000);
  EXPECT_EQ(c[4].startTime, 0u);
  EXPECT_EQ(MoneyAt(c[5], 265), 25000);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&c[5].raw[277]), 2), "kg");
  EXPECT_EQ(MoneyAt(c[5], 291), 10000);
  EXPECT_EQ(MoneyAt(c[7], 253), 1234567800);
  EXPECT_EQ(MoneyAt(c[7], 279), 1000);
  EXPECT_EQ(TextAt(c[7], 2), "12345");
  EXPECT_EQ(TextAt(c[10], 2), "12345678");
  EXPECT_EQ(MoneyAt(c[10], 265), 10);

  EXPECT_EQ(TextAt(c[13], 2), "Linha 2 do documento");
  EXPECT_EQ(c[13].raw[1], 67);
  EXPECT_EQ(c[13].startTime, kT0 + 10);
  EXPECT_EQ(c[16].length, 2);  // an empty document text
  EXPECT_EQ(c[17].raw[1], 0xB1);
  EXPECT_EQ(c[17].length, 50);
  EXPECT_EQ(MoneyAt(c[17], 2), 100000);
  EXPECT_EQ(MoneyAt(c[17], 14), 0);
  EXPECT_EQ(MoneyAt(c[17], 26), 0);
  EXPECT_EQ(Money96::FromBytes(c[17].raw.data() + 38).ToDigits(), "999999999999900");
  EXPECT_EQ(c[18].raw[1], 0xB2);
  EXPECT_EQ(c[18].length, 96);
  EXPECT_EQ(c[18].raw[2], 1);
  EXPECT_EQ(MoneyAt(c[18], 3), 200000);
  EXPECT_EQ(c[18].raw[15], 3);
  EXPECT_EQ(TextAt(c[18], 16), "cartao de credito");
  EXPECT_EQ(c[18].startTime, kT0 + 10);
  EXPECT_EQ(c[20].raw[1], 34);
  EXPECT_EQ(c[20].endTime, kT0 + 13);
  EXPECT_EQ(TextAt(c[21], 2), "Obrigado pela preferencia");
  EXPECT_EQ(c[22].endTime, kT0 + 14);
  EXPECT_EQ(c[22].length, 2);
  EXPECT_EQ(c[23].length, 0);  // sub-token 3: nothing filled
  EXPECT_EQ(c[23].raw[1], 0);
  EXPECT_EQ(c[24].raw[1], 20);
  EXPECT_EQ(c[24].startTime, kT0 + 24);
  EXPECT_EQ(TextAt(c[26], 2), "RELATORIO GERENCIAL 2");
  EXPECT_EQ(c[27].startTime, kT0 + 3600);
  EXPECT_EQ(c[27].endTime, kT0 + 3630);
  // The second section starts afresh: its item goes in full again, its time from its header.
  EXPECT_EQ(TextAt(w.commands[1][0], 51), "PAO");
  EXPECT_EQ(w.commands[1][1].startTime, kT0 + 7200);
}

// The sample script of the demo stays valid and decodes as written.
TEST(SectionDecoder, TheSampleShopDayDecodesAsWritten) {
  std::ifstream in(std::string(TEST_SOURCE_DIR) + "/tools/vprinter/examples/shop-day.txt");
  ASSERT_TRUE(in);
  std::ostringstream script;
  script << in.rdbuf();
  vprinter::SimulateResult written;
  const Walk w = WalkScript(script.str(), &written);
  ASSERT_EQ(w.commands.size(), written.sections.size());
  for (size_t s = 0; s < w.commands.size(); ++s) {
    ASSERT_EQ(w.commands[s].size(), written.sections[s].commands.size());
    for (size_t i = 0; i < w.commands[s].size(); ++i) {
      ExpectSame(w.commands[s][i], written.sections[s].commands[i], "command " + std::to_string(i));
    }
  }
  // The day ends with its Reduction Z, which closes the section it was recorded in.
  EXPECT_EQ(w.statuses, (std::vector<int>{kSectionClosed, kSectionClosed}));
}

// One section per case, then a following section with one command: a damaged or malformed slot
// answers its status, and the walk goes on with the next section.
TEST(SectionDecoder, MalformedSlotsAnswerTheirStatus) {
  struct Case {
    const char* name;
    const char* body;
    int status;
  };
  const Case cases[] = {
      {"token 7", "raw 1:1 3:7", kSectionBadField},
      {"unknown text sub-token", "raw 1:1 3:5 4:1", kSectionBadField},
      {"dictionary index naming no item", "raw 1:1 3:0 1:1 14:5", kSectionBadField},
      {"dictionary index of 512 or more", "raw 1:1 3:0 1:1 14:9000", kSectionBadField},
      {"length 0", "raw 1:1 3:1 2:1 6:0", kSectionBadField},
      {"item code of 60 digits", "raw 1:1 3:0 1:0 2:2 8:200", kSectionBadField},
      {"item code without terminator", "raw 1:1 3:0 1:0 2:3 32:0x41414141 32:0x41414141 32:0x41414141 32:0x41414141 32:0x41414141 32:0x41414141 32:0x41414141 32:0x41414141 32:0x41414141 32:0x41414141 32:0x41414141 32:0x41414141 32:0x41414141",
       kSectionBadField},
      {"item text over 606 coded bytes", "raw 1:1 3:0 1:0 2:3 8:0 2:3 16:700", kSectionHuffmanFailed},
      {"item text that is no Huffman code", "raw 1:1 3:0 1:0 2:3 8:0 2:0 2:1 8:255", kSectionHuffmanFailed},
      {"repeat of a text never sent", "raw 1:1 3:5 4:2 1:1 1:1 2:0 2:3", kSectionTextFailed},
      {"change with more than 2,048 bytes", "raw 1:1 3:5 4:2 1:1 1:0 2:0 2:0 2:3 16:3000", kSectionTextFailed},
      {"new text shorter than its byte count", "raw 1:1 3:5 4:2 1:0 2:2 8:9 2:1 6:5 9:256", kSectionTextFailed},
      {"payment text that is no LZW code", "raw 1:1 3:5 4:4 5:0 3:0 12:0 5:0 1:1 2:1 6:3 2:2 8:9 9:300",
       kSectionTextFailed},
      {"package cut inside its last record", "package\ncommand 7 hex=0102\nend-package cut=3", kSectionPastPackage},
      {"package with a cut run-length code", "raw 1:0 15:16 8:254 8:0", kSectionPackageFailed},
      {"package of more than 4,094 coded bytes", "raw 1:0 15:32760", kSectionPackageFailed},
      {"package running into the next section", "raw 1:0 15:16000", kSectionPackageFailed},
  };
  for (const Case& c : cases) {
    const std::string script = std::string("mfd sectors=24\nsection coo=1\ncommand 1\n") + c.body +
                               "\nsection coo=2 time=2003-12-02T10:00:00\ncommand 2\n";
    const Walk w = WalkScript(script);
    EXPECT_EQ(w.statuses, (std::vector<int>{c.status, kSectionEnd})) << c.name;
    ASSERT_EQ(w.commands.size(), 2u) << c.name;
    ASSERT_EQ(w.commands[0].size(), 1u) << c.name;
    EXPECT_EQ(w.commands[0][0].raw[1], 1) << c.name;
    ASSERT_EQ(w.commands[1].size(), 1u) << c.name;
    EXPECT_EQ(w.commands[1][0].raw[1], 2) << c.name;
  }
}

// The data ends inside a package read, inside a record, and after a whole package: the last
// whole command is delivered, then 2.
TEST(SectionDecoder, TheEndOfTheWrittenData) {
  Walk w = WalkScript("section\ncommand 1\nraw 1:0 15:16000\n");
  EXPECT_EQ(w.statuses, (std::vector<int>{kSectionPackageFailed}));
  w = WalkScript("section\ncommand 1\npackage\ncommand 2\ncommand 3\nend-package\n");
  ASSERT_EQ(w.commands.size(), 1u);
  EXPECT_EQ(w.commands[0].size(), 3u);
  EXPECT_EQ(w.statuses, (std::vector<int>{kSectionEnd}));
  // A record whose fields go on past the written units.
  w = WalkScript("section\ncommand 1\nraw 1:1 3:1 2:3 10:1000\n");
  EXPECT_EQ(w.commands[0].size(), 1u);
  EXPECT_EQ(w.statuses, (std::vector<int>{kSectionEnd}));
}

// A package's last partial byte is not run-length coded: packages of 7 bits (no whole byte) and
// of 20 bits (two coded bytes and 4 bits) give back their records.
TEST(SectionDecoder, PackagesKeepTheirPartialLastByte) {
  const Walk w = WalkScript(
      "section\npackage\nnothing\nend-package\npackage\ncommand 9\nnothing\nend-package\n"
      "package\ncommand 254 hex=fefefefefefe\nend-package\n");
  ASSERT_EQ(w.commands.size(), 1u);
  ASSERT_EQ(w.commands[0].size(), 4u);
  EXPECT_EQ(w.commands[0][0].length, 0);
  EXPECT_EQ(w.commands[0][1].raw[1], 9);
  EXPECT_EQ(w.commands[0][2].length, 0);
  EXPECT_EQ(Hex(w.commands[0][3]), "1bfefefefefefefe");
  EXPECT_EQ(w.statuses, (std::vector<int>{kSectionEnd}));
}

// A section ends in the middle of a sector (empty package, 6) or with a record in the last unit of
// its sector (12, the next section right after it); either way the next section is read.
TEST(SectionDecoder, SectionsEndingMidSectorAndAtTheSectorEnd) {
  bool sawTwelve = false;
  bool sawSix = false;
  for (int k = 1; k <= 40; ++k) {
    std::string script = "mfd sectors=16\nsection coo=1\n";
    for (int i = 0; i < k; ++i) script += "command 7\n";
    script += "section coo=2\ncommand 8\nfinish\n";
    const Walk w = WalkScript(script);
    ASSERT_EQ(w.commands.size(), 2u) << k;
    EXPECT_EQ(w.commands[0].size(), static_cast<size_t>(k)) << k;
    ASSERT_EQ(w.commands[1].size(), 1u) << k;
    EXPECT_EQ(w.commands[1][0].raw[1], 8) << k;
    // The finished last section ends with its empty package too.
    if (w.statuses == std::vector<int>{kSectionClosed, kSectionClosed}) {
      sawSix = true;
    } else {
      EXPECT_EQ(w.statuses, (std::vector<int>{kSectionClosed})) << k;
      sawTwelve = true;
    }
  }
  EXPECT_TRUE(sawTwelve);
  EXPECT_TRUE(sawSix);
}

TEST(SectionDecoder, DamagedSectorEndsTheSectionAndTheNextIsRead) {
  std::string script = "mfd sectors=24\nsection coo=1\n";
  for (int i = 0; i < 150; ++i) script += "command 7\n";  // one unit each: about five sectors
  script += "section coo=2\ncommand 8\ndamage sector=9\n";
  const Walk w = WalkScript(script);
  EXPECT_EQ(w.statuses, (std::vector<int>{kSectionDamaged, kSectionEnd}));
  ASSERT_EQ(w.commands.size(), 2u);
  EXPECT_GT(w.commands[0].size(), 10u);
  EXPECT_LT(w.commands[0].size(), 150u);
  ASSERT_EQ(w.commands[1].size(), 1u);
  EXPECT_EQ(w.commands[1][0].raw[1], 8);
}

TEST(SectionDecoder, SnapshotCrcMemoryAndDamage) {
  // A snapshot whose CRC does not match still loads; the walk leaves its section.
  Walk w = WalkScript("section coo=1\nstate crc=bad\ncommand 1\nsection coo=2\ncommand 2\n");
  EXPECT_EQ(w.intact, (std::vector<bool>{false, true}));

  // No memory for the snapshot's buffers.
  tvtest::TempDir dir;
  const std::string path = tvtest::WriteMfdFromScript("section coo=1\nstate serial=\"QV9\"\ncommand 1\n", dir.File("a.mfd"));
  CMfdFile file;
  ASSERT_GE(file.Open(path, true), mfd::kFileUsable);
  ASSERT_TRUE(file.FindSectionByCoo(0, 0));
  CEcfState state;
  {
    CSectionDecoder decoder(file.reader(), state);
    decoder.SetAllocator([](size_t) -> void* { return nullptr; });
    EXPECT_EQ(decoder.ReadSnapshot(state), kSectionNoMemory);
  }
  ASSERT_TRUE(file.FindSectionByCoo(0, 0));
  CSectionDecoder decoder(file.reader(), state);
  EXPECT_EQ(decoder.ReadSnapshot(state), kSectionCommand);
  EXPECT_TRUE(state.IsIntact());
  EXPECT_EQ(state.Text(ecf::kSerialNumber).substr(0, 4), std::string_view("QV9\0", 4));
  MfdCommand c;
  EXPECT_EQ(decoder.NextCommand(c), kSectionCommand);
  EXPECT_EQ(decoder.NextCommand(c), kSectionEnd);
  EXPECT_EQ(decoder.NextCommand(c), kSectionEnd);

  // A snapshot that runs into a damaged sector: 3, and the walk goes on with the next section.
  // Bytes that do not compress make the second section's snapshot span sectors 7 and 8.
  std::string noise;
  std::mt19937 random(7);
  for (int i = 0; i < 400; ++i) noise += "0123456789abcdef"[random() % 16];
  w = WalkScript("mfd sectors=24\nsection coo=1\ncommand 1\nsection coo=2\nstate offset=4000 hex=" + noise +
                 "\ncommand 2\nsection coo=3\ncommand 3\ndamage sector=8\n");
  EXPECT_EQ(w.statuses, (std::vector<int>{kSectionClosed, kSectionDamaged, kSectionEnd}));
  ASSERT_EQ(w.headers.size(), 3u);
  EXPECT_EQ(w.headers[1].cooStart, 2u);
  EXPECT_TRUE(w.commands[1].empty());
  EXPECT_EQ(w.headers[2].cooStart, 3u);
}

// Deltas add to the section's time, kept in clockFloor, and saturate at 2099-12-31 23:59:59.
TEST(SectionDecoder, TimeIsKeptInClockFloorAndSaturates) {
  tvtest::TempDir dir;
  const std::string path = tvtest::WriteMfdFromScript(
      "section coo=1 time=4102444700\n"
      "command 1 start=+50\n"
      "raw 1:1 3:2 2:0 8:9 2:3 32:0xFFFFFFFF\n"  // token 2, opcode 9, a delta of 2^32 - 1
      "command 3\n",
      dir.File("a.mfd"));
  CMfdFile file;
  ASSERT_GE(file.Open(path, true), mfd::kFileUsable);
  ASSERT_TRUE(file.FindSectionByCoo(0, 0));
  CEcfState state;
  CSectionDecoder decoder(file.reader(), state);
  ASSERT_EQ(decoder.ReadSnapshot(state), 0);
  EXPECT_EQ(state.Get(ecf::kClockFloor), 4102444700u);
  MfdCommand c;
  ASSERT_EQ(decoder.NextCommand(c), 0);
  EXPECT_EQ(c.startTime, 4102444750u);
  EXPECT_EQ(state.Get(ecf::kClockFloor), 4102444750u);
  ASSERT_EQ(decoder.NextCommand(c), 0);
  EXPECT_EQ(c.raw[1], 9);
  EXPECT_EQ(c.startTime, kMfdTimeMax);
  ASSERT_EQ(decoder.NextCommand(c), 0);
  EXPECT_EQ(c.startTime, kMfdTimeMax);
  EXPECT_EQ(state.Get(ecf::kClockFloor), kMfdTimeMax);
}

// Bytes damaged at random and files cut short: the walk ends with some status, reads nothing
// outside the file's bytes (the sanitizer build checks that) and never hangs.
TEST(SectionDecoder, RandomDamageAndTruncationNeverCrash) {
  tvtest::TempDir dir;
  const std::string path = tvtest::WriteMfdFromScript(std::string(kEveryRecord) + "finish\n", dir.File("a.mfd"));
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), mfd::kMfAreaSize);
  const std::vector<uint8_t> mf(bytes.begin(), bytes.begin() + mfd::kMfAreaSize);
  const std::vector<uint8_t> clean(bytes.begin() + mfd::kMfAreaSize, bytes.end());
  const size_t used = 12 * mfd::kSectorSize;  // identification, header and the sections
  std::mt19937 random(20031201);
  tvtest::ScriptedMessages messages;
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> mfdArea = clean;
    const int flips = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < flips; ++i) {
      // Mostly inside the sections, sometimes with the CRC mended so the damage is read as data.
      const size_t at = 6 * mfd::kSectorSize + random() % (used - 6 * mfd::kSectorSize);
      mfdArea[at] ^= static_cast<uint8_t>(1u << (random() % 8));
    }
    if (round % 3 == 0) {
      for (size_t s = 6; s < used / mfd::kSectorSize; ++s) {
        uint8_t* sector = mfdArea.data() + s * mfd::kSectorSize;
        if (sector[0] & mfd::kErasedFlag) continue;
        const uint16_t crc = Crc16(sector, mfd::kCrcOffset);
        sector[mfd::kCrcOffset] = static_cast<uint8_t>(crc);
        sector[mfd::kCrcOffset + 1] = static_cast<uint8_t>(crc >> 8);
      }
    }
    size_t size = mfdArea.size();
    if (round % 4 == 1) size = 6 * mfd::kSectorSize + random() % (used - 6 * mfd::kSectorSize);
    CMfdFile file;
    file.Attach(CMfdDevice::OverMemory(mf.data(), mfdArea.data(), size));
    const Walk w = WalkFile(file);
    EXPECT_LE(w.headers.size(), 8u);
  }
}

}  // namespace
