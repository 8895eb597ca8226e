// The command table and the names table against the printer's lists: entry index, flags, which
// steps each entry has of its own, which commands are accepted already, and the names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "emulator/command_names.h"
#include "emulator/command_table.h"
#include "emulator/ecf_emulator.h"
#include "mfd/mfd_command.h"

namespace tv {
namespace {

MfdCommand Command(uint8_t opcode, uint8_t sub = 0) {
  MfdCommand c;
  c.Clear();
  c.raw[1] = opcode;
  c.raw[2] = sub;
  c.length = 3;
  return c;
}

std::set<int> Range(int first, int last) {
  std::set<int> s;
  for (int i = first; i <= last; ++i) s.insert(i);
  return s;
}

std::set<int> Union(std::initializer_list<std::set<int>> sets) {
  std::set<int> all;
  for (const auto& s : sets) all.insert(s.begin(), s.end());
  return all;
}

TEST(CommandIndex, ExtendedCommandsUseEntriesFrom80AndNothingBeyondTheTable) {
  struct Case {
    uint8_t opcode;
    uint8_t sub;
    int index;
  };
  const Case cases[] = {
      {0, 0, 0},      {9, 77, 9},       {61, 0, 61},     {63, 0, 63},    {85, 0, 85},
      {62, 5, 85},    {62, 0, 80},      {62, 127, 207},  {62, 128, -1},  {62, 255, -1},
      {176, 0, 176},  {207, 0, 207},    {208, 0, -1},    {240, 0, -1},   {255, 0, -1},
  };
  for (const Case& c : cases) {
    const MfdCommand command = Command(c.opcode, c.sub);
    EXPECT_EQ(CommandIndex(command), c.index) << int(c.opcode) << "/" << int(c.sub);
    const CommandEntry* entry = kCommandTable.Find(command);
    if (c.index < 0) {
      EXPECT_EQ(entry, nullptr);
    } else {
      EXPECT_EQ(entry, &kCommandTable.entries[static_cast<size_t>(c.index)]);
    }
  }
}

TEST(CommandTable, FlagsAreThePrintersList) {
  // The printer's flags per entry; every entry not listed has 0.
  const std::vector<std::pair<uint32_t, std::vector<int>>> listed = {
      {0x84E7A, {0, 37, 119}},
      {0x1842B8, {1, 18, 121}},
      {0xABB39, {2}},
      {0x852B9, {3}},
      {0x8C2F9, {4}},
      {0xB5E78, {5}},
      {0x85B38, {6}},
      {0x185AB8, {7}},
      {0x8DB38, {8}},
      {0x85676, {9, 13, 31, 32, 56, 63, 93, 103, 104, 105, 106, 114, 176, 177}},
      {0x84E72, {14}},
      {0x842B9, {17, 36, 38}},
      {0x8523A, {20, 21}},
      {0x85E7A, {25, 66, 74, 77, 83, 91, 92, 102, 179}},
      {0x4672, {34, 178}},
      {0x1842F8, {40, 82}},
      {0x18DA38, {60, 61}},
      {0x8567A, {67}},
      {0x8210, {69}},
      {0x4250, {71}},
      {0x4290, {73}},
      {0x4567A, {78, 79, 107, 108, 109, 110, 116, 117, 118, 185}},
      {0x4E7A, {81}},
      {0x85A39, {84, 123}},
      {0x8463A, {85}},
      {0x3A320, {86}},
      {0x89B79, {99}},
      {0x53B9, {101}},
      {0x4210, {180, 184}},
      {0xC860, {181}},
      {0xC060, {182}},
      {0x8DA58, {183}},
  };
  std::map<int, uint32_t> expected;
  for (const auto& [flags, indices] : listed) {
    for (int i : indices) {
      ASSERT_FALSE(expected.count(i)) << "entry " << i << " listed twice";
      expected[i] = flags;
    }
  }
  for (size_t i = 0; i < kCommandTableSize; ++i) {
    const uint32_t want = expected.count(static_cast<int>(i)) ? expected[static_cast<int>(i)] : 0;
    EXPECT_EQ(kCommandTable.entries[i].flags, want) << "entry " << i;
  }
}

TEST(CommandTable, OwnStepsAreThePrintersList) {
  constexpr uint8_t C = kOwnCheck, G = kCheckIsGeneral, K = kCheckIsAccept, A = kOwnApply,
                    R = kOwnRender, W = kOwnReRecord;
  std::map<int, uint8_t> expected;
  auto set = [&](const std::set<int>& indices, uint8_t own) {
    for (int i : indices) {
      ASSERT_FALSE(expected.count(i)) << "entry " << i << " listed twice";
      expected[i] = own;
    }
  };
  // Own check, apply and render; re-record too except for 2, 89, 119, 186 and 188.
  set({0, 1, 3, 4, 5, 7, 8, 14, 17, 18, 20, 21, 25, 31, 34, 37, 38, 40, 60, 61, 67, 74, 77, 78, 81,
       82, 83, 84, 85, 91, 92, 93, 99, 103, 104, 105, 106, 107, 108, 109, 110, 114, 116, 117, 118,
       121, 123, 176, 177, 178, 179, 181, 183, 185},
      C | A | R | W);
  set({2, 89, 119, 186, 188}, C | A | R);
  set({11, 35}, C | A);
  set({36, 71, 73}, C | A | W);
  set({9, 13, 56, 66, 69, 79, 97, 102}, C);
  set({86}, C | R);  // the initialisation's text is printed by a render step, not by its check
  set({32, 63, 72, 90}, C | W);
  set({6, 101, 182, 184}, G | A | R | W);
  set({19}, G);
  set({132}, G | A);
  set({180}, G | A | W);
  set({22, 23, 88, 98, 100, 115, 128, 129}, K);
  set({26, 27, 29, 30, 87, 95, 126, 134, 135, 190}, K | A);
  set({187}, K | A | W);
  set({189}, K | A | R);
  set(Union({{10, 12, 15, 16, 24, 28, 33, 39}, Range(41, 55),
             {57, 58, 59, 62, 64, 65, 68, 70, 75, 76, 80, 94, 96, 111, 112, 113, 120, 122, 124, 125,
              127, 130, 131, 133},
             Range(136, 175), Range(191, 207)}),
      0);
  ASSERT_EQ(expected.size(), kCommandTableSize);
  for (size_t i = 0; i < kCommandTableSize; ++i) {
    EXPECT_EQ(OwnStepsOf(kCommandTable.entries[i]), expected[static_cast<int>(i)]) << "entry " << i;
  }
}

// An entry either has all of its own check, apply and render steps, or refuses with
// kNotEmulatedYet: no entry accepts a command whose effect is not emulated.
TEST(CommandTable, EntriesWithoutTheirStepsRefuseInsteadOfPretending) {
  const CheckStep notYet = &CEcfEmulator::CheckNotEmulatedYet;
  const CheckStep defaults[] = {&CEcfEmulator::CheckRefuse, &CEcfEmulator::CheckAccept,
                                &CEcfEmulator::GeneralCheck, notYet};
  const CommandStep done = &CEcfEmulator::StepDone;
  for (size_t i = 0; i < kCommandTableSize; ++i) {
    const CommandEntry& e = kCommandTable.entries[i];
    const uint8_t own = OwnStepsOf(e);
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_TRUE(e.check != nullptr);
    EXPECT_TRUE(e.apply != nullptr);
    EXPECT_TRUE(e.render != nullptr);
    EXPECT_TRUE(e.reRecord != nullptr);
    if (e.check == notYet) {
      EXPECT_NE(own, 0) << "a refused entry needs no steps";
      continue;
    }
    if (own & kOwnCheck) {
      EXPECT_TRUE(std::none_of(std::begin(defaults), std::end(defaults),
                               [&](CheckStep d) { return e.check == d; }));
    } else if (own & kCheckIsGeneral) {
      EXPECT_TRUE(e.check == &CEcfEmulator::GeneralCheck);
    } else if (own & kCheckIsAccept) {
      EXPECT_TRUE(e.check == &CEcfEmulator::CheckAccept);
    } else {
      EXPECT_TRUE(e.check == &CEcfEmulator::CheckRefuse);
    }
    EXPECT_EQ((own & kOwnApply) != 0, e.apply != done);
    EXPECT_EQ((own & kOwnRender) != 0, e.render != done);
  }
}

TEST(CommandTable, AcceptedCommandsAreTheStatusAndQueryCommands) {
  const CheckStep refuse = &CEcfEmulator::CheckRefuse;
  const CheckStep notYet = &CEcfEmulator::CheckNotEmulatedYet;
  std::set<int> accepting;
  for (size_t i = 0; i < kCommandTableSize; ++i) {
    const CheckStep check = kCommandTable.entries[i].check;
    if (check != refuse && check != notYet) accepting.insert(static_cast<int>(i));
  }
  const std::set<int> queries = {11, 19, 22, 23, 26, 27, 29, 30, 35, 87,
                                 88, 95, 98, 100, 115, 126, 128, 129, 134, 135};
  const std::set<int> coupon = {0, 9, 13, 31, 37, 56, 63, 85, 93, 114, 132, 176};
  const std::set<int> closing = {14, 32, 34, 72, 90, 103, 104, 105, 106, 177, 178};
  const std::set<int> programming = {1,   2,   3,   4,   7,   17,  18,  36,  38,  40,  60,  61,
                                     71,  73,  82,  84,  86,  89,  97,  99,  101, 119, 121, 123,
                                     180, 181, 182, 183, 184, 186, 187, 188, 189, 190};
  const std::set<int> nonFiscal = {25, 74, 77, 78, 79, 81, 107, 108, 109, 110, 116, 117, 118, 185};
  const std::set<int> readings = {5, 6, 20, 21, 66, 67, 69, 83, 91, 92, 102, 179};
  std::set<int> expected = queries;
  expected.insert(coupon.begin(), coupon.end());
  expected.insert(closing.begin(), closing.end());
  expected.insert(programming.begin(), programming.end());
  expected.insert(nonFiscal.begin(), nonFiscal.end());
  expected.insert(8);  // the fiscal-memory reading
  expected.insert(readings.begin(), readings.end());
  EXPECT_EQ(accepting, expected);
}

TEST(CommandTable, NoEntryIsLeftWithoutItsSteps) {
  for (size_t i = 0; i < kCommandTableSize; ++i) {
    EXPECT_NE(kCommandTable.entries[i].check, &CEcfEmulator::CheckNotEmulatedYet) << "entry " << i;
  }
}

TEST(CommandNames, NamesAreThePrintersTextsByteForByte) {
  struct Case {
    int opcode;
    const char* name;  // nullptr: none
  };
  const Case cases[] = {
      {0, "CUPOM FISCAL"},
      {1, "ALTERA\xC3\x87\xC3\x83O DA MOEDA"},
      {3, "CLICH\xC3\x8A"},
      {5, "REDU\xC3\x87\xC3\x83O Z"},
      {19, "RETORNO DO STATUS DA IMPRESSORA"},
      {60, "PROG. ESPA\xC3\x87" "AMENTO ENTRE LINHAS"},
      {84, "(DES)HABILITA REDU\xC3\x87\xC3\x83O Z AUTOM\xC3\x81TICA"},
      {88, "LEITURA DA \xC3\x9ALTIMA REDU\xC3\x87\xC3\x83O Z"},
      {111, "APAGAMENTO DA MFD (tempor\xC3\xA1rio)"},
      {177, "INICIA FECHA DE CF - CMD.INTERNO"},
      {182, "SA\xC3\x8D" "DA DE INTERVEN\xC3\x87\xC3\x83O T\xC3\x89" "CNICA"},
      {240, "COMPROVANTE N\xC3\x83O-FISCAL"},
      {10, nullptr},
      {62, nullptr},
      {186, nullptr},
      {207, nullptr},
      {255, nullptr},
  };
  for (const Case& c : cases) {
    const char* name = CommandNameOf(static_cast<uint8_t>(c.opcode));
    if (c.name == nullptr) {
      EXPECT_EQ(name, nullptr) << c.opcode;
    } else {
      ASSERT_NE(name, nullptr) << c.opcode;
      EXPECT_STREQ(name, c.name) << c.opcode;
    }
  }
}

TEST(CommandNames, NinetyOneOpcodesAreNamed) {
  size_t named = 0;
  for (const CommandName& n : kCommandNames) {
    if (n.name != nullptr) {
      ++named;
      EXPECT_GT(std::strlen(n.name), 0u);
    }
  }
  EXPECT_EQ(named, 91u);
  // Names of the same command family repeat on several opcodes.
  EXPECT_STREQ(CommandNameOf(25), CommandNameOf(77));
  EXPECT_STREQ(CommandNameOf(20), CommandNameOf(83));
}

}  // namespace
}  // namespace tv
