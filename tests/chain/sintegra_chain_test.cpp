// The establishment's Sintegra file from the chain's database: for one printer the very bytes of
// the file its own database gives; for several, every printer's series, one 75 per product and 90
// over the whole file.
#include <fstream>
#include <iterator>
#include <set>

#include "chain/chain_sintegra.h"
#include "chain_support.h"
#include "run_command.h"
#include "temp_dir.h"

namespace {

using tvtest::MakeMdb;
using tvtest::MonthScript;
using tvtest::Printer;
using tvtest::RunTapevault;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Lines(const std::string& file) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < file.size();) {
    const size_t end = file.find("\r\n", at);
    lines.push_back(file.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

class SintegraChainTest : public testing::Test {
 protected:
  // The file written from a database, and from the chain's database at url.
  std::string FromFile(const std::string& mdb, const std::string& month, const std::string& extra = "") {
    const std::string out = dir_.File("from-file.txt");
    const auto r = RunTapevault("sintegra '" + mdb + "' '" + out + "' --month " + month + " --quiet" + extra + kCompany);
    EXPECT_EQ(r.exitCode, 0) << r.text;
    return ReadAll(out);
  }
  std::string FromChain(const std::string& url, const std::string& establishment, const std::string& month,
                        const std::string& extra = "") {
    const std::string out = dir_.File("from-chain.txt");
    const auto r = RunTapevault("sintegra --from '" + url + "' --establishment '" + establishment + "' '" + out +
                                "' --month " + month + " --quiet" + extra + kCompany);
    EXPECT_EQ(r.exitCode, 0) << r.text;
    return ReadAll(out);
  }
  static constexpr char kCompany[] =
      " --company 'MERCADO EXEMPLO' --street 'RUA A' --number 12 --cep 01311-000 --city 'SAO PAULO' "
      "--phone '(11) 3333-4444' --contact JOSE";
  tvtest::TempDir dir_;
};

TEST_F(SintegraChainTest, OnePrinterGivesTheBytesOfItsOwnDatabase) {
  // The demo day, published as a back office does it.
  const std::string mfd = dir_.File("shop-day.mfd"), mdb = dir_.File("shop-day.mdb");
  ASSERT_EQ(RunTapevault(std::string("simulate ") + TEST_SOURCE_DIR + "/tools/vprinter/examples/shop-day.txt '" + mfd +
                         "'").exitCode, 0);
  const std::string url = tvtest::FreshDatabase();
  const auto job = RunTapevault("gera-mdb --no '" + mfd + "' '" + mdb + "' --publish '" + url + "' --store 'Loja 1'");
  ASSERT_EQ(job.exitCode, 0) << job.text;
  EXPECT_NE(job.text.find("printer QV0102030405, publication 1"), std::string::npos) << job.text;
  const std::string day = FromFile(mdb, "12/2003");
  EXPECT_EQ(Lines(day).size(), 35u);
  EXPECT_EQ(FromChain(url, "12345678000190/123456789012", "12/2003"), day);

  // A month downloaded every ten days: each file repeats the earlier days. The month's last
  // reduction is made on 1 January.
  const Printer p;
  const std::string chain = tvtest::FreshDatabase();
  std::string full;
  for (int days : {10, 20, 31}) {
    full = MakeMdb(MonthScript(p, days), dir_.File("month" + std::to_string(days)));
    ASSERT_EQ(RunTapevault("publish '" + full + "' '" + chain + "' --quiet").exitCode, 0);
  }
  const std::string month = FromFile(full, "12/2004");
  EXPECT_GT(Lines(month).size(), 500u);
  EXPECT_EQ(FromChain(chain, "12.345.678/0001-90/123.456.789.012", "12/2004"), month);
  for (const char* registers : {" --registers 60M,75", " --registers none"}) {
    EXPECT_EQ(FromChain(chain, "12345678000190/123456789012", "12/2004", registers),
              FromFile(full, "12/2004", registers)) << registers;
  }
}

TEST_F(SintegraChainTest, SeveralPrintersShareOneFile) {
  // Two printers of the establishment with partly the same products, and a printer of another.
  Printer a, b, other;
  a.serial = "QV0000000007";
  b.serial = "QV0000000003";
  b.firstProduct = 20;
  other.serial = "QV0000000005";
  other.cnpj = "98765432000110";
  other.ie = "999888777666";
  const std::string url = tvtest::FreshDatabase();
  std::vector<std::string> own;
  for (const Printer* p : {&b, &a, &other}) {
    const std::string mdb = MakeMdb(MonthScript(*p, 5), dir_.File(p->serial));
    ASSERT_EQ(RunTapevault("publish '" + mdb + "' '" + url + "' --quiet").exitCode, 0);
    own.push_back(FromFile(mdb, "12/2004"));
  }
  const std::vector<std::string> file = Lines(FromChain(url, "12345678000190/123456789012", "12/2004"));
  // Printers by serial number: b (…03) before a (…07).
  const std::vector<std::string> first = Lines(own[0]), second = Lines(own[1]);
  std::vector<std::string> expected60;
  std::set<std::string> codes;
  for (const auto* lines : {&first, &second}) {
    for (const std::string& l : *lines) {
      if (l.compare(0, 2, "60") == 0) expected60.push_back(l);
      if (l.compare(0, 2, "75") == 0) codes.insert(l.substr(18, 14));
    }
  }
  std::vector<std::string> got60, got75codes;
  for (const std::string& l : file) {
    if (l.compare(0, 2, "60") == 0) got60.push_back(l);
    if (l.compare(0, 2, "75") == 0) got75codes.push_back(l.substr(18, 14));
  }
  ASSERT_GE(file.size(), 5u);
  EXPECT_EQ(file[0], first[0]);  // 10
  EXPECT_EQ(file[1], first[1]);  // 11
  EXPECT_EQ(got60, expected60);
  EXPECT_EQ(got75codes, std::vector<std::string>(codes.begin(), codes.end()));  // once each, in order
  EXPECT_GT(codes.size(), 40u);  // more products than either printer sells
  for (const std::string& l : file) EXPECT_EQ(l.find("QV0000000005"), std::string::npos);
  char totals[3][16];
  std::snprintf(totals[0], 16, "60%08zu", got60.size());
  std::snprintf(totals[1], 16, "75%08zu", got75codes.size());
  std::snprintf(totals[2], 16, "99%08zu", got60.size() + got75codes.size() + 5);
  ASSERT_EQ(file.size(), 2 + got60.size() + got75codes.size() + 3);
  for (int i = 0; i < 3; ++i) {
    const std::string& l = file[file.size() - 3 + static_cast<size_t>(i)];
    EXPECT_EQ(l.substr(0, 30), first[first.size() - 3].substr(0, 30));
    EXPECT_EQ(l.substr(30, 10), totals[i]);
  }
}

TEST_F(SintegraChainTest, AnEstablishmentWithoutDocumentsOrBadArgumentsWriteNothing) {
  const std::string url = tvtest::FreshDatabase();
  const std::string mdb = MakeMdb(MonthScript(Printer{}, 2), dir_.File("p"));
  ASSERT_EQ(RunTapevault("publish '" + mdb + "' '" + url + "' --quiet").exitCode, 0);
  const std::string out = dir_.File("out.txt");
  const struct {
    std::string args;
    int exit;
    std::string message;
  } cases[] = {
      {"--establishment 12345678000190/123456789012 --month 11/2004", 1,
       "no printer of establishment 12345678000190/123456789012 has documents in that month"},
      {"--establishment 12345678000190/999 --month 12/2004", 1, "has documents in that month"},
      {"--establishment 1234567800019 --month 12/2004", 2, "--establishment wants CNPJ/IE"},
  };
  for (const auto& c : cases) {
    const auto r = RunTapevault("sintegra --from '" + url + "' '" + out + "' " + c.args);
    EXPECT_EQ(r.exitCode, c.exit) << c.args;
    EXPECT_NE(r.text.find(c.message), std::string::npos) << r.text;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  const auto bare = RunTapevault("sintegra --from '" + tvtest::FreshDatabase(true) + "' '" + out +
                                 "' --establishment 12345678000190/123456789012 --month 12/2004");
  EXPECT_EQ(bare.exitCode, 1);
  EXPECT_NE(bare.text.find("holds no tapevault schema"), std::string::npos) << bare.text;
}

TEST(EstablishmentTest, TheCnpjMayBeWrittenWithItsPunctuation) {
  const struct {
    const char* text;
    bool ok;
    const char* cnpj;
    const char* ie;
  } cases[] = {
      {"12345678000190/123456789012", true, "12345678000190", "123456789012"},
      {"12.345.678/0001-90/123.456.789.012", true, "12345678000190", "123456789012"},
      {"12345678000190/ISENTO", true, "12345678000190", "ISENTO"},
      {"12345678000190/", false, "", ""},
      {"1234567800019/123", false, "", ""},
      {"12345678000190", false, "", ""},
      {"1234567800019A/123", false, "", ""},
  };
  for (const auto& c : cases) {
    tv::chain::Establishment e;
    EXPECT_EQ(tv::chain::ParseEstablishment(c.text, &e), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(e.cnpj, c.cnpj);
      EXPECT_EQ(e.ie, c.ie);
    }
  }
}

}  // namespace
