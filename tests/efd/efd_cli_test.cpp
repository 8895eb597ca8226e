// tapevault efd from end to end: months written by the virtual printer, replayed into a database
// with gera-mdb, and the EFD records checked against the Sintegra registers of the same database,
// as a tax office compares them: each Z's gross sale with its 60M, each rate totalizer with its 60A.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "efd/efd_format.h"
#include "efd/tax_map.h"
#include "run_command.h"
#include "temp_dir.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Days of a shop in printer mode: per day a coupon over two ICMS rates, a substitution item and a
// service with a subtotal discount; a coupon with a cancelled item and a surcharge; a coupon
// cancelled after it ended. Each day's Z comes the next morning; the 4th has a sale after 23:00
// and its Z just after midnight.
std::string Month() {
  std::string s =
      "mode printer\n"
      "mfd identification=\"QV-DEMO\"\n"
      "printer serial=\"QV0102030499\" mfd-serial=\"MFD0000009\"\n"
      "user cnpj=\"12345678000190\" ie=\"123456789012\" uf=\"SP\" gt-code=\"ABCDEFGHIJ\" brand=\"QUORVALI\" "
      "model=\"QV-1\" kind=\"ECF-IF\"\n"
      "rate 18.00\nrate 12.00\nrate 5.00 iss\n"
      "clock 2004-02-02T08:00:00\nsection\nstate cro=1\n";
  for (int d = 2; d <= 6; ++d) {
    const std::string day = "2004-02-0" + std::to_string(d), next = "2004-02-0" + std::to_string(d + 1);
    s += "clock " + day + "T09:00:00\ncommand 0\n"
         "command 9 a13=\"7891000100103\" a29=\"CAFE 500G\" a2=\"01\" n4=2 n8=899 n4=0\n"
         "command 9 a13=\"7896005800018\" a29=\"ACUCAR 1KG\" a2=\"02\" n4=1 n8=349 n4=0\n"
         "command 9 a13=\"2000000000015\" a29=\"CERVEJA LATA\" a2=\"F \" n4=3 n8=350 n4=0\n"
         "command 9 a13=\"55\" a29=\"ENTREGA\" a2=\"03\" n4=1 n8=500 n4=0\n"
         "command 32 text=\"D\" n4=1000\ncommand 72 n2=01 n14=100000\ncommand 34\n";
    s += "clock " + day + "T10:00:00\ncommand 0\n"
         "command 9 a13=\"7891000100103\" a29=\"CAFE 500G\" a2=\"01\" n4=1 n8=899 n4=0\n"
         "command 9 a13=\"7896005800018\" a29=\"ACUCAR 1KG\" a2=\"02\" n4=3 n8=349 n4=0\ncommand 13\n"
         "command 9 a13=\"7896005800018\" a29=\"ACUCAR 1KG\" a2=\"02\" n4=2 n8=349 n4=0\n"
         "command 32 text=\"A\" n4=500\ncommand 72 n2=01 n14=100000\ncommand 34\n";
    s += "clock " + day + "T11:00:00\ncommand 0\n"
         "command 9 a13=\"7896005800018\" a29=\"ACUCAR 1KG\" a2=\"02\" n4=1 n8=349 n4=0\n"
         "command 32 text=\"A\" n4=0\ncommand 72 n2=01 n14=349\ncommand 34\ncommand 14\n";
    if (d == 4) {
      s += "clock " + day + "T23:30:00\ncommand 0\n"
           "command 9 a13=\"7891000100103\" a29=\"CAFE 500G\" a2=\"01\" n4=1 n8=899 n4=0\n"
           "command 32 text=\"A\" n4=0\ncommand 72 n2=01 n14=1000\ncommand 34\n"
           "clock " + next + "T00:30:00\ncommand 5\n";
    } else {
      s += "clock " + next + "T07:55:00\ncommand 5\n";
    }
  }
  return s;
}

class EfdCliTest : public ::testing::Test {
 protected:
  // The database of a script, through the command lines.
  std::string Database(const std::string& script) {
    const std::string txt = dir_.File("script.txt"), mfd = dir_.File("day.mfd"), mdb = dir_.File("day.mdb");
    WriteFile(txt, script);
    EXPECT_EQ(tvtest::RunTapevault("simulate " + txt + " " + mfd).exitCode, 0);
    EXPECT_EQ(tvtest::RunTapevault("gera-mdb --no " + mfd + " " + mdb).exitCode, 0);
    WriteFile(dir_.File("empresa.txt"), "nome=MERCADO EXEMPLO LTDA\ncod_mun=3550308\n");
    return mdb;
  }

  tvtest::CommandOutput Efd(const std::string& mdb, const std::string& out, const std::string& month, char profile) {
    return tvtest::RunTapevault("efd " + mdb + " " + out + " --month " + month + " --profile " +
                                std::string(1, profile) + " --company-file " + dir_.File("empresa.txt"));
  }

  // The cross-format comparison: per movement date, the sum of the C405 VL_BRT against the 60M
  // gross sale, and per rate the C420 of the ICMS rates against the 60A.
  void CompareWithSintegra(const std::string& mdb, const std::string& efdFile, const std::string& month) {
    const std::string sintegra = dir_.File("sintegra.txt");
    ASSERT_EQ(tvtest::RunTapevault("sintegra " + mdb + " " + sintegra + " --month " + month +
                                   " --registers 60M,60A --quiet").exitCode, 0);
    std::map<std::string, int64_t> gross60M, gross405;                 // by YYYYMMDD
    std::map<std::pair<std::string, std::string>, int64_t> rate60A, rate420;  // (day, code)
    const std::string s = ReadFile(sintegra);
    for (size_t p = 0; p + 128 <= s.size(); p += 128) {
      const std::string l = s.substr(p, 126);
      if (l.compare(0, 3, "60M") == 0) gross60M[l.substr(3, 8)] += std::stoll(l.substr(57, 16));
      if (l.compare(0, 3, "60A") == 0) {
        std::string code = l.substr(31, 4);
        if (code == "F   ") code = "F1";
        if (code == "I   ") code = "I1";
        if (code == "N   ") code = "N1";
        if (code == "CANC") code = "Can-T";
        if (code == "DESC") code = "DT";
        if (code == "ISS ") continue;  // ISSQN total, cancellations and discounts in one line
        rate60A[{l.substr(3, 8), code}] = std::stoll(l.substr(35, 12));
      }
    }
    std::istringstream in(ReadFile(efdFile));
    std::string line, day;
    while (std::getline(in, line)) {
      const tv::efd::Record f = tv::efd::SplitLine(line);
      int64_t v = 0;
      if (f[0] == "C405") {
        day = tv::efd::SortableDate(f[1]);
        ASSERT_TRUE(tv::efd::ParseNumber(f[6], 2, &v));
        gross405[day] += v;
      } else if (f[0] == "C420" && (f[1].find('T') != std::string::npos || f[1] == "F1" || f[1] == "I1" ||
                                     f[1] == "N1") && f[1] != "AT") {
        ASSERT_TRUE(tv::efd::ParseNumber(f[2], 2, &v));
        // 01T1800 → 1800, as the 60A names a rate.
        const std::string code = f[1].size() == 7 ? f[1].substr(3) : f[1];
        rate420[{day, code}] += v;
      }
    }
    EXPECT_FALSE(gross405.empty());
    EXPECT_EQ(gross405, gross60M);
    EXPECT_EQ(rate420, rate60A);
  }

  tvtest::TempDir dir_;
};

TEST_F(EfdCliTest, AGeneratedMonthIsWrittenInEveryProfileWithItsItemsAndMatchesTheSintegraFile) {
  const std::string mdb = Database(Month());
  for (char profile : {'C', 'B', 'A'}) {
    SCOPED_TRACE(profile);
    const std::string out = dir_.File(std::string("efd") + profile + ".txt");
    const tvtest::CommandOutput r = Efd(mdb, out, "02/2004", profile);
    ASSERT_EQ(r.exitCode, 0) << r.text;
    EXPECT_EQ(r.text.find("without items"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("5 Reduction Z"), std::string::npos) << r.text;
    const std::string text = ReadFile(out);
    EXPECT_EQ(text.find("|C425|") != std::string::npos, profile == 'B');
    EXPECT_EQ(text.find("|C470|") != std::string::npos, profile == 'A');
    // The Z of the 4th, made after midnight, carries the day of its sales.
    EXPECT_NE(text.find("|C405|04022004|1|3|16|"), std::string::npos) << text;
    const tvtest::CommandOutput check = tvtest::RunTapevault("efd check " + out);
    EXPECT_EQ(check.exitCode, 0) << check.text;
    CompareWithSintegra(mdb, out, "02/2004");
  }
}

TEST_F(EfdCliTest, TheDemoDayMatchesTheSintegraFileAndAZWhoseItemsDoNotAddUpIsSaid) {
  std::ifstream in(std::string(TEST_SOURCE_DIR) + "/tools/vprinter/examples/shop-day.txt");
  std::ostringstream script;
  script << in.rdbuf();
  const std::string mdb = Database(script.str());
  const std::string out = dir_.File("efd.txt");
  tvtest::CommandOutput r = Efd(mdb, out, "12/2003", 'C');
  ASSERT_EQ(r.exitCode, 0) << r.text;
  CompareWithSintegra(mdb, out, "12/2003");
  // Its second coupon has a discount given on an item after the item was sold. While the item
  // values of the Sintegra registers leave such a discount out, that Z is written without items and
  // said so; once they hold it, the Z is written with its items. Either way the file passes.
  r = Efd(mdb, out, "12/2003", 'B');
  ASSERT_EQ(r.exitCode, 0) << r.text;
  const bool withoutItems =
      r.text.find("written without items (profile C form): the items of COO 3 do not add up") != std::string::npos;
  EXPECT_EQ(ReadFile(out).find("|C425|") == std::string::npos, withoutItems) << r.text;
}

TEST_F(EfdCliTest, TheCommandLineRefusesWhatItCannotWriteAndPrintsTheDefaultTaxMap) {
  const tvtest::CommandOutput map = tvtest::RunTapevault("efd --tax-map -");
  EXPECT_EQ(map.exitCode, 0);
  EXPECT_EQ(map.text, tv::efd::TaxMap::DefaultsText());
  const std::string mdb = Database(Month());
  const std::string out = dir_.File("out.txt");
  struct Case {
    std::string args;
    int exit;
    std::string says;
  };
  const std::string base = mdb + " " + out + " --month 02/2004 ";
  const std::string company = " --company-file " + dir_.File("empresa.txt");
  WriteFile(dir_.File("bad-map.txt"), "T=000 6102\n");
  WriteFile(dir_.File("bad-company.txt"), "razao=X\n");
  const Case cases[] = {
      {base + "--profile D" + company, 2, "--profile wants A, B or C, not 'D'"},
      {mdb + " " + out + " --month 2/2004 --profile C" + company, 2, "--month wants MM/AAAA"},
      {base + "--profile C --company-file " + dir_.File("bad-company.txt"), 2, "bad-company.txt:1: expected one of the keys"},
      {base + "--profile C" + company + " --tax-map " + dir_.File("bad-map.txt"), 2,
       "bad-map.txt:1: T wants a CST of three digits and a CFOP of four digits starting with 5"},
      {mdb + " " + mdb + " --month 02/2004 --profile C" + company, 2, "is the database"},
      {dir_.File("none.mdb") + " " + out + " --month 02/2004 --profile C" + company, 2, "cannot read"},
      {base + "--profile C" + company + " --fragment", 0, "profile C, 5 Reduction Z, 66 lines, checked"},
  };
  for (const Case& c : cases) {
    const tvtest::CommandOutput r = tvtest::RunTapevault("efd " + c.args);
    EXPECT_EQ(r.exitCode, c.exit) << c.args << "\n" << r.text;
    EXPECT_NE(r.text.find(c.says), std::string::npos) << c.args << "\n" << r.text;
  }
  // The same printer given twice is refused, and nothing is written.
  std::remove(out.c_str());
  const tvtest::CommandOutput twice = tvtest::RunTapevault("efd " + mdb + " " + mdb + " " + out +
                                                           " --month 02/2004 --profile C" + company);
  EXPECT_EQ(twice.exitCode, 1) << twice.text;
  EXPECT_NE(twice.text.find("is already in another database"), std::string::npos) << twice.text;
  EXPECT_FALSE(std::ifstream(out).good());
  // A file that breaks a rule fails the check.
  WriteFile(dir_.File("broken.txt"), "|C400|2D|M|S|1|\r\n|C405|01022004|1|1|5|1,00|2,00|\r\n");
  const tvtest::CommandOutput check = tvtest::RunTapevault("efd check " + dir_.File("broken.txt"));
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_NE(check.text.find("line 2: C405 VL_BRT 2,00 is not the sum of its C420 0,00"), std::string::npos)
      << check.text;
}

}  // namespace
