// tapevault sintegra: the Sintegra file of one month of a fiscal database, through the library's
// own export.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "common/message.h"
#include "front/application.h"
#include "sintegra/sintegra_check.h"
#include "sintegra/sintegra_r60.h"
#include "tapevault.h"
#include "tools/tapevault/chain_cli.h"
#include "tools/tapevault/cli_support.h"
#include "tools/tapevault/commands.h"

namespace {

const char kUsage[] =
    "usage: tapevault sintegra DB OUT.txt --month MM/AAAA [--registers LIST]\n"
    "       tapevault sintegra --from URL --establishment CNPJ/IE OUT.txt --month MM/AAAA [...]\n"
    "                          [--company-file FILE] [--company TEXT] [--street TEXT] [--number N]\n"
    "                          [--complement TEXT] [--district TEXT] [--cep TEXT] [--city TEXT]\n"
    "                          [--phone TEXT] [--fax TEXT] [--contact TEXT] [--quiet]\n\n"
    "Writes the Sintegra file (registers 10, 11, the selected ones and 90) of one month of the\n"
    "fiscal database DB. LIST is a comma-separated choice of 60M,60A,60D,60I,60R,75 (default: all;\n"
    "\"none\" writes only 10, 11 and 90). The company fields may come from a file of key=value\n"
    "lines with the option names as keys (company=..., street=..., cep=...); options given on\n"
    "the command line win. Texts are taken in UTF-8 and written in Windows-1252.\n"
    "The database is only read. OUT.txt is refused, and nothing deleted, when it is DB itself,\n"
    "the report's working copy of it (DB followed by A) or no file at all (a folder, a device,\n"
    "a FIFO). An earlier OUT.txt is deleted first; the new file is written beside it under a\n"
    "temporary name and takes the name OUT.txt only when it is complete.\n"
    "With --from, the month comes from a chain's PostgreSQL database (see 'tapevault publish'):\n"
    "the file of the establishment CNPJ/IE with the registers of every printer whose documents of\n"
    "the month name it, each printer's 60 series in turn, one 75 per product and 90 over the whole\n"
    "file; for an establishment with one printer, the file that printer's own database gives.\n"
    "Exit status:\n"
    "  0  the report was written\n"
    "  1  the report stopped after a message (no OUT.txt is left)\n"
    "  2  usage error, or DB cannot be read\n"
    "The file written is then checked as by 'tapevault sintegra check'; what fails is printed on\n"
    "stderr as warnings and leaves the exit status alone.\n\n"
    "usage: tapevault sintegra check FILE.txt\n\n"
    "Checks any Sintegra file against the Convenio ICMS 57/95 layout of the registers 10, 11, 60M,\n"
    "60A, 60D, 60I, 60R, 75 and 90 and their cross rules, and prints one line per violation\n"
    "(FILE:LINE: RULE: what is wrong) and a summary. Exit status: 0 no violation, 1 a rule\n"
    "fails, 2 usage error or FILE cannot be read.\n";

int32_t ShowOnTerminal(const char* text, const char* title, uint32_t style, void*) {
  std::fprintf(stderr, "\n%s: %s\n", title, text);
  return tv::DefaultAnswer(style);
}

// A one-line progress bar on a terminal, one step per stage of the run.
class ProgressBar : public tv::SintegraObserver {
 public:
  void OnStage(const char* stage, int step, int steps) override {
    const int filled = steps == 0 ? 0 : step * 30 / steps;
    std::fprintf(stderr, "\rSintegra [%.*s%*s] %-6s", filled, "##############################",
                 30 - filled, "", stage);
    if (step == steps) std::fprintf(stderr, "\n");
  }
};

const char* const kFieldKeys[] = {"company", "street",   "number", "complement", "district",
                                  "cep",     "city",     "phone",  "fax",        "contact"};

bool IsFieldKey(const std::string& key) {
  for (const char* k : kFieldKeys) {
    if (key == k) return true;
  }
  return false;
}

bool ReadFieldFile(const std::string& path, std::map<std::string, std::string>& fields) {
  return tvcli::ReadKeyValueFile("sintegra", path, [&](const std::string& key, const std::string* value) {
    if (value == nullptr || !IsFieldKey(key)) {
      return std::string("expected one of the keys company, street, number, complement, district, cep, "
                         "city, phone, fax, contact");
    }
    fields.emplace(key, *value);  // the command line's value stays first
    return std::string();
  });
}

bool ParseRegisters(const std::string& list, int* options) {
  static const std::pair<const char*, int> kBits[] = {
      {"60M", tv::CSintegraR60::kOption60M}, {"60A", tv::CSintegraR60::kOption60A},
      {"60D", tv::CSintegraR60::kOption60D}, {"60I", tv::CSintegraR60::kOption60I},
      {"60R", tv::CSintegraR60::kOption60R}, {"75", tv::CSintegraR60::kOption75}};
  *options = 0;
  if (list == "none") return true;
  if (list == "all") {
    for (const auto& b : kBits) *options |= b.second;
    return true;
  }
  size_t pos = 0;
  while (pos <= list.size()) {
    const size_t comma = std::min(list.find(',', pos), list.size());
    std::string name = tvcli::Trim(list.substr(pos, comma - pos));
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    bool known = false;
    for (const auto& b : kBits) {
      if (name == b.first) *options |= b.second, known = true;
    }
    if (!known) {
      std::fprintf(stderr, "tapevault sintegra: unknown register '%s'\n", name.c_str());
      return false;
    }
    pos = comma + 1;
  }
  return true;
}

// Lines per register type, read back from the file written.
void PrintSummary(const std::string& path) {
  static const char* const kTypes[] = {"10", "11", "60M", "60A", "60D", "60I", "60R", "75", "90"};
  std::map<std::string, long> counts;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  long total = 0;
  while (std::getline(in, line)) {
    ++total;
    const std::string type = line.compare(0, 2, "60") == 0 ? line.substr(0, 3) : line.substr(0, 2);
    ++counts[type];
  }
  std::printf("%s\n", path.c_str());
  for (const char* t : kTypes) {
    if (counts.count(t) != 0) std::printf("  %-4s %8ld\n", t, counts[t]);
  }
  std::printf("  %-4s %8ld lines\n", "all", total);
}

// The whole file, or nullopt when it cannot be read (a folder too).
std::optional<std::string> ReadWhole(const std::string& path, std::string* why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = std::strerror(errno);
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    *why = S_ISDIR(st.st_mode) ? "it is a folder" : std::strerror(errno);
    ::close(fd);
    return std::nullopt;
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      *why = std::strerror(errno);
      ::close(fd);
      return std::nullopt;
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// tapevault sintegra check FILE.txt
int RunCheck(int argc, char** argv) {
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a.empty() || a[0] == '-' || !paths.empty()) {
      std::fprintf(stderr, "tapevault sintegra check: unexpected argument '%s'\n\n%s", a.c_str(), kUsage);
      return 2;
    }
    paths.push_back(a);
  }
  if (paths.size() != 1) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string why;
  const auto bytes = ReadWhole(paths[0], &why);
  if (!bytes) {
    std::fprintf(stderr, "tapevault sintegra check: cannot read %s: %s\n", paths[0].c_str(), why.c_str());
    return 2;
  }
  const tv::sintegra::CheckResult r = tv::sintegra::CheckSintegraFile(*bytes);
  for (const auto& v : r.violations) {
    std::printf("%s:%s\n", paths[0].c_str(), tv::sintegra::FormatViolation(v).c_str());
  }
  std::printf("%s: %s, %s\n", paths[0].c_str(), Plural(r.lines, "line", "lines").c_str(),
              r.violations.empty() ? "no violation" : Plural(r.violations.size(), "violation", "violations").c_str());
  return r.violations.empty() ? 0 : 1;
}

// After a report: the check of the file written, its violations as warnings.
void WarnAboutChecks(const std::string& path) {
  std::string why;
  const auto bytes = ReadWhole(path, &why);
  if (!bytes) return;
  const tv::sintegra::CheckResult r = tv::sintegra::CheckSintegraFile(*bytes);
  constexpr size_t kShown = 20;  // the check command lists them all
  for (size_t i = 0; i < r.violations.size() && i < kShown; ++i) {
    std::fprintf(stderr, "tapevault sintegra: warning: %s:%s\n", path.c_str(),
                 tv::sintegra::FormatViolation(r.violations[i]).c_str());
  }
  if (r.violations.size() > kShown) {
    std::fprintf(stderr, "tapevault sintegra: warning: ... (tapevault sintegra check %s lists them all)\n",
                 path.c_str());
  }
  if (!r.violations.empty()) {
    std::fprintf(stderr, "tapevault sintegra: warning: %s breaks %s\n", path.c_str(),
                 Plural(r.violations.size(), "rule", "rules").c_str());
  }
}

int Run(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "check") == 0) return RunCheck(argc - 1, argv + 1);
  std::vector<std::string> paths;
  std::map<std::string, std::string> fields;
  std::string month, registers = "all", fieldFile, from, establishment;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--month" && i + 1 < argc) {
      month = argv[++i];
    } else if (a == "--registers" && i + 1 < argc) {
      registers = argv[++i];
    } else if (a == "--company-file" && i + 1 < argc) {
      fieldFile = argv[++i];
    } else if (a == "--quiet") {
      quiet = true;
    } else if (a == "--from" && i + 1 < argc) {
      from = argv[++i];
    } else if (a == "--establishment" && i + 1 < argc) {
      establishment = argv[++i];
    } else if (a.rfind("--", 0) == 0 && IsFieldKey(a.substr(2)) && i + 1 < argc) {
      fields[a.substr(2)] = argv[++i];
    } else if (!a.empty() && a[0] != '-' && paths.size() < 2) {
      paths.push_back(a);
    } else {
      std::fprintf(stderr, "tapevault sintegra: unexpected argument '%s'\n\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  int mm = 0, yyyy = 0, options = 0;
  // From a chain's database there is no DB argument: OUT.txt is the one path.
  if (!from.empty() || !establishment.empty()) {
    if (from.empty() || establishment.empty() || paths.size() != 1) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    paths.insert(paths.begin(), std::string());
  }
  if (paths.size() != 2 || month.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!tvcli::ParseMonth(month, &mm, &yyyy)) {
    std::fprintf(stderr, "tapevault sintegra: --month wants MM/AAAA, not '%s'\n", month.c_str());
    return 2;
  }
  if (!ParseRegisters(registers, &options)) return 2;
  if (!fieldFile.empty() && !ReadFieldFile(fieldFile, fields)) return 2;

  // The export takes Windows-1252 texts.
  auto text = [&](const char* key) { return tv::Utf8ToCp1252(fields.count(key) ? fields[key] : ""); };
  const std::string company = text("company"), street = text("street"), complement = text("complement"),
                    district = text("district"), cep = text("cep"), city = text("city"),
                    phone = text("phone"), fax = text("fax"), contact = text("contact");
  const int number = fields.count("number") ? std::atoi(fields["number"].c_str()) : 0;

  if (!from.empty()) {
    TapevaultSetMessageHandler(&ShowOnTerminal, nullptr);
    const tv::SintegraSettings settings{{}, paths[1], company, street, number, complement, district, cep, city,
                                        phone, fax, contact, yyyy, mm, options};
    const int status = tvcli::SintegraFromChain(from, establishment, settings);
    if (status == 0 && !quiet) PrintSummary(paths[1]);
    return status;
  }

  TapevaultSetMessageHandler(&ShowOnTerminal, nullptr);
  ProgressBar bar;
  if (!quiet && ::isatty(STDERR_FILENO)) tv::App().sintegraObserver = &bar;
  const int32_t result = GeraRelatorioSintegra(
      paths[0].c_str(), paths[1].c_str(), company.c_str(), street.c_str(), number, complement.c_str(),
      district.c_str(), cep.c_str(), city.c_str(), phone.c_str(), fax.c_str(), contact.c_str(), yyyy,
      mm, options);
  tv::App().sintegraObserver = nullptr;
  if (result != 0) {
    std::fprintf(stderr, "tapevault sintegra: failed with result %d (%s)\n", result,
                 result == 2 ? "the database cannot be read" : "see above");
    return result;
  }
  if (!tv::App().reportWritten) {
    std::fprintf(stderr, "tapevault sintegra: no report was written\n");
    return 1;
  }
  if (!quiet) PrintSummary(paths[1]);
  std::fflush(stdout);  // the summary, then the warnings, on a terminal or a pipe alike
  WarnAboutChecks(paths[1]);
  return 0;
}

const tvcli::Registrar kRegistrar("sintegra",
                                  "write the Sintegra file of one month of a fiscal database, or check one",
                                  &Run, 40);

}  // namespace
