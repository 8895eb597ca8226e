// The manual pages and --version of the two command lines. A manual page (man/PROGRAM.1) names
// every command that `PROGRAM --help` lists and every option that `PROGRAM --help` and
// `PROGRAM COMMAND --help` show; each command it describes and each long option it names is one
// the program has. --version names the library's version and the versions of what it runs on.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "run_command.h"
#include "tapevault.h"
#if __has_include("invoprint.h")
#define WITH_INVOPRINT 1
#include <cairo.h>
#include <pango/pango.h>

#include "invoprint.h"
#endif

namespace {

struct Program {
  const char* name;
  std::set<std::string> commands;  // from `name --help`
  std::string helpText;            // the help of the program and of every command, joined
};

std::string Bin(const std::string& name) { return std::string(TEST_BINARY_DIR) + "/bin/" + name; }

Program ReadHelp(const char* name) {
  Program p{name, {}, {}};
  const tvtest::CommandOutput top = tvtest::RunCommand(Bin(name) + " --help");
  EXPECT_EQ(top.exitCode, 0) << top.text;
  p.helpText = top.text;
  std::istringstream in(top.text);
  std::string line;
  bool inCommands = false;
  static const std::regex kCommandLine(R"(^  ([a-z][a-z0-9-]*)  +\S.*)");
  while (std::getline(in, line)) {
    if (line == "commands:") {
      inCommands = true;
    } else if (inCommands && line.empty()) {
      inCommands = false;
    } else if (std::smatch m; inCommands && std::regex_match(line, m, kCommandLine)) {
      p.commands.insert(m[1]);
    }
  }
  for (const std::string& c : p.commands) {
    const tvtest::CommandOutput help = tvtest::RunCommand(Bin(name) + " " + c + " --help");
    EXPECT_EQ(help.exitCode, 0) << name << " " << c << " --help: " << help.text;
    p.helpText += help.text;
  }
  return p;
}

// The page as plain text: roff's escaped hyphens made plain, font changes and spacing marks taken
// out.
std::string ReadManPage(const std::string& name) {
  std::ifstream in(std::string(TEST_SOURCE_DIR) + "/man/" + name + ".1");
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  s = std::regex_replace(s, std::regex(R"(\\-)"), "-");
  s = std::regex_replace(s, std::regex(R"(\\f[BIRP]|\\c|\\&|\\\|)"), "");
  return s;
}

// Options as a person reads them: --long, and -x on its own (not the hyphen inside "e-mail",
// "NF-e" or "danfe-1.png").
std::set<std::string> Options(const std::string& text, bool withShort) {
  std::set<std::string> out;
  static const std::regex kOption(R"((^|[^A-Za-z0-9_-])(--[a-z][a-z0-9-]*|-[a-zA-Z])(?![A-Za-z0-9_]))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kOption); it != std::sregex_iterator(); ++it) {
    const std::string o = (*it)[2];
    if (withShort || o.rfind("--", 0) == 0) out.insert(o);
  }
  return out;
}

// The page without its SEE ALSO section, which names other programs' options.
std::string OwnPart(const std::string& page) {
  const size_t seeAlso = page.find("\n.SH SEE ALSO");
  return page.substr(0, seeAlso);
}

// The commands the page describes: the .SS headings of its COMMANDS section.
std::set<std::string> ManCommands(const std::string& page) {
  std::set<std::string> out;
  std::istringstream in(page);
  std::string line;
  bool inCommands = false;
  while (std::getline(in, line)) {
    if (line.rfind(".SH", 0) == 0) inCommands = line == ".SH COMMANDS";
    if (inCommands && line.rfind(".SS ", 0) == 0) out.insert(line.substr(4));
  }
  return out;
}

class ManPage : public testing::TestWithParam<const char*> {};

TEST_P(ManPage, NamesWhatHelpListsAndNothingElse) {
  if (!std::filesystem::exists(Bin(GetParam()))) GTEST_SKIP() << GetParam() << " not built";
  const Program p = ReadHelp(GetParam());
  ASSERT_FALSE(p.commands.empty());
  const std::string page = ReadManPage(GetParam());
  ASSERT_FALSE(page.empty());

  EXPECT_EQ(ManCommands(page), p.commands) << "the COMMANDS section of man/" << GetParam() << ".1";

  const std::set<std::string> inPage = Options(page, true);
  for (const std::string& o : Options(p.helpText, true)) {
    EXPECT_TRUE(inPage.count(o)) << GetParam() << " --help shows " << o << ", its manual page does not";
  }
  const std::set<std::string> inHelp = Options(p.helpText, false);
  for (const std::string& o : Options(OwnPart(page), false)) {
    EXPECT_TRUE(inHelp.count(o)) << "the manual page names " << o << ", " << GetParam() << " --help does not";
  }
}

INSTANTIATE_TEST_SUITE_P(CommandLines, ManPage, testing::Values("tapevault", "invoprint"));

TEST(Version, NamesTheLibraryAndWhatItRunsOn) {
  const std::string tv = TapevaultVersion();
  EXPECT_TRUE(std::regex_match(tv, std::regex(R"(\d+\.\d+\.\d+)"))) << tv;

  const tvtest::CommandOutput t = tvtest::RunCommand(Bin("tapevault") + " --version");
  EXPECT_EQ(t.exitCode, 0);
  EXPECT_EQ(t.text, "tapevault " + tv + "\nlibrary  libtapevault " + tv + "\nSQLite   " +
                        sqlite3_libversion() + "\n");

#ifdef WITH_INVOPRINT
  const std::string inv = InvoprintVersion();
  EXPECT_EQ(inv, tv);  // one project version for both
  const tvtest::CommandOutput i = tvtest::RunCommand(Bin("invoprint") + " --version");
  EXPECT_EQ(i.exitCode, 0);
  EXPECT_EQ(i.text.substr(0, i.text.find("pugixml")),
            "invoprint " + inv + "\nlibrary  libinvoprint " + inv + "\ncairo    " + cairo_version_string() +
                "\npango    " + pango_version_string() + "\n");
  EXPECT_NE(i.text.find("\npugixml  1."), std::string::npos) << i.text;
#endif
}

}  // namespace
