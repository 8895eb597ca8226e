// The item tax fields: one item per ICMS group (fixture nfe-icms-groups.xml, item n carries n.01
// for vBC, n.02 pICMS, n.03 vICMS, n.10 vBCST, n.20 vICMSST, n.30 pRedBCST, n.40 vBCFCPST,
// n.50 pFCPST, n.60 vFCPST, n.70 pRedBC, n.80 pCredSN, orig n mod 9).
#include <gtest/gtest.h>

#include "inv_support.h"
#include "tf_impressao.h"

namespace {

TEST(TaxFields, EachIcmsGroupGivesItsColumns) {
  invtest::Messages messages;
  inv::TF_Impressao job;
  job.XTPNFE.XMLDataFile = invtest::Fixture("nfe-icms-groups.xml");
  ASSERT_TRUE(job.CarregaDados("")) << messages.Texts();
  const struct {
    const char* group;
    const char* cst;
    const char* orig;
    const char* base;
    const char* value;
    const char* rate;
    const char* vbcst;     // sums over ICMS10/30/70/90/SN201/SN202/SN900
    const char* vfcpst;
    const char* predbc;    // sums over ICMS20/51/70/90/SN900
  } cases[] = {
      {"ICMS00", "00", "1", "1.01", "1.03", "1.02", "0", "0", "0"},
      {"ICMS10", "10", "2", "2.01", "2.03", "2.02", "2,1", "2,6", "0"},
      {"ICMS20", "20", "3", "3.01", "3.03", "3.02", "0", "0", "3,7"},
      {"ICMS30", "30", "4", "", "", "", "4,1", "4,6", "0"},
      {"ICMS40", "41", "5", "", "", "", "0", "0", "0"},
      {"ICMS51", "51", "6", "6.01", "6.03", "6.02", "0", "0", "6,7"},
      {"ICMS60", "60", "7", "", "", "", "0", "0", "0"},
      {"ICMS70", "70", "8", "8.01", "8.03", "8.02", "8,1", "8,6", "8,7"},
      {"ICMS90", "90", "0", "9.01", "9.03", "9.02", "9,1", "9,6", "9,7"},
      {"ICMSPart", "", "", "", "", "", "0", "0", "0"},  // not examined
      {"ICMSST", "", "", "", "", "", "0", "0", "0"},    // not examined
      {"ICMSSN101", "101", "3", "", "", "", "0", "0", "0"},
      {"ICMSSN102", "102", "4", "", "", "", "0", "0", "0"},
      {"ICMSSN201", "201", "5", "", "", "", "14,1", "14,6", "0"},
      {"ICMSSN202", "202", "6", "", "", "", "15,1", "15,6", "0"},
      {"ICMSSN500", "500", "7", "", "", "", "0", "0", "0"},
      {"ICMSSN900", "900", "8", "17.01", "17.03", "17.80", "17,1", "17,6", "17,7"},  // credit rate
  };
  const auto& items = job.memItens;
  ASSERT_EQ(items.RecordCount(), 17);
  for (int r = 0; r < 17; ++r) {
    const auto& c = cases[r];
    EXPECT_EQ(invtest::V(items, r, "Codigo"), c.group);
    EXPECT_EQ(invtest::V(items, r, "Cst"), c.cst) << c.group;
    EXPECT_EQ(invtest::V(items, r, "Orig"), c.orig) << c.group;
    EXPECT_EQ(invtest::V(items, r, "BaseIcms"), c.base) << c.group;
    EXPECT_EQ(invtest::V(items, r, "ValorIcms"), c.value) << c.group;
    EXPECT_EQ(invtest::V(items, r, "AliqIcms"), c.rate) << c.group;
    EXPECT_EQ(invtest::V(items, r, "vBCST"), c.vbcst) << c.group;
    EXPECT_EQ(invtest::V(items, r, "vFCPST"), c.vfcpst) << c.group;
    EXPECT_EQ(invtest::V(items, r, "pRedBC"), c.predbc) << c.group;
  }
  // The other summed fields follow the same groups.
  EXPECT_EQ(invtest::V(items, 1, "vICMSST"), "2,2");
  EXPECT_EQ(invtest::V(items, 1, "pRedBCST"), "2,3");
  EXPECT_EQ(invtest::V(items, 1, "vBCFCPST"), "2,4");
  EXPECT_EQ(invtest::V(items, 1, "pFCPST"), "2,5");
}

TEST(TaxFields, ALaterGroupOverridesAnEarlierOne) {
  invtest::Messages messages;
  tvtest::TempDir dir;
  const std::string path = dir.File("two.xml");
  // Invalid but possible: ICMS00 then ICMS60 in one item; ICMS60 clears base and amount, keeps the rate.
  invtest::WriteFile(path, invtest::MinimalNfe(
                               "<det><prod/><imposto><ICMS>"
                               "<ICMS00><orig>0</orig><CST>00</CST><vBC>100.00</vBC><pICMS>18.00</pICMS><vICMS>18.00</vICMS></ICMS00>"
                               "<ICMS60><orig>1</orig><CST>60</CST></ICMS60>"
                               "</ICMS></imposto></det>"));
  inv::TF_Impressao job;
  job.XTPNFE.XMLDataFile = path;
  ASSERT_TRUE(job.CarregaDados(""));
  EXPECT_EQ(invtest::V(job.memItens, 0, "Cst"), "60");
  EXPECT_EQ(invtest::V(job.memItens, 0, "Orig"), "1");
  EXPECT_EQ(invtest::V(job.memItens, 0, "BaseIcms"), "");
  EXPECT_EQ(invtest::V(job.memItens, 0, "ValorIcms"), "");
  EXPECT_EQ(invtest::V(job.memItens, 0, "AliqIcms"), "18.00");
}

}  // namespace
