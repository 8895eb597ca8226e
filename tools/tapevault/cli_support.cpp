#include "tools/tapevault/cli_support.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/message.h"

namespace tvcli {

Parsed ParseSelection(const char* command, int argc, char** argv, int* i, Selection* s) {
  const std::string a = argv[*i];
  if (a == "--all") {
    s->mode = Selection::kAll;
    return Parsed::kTaken;
  }
  if (a == "--dates" && *i + 2 < argc) {
    s->mode = Selection::kDates;
    s->dateFrom = argv[++*i];
    s->dateTo = argv[++*i];
    return Parsed::kTaken;
  }
  if (a == "--coo" && *i + 3 < argc) {
    s->mode = Selection::kCoo;
    for (long* v : {&s->cooSeries, &s->cooFrom, &s->cooTo}) {
      // A value the exports' 32-bit arguments cannot carry is refused here: cut to 32 bits it
      // would select another range without a word.
      const char* text = argv[++*i];
      char* end = nullptr;
      errno = 0;
      *v = std::strtol(text, &end, 10);
      if (end == text || *end != '\0' || errno == ERANGE || *v < INT32_MIN || *v > INT32_MAX) {
        std::fprintf(stderr, "tapevault %s: not a 32-bit number: %s\n", command, text);
        return Parsed::kError;
      }
    }
    return Parsed::kTaken;
  }
  return Parsed::kNotMine;
}

int32_t AnswerOnTerminal(const char* text, const char* title, uint32_t style, bool proceed) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", title, text);
  const uint32_t buttons = style & 0x0F;
  const bool retry = buttons == tv::kMbRetryCancel;
  if (buttons != tv::kMbYesNo && !retry) return tv::kIdOk;
  const int32_t yes = retry ? tv::kIdRetry : tv::kIdYes;
  const int32_t no = retry ? tv::kIdCancel : tv::kIdNo;
  if (!::isatty(STDIN_FILENO)) return proceed ? yes : no;
  std::fprintf(stderr, retry ? "Retry? [y/N] " : "[y/N] ");
  char line[16] = {};
  if (std::fgets(line, sizeof line, stdin) == nullptr) return no;
  return (line[0] == 'y' || line[0] == 'Y') ? yes : no;
}

}  // namespace tvcli
