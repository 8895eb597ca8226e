// tapevault text: the replay from the command line, with its selection and its summary.
#include <gtest/gtest.h>

#include <string>

#include "mfd_script.h"
#include "run_command.h"
#include "temp_dir.h"

namespace {

TEST(TextCli, ReplaysTheSelectionAndSummarises) {
  tvtest::TempDir dir;
  const std::string mfd = tvtest::WriteMfdFromScript(
      "mfd identification=\"MFD\"\n"
      "printer serial=\"QV0102030405\" mfd-serial=\"MFD0001\"\n"
      "section coo=100 time=2003-12-01T08:00:00\ncommand 22 start=2003-12-01T08:00:00\n"
      "section coo=101 time=2003-12-02T08:00:00\ncommand 23 start=2003-12-02T08:00:00\n"
      "command 19 start=2003-12-02T09:00:00\n",
      dir.File("day.mfd"));
  struct Case {
    std::string arguments;
    std::string summary;
  };
  const Case cases[] = {
      {"", "sections 2, commands decoded 3, printed 3, messages 0\n"},
      {"--dates 02122003 02122003", "sections 2, commands decoded 3, printed 2, messages 0\n"},
      {"--coo 1 100 100", "sections 2, commands decoded 2, printed 1, messages 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const tvtest::CommandOutput out = tvtest::RunTapevault("text '" + mfd + "' " + c.arguments);
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_EQ(out.text, c.summary);  // no document text until the render steps exist
  }
}

TEST(TextCli, RefusesWhatItCannotUse) {
  tvtest::TempDir dir;
  EXPECT_EQ(tvtest::RunTapevault("text").exitCode, 2);
  EXPECT_EQ(tvtest::RunTapevault("text x.mfd --dates 32122003 01012004").exitCode, 2);
  EXPECT_EQ(tvtest::RunTapevault("text x.mfd --coo 1 x 2").exitCode, 2);
  EXPECT_EQ(tvtest::RunTapevault("text x.mfd --coo 256 1 2").exitCode, 2);
  const tvtest::CommandOutput missing = tvtest::RunTapevault("text '" + dir.File("none.mfd") + "'");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.text.find("Erro ao abrir arquivo"), std::string::npos) << missing.text;
  EXPECT_EQ(tvtest::RunTapevault("text --help").exitCode, 0);
}

}  // namespace
