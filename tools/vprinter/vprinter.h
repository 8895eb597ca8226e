// The virtual printer: writes a complete .mfd file (fiscal-memory image, identification and
// header sectors, sections with snapshot and command slots) from a readable command script, with
// the printer-side encoders. Tests build their fixtures with it; `tapevault simulate` runs it.
// The script format is described in README.md ("The virtual printer's script").
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mfd/mfd_command.h"
#include "mfd/mfd_file.h"

namespace tv::vprinter {

// One section as written, with the commands that the section decoder will deliver from it.
struct WrittenSection {
  uint32_t sector = 0;  // its first sector
  SectionHeader header;
  std::vector<MfdCommand> commands;
};

struct SimulateResult {
  bool ok = false;
  std::string error;  // "line N: why" when not ok
  std::vector<WrittenSection> sections;
  size_t commandCount = 0;
  uint32_t sectorsUsed = 0;  // sectors of the MFD written, identification and header included
  // In printer mode, the text the printer printed (code page 850 with its control sequences).
  std::string text;
  // The printer's memory when the script ended (19,483 bytes).
  std::vector<uint8_t> finalState;
};

// What a run keeps besides the file. Large generated scripts (benchmarks) keep neither.
struct SimulateOptions {
  bool keepCommands = true;  // SimulateResult::sections[].commands
  bool keepText = true;      // SimulateResult::text
  // Where the printed text goes as it is printed, in place of SimulateResult::text (so a long
  // script's text is never held whole).
  std::function<void(std::string_view)> textOut;
};

// Writes `outPath` from the script text.
SimulateResult Simulate(const std::string& script, const std::string& outPath, const SimulateOptions& options = {});

}  // namespace tv::vprinter
