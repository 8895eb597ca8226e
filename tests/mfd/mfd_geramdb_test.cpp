// The database jobs open the .mfd through the reader: its file status decides whether the job
// goes on, and the identification text sets the missing-time prompt.
#include <gtest/gtest.h>

#include <fstream>

#include "front/application.h"
#include "front/messages.h"
#include "mfd/mfd_messages.h"
#include "mfd/mfd_writer.h"
#include "scripted_messages.h"
#include "tapevault.h"
#include "temp_dir.h"

namespace {

using namespace tv;

std::string WriteMfd(const tvtest::TempDir& dir, const char* name, const char* identification,
                     bool headerSectors) {
  const std::string path = dir.File(name);
  auto device = CMfdDevice::Create(path, 64 * 32);
  MfdWriter w(*device);
  if (identification != nullptr) w.WriteIdentification(identification);
  if (headerSectors) w.WriteHeaderSectors(nullptr, 0);
  w.BeginSection(1, 1070272800u, 1);
  w.Finish();
  return path;
}

TEST(MfdGeraMdb, FileStatusAndIdentificationDecideTheJob) {
  tvtest::TempDir dir;
  const std::string mdb = dir.File("out.mdb");
  const std::string shortFile = dir.File("short.mfd");
  std::ofstream(shortFile) << "too short";
  struct Case {
    std::string mfd;
    std::string text;
    std::string title;
    bool prompt;
  };
  const Case cases[] = {
      {WriteMfd(dir, "none.mfd", nullptr, true), text::kNoValidLogs, text::kTitleError, false},
      {WriteMfd(dir, "nohdr.mfd", "PDF-417", false), text::kNoValidLogs, text::kTitleError, false},
      {shortFile, std::string(text::kFileTooShort) + "\n" + shortFile, text::kTitleMfdError, false},
      {WriteMfd(dir, "pdf.mfd", "PDF-417", true), text::kDatabaseJobNotAvailable, text::kTitleWarning,
       true},
      {WriteMfd(dir, "other.mfd", "PDF-4170", true), text::kDatabaseJobNotAvailable,
       text::kTitleWarning, false},
  };
  for (const Case& c : cases) {
    tvtest::ScriptedMessages messages;
    App().missingTimePrompt = !c.prompt;
    EXPECT_EQ(GeraMdbTotal(c.mfd.c_str(), mdb.c_str()), 0) << c.mfd;
    ASSERT_EQ(messages.messages().size(), 1u) << c.mfd;
    EXPECT_EQ(messages.messages()[0].text, c.text);
    EXPECT_EQ(messages.messages()[0].title, c.title);
    EXPECT_EQ(messages.messages()[0].style & 0xF0, c.prompt || c.title == text::kTitleWarning
                                                       ? uint32_t{kMbIconWarning}
                                                       : uint32_t{kMbIconError});
    if (c.title == text::kTitleWarning) {
      EXPECT_EQ(App().missingTimePrompt, c.prompt) << c.mfd;
    }
    EXPECT_TRUE(App().mfdReadOnly);
  }
}

}  // namespace
