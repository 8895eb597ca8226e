// tapevault text: replays a .mfd file through the printer emulator and prints the text of every
// document of the selection, as the printer printed it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/civil_time.h"
#include "common/codepage.h"
#include "common/message.h"
#include "emulator/ecf_emulator.h"
#include "mfd/mf_image.h"
#include "mfd/mfd_file.h"
#include "tools/tapevault/commands.h"

namespace {

using namespace tv;

const char kUsage[] =
    "usage: tapevault text FILE.mfd [--dates DDMMAAAA DDMMAAAA | --coo SERIES FROM TO] [--utf8]\n"
    "                      [--yes | --no]\n\n"
    "Replays the commands recorded in FILE.mfd through the printer emulator, as a database job\n"
    "does, and prints the text of each document of the selection on stdout: everything (the\n"
    "default), the commands started in a date range (from 00:00:00 of the first day to 23:59:59\n"
    "of the last), or the documents of a COO range of one COO series.\n"
    "The text is in code page 850 with the printer's control sequences, byte for byte; --utf8\n"
    "converts it for a terminal. Only the documents whose printing the emulator reproduces\n"
    "produce text; the others are replayed without any.\n"
    "Messages (damaged data, recoveries) go to stderr, and a summary at the end: sections,\n"
    "commands decoded and printed, messages shown. A question is answered on a terminal;\n"
    "otherwise --yes or --no (the default).\n"
    "Exit status: 0 done, 1 the file cannot be used, 2 bad arguments.\n";

int32_t g_unattended = kIdNo;
unsigned g_messages = 0;

int32_t OnMessage(const char* text, const char* title, uint32_t style, void*) {
  ++g_messages;
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", title, text);
  if ((style & 0x0F) != kMbYesNo) return kIdOk;
  if (!::isatty(STDIN_FILENO)) return g_unattended;
  std::fprintf(stderr, "[y/N] ");
  char line[16] = {};
  if (std::fgets(line, sizeof line, stdin) == nullptr) return kIdNo;
  return (line[0] == 'y' || line[0] == 'Y') ? kIdYes : kIdNo;
}

void PrintUtf8(std::string_view bytes, void*) {
  const std::string utf8 = Cp850ToUtf8(bytes);
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
}

bool ParseNumber(const char* text, long low, long high, long* value) {
  char* end = nullptr;
  *value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && *value >= low && *value <= high;
}

int Run(int argc, char** argv) {
  std::string in;
  enum { kAll, kDates, kCoo } mode = kAll;
  std::optional<CivilTime> from, to;
  long coo[3] = {0, 0, 0};
  bool utf8 = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--dates" && i + 2 < argc) {
      mode = kDates;
      from = ParseDateArgument(argv[++i]);
      to = ParseDateArgument(argv[++i]);
      if (!from || !to) {
        std::fprintf(stderr, "tapevault text: dates are DDMMAAAA of a real calendar day\n");
        return 2;
      }
    } else if (a == "--coo" && i + 3 < argc) {
      mode = kCoo;
      const long highs[3] = {255, 999999, 999999};
      for (int k = 0; k < 3; ++k) {
        if (!ParseNumber(argv[++i], 0, highs[k], &coo[k])) {
          std::fprintf(stderr, "tapevault text: --coo takes SERIES (0-255), FROM and TO (0-999999)\n");
          return 2;
        }
      }
    } else if (a == "--utf8") {
      utf8 = true;
    } else if (a == "--yes") {
      g_unattended = kIdYes;
    } else if (a == "--no") {
      g_unattended = kIdNo;
    } else if (!a.empty() && a[0] != '-' && in.empty()) {
      in = a;
    } else {
      std::fprintf(stderr, "tapevault text: unexpected argument '%s'\n\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  if (in.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  SetMessageHandler(&OnMessage, nullptr);
  CMfdFile file;
  const int status = file.Open(in, true);
  if (status < mfd::kFileUsable) {
    if (status != mfd::kFileUnusable) {
      std::fprintf(stderr, "tapevault text: %s holds no usable MFD (file status %d)\n", in.c_str(), status);
    }
    return 1;
  }
  CMfImage image;
  image.Attach({file.device()->mfImage(), mfd::kMfAreaSize});
  CEcfEmulator emulator;
  emulator.AttachFiles(&file, &image);
  emulator.SetMfdStatus(status);
  emulator.SetMissingTimePrompt(file.IdentificationString() == "PDF-417");
  if (utf8) emulator.SetTextSink(&PrintUtf8, nullptr);

  switch (mode) {
    case kAll:
      emulator.ReplayAll();
      break;
    case kDates:
      emulator.ReplayByDate(MfdTimeFromCivil({from->year, from->month, from->day, 0, 0, 0}),
                            MfdTimeFromCivil({to->year, to->month, to->day, 23, 59, 59}));
      break;
    case kCoo:
      emulator.ReplayByCoo(static_cast<uint8_t>(coo[0]), static_cast<uint32_t>(coo[1]),
                           static_cast<uint32_t>(coo[2]));
      break;
  }
  std::fflush(stdout);
  const ReplayStats& stats = emulator.Stats();
  std::fprintf(stderr, "sections %u, commands decoded %llu, printed %llu, messages %u\n", stats.sections,
               static_cast<unsigned long long>(stats.decoded),
               static_cast<unsigned long long>(stats.emitted), g_messages);
  return 0;
}

const tvcli::Registrar kRegistrar("text", "print the documents of a .mfd file as the printer printed them",
                                  &Run, 25);

}  // namespace
