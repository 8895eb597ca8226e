// E-mail through a stand-in xdg-email on PATH that records its arguments and exits with a
// chosen code.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "email.h"
#include "inv_support.h"

namespace {

class Email : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("PATH");
    old_path_ = old != nullptr ? old : "";
    ::setenv("PATH", dir_.path().c_str(), 1);
    Install(0);
  }
  void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }

  // The stand-in writes each argument followed by a NUL byte.
  void Install(int exit_code, mode_t mode = 0755) {
    const std::string script = dir_.File("xdg-email");
    invtest::WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
                                   dir_.File("args") + "'\nexit " + std::to_string(exit_code) + "\n");
    ::chmod(script.c_str(), mode);
    std::remove(dir_.File("args").c_str());
  }

  std::vector<std::string> Args() const {
    std::ifstream in(dir_.File("args"), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::vector<std::string> out;
    std::string cur;
    for (const char c : ss.str()) {
      if (c == '\0') {
        out.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    return out;
  }

  tvtest::TempDir dir_;
  std::string old_path_;
};

using Strings = std::vector<std::string>;

TEST_F(Email, PassesSubjectBodyAttachmentsAndRecipient) {
  EXPECT_TRUE(EnviarEmail("NF-e n\xBA 1", "Segue a nota.\r\nAtt.", "Loja", "loja@exemplo.com.br", "Cliente",
                          "cliente@exemplo.com.br", "/tmp/a b.xml", "  ", "/tmp/danfe.pdf"));
  EXPECT_EQ(Args(), (Strings{"--utf8", "--subject", "NF-e nº 1", "--body", "Segue a nota.\r\nAtt.", "--attach",
                             "/tmp/a b.xml", "--attach", "/tmp/danfe.pdf", "cliente@exemplo.com.br"}));
}

TEST_F(Email, LeavesOutWhatIsNotGiven) {
  EXPECT_TRUE(EnviarEmail(nullptr, nullptr, "Loja", nullptr, "Cliente", nullptr, nullptr, "\xE7.pdf", nullptr));
  EXPECT_EQ(Args(), (Strings{"--utf8", "--attach", "\xE7.pdf"}));  // the path goes unchanged
  EXPECT_TRUE(EnviarEmail("", "", nullptr, nullptr, nullptr, "", " ", "", nullptr));
  EXPECT_EQ(Args(), (Strings{"--utf8", "--subject", "", "--body", ""}));
}

TEST_F(Email, MapsTheToolsOutcomesToMailStatuses) {
  const struct {
    int exit_code;
    int32_t status;
  } cases[] = {{0, 0}, {1, 2}, {2, 11}, {3, -1}, {4, 2}, {9, 2}};
  for (const auto& c : cases) {
    Install(c.exit_code);
    EXPECT_EQ(inv::EnviaEmailMAPI("s", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), c.status)
        << c.exit_code;
    EXPECT_EQ(EnviarEmail("s", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), c.status == 0);
  }
  Install(0, 0644);  // not executable: as if absent
  EXPECT_EQ(inv::EnviaEmailMAPI("s", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  ::setenv("PATH", "/nonexistent", 1);
  EXPECT_FALSE(EnviarEmail("s", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

}  // namespace
