// `tapevault simulate` then `tapevault dump`: the scripted commands come back exactly, and the
// selections pick sections and commands as the replay would.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "mfd_script.h"
#include "run_command.h"
#include "temp_dir.h"

namespace {

tvtest::CommandOutput Tapevault(const std::string& arguments) { return tvtest::RunTapevault(arguments); }

std::vector<std::string> Lines(const std::string& text, const std::string& type = "") {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (type.empty() || line.rfind("{\"type\":\"" + type + "\"", 0) == 0) lines.push_back(line);
  }
  return lines;
}

std::string CommandLine(const tv::MfdCommand& c) {
  std::string raw;
  char buf[8];
  for (size_t i = 0; i < c.length; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", c.raw[i]);
    raw += buf;
  }
  std::ostringstream out;
  out << "{\"type\":\"command\",\"opcode\":" << unsigned{c.raw[1]} << ",\"length\":" << c.length
      << ",\"startTime\":" << c.startTime << ",\"endTime\":" << c.endTime << ",\"raw\":\"" << raw << "\"}";
  return out.str();
}

const char kScript[] = R"(# two days of a small shop
mfd sectors=32
printer serial="QV0102030405" mfd-serial="MFD0001"
section coo=100 time=2003-12-01T10:00:00 series=1
state ccf=5 gnf=7 crz=3 cro=1 grand-total=12345.67
command 0 start=+2 end=+5
package
  item code=7891234567890 text="CAFE TORRADO 500G" tax=1 price=8.99
  item code=7891234567890 text="CAFE TORRADO 500G" tax=1 price=8.99 qty=2 unit="UN"
  closing 17.98 - - -
  payment method=0 amount=20.00 instalments=1 text="troco 2,02"
  text end "Volte sempre \"amigo\"" at=+3
end-package
section coo=105 time=2003-12-02T09:00:00 series=1
state ccf=6 serial="QV0102030405\x01"
text document "Leitura X"
command 5 text=" " start=2003-12-02T18:00:00
section coo=1 time=2003-12-03T08:00:00 series=2
command 0 start=+1
)";

TEST(MfdDump, SimulateThenDumpGivesBackTheScriptedCommands) {
  tvtest::TempDir dir;
  const std::string script = dir.File("shop.txt");
  std::ofstream(script) << kScript;
  const tv::vprinter::SimulateResult expected = tvtest::SimulateScript(kScript, dir.File("expected.mfd"));
  ASSERT_TRUE(expected.ok);

  const tvtest::CommandOutput sim = Tapevault("simulate '" + script + "' '" + dir.File("shop.mfd") + "'");
  ASSERT_EQ(sim.exitCode, 0) << sim.text;
  const tvtest::CommandOutput dump = Tapevault("dump '" + dir.File("shop.mfd") + "'");
  ASSERT_EQ(dump.exitCode, 0) << dump.text;

  std::vector<std::string> want;
  for (const auto& s : expected.sections) {
    for (const auto& c : s.commands) want.push_back(CommandLine(c));
  }
  EXPECT_EQ(Lines(dump.text, "command"), want);
  const std::vector<std::string> all = Lines(dump.text);
  ASSERT_GE(all.size(), 4u);
  EXPECT_EQ(all[0], "{\"type\":\"section\",\"sector\":6,\"cooStart\":100,\"timeStart\":1070272800,\"series\":1}");
  EXPECT_EQ(all[1],
            "{\"type\":\"snapshot\",\"intact\":true,\"coo\":100,\"ccf\":5,\"gnf\":7,\"crz\":3,\"cro\":1,"
            "\"grandTotal\":\"123456700\",\"serialNumber\":\"QV0102030405\"}");
  EXPECT_NE(dump.text.find("\"serialNumber\":\"QV0102030405\\u0001\""), std::string::npos) << dump.text;
  EXPECT_EQ(Lines(dump.text, "status"),
            (std::vector<std::string>{"{\"type\":\"status\",\"code\":6,\"sector\":7}",
                                      "{\"type\":\"status\",\"code\":6,\"sector\":8}",
                                      "{\"type\":\"status\",\"code\":2,\"sector\":9}"}));
}

TEST(MfdDump, SelectionsByCooAndByDate) {
  tvtest::TempDir dir;
  const std::string mfd = tvtest::WriteMfdFromScript(kScript, dir.File("shop.mfd"));
  // By COO: the search keeps the section that began before COO 105 (its commands may reach it),
  // and the walk stops before the section of the next series.
  tvtest::CommandOutput out = Tapevault("dump '" + mfd + "' --series 1 --from-coo 105 --to-coo 200");
  ASSERT_EQ(out.exitCode, 0) << out.text;
  std::vector<std::string> sections = Lines(out.text, "section");
  ASSERT_EQ(sections.size(), 2u) << out.text;
  EXPECT_NE(sections[0].find("\"cooStart\":100"), std::string::npos);
  EXPECT_NE(sections[1].find("\"cooStart\":105"), std::string::npos);
  out = Tapevault("dump '" + mfd + "' --series 2 --from-coo 1 --to-coo 5");
  sections = Lines(out.text, "section");
  ASSERT_EQ(sections.size(), 1u) << out.text;
  EXPECT_NE(sections[0].find("\"series\":2"), std::string::npos);

  // By date: the second day only; its commands, not those of the third day.
  out = Tapevault("dump '" + mfd + "' --from-date 02122003 --to-date 02122003");
  ASSERT_EQ(out.exitCode, 0) << out.text;
  const std::vector<std::string> commands = Lines(out.text, "command");
  ASSERT_EQ(commands.size(), 2u) << out.text;
  EXPECT_NE(commands[0].find("\"opcode\":67"), std::string::npos);
  EXPECT_NE(commands[1].find("\"opcode\":5"), std::string::npos);

  // Bad arguments.
  EXPECT_EQ(Tapevault("dump '" + mfd + "' --from-coo 1").exitCode, 2);
  EXPECT_EQ(Tapevault("dump '" + mfd + "' --from-date 31022003 --to-date 01032003").exitCode, 2);
  EXPECT_EQ(Tapevault("dump --help").exitCode, 0);
}

// A section header that cannot be read ends the listing with its status, as inspect shows it.
TEST(MfdDump, AnUnreadableSectionHeaderEndsWithItsStatus) {
  tvtest::TempDir dir;
  const std::string mfd = tvtest::WriteMfdFromScript(
      "mfd sectors=16\n"
      "section coo=1 time=2003-12-01T10:00:00\ncommand 19 start=+5\n"
      "section coo=2 time=2003-12-01T11:00:00\ncommand 19 start=+5\n",
      dir.File("cut.mfd"));
  // The MFD is the file's tail; its last sector is the open one that starts section 2. Erasing
  // all but its first unit cuts that section's header short.
  std::fstream f(mfd, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(0, std::ios::end);
  const std::streamoff mfdStart = static_cast<std::streamoff>(f.tellg()) - 16 * 256;
  tvtest::CommandOutput out = Tapevault("dump '" + mfd + "'");
  const std::vector<std::string> sections = Lines(out.text, "section");
  ASSERT_EQ(sections.size(), 2u) << out.text;
  const size_t at = sections[1].find("\"sector\":");
  ASSERT_NE(at, std::string::npos);
  const int last = std::stoi(sections[1].substr(at + 9));
  f.seekp(mfdStart + last * 256 + 8);
  const std::string erased(248, '\xFF');
  f.write(erased.data(), static_cast<std::streamsize>(erased.size()));
  f.close();

  EXPECT_NE(Tapevault("inspect '" + mfd + "'").text.find("section  header unreadable (status 3)"),
            std::string::npos);
  out = Tapevault("dump '" + mfd + "'");
  EXPECT_EQ(out.exitCode, 0) << out.text;
  const std::vector<std::string> lines = Lines(out.text);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "{\"type\":\"status\",\"code\":3,\"sector\":" + std::to_string(last) + "}")
      << out.text;
  EXPECT_EQ(Lines(out.text, "section").size(), 1u) << out.text;
}

TEST(MfdDump, ScriptErrorsNameTheirLine) {
  struct Case {
    const char* script;
    const char* error;
  };
  const Case cases[] = {
      {"section\nitem price=1.23456\n", "line 2: more than four decimals for price"},
      {"section\ncommand 1 start=2003-12-01T09:00:00\n", "line 2: a time before the current time 01/12/2003 10:00:00"},
      {"command 1\n", "line 1: command outside a section"},
      {"section\nitem code=1 text=\"X\" as=dictionary\n", "line 2: the item is not in the dictionary"},
      {"section\ntext report \"a\" as=repeat\n", "line 2: the text was not sent before"},
      {"section\npackage\ncommand 1\n", "a package is not ended"},
      {"section\nbogus\n", "line 2: unknown directive 'bogus'"},
  };
  tvtest::TempDir dir;
  for (const Case& c : cases) {
    const tv::vprinter::SimulateResult r = tv::vprinter::Simulate(c.script, dir.File("x.mfd"));
    EXPECT_FALSE(r.ok) << c.script;
    EXPECT_EQ(r.error, c.error);
  }
}

}  // namespace
