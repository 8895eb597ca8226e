// The invoprint command line: the JSON of `dados`, the DANFE of `danfe`, the usage texts and
// the exit statuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "inv_support.h"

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
      {"danfe " + xml + " -o " + pdf + " --layout moderno", 2, "--layout takes classico or nacional"},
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

}  // namespace
