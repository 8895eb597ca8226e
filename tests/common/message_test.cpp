#include "common/message.h"

#include <gtest/gtest.h>

#include <string>

#include "tapevault.h"

namespace tv {
namespace {

// Without a handler a message goes to stderr and the answer is the one that changes nothing:
// No to "go on after the error?", Cancel to "retry?".
TEST(Message, WithoutAHandlerStderrAndTheSafeAnswer) {
  SetMessageHandler(nullptr, nullptr);
  struct Case {
    uint32_t style;
    int32_t answer;
  };
  const Case cases[] = {
      {kMbOk | kMbIconError, kIdOk},
      {kMbYesNo | kMbIconQuestion, kIdNo},
      {kMbRetryCancel | kMbIconWarning, kIdCancel},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(ShowMessage("CONTINUA MESMO APÓS O ERRO?", "Erro em DAO", c.style), c.answer) << c.style;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Erro em DAO] CONTINUA MESMO APÓS O ERRO?\n");
  }
}

// The host's handler, installed through the export, gets UTF-8 text, the title and the style, and
// its answer is the one taken.
TEST(Message, TheHostHandlerAnswers) {
  struct Seen {
    std::string text, title;
    uint32_t style = 0;
  } seen;
  TapevaultSetMessageHandler(
      [](const char* text, const char* title, uint32_t style, void* context) -> int32_t {
        auto* s = static_cast<Seen*>(context);
        *s = {text, title, style};
        return kIdYes;
      },
      &seen);
  EXPECT_EQ(ShowMessage("Operação cancelada.", "Atenção", kMbYesNo | kMbIconQuestion), kIdYes);
  EXPECT_EQ(seen.text, "Opera\xC3\xA7\xC3\xA3o cancelada.");
  EXPECT_EQ(seen.title, "Aten\xC3\xA7\xC3\xA3o");
  EXPECT_EQ(seen.style, kMbYesNo | kMbIconQuestion);
  TapevaultSetMessageHandler(nullptr, nullptr);
}

// A path in a message: valid UTF-8 stays, other bytes read as Windows-1252.
TEST(Message, PathsReadAsUtf8OrWindows1252) {
  EXPECT_EQ(PathForMessage("/dados/cupom.mfd"), "/dados/cupom.mfd");
  EXPECT_EQ(PathForMessage("/dados/cupom\xC3\xA7.mfd"), "/dados/cupom\xC3\xA7.mfd");
  EXPECT_EQ(PathForMessage("/dados/cupom\xE7.mfd"), "/dados/cupom\xC3\xA7.mfd");
  EXPECT_EQ(PathForMessage("\x80\x81"), "\xE2\x82\xAC\xEF\xBF\xBD");  // euro sign; a hole of the code page
}

}  // namespace
}  // namespace tv
