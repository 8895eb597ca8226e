// Downloads over a real pseudo-terminal against the printer simulator, through the exports.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "link/link_messages.h"
#include "link_fixture.h"
#include "mfd_script.h"
#include "scripted_messages.h"
#include "tapevault.h"
#include "temp_dir.h"
#include "mfd/mfd_file.h"
#include "mfd/mfd_format.h"

namespace {

using tvtest::FastPrinter;
using tvtest::MakeImage;
using tvtest::ReadFile;
using tvtest::SameBytes;
using tvtest::SectionSpec;
using tvtest::SimulatedPrinter;

// 2003-05-10 00:00:00 and a day's seconds.
constexpr uint32_t kMay10 = 1052524800u;
constexpr uint32_t kDay = 86400u;

// Four sections: series 1 COO 100, 150 and 220 on 10, 11 and 12 May 2003; series 2 COO 5 on 13 May.
std::vector<SectionSpec> FourSections() {
  return {{100, kMay10 + 3600, 1, 6000},
          {150, kMay10 + kDay + 3600, 1, 3000},
          {220, kMay10 + 2 * kDay + 3600, 1, 9000},
          {5, kMay10 + 3 * kDay + 3600, 2, 3000}};
}

constexpr size_t kMfdStart = 0x80000;
constexpr size_t kSector = 256;

// The MFD part of an image, sectors [first, end).
std::vector<uint8_t> Sectors(const std::vector<uint8_t>& image, size_t first, size_t end) {
  return std::vector<uint8_t>(image.begin() + static_cast<std::ptrdiff_t>(kMfdStart + first * kSector),
                              image.begin() + static_cast<std::ptrdiff_t>(kMfdStart + end * kSector));
}

// What a selection download must write: the fiscal memory, sectors 0-5, the chosen sectors and
// four erased sectors.
std::vector<uint8_t> SelectionFile(const std::vector<uint8_t>& image, size_t first, size_t end) {
  std::vector<uint8_t> out(image.begin(), image.begin() + kMfdStart);
  const auto head = Sectors(image, 0, 6);
  out.insert(out.end(), head.begin(), head.end());
  if (end > first) {
    const auto body = Sectors(image, first, end);
    out.insert(out.end(), body.begin(), body.end());
  }
  out.resize(out.size() + 4 * kSector, 0xFF);
  return out;
}

std::string Describe(const tv::SimulatorStats& s) {
  std::string out = " [requests";
  for (const auto& r : s.requests) out += std::string(" ") + r.letter + r.parameters;
  out += "; answers " + std::to_string(s.answers) + ", done " + std::to_string(s.exchangesDone) +
         ", abandoned " + std::to_string(s.exchangesAbandoned) + ", sent " + std::to_string(s.blocksSent) +
         ", acks " + std::to_string(s.acks) + ", naks " + std::to_string(s.naks) + ", ack time-outs " +
         std::to_string(s.ackTimeouts) + ", purges " + std::to_string(s.purgesSeen) + "]";
  return out;
}

class Download : public ::testing::Test {
 protected:
  tvtest::TempDir dir_;
  tvtest::FastLink fast_;
  tvtest::ScriptedMessages messages_;
  std::string out_ = dir_.File("out.mfd");

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& m : messages_.messages()) texts.push_back(m.text);
    return texts;
  }
};

TEST_F(Download, TotalGivesBackTheServedFileByteForByte) {
  const std::vector<uint8_t> image = MakeImage(FourSections()).bytes;
  SimulatedPrinter printer(image);
  EXPECT_EQ(DownloadMfdTotal(out_.c_str(), printer.port().c_str()), 0);
  EXPECT_TRUE(SameBytes(ReadFile(out_), image));
  EXPECT_TRUE(messages_.messages().empty());
  const tv::SimulatorStats s = printer.stats();
  ASSERT_EQ(s.requests.size(), 2u);
  EXPECT_EQ(s.requests[0].letter, 'b');
  EXPECT_EQ(s.requests[0].parameters, "");
  EXPECT_EQ(s.requests[1].letter, 'a');
  EXPECT_EQ(s.requests[1].parameters, "F");
}

TEST_F(Download, SelectionsSendHeaderSectorsTheSectionsAndErasedSectors) {
  const tvtest::ServedImage served = MakeImage(FourSections());
  ASSERT_EQ(served.starts.size(), 4u);
  struct Case {
    const char* name;
    int (*run)(const char* out, const char* port);
    const char* parameters;
    int first, last;  // the sections expected, -1 for none
  };
  const Case cases[] = {
      // 11 May 00:00 lies in the section opened on 10 May.
      {"dates 11 to 12 May",
       [](const char* o, const char* p) { return DownloadMfdPorData(o, p, "11052003", "12052003"); },
       "D110503120503", 0, 2},
      {"dates 12 to 31 May",
       [](const char* o, const char* p) { return DownloadMfdPorData(o, p, "12052003", "31052003"); },
       "D120503310503", 1, 3},
      {"dates inside the first section's day",
       [](const char* o, const char* p) { return DownloadMfdPorData(o, p, "10052003", "10052003"); },
       "D100503100503", 0, 0},
      {"COO 160 to 220 of series 1",
       [](const char* o, const char* p) { return DownloadMfdPorCOO(o, p, 1, 160, 220); },
       "C000160000220001", 1, 2},
      {"COO of series 2 (a series above 255 keeps its low byte)",
       [](const char* o, const char* p) { return DownloadMfdPorCOO(o, p, 0x102, 0, 999999); },
       "C000000999999002", 3, 3},
      {"a range with no section",
       [](const char* o, const char* p) { return DownloadMfdPorData(o, p, "01012001", "31122001"); },
       "D010101311201", -1, -1},
  };
  const std::vector<uint32_t> allCoos = {100, 150, 220, 5};
  for (const Case& c : cases) {
    SimulatedPrinter printer(served.bytes);
    EXPECT_EQ(c.run(out_.c_str(), printer.port().c_str()), 0) << c.name;
    size_t first = 0, end = 0;
    std::vector<uint32_t> coos;
    if (c.first >= 0) {
      first = served.starts[static_cast<size_t>(c.first)];
      end = static_cast<size_t>(c.last) + 1 < served.starts.size() ? served.starts[static_cast<size_t>(c.last) + 1]
                                                                   : served.end;
      coos.assign(allCoos.begin() + c.first, allCoos.begin() + c.last + 1);
    }
    EXPECT_TRUE(SameBytes(ReadFile(out_), SelectionFile(served.bytes, first, end))) << c.name;
    const tv::SimulatorStats s = printer.stats();
    ASSERT_EQ(s.requests.size(), 2u) << c.name;
    EXPECT_EQ(s.requests[1].parameters, c.parameters) << c.name;
    // The result is a .mfd file of its own: the reader finds its identification, its header and
    // the selected sections, with free space after them.
    const tvtest::ReadBack back = tvtest::ReadSections(out_);
    EXPECT_GE(back.status, tv::mfd::kFileUsable) << c.name;
    EXPECT_EQ(back.coos, coos) << c.name;
    if (!coos.empty()) {
      tv::CMfdFile file;
      ASSERT_GE(file.Open(out_, true), tv::mfd::kFileUsable);
      EXPECT_TRUE(file.FindSectionByCoo(0, 0)) << c.name;
    }
  }
  EXPECT_TRUE(messages_.messages().empty());
}

// The rows of a query over a database file, fields joined by '|' and rows by ';'.
std::string Rows(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  std::string out;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      if (!out.empty()) out += ';';
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const unsigned char* t = sqlite3_column_text(st, c);
        out += (c > 0 ? "|" : "") + std::string(t != nullptr ? reinterpret_cast<const char*>(t) : "NULL");
      }
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

// A downloaded selection is a .mfd of its own: replaying it gives what replaying the same selection
// of the printer's whole file gives.
TEST_F(Download, ADownloadedSelectionReplaysAsTheWholeFileDoes) {
  const std::string served = tvtest::WriteMfdFromScript(
      "printer serial=\"QV0102030405\" mfd-serial=\"MFD0001\"\n"
      "section coo=100 time=2003-12-01T08:00:00 series=1\n"
      "command 22 start=2003-12-01T08:00:00\n"
      "section coo=101 time=2003-12-02T08:00:00 series=1\n"
      "command 19 start=2003-12-02T08:00:00\n"
      "command 22 start=2003-12-02T09:00:00\n"
      "section coo=102 time=2003-12-03T08:00:00 series=1\n"
      "command 23 start=2003-12-03T09:00:00\n",
      dir_.File("served.mfd"));
  SimulatedPrinter printer(ReadFile(served));
  ASSERT_EQ(DownloadMfdPorCOO(out_.c_str(), printer.port().c_str(), 1, 101, 101), 0);
  ASSERT_EQ(DownloadMfdPorData(dir_.File("dates.mfd").c_str(), printer.port().c_str(), "02122003", "02122003"), 0);
  ASSERT_TRUE(messages_.messages().empty()) << ::testing::PrintToString(Texts());

  struct Replay {
    std::vector<std::string> messages;
    std::string commands;
  };
  auto replay = [&](const std::string& mfd, bool byCoo) {
    tvtest::ScriptedMessages messages;
    const std::string mdb = dir_.File("replay.mdb");
    EXPECT_EQ(byCoo ? GeraMdbPorCOO(mfd.c_str(), mdb.c_str(), 1, 101, 101)
                    : GeraMdbPorData(mfd.c_str(), mdb.c_str(), "02122003", "02122003"),
              0);
    Replay r;
    for (const auto& m : messages.messages()) r.messages.push_back(m.title + ": " + m.text);
    r.commands = Rows(mdb, "SELECT id, start FROM AppTableA ORDER BY rowid");
    return r;
  };
  const Replay wholeByCoo = replay(served, true);
  const Replay selectionByCoo = replay(out_, true);
  EXPECT_EQ(selectionByCoo.commands, wholeByCoo.commands);
  EXPECT_EQ(selectionByCoo.messages, wholeByCoo.messages);
  EXPECT_EQ(wholeByCoo.commands, "19|2003-12-02 08:00:00;22|2003-12-02 09:00:00");
  const Replay wholeByDate = replay(served, false);
  const Replay selectionByDate = replay(dir_.File("dates.mfd"), false);
  EXPECT_EQ(selectionByDate.commands, wholeByDate.commands);
  EXPECT_EQ(selectionByDate.messages, wholeByDate.messages);
  EXPECT_EQ(wholeByDate.commands, wholeByCoo.commands);
}

// More than 256 blocks, so the sequence wraps: the repeat of block 255 after the wrap is taken as
// a repeat, and a damaged sequence byte is caught by the CRC and asked for again by number.
TEST_F(Download, SequenceWrapsPastTwoHundredFiftySixBlocks) {
  std::vector<uint8_t> image = MakeImage({}, 0).bytes;
  uint32_t seed = 99;
  image.resize(kMfdStart + 270 * 4096);
  for (size_t i = kMfdStart; i < image.size(); ++i) {
    // No escape byte and no repeats: the code is the data, 4,096 bytes a block.
    uint8_t b = static_cast<uint8_t>(tvtest::Lcg(seed) % 250);
    if (b == image[i - 1]) b = static_cast<uint8_t>(b + 1);
    image[i] = b;
  }
  SimulatedPrinter printer(image, FastPrinter({*tv::ParseFault("repeat@255"), *tv::ParseFault("bad-seq@40"),
                                               *tv::ParseFault("bad-seq@256")}));
  EXPECT_EQ(DownloadMfdTotal(out_.c_str(), printer.port().c_str()), 0)
      << ::testing::PrintToString(Texts()) << Describe(printer.stats());
  EXPECT_TRUE(SameBytes(ReadFile(out_), image));
  const tv::SimulatorStats s = printer.stats();
  EXPECT_GE(s.blocksSent, 272);
  // Each NAK names the block wanted: 40, and 256 as 0.
  EXPECT_EQ(s.nakSequences, (std::vector<uint8_t>{40, 0}));
  EXPECT_TRUE(messages_.messages().empty());
}

TEST_F(Download, LengthAMultipleOf4096EndsWithAnEmptyBlock) {
  std::vector<uint8_t> image = MakeImage({}, 0).bytes;
  image.resize(kMfdStart + 5 * 4096);
  for (size_t i = kMfdStart; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i % 253);
  SimulatedPrinter printer(image);
  EXPECT_EQ(DownloadMfdTotal(out_.c_str(), printer.port().c_str()), 0);
  EXPECT_TRUE(SameBytes(ReadFile(out_), image));
}

// Line faults the protocol recovers from: the file is bit-exact and nobody is bothered.
TEST_F(Download, RecoversFromLineFaults) {
  const std::vector<uint8_t> image = MakeImage(FourSections()).bytes;
  const char* faults[] = {
      "bad-crc@1",     "bad-crc@2x3",   "b:bad-crc@0",   "bad-seq@1",  "lost@0",
      "lost@2",        "repeat@0",      "repeat@1",      "noise@1",    "noise@-1=40",
      "noise-after@1", "truncate-last", "long-length@2", "b:lost@1",   "b:noise-after@0",
  };
  for (const char* text : faults) {
    SimulatedPrinter printer(image, FastPrinter({*tv::ParseFault(text)}));
    EXPECT_EQ(DownloadMfdTotal(out_.c_str(), printer.port().c_str()), 0) << text << Describe(printer.stats());
    EXPECT_TRUE(SameBytes(ReadFile(out_), image)) << text;
    EXPECT_TRUE(messages_.messages().empty()) << text << ": " << ::testing::PrintToString(Texts());
  }
}

// Faults that end the download, with their code and message; an earlier file at the output path
// is kept as it was, and no partial memory is left beside it.
TEST_F(Download, EndsWithTheRightCodeAndMessage) {
  const std::vector<uint8_t> image = MakeImage(FourSections()).bytes;
  struct Case {
    const char* fault;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {"silence@2", 7, tv::link_text::kReceiveTimeout},
      {"truncate-lastx0", 7, tv::link_text::kReceiveTimeout},  // a block that never completes
      {"bad-crc@1x0", 7, tv::link_text::kReceiveTimeout},  // NAKs are bounded
      {"babble@1", 7, tv::link_text::kReceiveTimeout},     // a line that never falls quiet
      {"wrong-size", 7, tv::link_text::kReceiveTimeout},    // the announced size is checked
      {"wrong-size=0", 7, tv::link_text::kReceiveTimeout},  // and a size of 0 divides nothing
      {"b:wrong-size=1000", 7, tv::link_text::kReceiveTimeout},
      {"nak", 8, tv::link_text::kPrinterNak},
      {"not-executed", 8, "Comando não executado.\nST1=0h; ST2=1h; ST3=0h; ST4=0h"},
      {"skip-seq@2", 9, "Bloco recebido fora de seqüência.\n(Recebido: 4; Esperado: 2)"},
  };
  // Few attempts at one block, so that the bounded cases end quickly.
  tv::Link().timings.naksPerBlock = 3;
  for (const Case& c : cases) {
    tvtest::ScriptedMessages messages;
    { std::ofstream(out_) << "earlier"; }
    const tv::SimulatorOptions options = FastPrinter({*tv::ParseFault(c.fault)});
    SimulatedPrinter printer(image, options);
    EXPECT_EQ(DownloadMfdTotal(out_.c_str(), printer.port().c_str()), c.code) << c.fault << Describe(printer.stats());
    // The host gives up on its own, long before the printer would give up on one block.
    EXPECT_LT(printer.stats().blocksSent, options.maxSends) << c.fault << Describe(printer.stats());
    ASSERT_EQ(messages.messages().size(), 1u) << c.fault;
    EXPECT_EQ(messages.messages()[0].text, c.message) << c.fault;
    EXPECT_EQ(messages.messages()[0].title, "Erro") << c.fault;
    const std::vector<uint8_t> kept = ReadFile(out_);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "earlier") << c.fault;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1) << c.fault;
  }
}

TEST_F(Download, APrinterThatNeverAnswersIsAskedElevenTimesThenGivenUp) {
  tv::Link().timings.answerPollsPerSend = 3;
  SimulatedPrinter printer(MakeImage({}).bytes, FastPrinter({*tv::ParseFault("b:mutex0")}));
  EXPECT_EQ(DownloadMfdTotal(out_.c_str(), printer.port().c_str()), 8);
  ASSERT_EQ(messages_.messages().size(), 1u);
  EXPECT_EQ(messages_.messages()[0].text, tv::link_text::kPrinterSilent);
  EXPECT_EQ(printer.WaitRequests(11), 11u);
}

TEST_F(Download, CooOutsideSixDigitsIsRefusedBeforeAnythingIsSent) {
  SimulatedPrinter printer(MakeImage({}).bytes);
  for (auto [from, to] : {std::pair{-1, 10}, std::pair{0, 1000000}}) {
    EXPECT_EQ(DownloadMfdPorCOO(out_.c_str(), printer.port().c_str(), 1, from, to), 8);
    EXPECT_FALSE(std::filesystem::exists(out_));
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
  }
  ASSERT_EQ(messages_.messages().size(), 2u);
  EXPECT_EQ(messages_.messages()[0].text, tv::link_text::kCooOutOfRange);
  EXPECT_TRUE(printer.stats().requests.empty());
}

TEST_F(Download, APortThatCannotBeOpenedAsksRetryOrCancel) {
  messages_.Answer(tv::kIdOk);     // the system's message
  messages_.Answer(tv::kIdRetry);  // try again
  messages_.Answer(tv::kIdOk);
  messages_.Answer(tv::kIdCancel);
  const std::string port = dir_.File("no-such-port");
  EXPECT_EQ(DownloadMfdTotal(out_.c_str(), port.c_str()), 5);
  const auto& m = messages_.messages();
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0].title, "Erro na porta " + port);
  EXPECT_EQ(m[0].text, "No such file or directory");
  EXPECT_EQ(m[1].text, "Porta serial " + port + " pode não ter\nsido corretamente inicializada.");
  EXPECT_EQ(m[1].title, "Atenção");
  EXPECT_EQ(m[1].style, tv::kMbRetryCancel | tv::kMbIconQuestion);
  EXPECT_EQ(m[3].text, m[1].text);
}

TEST_F(Download, AComPortKeepsItsNameInTheMessages) {
  // COM999 is /dev/ttyS998, which no machine has.
  EXPECT_EQ(DownloadMfdTotal(out_.c_str(), "COM999"), 5);
  const auto& m = messages_.messages();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].title, "Erro na porta COM999");
  EXPECT_EQ(m[1].text, "Porta serial COM999 pode não ter\nsido corretamente inicializada.");
}

// The host closes the port between the answer and the blocks and between the two exchanges;
// without a held descriptor the printer's side reads EIO meanwhile and waits for its peer.
TEST_F(Download, ClosingAndReopeningThePortWithNoDescriptorHeld) {
  const std::vector<uint8_t> image = MakeImage(FourSections()).bytes;
  tv::SimulatorOptions options = FastPrinter();
  options.holdSlave = false;
  SimulatedPrinter printer(image, options);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(DownloadMfdTotal(out_.c_str(), printer.port().c_str()), 0)
        << round << ::testing::PrintToString(Texts());
    EXPECT_TRUE(SameBytes(ReadFile(out_), image)) << round;
  }
  // Closing the terminal side may lose the last ACK of an exchange on the printer's side; the
  // printer then takes the host's next request as the end of it.
  EXPECT_EQ(printer.stats().requests.size(), 4u);
}

class CancelAfterFirstBlock : public tv::DownloadObserver {
 public:
  void OnProgress(const tv::DownloadProgress& p) override {
    if (p.letter == 'a') tv::Link().cancel.Set();
  }
};

TEST_F(Download, CancelStopsTheDownload) {
  CancelAfterFirstBlock observer;
  tv::Link().observer = &observer;
  SimulatedPrinter printer(MakeImage(FourSections()).bytes);
  EXPECT_EQ(DownloadMfdTotal(out_.c_str(), printer.port().c_str()), 11);
  tv::Link().observer = nullptr;
  EXPECT_TRUE(messages_.messages().empty());
}

}  // namespace
