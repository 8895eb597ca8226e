// The engine's features for receipts: the continuous page (height="auto"), objects that reach
// the right margin (w="*"), a page like another, one page chosen at preparation, and the QR code
// object.
#include <gtest/gtest.h>

#include <string>

#include "report/danfe.h"
#include "report/report_engine.h"
#include "report/report_template.h"

namespace inv::report {
namespace {

std::unique_ptr<ReportTemplate> Parse(const std::string& xml) {
  std::string error;
  auto t = ParseTemplate(xml, &error);
  EXPECT_NE(t, nullptr) << error;
  return t;
}

constexpr char kRoll[] = R"(<report>
  <page name="Roll" width="80" height="auto" left="4" right="4" top="3" bottom="8">
    <band type="master" name="M" dataset="X" height="5">
      <memo name="Code" x="0" y="0" w="*" h="5" data="X.Code"/>
      <memo name="Right" x="2" y="0" w="*-10" h="5" data="X.Code"/>
      <line name="Rule" x1="0" y1="5" x2="*" y2="5"/>
    </band>
    <band type="pageFooter" name="PF" height="4"><memo name="Foot" x="0" y="0" w="20" h="4" text="end"/></band>
    <band type="master" name="Q" height="30"><qrcode name="Qr" x="0" y="0" w="*" h="26" data="X.Code"/></band>
  </page>
  <page name="Narrow" like="Roll" width="58" height="auto" left="3" right="3" top="3" bottom="8" visible="false"/>
  <page name="Sheet" like="Roll" width="100" height="50" margin="5" visible="false"/>
</report>)";

struct Rows {
  MemoryDataSet set{{"Code"}};
  ReportData data;
  explicit Rows(int n) {
    for (int i = 0; i < n; ++i) set.Set(set.Append(), "code", "R" + std::to_string(i + 1));
    data.Register("X", &set);
  }
};

TEST(RollPage, ContinuousPageIsAsLongAsItsContent) {
  const auto t = Parse(kRoll);
  ASSERT_NE(t, nullptr);
  for (const int rows : {1, 40, 600}) {
    const Rows data(rows);
    const PreparedReport r = Prepare(*t, data.data, nullptr);
    // Only the visible page; bands of 5 mm, the QR band, the footer after the content, the margin.
    const double content = 3 + rows * 5.0 + 30;
    if (content + 4 + 8 <= kMaxAutoPageHeight) {
      ASSERT_EQ(r.pages.size(), 1u) << rows;
      EXPECT_DOUBLE_EQ(r.pages[0].height, content + 4 + 8) << rows;
      EXPECT_DOUBLE_EQ(r.Find(0, "Foot")->y, content) << rows;
    } else {
      // Past the longest paper the roll goes on to another page, no band split.
      ASSERT_EQ(r.pages.size(), 2u) << rows;
      EXPECT_LE(r.pages[0].height, kMaxAutoPageHeight);
    }
  }
}

TEST(RollPage, FullWidthObjectsFollowEachPagesMargins) {
  const auto t = Parse(kRoll);
  ASSERT_NE(t, nullptr);
  const Rows data(3);
  const struct {
    const char* page;
    double column;
    size_t pages;
  } cases[] = {{"Roll", 72, 1}, {"Narrow", 52, 1}, {"Sheet", 90, 2}};
  for (const auto& c : cases) {
    const PreparedReport r = Prepare(*t, data.data, nullptr, PrepareOptions{c.page});
    ASSERT_EQ(r.pages.size(), c.pages) << c.page;
    EXPECT_EQ(r.pages[0].templatePage, c.page);
    EXPECT_DOUBLE_EQ(r.Find(0, "Code")->w, c.column) << c.page;
    EXPECT_DOUBLE_EQ(r.Find(0, "Right")->w, c.column - 2 - 10) << c.page;
    EXPECT_DOUBLE_EQ(r.Find(0, "Rule")->w, c.column) << c.page;
  }
  EXPECT_TRUE(Prepare(*t, data.data, nullptr, PrepareOptions{"None"}).pages.empty());
}

TEST(RollPage, QrCodeEncodesTheValueOrDrawsNothing) {
  const auto t = Parse(kRoll);
  ASSERT_NE(t, nullptr);
  Rows data(1);
  PreparedReport r = Prepare(*t, data.data, nullptr);
  const DrawItem* qr = r.Find(0, "Qr");
  ASSERT_NE(qr, nullptr);
  EXPECT_EQ(qr->kind, DrawKind::kQrCode);
  EXPECT_EQ(qr->barcodeValue, "R1");
  EXPECT_EQ(qr->qr.size, 21);  // version 1
  data.set.Set(0, "Code", std::string(3000, 'x'));  // more than a QR code holds
  r = Prepare(*t, data.data, nullptr);
  EXPECT_EQ(r.Find(0, "Qr"), nullptr);
}

TEST(RollPage, DesignViewShowsAContinuousPageAsLongAsItsBands) {
  const auto t = Parse(kRoll);
  ASSERT_NE(t, nullptr);
  const PreparedReport design = DesignView(*t);
  ASSERT_EQ(design.pages.size(), 3u);
  EXPECT_LT(design.pages[0].height, 100);  // the bands of 5 + 4 + 30 mm and their captions
  EXPECT_GT(design.pages[0].height, 3 + 5 + 4 + 30 + 8);
  EXPECT_EQ(design.pages[2].height, 50);
}

TEST(RollPage, TemplateErrors) {
  const struct {
    const char* xml;
    const char* says;
  } cases[] = {
      {R"(<report><page name="A" like="B"/></report>)", "is like unknown page B"},
      {R"(<report><page name="A"><memo name="M" w="*5"/></page></report>)", "bad width"},
      {R"(<report><page name="A"><memo name="M" w="*-x"/></page></report>)", "bad width"},
      {R"(<report><page name="A" height="tall"/></report>)", "bad number"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(ParseTemplate(c.xml, &error), nullptr) << c.xml;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace inv::report
