// libFuzzer target: the emulator's command steps over arbitrary commands. The input is a program:
// its first byte chooses the printer's own mode or a replay and the printer's variant; then each
// operation is either a command (a length byte n and n bytes: the opcode and its parameters) that
// is dispatched and, when accepted, printed and handed to what follows the sink, or a poke of one
// byte of the printer's memory (a two-byte offset and the byte), so that the fuzzer reaches open
// documents, full rings and damaged counters. Nothing may crash or read outside the record.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/message.h"
#include "emulator/ecf_emulator.h"
#include "emulator/ecf_state.h"
#include "mfd/mf_image.h"
#include "mfd/mfd_command.h"
#include "mfd/mfd_format.h"

namespace {

using namespace tv;

int32_t Silent(const char*, const char*, uint32_t style, void*) { return DefaultAnswer(style); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  SetMessageHandler(&Silent, nullptr);
  CEcfEmulator emulator;
  emulator.SetMfdStatus(mfd::kFileUsable);
  emulator.SetFiscalMemoryStatus(kMfUsable);
  emulator.SetTextSink([](std::string_view, void*) {}, nullptr);
  emulator.SetClock([](void*) { return uint32_t{1070272800}; }, nullptr);

  CEcfState state;
  state.WorkingMemoryReset();
  state.Set(ecf::kReplayMode, static_cast<uint16_t>(data[0] & 1 ? 2 : 0));
  if (data[0] & 2) state.Set(ecf::kVariant, ecf::kVariantTicket);
  state.Set(ecf::kRateCount, uint8_t{2});
  state.Set(ecf::kRateValue, 0, uint16_t{1800});
  state.Set(ecf::kRateValue, 1, uint16_t{500});
  state.Set(ecf::kRateIsIss, 1, uint8_t{1});
  state.Set(ecf::kClockFloor, 1070272000u);

  size_t i = 1;
  MfdCommand command;
  while (i < size) {
    const uint8_t op = data[i++];
    if (op & 0x80) {  // poke
      if (i + 3 > size) break;
      const size_t offset = (static_cast<size_t>(data[i]) | static_cast<size_t>(data[i + 1]) << 8) % CEcfState::kSize;
      state.MutableBytes()[offset] = data[i + 2];
      i += 3;
      continue;
    }
    const size_t n = op;  // 0..127 bytes after ESC
    if (n == 0 || i + n > size) break;
    command.Clear();
    std::memcpy(command.raw.data() + 1, data + i, n);
    command.length = static_cast<uint16_t>(n + 1);
    command.startTime = 1070272800u + static_cast<uint32_t>(i);
    command.endTime = command.startTime + 1;
    i += n;
    if (emulator.Dispatch(command, state)) {
      emulator.EmitCommand(command, state);
      emulator.AfterSink(command, state);
    }
  }
  SetMessageHandler(nullptr, nullptr);
  return 0;
}
