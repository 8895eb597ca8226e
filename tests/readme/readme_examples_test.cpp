// The README's examples, run as a reader runs them. The README is the one list of examples: this
// test reads it, so an example changed there is checked as it now stands.
//
// What counts as an example:
//  - a block fenced as ```console: each line that starts with "$ " is a command (a line ending
//    in "\" goes on with the next one); the lines after it, up to the next command, are what it
//    prints (standard output and error together). A line "..." stands for any number of lines.
//    A command shown without output has its output unchecked. Every command must exit with 0.
//    A command ending in "&" runs in the background: the next command waits until it has printed
//    something (up to ten seconds), and it is stopped at the end of its block.
//  - a fenced block right after a line "<!-- examples/NAME -->": the text of that shipped file.
//
// The commands run one after another, in README order, in a copy of examples/ inside a scratch
// tree whose other entries link to the source tree (so ../invoprint/... is the shipped one) and
// whose build/ is the build under test; build/bin comes first on PATH, as the README asks. The
// desktop's programs (xdg-open, xdg-email) are stand-ins that take the file or message and
// exit 0: the test checks the commands, not the desktop.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_command.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Example {
  std::string command;              // as shown, without "$ "; continuation lines joined by "\n"
  std::vector<std::string> shown;   // the output lines shown under it
  int line = 0;                     // README line of the command
  bool background = false;
  int block = 0;
};

struct ShownFile {
  std::string name;  // under examples/
  std::string text;
  int line = 0;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string RightTrimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
  return s;
}

// The command without a trailing comment (a "#" after a blank, outside quotes).
std::string WithoutComment(const std::string& command) {
  char quote = 0;
  for (size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (quote != 0) {
      if (c == '\\' && quote == '"') ++i;
      else if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '#' && i > 0 && (command[i - 1] == ' ' || command[i - 1] == '\t')) {
      return command.substr(0, i);
    }
  }
  return command;
}

bool RunsInBackground(const std::string& command) {
  const std::string c = RightTrimmed(WithoutComment(command));
  return !c.empty() && c.back() == '&' && (c.size() < 2 || c[c.size() - 2] != '&');
}

void ParseReadme(const std::string& text, std::vector<Example>* examples, std::vector<ShownFile>* files) {
  const std::vector<std::string> lines = SplitLines(text);
  int block = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.rfind("<!-- examples/", 0) == 0 && i + 1 < lines.size() && lines[i + 1].rfind("```", 0) == 0) {
      ShownFile f;
      f.name = l.substr(std::string("<!-- examples/").size());
      f.name = f.name.substr(0, f.name.find(' '));
      f.line = static_cast<int>(i + 1);
      for (i += 2; i < lines.size() && lines[i].rfind("```", 0) != 0; ++i) f.text += lines[i] + "\n";
      files->push_back(f);
      continue;
    }
    if (l.rfind("```", 0) != 0) continue;
    const bool console = RightTrimmed(l) == "```console";
    ++block;
    for (++i; i < lines.size() && lines[i].rfind("```", 0) != 0; ++i) {
      if (!console) continue;
      const std::string& b = lines[i];
      if (b.rfind("$ ", 0) == 0) {
        Example e;
        e.line = static_cast<int>(i + 1);
        e.block = block;
        e.command = b.substr(2);
        while (!e.command.empty() && e.command.back() == '\\' && i + 1 < lines.size()) {
          e.command += "\n" + lines[++i];
        }
        e.background = RunsInBackground(e.command);
        examples->push_back(e);
      } else if (!examples->empty() && examples->back().block == block) {
        examples->back().shown.push_back(RightTrimmed(b));
      }
    }
  }
  // Blank lines at the end of a shown output are the block's layout, not output.
  for (Example& e : *examples) {
    while (!e.shown.empty() && e.shown.back().empty()) e.shown.pop_back();
  }
}

// True when `got` is what `shown` shows; "..." stands for any run of lines.
bool Matches(const std::vector<std::string>& shown, size_t s, const std::vector<std::string>& got, size_t g) {
  if (s == shown.size()) return g == got.size();
  if (shown[s] == "...") {
    for (size_t k = g; k <= got.size(); ++k) {
      if (Matches(shown, s + 1, got, k)) return true;
    }
    return false;
  }
  return g < got.size() && RightTrimmed(got[g]) == shown[s] && Matches(shown, s + 1, got, g + 1);
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

class ReadmeExamples : public ::testing::Test {
 protected:
  void SetUp() override {
    ParseReadme(ReadFile(fs::path(TEST_SOURCE_DIR) / "README.md"), &examples_, &files_);
  }
  std::vector<Example> examples_;
  std::vector<ShownFile> files_;
};

TEST_F(ReadmeExamples, ShownFilesAreTheShippedOnes) {
  ASSERT_FALSE(files_.empty());
  for (const ShownFile& f : files_) {
    const fs::path path = fs::path(TEST_SOURCE_DIR) / "examples" / f.name;
    EXPECT_TRUE(fs::exists(path)) << "README.md:" << f.line << ": examples/" << f.name;
    EXPECT_EQ(ReadFile(path), f.text) << "README.md:" << f.line << ": examples/" << f.name;
  }
}

TEST_F(ReadmeExamples, EveryCommandPrintsWhatTheReadmeShows) {
  ASSERT_FALSE(examples_.empty());
  tvtest::TempDir dir;
  const fs::path root = dir.path() / "tree";
  fs::create_directories(root);
  for (const fs::directory_entry& entry : fs::directory_iterator(TEST_SOURCE_DIR)) {
    const std::string name = entry.path().filename().string();
    if (name == "examples" || name == "build" || name == ".git") continue;
    fs::create_directory_symlink(entry.path(), root / name);
  }
  fs::create_directory_symlink(TEST_BINARY_DIR, root / "build");
  fs::copy(fs::path(TEST_SOURCE_DIR) / "examples", root / "examples", fs::copy_options::recursive);
  const fs::path stubs = dir.path() / "desktop";
  const fs::path out = dir.path() / "out";
  fs::create_directories(stubs);
  fs::create_directories(out);
  for (const char* program : {"xdg-open", "xdg-email"}) {
    std::ofstream(stubs / program) << "#!/bin/sh\nexit 0\n";
    fs::permissions(stubs / program, fs::perms::owner_all);
  }

  // One shell runs every command, so that background commands and files carry on as a reader's.
  std::string script = "cd " + Quoted((root / "examples").string()) + " || exit 99\n" +
                       "export PATH=" + Quoted((root / "build" / "bin").string() + ":" + stubs.string()) +
                       ":\"$PATH\"\nexport XDG_CACHE_HOME=" + Quoted((dir.path() / "cache").string()) +
                       "\nunset INVOPRINT_VIEWER\n";
  for (size_t i = 0; i < examples_.size(); ++i) {
    const Example& e = examples_[i];
    const std::string log = Quoted((out / std::to_string(i)).string());
    script += "{ " + e.command + "\n} > " + log + " 2>&1 < /dev/null\n";
    if (e.background) {
      script += "for _ in $(seq 100); do [ -s " + log + " ] && break; sleep 0.1; done\n";
    } else {
      script += "echo $? > " + Quoted((out / (std::to_string(i) + ".rc")).string()) + "\n";
    }
    if (i + 1 == examples_.size() || examples_[i + 1].block != e.block) {
      script += "kill $(jobs -p) 2>/dev/null; wait\n";
    }
  }
  const fs::path scriptPath = dir.path() / "readme.sh";
  std::ofstream(scriptPath) << script;
  const tvtest::CommandOutput run = tvtest::RunCommand("bash " + Quoted(scriptPath.string()));
  ASSERT_EQ(run.exitCode, 0) << run.text;

  for (size_t i = 0; i < examples_.size(); ++i) {
    const Example& e = examples_[i];
    SCOPED_TRACE("README.md:" + std::to_string(e.line) + ": $ " + e.command);
    const std::string printed = ReadFile(out / std::to_string(i));
    if (e.background) continue;
    EXPECT_EQ(ReadFile(out / (std::to_string(i) + ".rc")), "0\n") << printed;
    if (!e.shown.empty()) {
      EXPECT_TRUE(Matches(e.shown, 0, SplitLines(printed), 0))
          << "shown:\n" << Joined(e.shown) << "printed:\n" << printed;
    }
  }
}

}  // namespace
