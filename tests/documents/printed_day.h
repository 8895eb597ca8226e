// A shop's day written by the virtual printer in printer mode, then replayed from the file: what
// the printer printed and kept, and what the replay printed and rebuilt from the same commands.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "emulator/ecf_emulator.h"
#include "emulator/ecf_state.h"
#include "mfd/mf_image.h"
#include "mfd/mfd_command.h"
#include "mfd/mfd_file.h"
#include "mfd_script.h"
#include "sintegra/sintegra_check.h"
#include "temp_dir.h"

namespace tvtest {

// The setup every document test starts from: a coupon printer with three rates (18% and 12%
// ICMS, 5% ISSQN), a card method and a clock at 2003-12-01 10:00:00.
inline constexpr char kShopSetup[] =
    "mode printer\n"
    "mfd identification=\"TESTE\"\n"
    "printer serial=\"QV0000000001\" mfd-serial=\"MFD0000001\"\n"
    "user cnpj=\"12345678000190\" ie=\"123456789012\" uf=\"SP\" gt-code=\"ABCDEFGHIJ\" brand=\"QUORVALI\" "
    "model=\"QV-1\" kind=\"ECF-IF\"\n"
    "rate 18.00\n"
    "rate 12.00\n"
    "rate 5.00 iss\n"
    "payment-method 2 \"Cartão\" tef\n"
    "clock 2003-12-01T10:00:00\n";

// Emits through the render step and keeps the state after the last command.
class TextReplay : public tv::CEcfEmulator {
 public:
  TextReplay() {
    SetTextSink([](std::string_view bytes, void* self) { static_cast<TextReplay*>(self)->text.append(bytes); }, this);
    SetClock([](void*) { return uint32_t{1070272800}; }, nullptr);  // 2003-12-01 10:00:00
  }
  bool EmitCommand(tv::MfdCommand& command, tv::CEcfState& state) override {
    opcodes.push_back(command.opcode());
    const bool ok = CEcfEmulator::EmitCommand(command, state);
    last = state;
    return ok;
  }
  std::string text;
  std::vector<uint8_t> opcodes;
  tv::CEcfState last;
};

struct PrintedDay {
  tv::vprinter::SimulateResult printed;
  tv::CEcfState printerState;  // the printer's memory at the end of the script
  TextReplay replay;
};

// The printer's memory and the replayed one agree except where a replay differs by nature: the
// replay mode, the clock floor (the decoder's current time) and the CRC over both.
inline void ExpectSameMemory(const tv::CEcfState& printer, const tv::CEcfState& replayed) {
  auto p = printer.Bytes();
  auto r = replayed.Bytes();
  for (size_t i = tv::ecf::kCrcCovered.offset; i < tv::CEcfState::kSize; ++i) {
    if (i >= tv::ecf::kReplayMode.offset && i < tv::ecf::kReplayMode.offset + 2) continue;
    if (i >= tv::ecf::kClockFloor.offset && i < tv::ecf::kClockFloor.offset + 4) continue;
    ASSERT_EQ(p[i], r[i]) << "byte " << i;
  }
}

// Simulates `script` and replays the whole file with the render step as the sink. The file is
// written at `keepAt` when given (for a database job to read it next), else in a folder of its own.
inline void RunDay(const std::string& script, PrintedDay& day, const std::string& keepAt = "") {
  TempDir dir;
  const std::string path = keepAt.empty() ? dir.File("day.mfd") : keepAt;
  day.printed = SimulateScript(script, path);
  if (day.printed.finalState.size() == tv::CEcfState::kSize) {
    day.printerState.Load(day.printed.finalState.data(), day.printed.finalState.size());
  }
  tv::CMfdFile file;
  tv::CMfImage image;
  const int status = file.Open(path, true);
  ASSERT_GE(status, tv::mfd::kFileUsable);
  day.replay.AttachMfd(file, image);
  day.replay.ReplayAll();
}

// An amount in cents as the printer holds it (four implied decimals).
inline tv::Money96 Cents(int64_t cents) { return tv::Money96::FromInt64(cents * 100); }

// A day cell and the amount it must hold, in cents.
struct Cell {
  int index;
  int64_t cents;
};

inline void ExpectCells(const tv::CEcfState& s, std::initializer_list<Cell> cells) {
  for (const Cell& c : cells) EXPECT_EQ(s.Cell(c.index), Cents(c.cents)) << "cell " << c.index;
}

// The printer cuts the paper after each document; a replay's text has no cuts.
inline std::string WithoutCuts(std::string text) {
  for (const char* cut : {"\x1Bi", "\x1Bm"}) {
    for (size_t at = text.find(cut); at != std::string::npos; at = text.find(cut, at)) text.erase(at, 2);
  }
  return text;
}

// What the text holds where `expected` begins (found by its first line), in UTF-8 for reading.
inline std::string Printed(const std::string& cp850, const std::string& expected) {
  const std::string text = tv::Cp850ToUtf8(cp850);
  const std::string firstLine = expected.substr(0, expected.find('\n'));
  const size_t at = text.find(firstLine);
  if (at == std::string::npos) return "<not printed: " + firstLine + ">";
  return text.substr(at, expected.size());
}

// What the Sintegra check finds wrong in a file, one violation a line; empty when it keeps every rule.
inline std::string SintegraViolations(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string report;
  for (const auto& v : tv::sintegra::CheckSintegraFile(file).violations) {
    report += tv::sintegra::FormatViolation(v) + "\n";
  }
  return report;
}

}  // namespace tvtest

// The text printed from the first line of `expected` on is `expected`.
#define EXPECT_PRINTED(text, expected)                \
  do {                                                \
    const std::string want_ = (expected);             \
    EXPECT_EQ(tvtest::Printed((text), want_), want_); \
  } while (false)
