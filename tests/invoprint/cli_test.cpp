// The invoprint command line: the JSON of `dados` and the usage texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "inv_support.h"

namespace {

const std::string kCli = std::string(TEST_BINARY_DIR) + "/bin/invoprint";

std::string RunCli(const std::string& args, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen((kCli + " " + args + " 2>/dev/null").c_str(), "r");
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

}  // namespace
