// The printer the document tests drive command by command: working memory reset, a usable MFD and
// fiscal memory, the clock floor a minute before kTime and the printed text thrown away. Each
// test's own Printer derives from it and adds what its documents need.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "emulator/ecf_emulator.h"
#include "emulator/ecf_state.h"
#include "mfd/mf_image.h"
#include "mfd/mfd_command.h"
#include "mfd/mfd_format.h"

namespace tvtest {

class DocumentPrinter {
 public:
  static constexpr uint32_t kTime = 1070272800;  // 2003-12-01 10:00:00

  DocumentPrinter() {
    state.WorkingMemoryReset();
    state.Set(tv::ecf::kDstMark, ' ');
    state.Set(tv::ecf::kClockFloor, kTime - 60);
    emulator.SetMfdStatus(tv::mfd::kFileUsable);
    emulator.SetFiscalMemoryStatus(tv::kMfUsable);
    emulator.SetTextSink([](std::string_view, void*) {}, nullptr);
  }

  // Three rates: 18% and 12% ICMS, 5% ISSQN.
  void UseThreeRates() {
    state.Set(tv::ecf::kRateCount, uint8_t{3});
    state.Set(tv::ecf::kRateValue, 0, uint16_t{1800});
    state.Set(tv::ecf::kRateValue, 1, uint16_t{1200});
    state.Set(tv::ecf::kRateValue, 2, uint16_t{500});
    state.Set(tv::ecf::kRateIsIss, 2, uint8_t{1});
  }

  // A command of `opcode` with `params` from raw[2], started at kTime and ended a second later.
  static tv::MfdCommand Command(uint8_t opcode, const std::string& params) {
    tv::MfdCommand c;
    c.Clear();
    c.raw[1] = opcode;
    std::memcpy(c.raw.data() + 2, params.data(), std::min(params.size(), c.raw.size() - 2));
    c.length = static_cast<uint16_t>(params.size() + 2);
    c.startTime = kTime;
    c.endTime = kTime + 1;
    return c;
  }
  // Checks and applies; answers the check's code and keeps the command as dispatch left it.
  int32_t Send(uint8_t opcode, const std::string& params) {
    tv::MfdCommand c = Command(opcode, params);
    emulator.Dispatch(c, state);
    last = c;
    return c.result;
  }

  tv::CEcfEmulator emulator;
  tv::CEcfState state;
  tv::MfdCommand last;
};

}  // namespace tvtest
