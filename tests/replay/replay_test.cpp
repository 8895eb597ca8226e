// The replay driver over files written by the virtual printer: which commands reach the sink for
// each selection, when the configuration is written, and every recovery with its message.
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/message.h"
#include "emulator/ecf_emulator.h"
#include "emulator/ecf_state.h"
#include "mfd/mf_image.h"
#include "mfd/mfd_command.h"
#include "mfd/mfd_file.h"
#include "mfd_script.h"
#include "scripted_messages.h"
#include "temp_dir.h"

namespace {

using namespace tv;

constexpr uint32_t kDec1 = 1070236800;  // 2003-12-01 00:00:00
constexpr uint32_t kDay = 86400;

// Commands the replay accepts today and that change nothing: the drawer (22, 23) and the status
// query (19).
struct Emitted {
  uint8_t opcode;
  uint32_t startTime;
  uint32_t coo;
  uint16_t replayMode;
};

class RecordingEmulator : public CEcfEmulator {
 public:
  using CEcfEmulator::CEcfEmulator;
  bool WriteInitialConfiguration(const CEcfState& state) override {
    configurations.push_back(static_cast<uint32_t>(emitted.size()));
    configurationSerials.emplace_back(state.Text(ecf::kSerialNumber));
    return configurationAnswer;
  }
  bool EmitCommand(MfdCommand& command, CEcfState& state) override {
    if (refuseOpcode >= 0 && command.opcode() == refuseOpcode) return false;
    emitted.push_back({command.opcode(), command.startTime, state.Get(ecf::kCoo),
                       state.Get(ecf::kReplayMode)});
    if (command.opcode() == 5) zCrz = state.Get(ecf::kCrz);
    if (stopOnEmit) {
      RequestStop();  // a sink that cannot go on
      return false;
    }
    return true;
  }
  int32_t CheckSeven(CEcfState&, MfdCommand&) { return 7; }
  std::vector<uint8_t> Opcodes() const {
    std::vector<uint8_t> v;
    for (const Emitted& e : emitted) v.push_back(e.opcode);
    return v;
  }

  std::vector<Emitted> emitted;
  std::vector<uint32_t> configurations;  // how many commands had been emitted at each call
  std::vector<std::string> configurationSerials;
  bool configurationAnswer = true;
  int refuseOpcode = -1;
  bool stopOnEmit = false;
  uint16_t zCrz = 0;
};

// A file written from a script and opened the way a database job opens it.
class Replay {
 public:
  explicit Replay(const std::string& script, const CommandTable& table = kCommandTable)
      : emulator(table) {
    const std::string path = dir_.File("replay.mfd");
    tvtest::SimulateScript(script, path);
    const int status = file_.Open(path, true);
    EXPECT_GE(status, mfd::kFileUsable);
    if (file_.device() != nullptr) image_.Attach({file_.device()->mfImage(), kMfImageSize});
    emulator.AttachFiles(&file_, &image_);
    emulator.SetMfdStatus(status);
  }

  RecordingEmulator emulator;

 private:
  tvtest::TempDir dir_;
  CMfdFile file_;
  CMfImage image_;
};

constexpr char kPrinter[] = "printer serial=\"QV0102030405\" mfd-serial=\"MFD0001\"\n";

std::string ThreeDays() {
  return std::string(kPrinter) +
         "section coo=100 time=2003-12-01T08:00:00 series=1\n"
         "command 22 start=2003-12-01T08:00:00\n"
         "command 23 start=2003-12-01T09:00:00\n"
         "section coo=200 time=2003-12-02T00:00:00 series=1\n"
         "command 22 start=2003-12-02T00:00:00\n"
         "command 19 start=2003-12-02T10:00:00\n"
         "section coo=300 time=2003-12-03T08:00:00 series=1\n"
         "command 23 start=2003-12-03T08:00:00\n"
         "command 22 start=2003-12-03T18:00:00\n";
}

TEST(ReplayTest, EverythingReachesTheSinkWithOneConfigurationBeforeTheFirstCommand) {
  tvtest::ScriptedMessages messages;
  Replay r(ThreeDays());
  r.emulator.ReplayAll();
  EXPECT_EQ(r.emulator.Opcodes(), (std::vector<uint8_t>{22, 23, 22, 19, 23, 22}));
  EXPECT_EQ(r.emulator.configurations, (std::vector<uint32_t>{0}));
  for (const Emitted& e : r.emulator.emitted) EXPECT_EQ(e.replayMode, 2);
  EXPECT_EQ(r.emulator.Stats().sections, 3u);
  EXPECT_TRUE(messages.messages().empty());
}

TEST(ReplayTest, ByDateTheFirstSecondOfTheRangeCountsAndTheReplayEndsPastIt) {
  tvtest::ScriptedMessages messages;
  Replay r(ThreeDays());
  // 2 December: its midnight command is inside, the next day's first command ends the replay.
  r.emulator.ReplayByDate(kDec1 + kDay, kDec1 + 2 * kDay - 1);
  ASSERT_EQ(r.emulator.Opcodes(), (std::vector<uint8_t>{22, 19}));
  EXPECT_EQ(r.emulator.emitted[0].startTime, kDec1 + kDay);
  EXPECT_EQ(r.emulator.Stats().sections, 2u);  // the third section's first command ends it
}

TEST(ReplayTest, ByDateCommandsBeforeTheRangeOnlyChangeTheState) {
  tvtest::ScriptedMessages messages;
  Replay r(ThreeDays());
  // From 09:00 on the first day: the 08:00 command is replayed but not emitted.
  r.emulator.ReplayByDate(kDec1 + 9 * 3600, kDec1 + 3 * kDay);
  EXPECT_EQ(r.emulator.Opcodes(), (std::vector<uint8_t>{23, 22, 19, 23, 22}));
}

TEST(ReplayTest, ByCooSectionsOutsideTheRangeAreNotEmittedAndAHigherCooEndsIt) {
  tvtest::ScriptedMessages messages;
  Replay r(ThreeDays());
  r.emulator.ReplayByCoo(1, 150, 250);  // the section of COO 100 starts the replay
  ASSERT_EQ(r.emulator.Opcodes(), (std::vector<uint8_t>{22, 19}));
  EXPECT_EQ(r.emulator.emitted[0].coo, 200u);
}

TEST(ReplayTest, ByCooAnotherSeriesIsNotInRange) {
  tvtest::ScriptedMessages messages;
  Replay r(std::string(kPrinter) +
           "section coo=100 series=2\ncommand 22\n"
           "section coo=100 series=3\ncommand 23\n");
  r.emulator.ReplayByCoo(2, 0, 999);
  EXPECT_EQ(r.emulator.Opcodes(), (std::vector<uint8_t>{22}));  // series 3 is past the end
}

TEST(ReplayTest, ARefusedCommandEndsTheSectionWithItsMessageAndTheNextSectionGoesOn) {
  tvtest::ScriptedMessages messages;
  // Opcode 10 has no check of its own: the printer refuses it.
  Replay r(std::string(kPrinter) +
           "section coo=100\ncommand 22\ncommand 10\ncommand 23\n"
           "section coo=101\ncommand 19\n");
  r.emulator.ReplayAll();
  EXPECT_EQ(r.emulator.Opcodes(), (std::vector<uint8_t>{22, 19}));
  ASSERT_EQ(messages.messages().size(), 1u);
  const tvtest::RecordedMessage& m = messages.messages()[0];
  EXPECT_EQ(m.text,
            "Erro na recuperação do documento.\nCOO atual = 100\nSetor de leitura = 6\n\n"
            "Os dados serão recuperados de uma próxima seção.");
  EXPECT_EQ(m.title, "Aviso");
  EXPECT_EQ(m.style, kMbOk | kMbIconWarning);
  // The recovery asks for the configuration again before the next emitted command.
  EXPECT_EQ(r.emulator.configurations, (std::vector<uint32_t>{0, 1}));
}

TEST(ReplayTest, ACheckAnsweringSevenSkipsTheCommandSilently) {
  tvtest::ScriptedMessages messages;
  // 7 is the printer's answer to a command it passes over (a drawer command while a coupon is
  // open): plant a check that answers it for the drawer sensor.
  CommandTable table = kCommandTable;
  table.entries[23].check = static_cast<CheckStep>(&RecordingEmulator::CheckSeven);
  Replay r(std::string(kPrinter) + "section coo=100\ncommand 22\ncommand 23\ncommand 19\n", table);
  r.emulator.ReplayAll();
  EXPECT_EQ(r.emulator.Opcodes(), (std::vector<uint8_t>{22, 19}));
  EXPECT_TRUE(messages.messages().empty());
}

TEST(ReplayTest, TheSinkRefusingACommandEndsTheSectionWithItsMessage) {
  tvtest::ScriptedMessages messages;
  Replay r(std::string(kPrinter) +
           "section coo=100\ncommand 22\ncommand 23\ncommand 22\n"
           "section coo=101\ncommand 19\n");
  r.emulator.refuseOpcode = 23;
  r.emulator.ReplayAll();
  EXPECT_EQ(r.emulator.Opcodes(), (std::vector<uint8_t>{22, 19}));
  ASSERT_EQ(messages.messages().size(), 1u);
  EXPECT_EQ(messages.messages()[0].text.rfind("Erro na reprodução do documento.\nCOO atual = 100\n", 0), 0u);
}

TEST(ReplayTest, AFailedConfigurationStopsTheReplay) {
  tvtest::ScriptedMessages messages;
  Replay r(ThreeDays());
  r.emulator.configurationAnswer = false;
  r.emulator.ReplayAll();
  EXPECT_TRUE(r.emulator.emitted.empty());
  ASSERT_EQ(messages.messages().size(), 1u);
  EXPECT_EQ(messages.messages()[0].text, "Erro ao obter configuração inicial da impressora.");
  EXPECT_EQ(messages.messages()[0].title, "Tapedesk");
  EXPECT_EQ(messages.messages()[0].style, kMbOk | kMbIconInformation);
}

TEST(ReplayTest, AnotherPrintersSectionWritesTheConfigurationAgain) {
  tvtest::ScriptedMessages messages;
  Replay r(std::string(kPrinter) +
           "section coo=100\ncommand 22\n"
           "section coo=101\nstate serial=\"QV9999999999\"\ncommand 23\n"
           "section coo=102\nstate serial=\"QV0102030405\"\ncommand 19\n");
  r.emulator.ReplayAll();
  EXPECT_EQ(r.emulator.Opcodes(), (std::vector<uint8_t>{22, 23, 19}));
  EXPECT_EQ(r.emulator.configurations, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(r.emulator.configurationSerials[1].substr(0, 12), "QV9999999999");
  // The foreign printer's section is told once; its own fiscal memory's return is told too.
  ASSERT_EQ(messages.messages().size(), 2u);
  EXPECT_EQ(messages.messages()[0].title, "Atenção");
  EXPECT_EQ(messages.messages()[0].text.rfind("A memória fiscal, para essa seção de dados, não está presente", 0), 0u);
  EXPECT_EQ(messages.messages()[1].title, "Memória Fiscal Restaurada");
}

TEST(ReplayTest, DamagedDataIsToldAndTheNextSectionTakesOver) {
  struct Case {
    const char* name;
    std::string middle;  // the damaged section's body
    std::string text;    // the message's first line
    std::vector<uint8_t> opcodes;
    std::vector<uint32_t> configurations;
  };
  const std::vector<Case> cases = {
      {"bad token", "command 23\nraw 1:1 3:7\n", "Sinalizador (token) inválido para descompressão.",
       {22, 23, 19}, {0, 2}},
      {"package too long to expand", "raw 1:0 15:32767\n", "Erro de compressão dos dados da MFD.",
       {22, 19}, {0, 1}},
      {"package read past its end", "package\ncommand 22\ncommand 23\nend-package cut=3\n",
       "Erro não identificado! Setor de leitura = 7\n", {22, 22, 19}, {0, 2}},
      {"bad snapshot", "state crc=bad\ncommand 23\n", "Erro de CRC nos dados iniciais da seção.",
       {22, 19}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tvtest::ScriptedMessages messages;
    Replay r(std::string(kPrinter) + "section coo=100\ncommand 22\nsection coo=101\n" + c.middle +
             "section coo=102\ncommand 19\n");
    r.emulator.ReplayAll();
    EXPECT_EQ(r.emulator.Opcodes(), c.opcodes);
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0].text.rfind(c.text, 0), 0u) << messages.messages()[0].text;
    EXPECT_EQ(messages.messages()[0].title, "Aviso");
    // After a recovery the configuration is written again before the next emitted command.
    EXPECT_EQ(r.emulator.configurations, c.configurations);
  }
}

TEST(ReplayTest, ASectorWithACrcErrorIsToldWithItsSector) {
  tvtest::ScriptedMessages messages;
  // Section 101 fills sector 7 and runs on into 8, which is damaged.
  std::string script = std::string(kPrinter) + "section coo=100\ncommand 22\nsection coo=101\n";
  for (int i = 0; i < 60; ++i) script += "command 22 hex=00112233445566778899\n";
  script += "section coo=102\ncommand 19\ndamage sector=8\n";
  Replay r(script);
  r.emulator.ReplayAll();
  ASSERT_FALSE(messages.messages().empty());
  EXPECT_EQ(messages.messages()[0].text.rfind("Erro de CRC no setor (setor defeituoso).\nSetor de leitura = ", 0), 0u)
      << messages.messages()[0].text;
  EXPECT_EQ(r.emulator.Opcodes().back(), 19);
}

TEST(ReplayTest, AnEmptyPackageMovesOnWithoutMessageOrNewConfiguration) {
  tvtest::ScriptedMessages messages;
  Replay r(std::string(kPrinter) + "section coo=100\ncommand 22\nsection coo=101\ncommand 23\n");
  r.emulator.ReplayAll();
  EXPECT_EQ(r.emulator.Opcodes(), (std::vector<uint8_t>{22, 23}));
  EXPECT_EQ(r.emulator.configurations, (std::vector<uint32_t>{0}));
  EXPECT_TRUE(messages.messages().empty());
}

TEST(ReplayTest, TheMissingReductionIsOfferedOnlyWhenTheFileAsksForItAndRebuiltOnYes) {
  const std::string body =
      "section coo=100 time=2003-12-01T08:00:00\nstate crz=14\n"
      "command 22 start=2003-12-01T08:00:00 end=+5\ncommand 23 start=+10 end=+2\n";
  {
    tvtest::ScriptedMessages messages;
    Replay r(std::string("mfd identification=\"PDF-417\"\n") + kPrinter + body);
    r.emulator.SetMissingTimePrompt(true);
    messages.Answer(kIdYes);
    r.emulator.ReplayAll();
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0].text,
              "Os seguintes campos do próximo documento não serão\nrecuperados corretamente:\n"
              "    1. Data e Hora\n    2. Tempo Operacional\n\nDeseja gerar o documento mesmo assim?");
    EXPECT_EQ(messages.messages()[0].style, kMbYesNo | kMbIconWarning);
    ASSERT_EQ(r.emulator.Opcodes(), (std::vector<uint8_t>{22, 23, 5}));
    // The rebuilt reduction takes the times of the last accepted command and the next counters.
    EXPECT_EQ(r.emulator.emitted[2].startTime, r.emulator.emitted[1].startTime);
    EXPECT_EQ(r.emulator.emitted[2].coo, 101u);
    EXPECT_EQ(r.emulator.zCrz, 15u);
  }
  {
    tvtest::ScriptedMessages messages;
    Replay r(std::string(kPrinter) + body);
    r.emulator.SetMissingTimePrompt(true);  // answered No by default
    r.emulator.ReplayAll();
    EXPECT_EQ(r.emulator.Opcodes(), (std::vector<uint8_t>{22, 23}));
    EXPECT_EQ(messages.messages().size(), 1u);
  }
  {
    tvtest::ScriptedMessages messages;
    Replay r(std::string(kPrinter) + body);
    r.emulator.ReplayAll();  // the prompt is off
    EXPECT_TRUE(messages.messages().empty());
  }
}

TEST(ReplayTest, AStopRequestedByTheSinkEndsTheReplayWithoutRecovery) {
  tvtest::ScriptedMessages messages;
  Replay r(ThreeDays());
  r.emulator.stopOnEmit = true;
  r.emulator.ReplayAll();
  EXPECT_EQ(r.emulator.emitted.size(), 1u);
  EXPECT_TRUE(messages.messages().empty());
}

}  // namespace
