// tapevault text: replays a .mfd file through the printer emulator and prints the text of every
// document of the selection, as the printer printed it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
#include "tools/tapevault/text_views.h"

namespace {

using namespace tv;

const char kUsage[] =
    "usage: tapevault text FILE.mfd [--all | --dates DDMMAAAA DDMMAAAA | --coo SERIES FROM TO]\n"
    "                      [--plain [--color[=WHEN]] | --utf8] [--html OUT.html] [--pdf OUT.pdf]\n"
    "                      [--yes | --no]\n\n"
    "Replays the commands recorded in FILE.mfd through the printer emulator, as a database job\n"
    "does, and prints the text of each document of the selection: everything (the default), the\n"
    "commands started in a date range (from 00:00:00 of the first day to 23:59:59 of the last),\n"
    "or the documents of a COO range of one COO series. Only the documents whose printing the\n"
    "emulator reproduces produce text; the others are replayed without any.\n\n"
    "What it writes:\n"
    "  (default)       on stdout. To a file or a pipe: the printer's own bytes, code page 850\n"
    "                  with its control sequences, byte for byte. To a terminal: as --plain.\n"
    "  --plain         text for people on stdout, in UTF-8, without any control sequence of the\n"
    "                  printer: each document under a rule with its COO, time and title, bold\n"
    "                  text in the terminal's bold, double-width text spaced out (\"C U P O M\").\n"
    "  --color[=WHEN]  the terminal's bold in that text: auto (the default: when stdout is a\n"
    "                  terminal and NO_COLOR is not set), always (also --color alone), never.\n"
    "  --utf8          the printer's bytes on stdout converted to UTF-8, control sequences and\n"
    "                  all (for tools that compare them).\n"
    "  --html OUT.html a page of paper strips, one per document: 48 columns in a monospace font,\n"
    "                  bold and double width as printed, each strip headed by its COO and time\n"
    "                  as a link (OUT.html#coo-000123-20031201-100000). No script, nothing\n"
    "                  loaded from elsewhere.\n"
    "  --pdf OUT.pdf   the same strips on 80 mm paper: one page per document, as long as the\n"
    "                  document (one of over 1,400 lines goes on over more pages), listed in the\n"
    "                  PDF's outline by COO and time.\n"
    "With --html or --pdf nothing goes to stdout unless --plain or --utf8 asks for it.\n\n"
    "Messages (damaged data, recoveries) go to stderr, and a summary at the end: sections,\n"
    "commands decoded and printed, messages shown, and the documents in each file written.\n"
    "A question is answered on a terminal; otherwise --yes or --no (the default).\n"
    "Exit status: 0 done, 1 the .mfd file cannot be used, 2 bad arguments, 3 an output file\n"
    "could not be written (none is left behind).\n";

bool g_yesUnattended = false;
unsigned g_messages = 0;

int32_t OnMessage(const char* text, const char* title, uint32_t style, void*) {
  ++g_messages;
  return tvcli::AnswerOnTerminal(text, title, style, g_yesUnattended);
}

// Where the replay's text goes: the printer's bytes on stdout (as they are or in UTF-8) and the
// views for people.
struct TextOutputs {
  enum Stdout { kNone, kBytes, kUtf8 } out = kBytes;
  tvcli::TextViews* views = nullptr;
};

void PrintText(std::string_view bytes, void* context) {
  const auto* o = static_cast<const TextOutputs*>(context);
  if (o->out == TextOutputs::kUtf8) {
    const std::string utf8 = Cp850ToUtf8(bytes);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  } else if (o->out == TextOutputs::kBytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  }
  if (o->views != nullptr) o->views->Feed(bytes);
}

// --color's WHEN, or -1 when it is none of them.
int ColorChoice(const std::string& when) {
  if (when == "auto") return isatty(STDOUT_FILENO) && std::getenv("NO_COLOR") == nullptr;
  if (when == "always") return 1;
  if (when == "never") return 0;
  return -1;
}

int Run(int argc, char** argv) {
  std::string in;
  tvcli::Selection selection;
  bool utf8 = false;
  bool plain = false;
  std::string color = "auto";
  tvcli::ViewChoice views;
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
    } else if (a == "--plain") {
      plain = true;
    } else if (a == "--color" || a.rfind("--color=", 0) == 0) {
      color = a == "--color" ? "always" : a.substr(8);
    } else if ((a == "--html" || a == "--pdf") && i + 1 < argc) {
      (a == "--html" ? views.html : views.pdf) = argv[++i];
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
  if (plain && utf8) {
    std::fprintf(stderr, "tapevault text: --plain and --utf8 are two forms of stdout: choose one\n");
    return 2;
  }
  if (ColorChoice(color) < 0) {
    std::fprintf(stderr, "tapevault text: --color takes auto, always or never\n");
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

  // The byte-for-byte text stays the default for files and pipes; a terminal gets it for people.
  const bool files = !views.html.empty() || !views.pdf.empty();
  TextOutputs outputs;
  views.plain = plain || (!utf8 && !files && isatty(STDOUT_FILENO));
  views.bold = ColorChoice(color) == 1;
  views.title = std::filesystem::path(in).filename().string();
  outputs.out = utf8 ? TextOutputs::kUtf8 : (views.plain || files) ? TextOutputs::kNone : TextOutputs::kBytes;
  std::optional<tvcli::TextViews> shown;
  if (views.plain || files) {
    shown.emplace(views);
    std::string error;
    if (!shown->Open(in, &error)) {
      std::fprintf(stderr, "tapevault text: %s\n", error.c_str());
      return 3;
    }
    outputs.views = &*shown;
  }
  emulator.SetTextSink(&PrintText, &outputs);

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
  std::string failure;
  const bool written = !shown || shown->Finish(&failure);
  std::fflush(stdout);
  const ReplayStats& stats = emulator.Stats();
  std::fprintf(stderr, "sections %u, commands decoded %llu, printed %llu, messages %u\n", stats.sections,
               static_cast<unsigned long long>(stats.decoded),
               static_cast<unsigned long long>(stats.emitted), g_messages);
  if (!written) {
    std::fprintf(stderr, "tapevault text: %s\n", failure.c_str());
    return 3;
  }
  for (const std::string* out : {&views.html, &views.pdf}) {
    if (!out->empty()) std::fprintf(stderr, "%s: %zu documents\n", out->c_str(), shown->documents());
  }
  return 0;
}

const tvcli::Registrar kRegistrar("text", "print the documents of a .mfd file as the printer printed them",
                                  &Run, 25);

}  // namespace
