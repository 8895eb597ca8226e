// The invoprint command line: the JSON of `dados`, the DANFE of `danfe`, the usage texts and
// the exit statuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <functional>
#include <utility>

#include "dir_snapshot.h"
#include "inv_support.h"
#include "run_command.h"

namespace {

const std::string kCli = std::string(TEST_BINARY_DIR) + "/bin/invoprint";

// Runs the command line with `args` (shell words); stderr is dropped unless `with_stderr`.
std::string RunCli(const std::string& args, int* status = nullptr, bool with_stderr = false) {
  std::string out;
  FILE* p = ::popen((kCli + " " + args + (with_stderr ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = ::pclose(p);
  if (status != nullptr) *status = WEXITSTATUS(rc);
  return out;
}

TEST(Cli, DadosPrintsOneJsonObjectWithTheTablesInOrder) {
  if (!std::filesystem::exists(kCli)) GTEST_SKIP() << "invoprint not built";
  int status = -1;
  const std::string json = RunCli("dados --json " + invtest::Fixture("nfe-lots.xml"), &status);
  EXPECT_EQ(status, 0);
  size_t last = 0;
  for (const char* name : {"memNotaFiscal", "memEmitente", "memDestinatario", "memTransp", "memItens", "memFatura", "memLote"}) {
    const size_t at = json.find(std::string("\"") + name + "\":[");
    ASSERT_NE(at, std::string::npos) << name;
    EXPECT_GT(at, last) << name;
    last = at;
  }
  EXPECT_EQ(json.front(), '{');
  EXPECT_NE(json.find("\"QtdePaginas\":1,"), std::string::npos);
  EXPECT_NE(json.find("{\"Nro\":\"\",\"Serie\":\"\""), std::string::npos);
  EXPECT_NE(json.find("\"ValorFatExtenso\":\"Trinta reais.\""), std::string::npos);
  EXPECT_NE(json.find("\"memFatura\":[]"), std::string::npos);
  EXPECT_NE(json.find("\"QtdLote\":\"10,5\""), std::string::npos);
}

TEST(Cli, DadosTurnsTextsIntoUtf8AndFailsWithTheLoader) {
  if (!std::filesystem::exists(kCli)) GTEST_SKIP() << "invoprint not built";
  const std::string json = RunCli("dados --json " + invtest::Fixture("nfe-4.00-nfeproc.xml"));
  EXPECT_NE(json.find("\"Cidade\":\"São Paulo\""), std::string::npos);
  const std::string csv = RunCli("dados --csv " + invtest::Fixture("nfe-4.00-nfeproc.xml"));
  EXPECT_NE(csv.find("\"Um mil, duzentos e trinta e quatro reais e cinqüenta e seis centavos.\""), std::string::npos);
  int status = 0;
  RunCli("dados /nonexistent.xml", &status);
  EXPECT_EQ(status, 1);
  RunCli("dados", &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(RunCli("dados --help").find("usage: invoprint dados"), std::string::npos);
  EXPECT_NE(RunCli("email --help").find("usage: invoprint email"), std::string::npos);
}

TEST(Cli, DanfeWritesThePdfThePagesAndThePreview) {
  if (!std::filesystem::exists(kCli)) GTEST_SKIP() << "invoprint not built";
  tvtest::TempDir dir;
  const std::string pdf = dir.File("out.pdf");
  const std::string pages = dir.File("pages");
  int status = -1;
  const std::string out = RunCli("danfe " + invtest::Fixture("nfe-infadprod.xml") + " -o " + pdf +
                                     " --png " + pages + " --dpi 30 --protocol 135240001234567",
                                 &status);
  EXPECT_EQ(status, 0) << out;
  std::ifstream in(pdf, std::ios::binary);
  std::string head(4, '\0');
  in.read(head.data(), 4);
  EXPECT_EQ(head, "%PDF");
  EXPECT_NE(out.find(pdf + " (1 page)"), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::exists(pages + "/danfe-1.png"));
  EXPECT_FALSE(std::filesystem::exists(pages + "/danfe-2.png"));
  // Without --protocol an nfeProc prints the protocol number it carries.
  if (std::system("command -v pdftotext >/dev/null 2>&1") == 0) {
    RunCli("danfe " + invtest::Fixture("nfe-4.00-nfeproc.xml") + " -o " + pdf, &status);
    EXPECT_EQ(status, 0);
    FILE* text = ::popen(("pdftotext " + pdf + " - 2>/dev/null").c_str(), "r");
    ASSERT_NE(text, nullptr);
    std::string words;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, text)) > 0;) words.append(buf, n);
    ::pclose(text);
    EXPECT_NE(words.find("135150000000001"), std::string::npos);
    // The national layout, by name.
    const std::string national = RunCli("danfe " + invtest::Fixture("nfe-4.00-nfeproc.xml") + " -o " + pdf +
                                        " --layout nacional", &status);
    EXPECT_EQ(status, 0) << national;
    text = ::popen(("pdftotext " + pdf + " - 2>/dev/null").c_str(), "r");
    ASSERT_NE(text, nullptr);
    words.clear();
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, text)) > 0;) words.append(buf, n);
    ::pclose(text);
    EXPECT_NE(words.find("FOLHA 1/1"), std::string::npos) << words;
  }
  // The preview goes where the library puts it and to the viewer of the environment.
  const std::string env = "XDG_CACHE_HOME=" + dir.path().string() + " INVOPRINT_VIEWER=true ";
  FILE* p = ::popen((env + kCli + " danfe " + invtest::Fixture("nfe-lots.xml") + " --preview >/dev/null 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(WEXITSTATUS(::pclose(p)), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.File("invoprint/danfe-preview.pdf")));
}

TEST(Cli, DanfeRefusesBadInputWithAReasonAndItsStatus) {
  if (!std::filesystem::exists(kCli)) GTEST_SKIP() << "invoprint not built";
  tvtest::TempDir dir;
  const std::string xml = invtest::Fixture("nfe-lots.xml");
  const std::string pdf = dir.File("out.pdf");
  invtest::WriteFile(dir.File("not.jpg"), "not a picture");
  const struct {
    std::string args;
    int status;
    const char* says;
  } cases[] = {
      {"danfe", 2, "no NF-e XML file given"},
      {"danfe " + xml, 2, "nothing to do"},
      {"danfe " + xml + " -o", 2, "'-o' needs a value"},
      {"danfe " + xml + " " + xml + " -o " + pdf, 2, "one NF-e at a time"},
      {"danfe " + xml + " --png " + dir.File("p") + " --dpi 0", 2, "--dpi takes a number"},
      {"danfe " + xml + " -o " + pdf + " --dpi 100", 2, "--dpi goes with --png"},
      {"danfe " + xml + " -o " + pdf + " --copies -1", 2, "--copies takes a whole number"},
      {"danfe " + xml + " -o " + pdf + " --copies 2x", 2, "--copies takes a whole number"},
      {"danfe " + xml + " -o " + pdf + " --pdf", 2, "unknown option '--pdf'"},
      {"danfe " + xml + " -o " + pdf + " --layout moderno", 2, "--layout takes classico, nacional or nfce"},
      {"danfe " + xml + " -o " + pdf + " --layout nacional --template " + xml, 2, "not both"},
      {"danfe " + dir.File("none.xml") + " -o " + pdf, 1, "Arquivo XML não encontrado"},
      {"danfe " + xml + " -o " + pdf + " --template " + dir.File("none.xml"), 1, "template not found"},
      {"danfe " + xml + " -o " + pdf + " --logo " + dir.File("none.jpg"), 1, "logo not found"},
      {"danfe " + xml + " -o " + pdf + " --logo " + dir.File("not.jpg"), 1, "not a JPEG"},
      {"danfe " + xml + " -o " + dir.File("no/such/folder.pdf"), 1, "cannot write"},
  };
  for (const auto& c : cases) {
    int status = -1;
    const std::string err = RunCli(c.args, &status, true);
    EXPECT_EQ(status, c.status) << c.args << "\n" << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.args << "\n" << err;
  }
  EXPECT_FALSE(std::filesystem::exists(pdf));  // nothing written by a refused or failed run
  int status = -1;
  EXPECT_NE(RunCli("danfe --help", &status).find("usage: invoprint danfe"), std::string::npos);
  EXPECT_EQ(status, 0);
  EXPECT_NE(RunCli("--help").find("danfe"), std::string::npos);
}

// Where the DANFE goes: an output that is an input or no file at all is refused and left alone;
// under a file-size limit the earlier PDF and pages stay as they were. Every case leaves the
// folder exactly as it found it.
TEST(Cli, DanfeNeverDestroysAnInputOrAnEarlierOutput) {
  if (!std::filesystem::exists(kCli)) GTEST_SKIP() << "invoprint not built";
  namespace fs = std::filesystem;
  const struct {
    const char* what;
    std::function<std::string(const tvtest::TempDir&, const std::string& xml)> outputs;
    std::string says;  // after "invoprint danfe: "; {out} and {xml} stand for the paths
    rlim_t fileLimit;  // 0: none
  } cases[] = {
      {"-o the NF-e itself", [](const auto&, const std::string& xml) { return "-o " + xml; },
       "{xml} is the input {xml}; nothing written", 0},
      {"-o a symbolic link to the NF-e",
       [](const auto& dir, const std::string& xml) {
         fs::create_symlink(xml, dir.File("link.pdf"));
         return "-o " + dir.File("link.pdf");
       },
       "{dir}/link.pdf is the input {xml}; nothing written", 0},
      {"a page that is the NF-e",
       [](const auto& dir, const std::string&) { return "--png " + dir.path().string(); },
       "{dir}/danfe-1.png is the input {dir}/danfe-1.png; nothing written", 0},
      {"-o a folder",
       [](const auto& dir, const std::string&) {
         fs::create_directories(dir.File("out.pdf/inside"));
         return "-o " + dir.File("out.pdf");
       },
       "cannot write {dir}/out.pdf: not a regular file", 0},
      {"-o a FIFO",
       [](const auto& dir, const std::string&) {
         ::mkfifo(dir.File("out.pdf").c_str(), 0666);
         return "-o " + dir.File("out.pdf");
       },
       "cannot write {dir}/out.pdf: not a regular file", 0},
      {"-o a device node",
       [](const auto& dir, const std::string&) {
         const bool made = ::mknod(dir.File("out.pdf").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
         return made ? "-o " + dir.File("out.pdf") : std::string();
       },
       "cannot write {dir}/out.pdf: not a regular file", 0},
      {"an earlier PDF under a file-size limit",
       [](const auto& dir, const std::string&) {
         invtest::WriteFile(dir.File("out.pdf"), "%PDF-1.4 an earlier, good DANFE");
         return "-o " + dir.File("out.pdf");
       },
       "cannot write {dir}/out.pdf: File too large", 8 * 1024},
      {"earlier pages under a file-size limit",
       [](const auto& dir, const std::string&) {
         invtest::WriteFile(dir.File("pages/danfe-1.png"), "an earlier page");
         return "--png " + dir.File("pages");
       },
       "cannot write the pages to {dir}/pages: File too large ({dir}/pages/danfe-1.png)", 8 * 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tvtest::TempDir dir;
    fs::create_directories(dir.File("pages"));
    // The NF-e sits where the pages of "a page that is the NF-e" go.
    const std::string xml = dir.File(std::string(c.what) == "a page that is the NF-e" ? "danfe-1.png" : "nota.xml");
    fs::copy_file(invtest::Fixture("nfe-lots.xml"), xml);
    const std::string outputs = c.outputs(dir, xml);
    if (outputs.empty()) {
      std::printf("skipped: %s (device nodes cannot be made here)\n", c.what);
      continue;
    }
    std::string says = "invoprint danfe: " + c.says + "\n";
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{xml}", xml}, {"{dir}", dir.path().string()}}) {
      for (size_t at = says.find(key); at != std::string::npos; at = says.find(key, at + value.size())) {
        says.replace(at, key.size(), value);
      }
    }
    const tvtest::DirSnapshot before = tvtest::Snapshot(dir.path());
    const std::string command = kCli + " danfe " + xml + " " + outputs;
    const tvtest::CommandOutput r = c.fileLimit != 0 ? tvtest::RunCommandWithFileLimit(command, c.fileLimit)
                                                     : tvtest::RunCommand(command);
    EXPECT_EQ(r.exitCode, 1) << r.text;
    EXPECT_EQ(r.text, says);
    EXPECT_EQ(tvtest::Snapshot(dir.path()), before) << tvtest::Names(tvtest::Snapshot(dir.path()));
  }
}

// Mail status -1 has two causes; the message names the program that is missing and how to get it.
TEST(Cli, EmailSaysWhichProgramIsMissing) {
  if (!std::filesystem::exists(kCli)) GTEST_SKIP() << "invoprint not built";
  tvtest::TempDir dir;  // the only folder on PATH
  struct Case {
    const char* stub;  // the xdg-email found on PATH, or nullptr for none
    const char* says;
  };
  const Case cases[] = {
      {nullptr, "xdg-email is not installed: install the package xdg-utils (apt-get install xdg-utils)"},
      {"#!/bin/sh\nexit 3\n", "xdg-email found no mail program"},
  };
  for (const Case& c : cases) {
    if (c.stub != nullptr) {
      std::ofstream(dir.File("xdg-email")) << c.stub;
      std::filesystem::permissions(dir.File("xdg-email"), std::filesystem::perms::owner_all);
    }
    std::string text;
    FILE* pipe = ::popen(("PATH=" + dir.path().string() + " " + kCli + " email --to a@b.c 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
    EXPECT_EQ(WEXITSTATUS(::pclose(pipe)), 1) << text;
    EXPECT_NE(text.find("the message was not sent (mail status -1)"), std::string::npos) << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
  }
}

}  // namespace
