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
#include "tools/tapevault/cli_support.h"
#include "tools/tapevault/commands.h"

namespace {

using namespace tv;

const char kUsage[] =
    "usage: tapevault text FILE.mfd [--all | --dates DDMMAAAA DDMMAAAA | --coo SERIES FROM TO]\n"
    "                      [--utf8] [--yes | --no]\n\n"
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

bool g_yesUnattended = false;
unsigned g_messages = 0;

int32_t OnMessage(const char* text, const char* title, uint32_t style, void*) {
  ++g_messages;
  return tvcli::AnswerOnTerminal(text, title, style, g_yesUnattended);
}

void PrintUtf8(std::string_view bytes, void*) {
  const std::string utf8 = Cp850ToUtf8(bytes);
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
}

int Run(int argc, char** argv) {
  std::string in;
  tvcli::Selection selection;
  bool utf8 = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const tvcli::Parsed parsed = tvcli::ParseSelection("text", argc, argv, &i, &selection);
    if (parsed == tvcli::Parsed::kError) return 2;
    if (parsed == tvcli::Parsed::kTaken) continue;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--utf8") {
      utf8 = true;
    } else if (a == "--yes") {
      g_yesUnattended = true;
    } else if (a == "--no") {
      g_yesUnattended = false;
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
  const tvcli::Selection& s = selection;
  const std::optional<CivilTime> from = ParseDateArgument(s.dateFrom.c_str());
  const std::optional<CivilTime> to = ParseDateArgument(s.dateTo.c_str());
  if (s.mode == tvcli::Selection::kDates && (!from || !to)) {
    std::fprintf(stderr, "tapevault text: dates are DDMMAAAA of a real calendar day\n");
    return 2;
  }
  if (s.mode == tvcli::Selection::kCoo &&
      (s.cooSeries < 0 || s.cooSeries > 255 || s.cooFrom < 0 || s.cooTo < 0 || s.cooFrom > 999999 ||
       s.cooTo > 999999)) {
    std::fprintf(stderr, "tapevault text: --coo takes SERIES (0-255), FROM and TO (0-999999)\n");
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
  CEcfEmulator emulator;
  emulator.AttachMfd(file, image);
  if (utf8) emulator.SetTextSink(&PrintUtf8, nullptr);

  switch (s.mode) {
    case tvcli::Selection::kAll:
      emulator.ReplayAll();
      break;
    case tvcli::Selection::kDates:
      emulator.ReplayByDate(MfdDayStart(*from), MfdDayEnd(*to));
      break;
    case tvcli::Selection::kCoo:
      emulator.ReplayByCoo(static_cast<uint8_t>(s.cooSeries), static_cast<uint32_t>(s.cooFrom),
                           static_cast<uint32_t>(s.cooTo));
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
