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
      {"danfe " + xml + " " + xml + " --png " + dir.File("p"), 2, "one NF-e at a time"},
      {"danfe " + xml + " --out-dir " + dir.File("d") + " --preview", 2, "--out-dir goes with -o only"},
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
      {"danfe " + xml + " -o " + pdf + " --logo " + dir.File("not.jpg"), 1, "not a PNG or JPEG"},
      {"danfe " + xml + " -o " + pdf + " --event " + dir.File("none.xml"), 1, "cannot use the event file"},
      {"danfe " + xml + " -o " + pdf + " --event " + xml, 1, "no event result"},
      {"danfe " + xml + " -o " + pdf + " --orientation sideways", 2, "--orientation takes portrait or landscape"},
      {"danfe " + xml + " -o " + pdf + " --orientation landscape", 2, "portrait only"},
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
    // With a protocol, so that the only message is the one about the outputs.
    const std::string command = kCli + " danfe " + xml + " --protocol 135150000000001 " + outputs;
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

// The note's status on the command line: a note without its authorisation is written with a
// warning; a cancellation event given apart marks it; an NFC-e is refused; a note that asks
// for landscape gets it in the national layout.
TEST(Cli, DanfeTellsTheNotesStatus) {
  if (!std::filesystem::exists(kCli)) GTEST_SKIP() << "invoprint not built";
  tvtest::TempDir dir;
  const std::string xml = invtest::Fixture("nfe-lots.xml");
  const std::string key = "35150300000000000191550010000000061000000060";
  invtest::WriteFile(dir.File("cancel.xml"),
                     "<procEventoNFe><retEvento><infEvento><cStat>135</cStat><chNFe>" + key +
                         "</chNFe><tpEvento>110111</tpEvento><dhRegEvento>2015-03-28T10:00:00-03:00</dhRegEvento>"
                         "<nProt>135150000000777</nProt></infEvento></retEvento></procEventoNFe>");
  // The fixture with an ide group of its own.
  const auto with_ide = [&xml](const std::string& ide) {
    std::string text = invtest::ReadFile(xml);
    text.insert(text.find(">", text.find("<infNFe")) + 1, "<ide>" + ide + "</ide>");
    return text;
  };
  invtest::WriteFile(dir.File("nfce.xml"), with_ide("<mod>65</mod>"));
  invtest::WriteFile(dir.File("wide.xml"), with_ide("<tpImp>2</tpImp>"));

  int status = -1;
  std::string out = RunCli("danfe " + xml + " -o " + dir.File("a.pdf"), &status, true);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("warning: " + xml + ": no authorisation protocol"), std::string::npos) << out;
  const auto text = [&dir](const char* pdf) {
    return tvtest::RunCommand("pdftotext -raw " + dir.File(pdf) + " -").text;
  };
  EXPECT_NE(text("a.pdf").find("NF-E NÃO AUTORIZADA"), std::string::npos);

  out = RunCli("danfe " + xml + " -o " + dir.File("b.pdf") + " --protocol 1 --event " + dir.File("cancel.xml"), &status,
               true);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out.find("warning"), std::string::npos) << out;
  EXPECT_NE(text("b.pdf").find("CANCELADA"), std::string::npos);
  EXPECT_NE(text("b.pdf").find("135150000000777 - 28/03/2015 10:00:00"), std::string::npos);
  // The event of another note is named and not applied.
  out = RunCli("danfe " + invtest::Fixture("nfe-4.00-nfeproc.xml") + " -o " + dir.File("e.pdf") + " --event " +
                   dir.File("cancel.xml"),
               &status, true);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("a cancellation event of another note (key " + key + ") is ignored"), std::string::npos) << out;
  EXPECT_EQ(text("e.pdf").find("CANCELADA"), std::string::npos);

  // An NFC-e alone prints as its receipt; in a batch of A4 DANFEs it is refused and named, and the
  // other notes are still written.
  out = RunCli("danfe " + dir.File("nfce.xml") + " -o " + dir.File("c.pdf"), &status, true);
  EXPECT_EQ(status, 0) << out;
  EXPECT_TRUE(std::filesystem::exists(dir.File("c.pdf")));
  out = RunCli("danfe " + dir.File("nfce.xml") + " " + invtest::Fixture("nfe-4.00-nfeproc.xml") + " -o " +
                   dir.File("c2.pdf"),
               &status, true);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find(dir.File("nfce.xml") + ": an NFC-e (model 65)"), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::exists(dir.File("c2.pdf")));

  for (const char* args : {" --layout nacional", " --layout nacional --orientation portrait", ""}) {
    SCOPED_TRACE(args);
    RunCli("danfe " + dir.File("wide.xml") + " -o " + dir.File("d.pdf") + " --protocol 1" + args, &status);
    EXPECT_EQ(status, 0);
    const std::string info = tvtest::RunCommand("pdfinfo " + dir.File("d.pdf")).text;
    const bool landscape = std::string(args) == " --layout nacional";
    EXPECT_NE(info.find(landscape ? "841.89 x 595.276 pts" : "595.276 x 841.89 pts"), std::string::npos) << info;
  }
}

// Several notes at once: one PDF with each note's own sheet count, or one PDF per note named by
// its key; a note that fails is named on stderr, the others are written, and the status is 1.
TEST(Cli, DanfeBatchWritesEveryNoteThatCanBePrinted) {
  if (!std::filesystem::exists(kCli)) GTEST_SKIP() << "invoprint not built";
  tvtest::TempDir dir;
  const std::string a = invtest::Fixture("nfe-4.00-nfeproc.xml");
  const std::string b = invtest::Fixture("nfe-lots.xml");
  std::string nfce = invtest::ReadFile(b);
  nfce.insert(nfce.find(">", nfce.find("<infNFe")) + 1, "<ide><mod>65</mod></ide>");
  invtest::WriteFile(dir.File("nfce.xml"), nfce);
  const std::string files = a + " " + dir.File("nfce.xml") + " " + b + " " + dir.File("absent.xml");

  int status = -1;
  std::string out = RunCli("danfe " + files + " -o " + dir.File("all.pdf") + " --layout nacional", &status, true);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find(dir.File("all.pdf") + " (2 pages, 2 notes)"), std::string::npos) << out;
  EXPECT_NE(out.find("invoprint danfe: " + dir.File("nfce.xml") + ": an NFC-e"), std::string::npos) << out;
  EXPECT_NE(out.find("invoprint danfe: " + dir.File("absent.xml") + ": the NF-e could not be loaded"),
            std::string::npos)
      << out;
  const std::string text = tvtest::RunCommand("pdftotext " + dir.File("all.pdf") + " -").text;
  size_t sheets = 0;
  for (size_t at = text.find("FOLHA 1/1"); at != std::string::npos; at = text.find("FOLHA 1/1", at + 1)) ++sheets;
  EXPECT_EQ(sheets, 2u);

  // The same note twice gets a second name.
  out = RunCli("danfe " + a + " " + b + " " + a + " --out-dir " + dir.File("d"), &status, true);
  EXPECT_EQ(status, 0) << out;
  for (const char* name : {"35150300000000000191550010000012341000012345.pdf",
                           "35150300000000000191550010000012341000012345-2.pdf",
                           "35150300000000000191550010000000061000000060.pdf"}) {
    EXPECT_TRUE(std::filesystem::exists(dir.File("d") + "/" + name)) << name << "\n" << out;
  }
}

}  // namespace

