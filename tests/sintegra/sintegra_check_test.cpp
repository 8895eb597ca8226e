#include "sintegra/sintegra_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../documents/printed_day.h"
#include "run_command.h"
#include "scripted_messages.h"
#include "sintegra_lines.h"
#include "tapevault.h"
#include "temp_dir.h"

namespace {

using tv::sintegra::CheckSintegraFile;

using tvtest::Pad;

// A line from its fields, the rest blank, and CR LF.
std::string L(std::initializer_list<std::string> fields) { return tvtest::L(fields, true); }

const std::string kSerial = Pad("QV000123", 20);
const std::string kId = "12345678000195" + Pad("111222333444", 14);

// A month that keeps every rule: two days of one ECF, an ISSQN item (60D with its rate, 60I and
// 60R with ISS), a cancelled item listed in 60I, a product code with a blank in 75.
std::vector<std::string> GoodMonth() {
  const std::string d5 = "20040105", d6 = "20040106";
  auto m = [&](const std::string& day, const std::string& coo, const std::string& crz, const std::string& gross,
               const std::string& gt) {
    return L({"60M", day, kSerial, "001", "2D", coo, coo, crz, "002", gross, gt});
  };
  auto a = [&](const std::string& day, const std::string& code, const std::string& value) {
    return L({"60A", day, kSerial, Pad(code, 4), value});
  };
  auto d = [&](const std::string& day, const std::string& code, const std::string& base, const std::string& rate) {
    return L({"60D", day, kSerial, Pad(code, 14), "0000000001000", "0000" + base, "0000" + base, Pad(rate, 4),
              "0000000000000"});
  };
  auto i = [&](const std::string& day, const std::string& coo, const std::string& item, const std::string& code,
               const std::string& base, const std::string& rate) {
    return L({"60I", day, kSerial, "2D", coo, item, Pad(code, 14), "0000000001000", "0000000010000", base,
              Pad(rate, 4), "000000000000"});
  };
  auto r = [&](const std::string& code, const std::string& base, const std::string& rate) {
    return L({"60R", "012004", Pad(code, 14), "0000000001000", "0000" + base, "0000" + base, Pad(rate, 4)});
  };
  auto p = [&](const std::string& code, const std::string& cst, const std::string& rate) {
    return L({"75", "20040101", "20040131", Pad(code, 14), Pad("", 8), Pad("PRODUTO", 53), Pad("UN", 6), cst, "0000",
              rate, "0000", "000000000000"});
  };
  return {
      L({"10", kId, Pad("MERCADO EXEMPLO LTDA", 35), Pad("SAO PAULO", 30), "SP", "1133334444", "20040101",
         "20040131", "221"}),
      L({"11", Pad("RUA DAS FLORES", 34), "00123", Pad("LOJA 2", 22), Pad("CENTRO", 15), "01311000", Pad("JOSE", 28),
         "001133334444"}),
      m(d5, "000010", "000007", "0000000000018600", "0000000001234567"),  // 3
      m(d6, "000020", "000008", "0000000000001200", "0000000001235767"),
      a(d5, "1800", "000000009000"),  // 5
      a(d5, "F", "000000000600"),
      a(d5, "CANC", "000000003000"),
      a(d5, "DESC", "000000001000"),
      a(d5, "ISS", "000000005000"),
      a(d6, "F", "000000001200"),  // 10
      d(d5, "7891000", "000000005400", "1800"),
      d(d5, "AB12", "000000003600", "1800"),
      d(d5, "CERV", "000000000600", "F"),
      d(d5, "SERV1", "000000005000", "0500"),
      d(d6, "CERV", "000000001200", "F"),  // 15
      i(d5, "000010", "001", "7891000", "000000005400", "1800"),
      i(d5, "000010", "002", "AB12", "000000003600", "1800"),
      i(d5, "000011", "001", "SERV1", "000000005000", "ISS"),
      i(d5, "000011", "002", "CERV", "000000000600", "F"),
      i(d5, "000011", "003", "7891000", "000000003000", "1800"),  // 20: the cancelled item
      i(d6, "000020", "001", "CERV", "000000001200", "F"),
      r("7891000", "000000005400", "1800"),
      r("AB12", "000000003600", "1800"),
      r("CERV", "000000001800", "F"),
      r("SERV1", "000000005000", "ISS"),  // 25
      p("7891000", "000", "1800"),
      p("AB 12", "000", "1800"),
      p("CERV", "060", "0000"),
      p("SERV1", "000", "0500"),
      L({"90", kId, "60", "00000023", Pad("", 85), "3"}),  // 30
      L({"90", kId, "75", "00000004", Pad("", 85), "3"}),
      L({"90", kId, "99", "00000032", Pad("", 85), "3"}),
  };
}

std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l;
  return s;
}

std::string Report(const tv::sintegra::CheckResult& r) {
  std::string s;
  for (const auto& v : r.violations) s += tv::sintegra::FormatViolation(v) + "\n";
  return s;
}

TEST(SintegraCheck, AMonthThatKeepsEveryRulePasses) {
  const auto r = CheckSintegraFile(Join(GoodMonth()));
  EXPECT_EQ(r.lines, 32u);
  EXPECT_EQ(Report(r), "");
  EXPECT_EQ(r.linesPerType.at("60I"), 6u);
}

// Each case spoils one field of the good month (line, 1-based position, new text) and names the
// rule that must then fail, on that line.
TEST(SintegraCheck, EachRuleFailsOnAFileThatBreaksIt) {
  struct Case {
    const char* what;
    int line, position;
    std::string text;
    std::string rule;
    int reportedLine;
  };
  const Case cases[] = {
      {"a letter in a numeric field (60M CRZ)", 3, 49, "00000A", "layout", 3},
      {"an impossible date", 5, 4, "20040230", "layout", 5},
      {"a model other than 2B, 2C, 2D", 3, 35, "2X", "layout", 3},
      {"an unknown 60A code", 6, 32, "X   ", "layout", 6},
      {"an unknown 60I rate", 16, 95, "18,0", "layout", 16},
      {"a 75 tax situation outside the CST table", 26, 100, "099", "layout", 26},
      {"purpose of the file 4", 1, 126, "4", "layout", 1},
      {"a filler that is not blank", 5, 100, "X", "layout", 5},
      {"a control character in a text", 1, 31, "\t", "layout", 1},
      {"an unknown register type", 13, 1, "6X", "layout", 13},
      {"an unknown 60 subtype", 13, 3, "Z", "layout", 13},
      {"a day outside register 10's period", 21, 4, "20040201", "period", 21},
      {"a 75 outside the period", 26, 11, "20040229", "period", 26},
      {"a 60R month outside the period", 25, 4, "022004", "period", 25},
      {"the 60A short of the gross sale", 3, 58, "0000000000018700", "60A=60M", 3},
      {"a GT that does not move by the gross sale", 4, 74, "0000000001235768", "60M GT", 4},
      {"a 60D base above the 60A value", 12, 75, "0000000000003700", "60D=60A", 5},
      {"a substitution 60D that the 60A does not hold", 15, 75, "0000000000001100", "60D=60A", 10},
      {"a 60I short of its 60D", 17, 83, "000000003500", "60I=60D", 12},
      {"a 60I above its 60D by no whole item", 16, 83, "000000005500", "60I=60D", 11},
      {"a 60R that is not its month's 60D", 23, 53, "0000000000003500", "60R=60D", 23},
      {"a product without its 75", 27, 19, "AB 13", "75", 12},
      {"a wrong count of 60 lines", 30, 33, "00000022", "90", 30},
      {"a wrong total of lines", 32, 33, "00000031", "90", 32},
      {"a wrong number of type-90 lines", 31, 126, "2", "90", 31},
      {"a register 90 of another CNPJ", 32, 3, "99999999000199", "90", 32},
  };
  for (const Case& c : cases) {
    auto lines = GoodMonth();
    lines[static_cast<size_t>(c.line - 1)].replace(static_cast<size_t>(c.position - 1), c.text.size(), c.text);
    const auto r = CheckSintegraFile(Join(lines));
    bool found = false;
    for (const auto& v : r.violations) found |= v.rule == c.rule && v.line == static_cast<size_t>(c.reportedLine);
    EXPECT_TRUE(found) << c.what << "\n" << Report(r);
  }
}

// Whole-line faults: the line's length and ending, where 10, 11 and 90 stand; whatever the bytes,
// the check answers.
TEST(SintegraCheck, LinesAndTheirPlacesAreChecked) {
  struct Case {
    const char* what;
    std::string file;
    std::string expected;  // a line of the report
  };
  auto good = GoodMonth();
  auto without = [&](size_t index, auto&& change) {
    auto lines = good;
    change(lines, index);
    return Join(lines);
  };
  const Case cases[] = {
      {"a short line", without(4, [](auto& l, size_t i) { l[i].erase(60, 1); }),
       "5: layout: the line must be 126 characters and CR LF; it is 125 and CR LF"},
      {"LF without CR", without(4, [](auto& l, size_t i) { l[i].erase(126, 1); }),
       "5: layout: the line must be 126 characters and CR LF; it is 126 and LF"},
      {"a last line without its end", Join(good).substr(0, Join(good).size() - 2),
       "32: layout: the line must be 126 characters and CR LF; it is 126 without LF"},
      {"register 11 before 10", without(0, [](auto& l, size_t) { std::swap(l[0], l[1]); }),
       "1: order: the file must start with register 10"},
      {"a line after the 90", without(31, [&](auto& l, size_t) { l.push_back(good[4]); }),
       "33: order: a line after register 90 that is not a 90"},
      {"no register 90", without(29, [](auto& l, size_t) { l.resize(29); }), "-: order: the file has no register 90"},
      {"an empty file", "", "-: order: the file is empty"},
  };
  for (const Case& c : cases) {
    const std::string report = Report(CheckSintegraFile(c.file));
    EXPECT_NE(report.find(c.expected + "\n"), std::string::npos) << c.what << "\n" << report;
  }
  // Another program's conventions: a 60I "CANC" line is a cancelled item, left out of 60D; lines of
  // registers the check does not know are counted in 90 and otherwise left alone.
  auto other = good;
  other[19].replace(94, 4, "CANC");
  other.insert(other.begin() + 2, L({"50", std::string(60, '9')}));
  other[30].replace(32, 8, "00000001");  // the 90 line of 60 becomes the 50's ...
  other[30].replace(30, 2, "50");
  other[30].replace(40, 10, "6000000023");  // ... and 60 moves to the next slot
  other[32].replace(32, 8, "00000033");
  EXPECT_EQ(Report(CheckSintegraFile(Join(other))), "");
}

// The command line: one line per violation and a summary; exit 0, 1 or 2.
TEST(SintegraCheck, TheCommandPrintsEachViolationAndASummary) {
  tvtest::TempDir dir;
  const std::string good = dir.File("bom.txt"), bad = dir.File("ruim.txt");
  std::ofstream(good, std::ios::binary) << Join(GoodMonth());
  auto lines = GoodMonth();
  lines[29].replace(32, 8, "00000022");
  std::ofstream(bad, std::ios::binary) << Join(lines);
  auto r = tvtest::RunTapevault("sintegra check " + good);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.text, good + ": 32 lines, no violation\n");
  r = tvtest::RunTapevault("sintegra check " + bad);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.text, bad + ":30: 90: type 60 counts 22 lines, the file has 23\n" + bad +
                        ": 32 lines, 1 violation\n");
  EXPECT_EQ(tvtest::RunTapevault("sintegra check " + dir.File("none.txt")).exitCode, 2);
  EXPECT_EQ(tvtest::RunTapevault("sintegra check " + dir.File("")).exitCode, 2);  // a folder
  EXPECT_EQ(tvtest::RunTapevault("sintegra check").exitCode, 2);
}

// Mend: a later discount or surcharge on an item (93) is in the item registers. A day of the
// virtual printer: a coupon whose only item (10.00 at 18 %) takes a later discount of 0.79, a
// coupon whose 12 % item takes a later 10 % discount before a subtotal discount of 10 %, a coupon
// whose item takes a later surcharge of 0.50; the Reduction Z the next morning. The 60D bases per rate are the 60A values, and the month keeps every rule.
TEST(SintegraCheck, ALaterItemDiscountOrSurchargeIsInTheItemBases) {
  const std::string script = std::string(tvtest::kShopSetup) +
                             "section\n"
                             "command 0\n"
                             "command 9 a13=\"1\" a29=\"ARROZ\" a2=\"01\" n4=1 n8=1000 n4=0\n"
                             "command 93 text=\"D\" n3=1 n8=79\n"
                             "command 32 text=\"D\" n4=0\n"
                             "command 72 n2=1 n14=921\n"
                             "command 34\n"
                             "command 0\n"
                             "command 9 a13=\"1\" a29=\"ARROZ\" a2=\"01\" n4=1 n8=2000 n4=0\n"
                             "command 9 a13=\"2\" a29=\"FEIJAO\" a2=\"02\" n4=1 n8=1000 n4=0\n"
                             "command 93 text=\"D\" n3=2 n4=1000\n"
                             "command 32 text=\"D\" n4=1000\n"
                             "command 72 n2=1 n14=5000\n"
                             "command 34\n"
                             "command 0\n"
                             "command 9 a13=\"1\" a29=\"ARROZ\" a2=\"01\" n4=1 n8=500 n4=0\n"
                             "command 93 text=\"A\" n3=1 n8=50\n"
                             "command 32 text=\"D\" n4=0\n"
                             "command 72 n2=1 n14=550\n"
                             "command 34\n"
                             "clock 2003-12-02T08:00:00\n"
                             "command 5\n";
  tvtest::TempDir dir;
  const std::string mfd = dir.File("day.mfd"), mdb = dir.File("day.mdb"), out = dir.File("sintegra.txt");
  tvtest::WriteMfdFromScript(script, mfd);
  tvtest::ScriptedMessages messages;
  ASSERT_EQ(GeraMdbTotal(mfd.c_str(), mdb.c_str()), 0);
  ASSERT_EQ(GeraRelatorioSintegra(mdb.c_str(), out.c_str(), "MERCADO EXEMPLO LTDA", "RUA DAS FLORES", 123, "",
                                  "CENTRO", "01311-000", "SAO PAULO", "11 3333-4444", "", "JOSE", 2003, 12, 0x3F),
            0);
  EXPECT_TRUE(messages.messages().empty());
  std::ifstream in(out, std::ios::binary);
  const std::string file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::map<std::string, std::string> analytic;
  std::map<std::string, long long> bases;
  for (size_t p = 0; p + 128 <= file.size(); p += 128) {
    const std::string line = file.substr(p, 126);
    if (line.rfind("60A", 0) == 0) analytic[line.substr(31, 4)] = line.substr(35, 12);
    if (line.rfind("60D", 0) == 0) bases[line.substr(90, 4)] += std::stoll(line.substr(74, 16));
  }
  // 18 %: 10.00 − 0.79, 20.00 − 2.00 of the subtotal discount, 5.00 + 0.50; 12 %: 10.00 − 1.00 − 0.90.
  EXPECT_EQ(analytic["1800"], "000000003271");
  EXPECT_EQ(analytic["1200"], "000000000810");
  EXPECT_EQ(bases["1800"], 3271);
  EXPECT_EQ(bases["1200"], 810);
  EXPECT_EQ(Report(CheckSintegraFile(file)), "");
}

}  // namespace
