#include "tools/tapevault/cli_support.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "common/message.h"

namespace tvcli {

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

bool ParseMonth(const std::string& text, int* month, int* year) {
  if (text.size() != 7 || text[2] != '/') return false;
  for (size_t i : {0, 1, 3, 4, 5, 6}) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  *month = std::atoi(text.substr(0, 2).c_str());
  *year = std::atoi(text.substr(3).c_str());
  return *month >= 1 && *month <= 12 && *year >= 1;
}

bool ReadKeyValueFile(const char* command, const std::string& path,
                      const std::function<std::string(const std::string& key, const std::string* value)>& take) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "tapevault %s: cannot read %s\n", command, path.c_str());
    return false;
  }
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    const std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    const size_t eq = t.find('=');
    const std::string key = eq == std::string::npos ? t : Trim(t.substr(0, eq));
    const std::string value = eq == std::string::npos ? std::string() : Trim(t.substr(eq + 1));
    const std::string refused = take(key, eq == std::string::npos ? nullptr : &value);
    if (!refused.empty()) {
      std::fprintf(stderr, "tapevault %s: %s:%d: %s\n", command, path.c_str(), n, refused.c_str());
      return false;
    }
  }
  return true;
}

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
