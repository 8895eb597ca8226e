// The engine on small templates of its own: page breaks, row limits, shared cursors, visibility,
// subreports, events, and the template file's errors.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "report/report_engine.h"
#include "report/report_template.h"
#include "temp_dir.h"

namespace inv::report {
namespace {

// Records the parser's error text as a non-fatal test failure when parsing yields null, and
// returns the pointer either way.
std::unique_ptr<ReportTemplate> Parse(const std::string& xml) {
  std::string error;
  auto t = ParseTemplate(xml, &error);
  EXPECT_NE(t, nullptr) << error;
  return t;
}

// Handlers given as lambdas.
class LambdaScript : public ReportScript {
 public:
  // Keyed by the event names that the templates give in their beforePrint and afterPrint
  // attributes.
  std::map<std::string, std::function<void(EventContext&)>> handlers;
  // Returns false for an event with no registered handler, so the engine sees that nothing ran;
  // otherwise runs the handler on the engine's context and returns true.
  bool Fire(const std::string& event, EventContext& c) override {
    const auto it = handlers.find(event);
    if (it == handlers.end()) return false;
    it->second(c);
    return true;
  }
};

// A one-column data set X holding n rows with the texts R1 to Rn, in that order.
struct Rows {
  // data keeps the address of this set, so a Rows object must outlive every Prepare call that
  // reads rows.data.
  MemoryDataSet set{{"Code"}};
  ReportData data;
  explicit Rows(int n) {
    // Append returns the index of the new row, which Set fills; i + 1 makes the texts start at R1.
    for (int i = 0; i < n; ++i) set.Set(set.Append(), "code", "R" + std::to_string(i + 1));
    data.Register("X", &set);
  }
};

// Returns the texts of every draw item with the given name, in the page's item order; returns an
// empty vector when no item matches.
std::vector<std::string> Texts(const PreparedPage& page, const std::string& name) {
  std::vector<std::string> out;
  for (const DrawItem& d : page.items) {
    if (d.name == name) out.push_back(d.text);
  }
  return out;
}

// A 100 mm page with 10 mm margins: 80 mm between the margins, a 10 mm header and footer.
constexpr char kPaged[] = R"(<report>
  <page name="P" width="100" height="100" margin="10">
    <rect name="Frame" x="0" y="0" w="80" h="80"/>
    <band type="pageHeader" name="PH" height="10"><memo name="H" x="0" y="0" w="80" h="5" text="head"/></band>
    <band type="master" name="M" dataset="X" height="10" %ROWS%>
      <memo name="Code" x="5" y="1" w="20" h="5" data="X.Code"/>
      <band type="footer" name="F" height="5"><line name="End" x1="0" y1="0" x2="80" y2="0"/></band>
    </band>
    <band type="pageFooter" name="PF" height="10"><memo name="Foot" x="0" y="0" w="80" h="5" text="foot"/></band>
  </page>
</report>)";

// Puts extra attributes on the master band; 6 is the length of "%ROWS%". An empty string leaves
// the band with no row limit.
std::string PagedTemplate(const std::string& rows) {
  std::string xml = kPaged;
  xml.replace(xml.find("%ROWS%"), 6, rows);
  return xml;
}

TEST(EngineTest, BandsBreakToNewPagesWithHeaderFooterAndPageObjects) {
  auto t = Parse(PagedTemplate(""));
  Rows rows(13);  // 6 rows fit between header and footer (60 mm of 10 mm bands)
  const PreparedReport r = Prepare(*t, rows.data, nullptr);
  // With 13 rows at 6 per page, the pages hold 6, 6 and 1 rows.
  ASSERT_EQ(r.pages.size(), 3u);
  EXPECT_EQ(Texts(r.pages[0], "Code").size(), 6u);
  EXPECT_EQ(Texts(r.pages[1], "Code").size(), 6u);
  EXPECT_EQ(Texts(r.pages[2], "Code"), std::vector<std::string>{"R13"});
  // The page header, the page footer and the page-level rect Frame each appear once on every page.
  for (const PreparedPage& p : r.pages) {
    ASSERT_EQ(Texts(p, "H").size(), 1u);
    ASSERT_EQ(Texts(p, "Foot").size(), 1u);
    ASSERT_EQ(Texts(p, "Frame").size(), 1u);
  }
  // Footer band of the page at the bottom: 100 - 10 - 10 = 80.
  const DrawItem* foot = r.Find(2, "Foot");
  EXPECT_DOUBLE_EQ(foot->y, 80);
  // Rows start under the header: 10 (margin) + 10 (header), plus the memo's own 1 mm.
  const DrawItem* first = r.Find(1, "Code");
  EXPECT_EQ(first->text, "R7");
  // x adds the 10 mm left margin to the memo's own x of 5.
  EXPECT_DOUBLE_EQ(first->x, 15);
  EXPECT_DOUBLE_EQ(first->y, 21);
  // The master's footer follows its last row.
  const DrawItem* end = r.Find(2, "End");
  ASSERT_NE(end, nullptr);
  // The last page holds one row from 20 to 30, so the master's footer band starts at 30.
  EXPECT_DOUBLE_EQ(end->y, 30);
}

// With a limit of 4 rows per page, 9 rows split 4, 4, 1 even though 6 rows would fit by height.
TEST(EngineTest, RowsPerPageBreaksBeforeThePageIsFull) {
  auto t = Parse(PagedTemplate("rowsPerPage=\"4\""));
  Rows rows(9);
  const PreparedReport r = Prepare(*t, rows.data, nullptr);
  ASSERT_EQ(r.pages.size(), 3u);
  EXPECT_EQ(Texts(r.pages[0], "Code").size(), 4u);
  EXPECT_EQ(Texts(r.pages[1], "Code").size(), 4u);
  EXPECT_EQ(Texts(r.pages[2], "Code").size(), 1u);
}

// Head has no data set and prints once. Its detail band reads only two rows of X, leaving the
// cursor on the third row. The hidden page More reads X from that row onward. Its subreport draws
// page Sub inside each Rest band.
constexpr char kSharedCursor[] = R"(<report>
  <page name="First" margin="10">
    <band type="master" name="Head" height="5">
      <band type="detail" name="Rows" dataset="X" height="3" rows="2">
        <memo name="A" x="0" y="0" w="20" h="3" data="X.Code"/>
      </band>
    </band>
    <band type="pageFooter" name="PF" height="5" afterPrint="ShowMore"/>
  </page>
  <page name="Sub" margin="10">
    <band type="master" name="Grid" height="5" beforePrint="FillGrid">
      <memo name="G0" x="0" y="0" w="20" h="3"/>
    </band>
  </page>
  <page name="More" margin="10" visible="false">
    <band type="master" name="Rest" height="3" afterPrint="Again">
      <memo name="B" x="0" y="0" w="20" h="3" data="X.Code"/>
      <subreport name="S" x="50" y="0" w="30" h="5" page="Sub"/>
    </band>
  </page>
</report>)";

TEST(EngineTest, ACursorLeftByOneBandFeedsTheNextAndEventsDriveRepeatsAndPages) {
  auto t = Parse(kSharedCursor);
  Rows rows(5);
  LambdaScript script;
  int more = 0;
  // Fires after First's page footer; the cursor still has rows, so More becomes visible. more
  // counts the calls.
  script.handlers["ShowMore"] = [&](EventContext& c) {
    if (!c.Eof("X")) c.SetPageVisible("More", true);
    ++more;
  };
  // After each Rest band, advances X and asks for a repeat while rows remain. R3, R4 and R5 print,
  // then Next runs past R5 and the repeats stop.
  script.handlers["Again"] = [](EventContext& c) {
    c.Next("X");
    if (!c.Eof("X")) c.PrintAgain();
  };
  // Runs before each Grid print inside the subreport and reads the current X row, so G0 shows the
  // same row as B beside it.
  script.handlers["FillGrid"] = [](EventContext& c) { c.SetText("G0", "row " + c.Value("X", "Code")); };
  const PreparedReport r = Prepare(*t, rows.data, &script);
  ASSERT_EQ(r.pages.size(), 2u);  // "Sub" never prints as a page of its own
  EXPECT_EQ(Texts(r.pages[0], "A"), (std::vector<std::string>{"R1", "R2"}));
  EXPECT_EQ(Texts(r.pages[1], "B"), (std::vector<std::string>{"R3", "R4", "R5"}));
  EXPECT_EQ(Texts(r.pages[1], "G0"), (std::vector<std::string>{"row R3", "row R4", "row R5"}));
  const DrawItem* g = r.Find(1, "G0");
  EXPECT_DOUBLE_EQ(g->x, 60);  // margin + subreport x
  EXPECT_EQ(r.pages[1].templatePage, "More");
  // Only First has the page footer that fires ShowMore, and it printed once.
  EXPECT_EQ(more, 1);
}

TEST(EngineTest, ARunawayRepeatEndsInsteadOfHanging) {
  auto t = Parse(R"(<report><page name="P"><band type="master" name="M" height="0" afterPrint="Loop"/></page></report>)");
  ReportData none;
  LambdaScript script;
  // The handler asks for a repeat every time on a zero-height band, so only the engine can stop
  // it. The test checks that Prepare returns with a single page.
  script.handlers["Loop"] = [](EventContext& c) { c.PrintAgain(); };
  const PreparedReport r = Prepare(*t, none, &script);
  EXPECT_EQ(r.pages.size(), 1u);
}

TEST(EngineTest, MissingDataSetsAndFieldsPrintNothingAndNeverFail) {
  auto t = Parse(R"(<report><page name="P">
      <band type="master" name="M" height="5"><memo name="A" x="0" y="0" w="9" h="3" data="Y.Nothing"/></band>
      <band type="master" name="N" dataset="Z" height="5"><memo name="B" x="0" y="0" w="9" h="3" text="b"/></band>
      <band type="master" name="O" dataset="X" height="5"><memo name="C" x="0" y="0" w="9" h="3" data="X.Nothing"/></band>
    </page></report>)");
  Rows rows(1);
  const PreparedReport r = Prepare(*t, rows.data, nullptr);
  ASSERT_EQ(r.pages.size(), 1u);
  // A has no data set, so M prints once; Y is never registered, so the memo's text is empty.
  EXPECT_EQ(Texts(r.pages[0], "A"), std::vector<std::string>{""});
  // N names the unregistered set Z, and its band prints nothing.
  EXPECT_TRUE(Texts(r.pages[0], "B").empty());
  // O walks the one row of X; the missing field gives an empty text.
  EXPECT_EQ(Texts(r.pages[0], "C"), std::vector<std::string>{""});
}

// Rows that stretch with their text, headers for the first page and for every page, a column
// heading that follows its rows onto each page, and the page numbers.
constexpr char kStretch[] = R"(<report>
  <page name="P" width="100" height="100" margin="10">
    <band type="pageHeader" name="Stub" height="10" pages="first"><memo name="StubText" x="0" y="0" w="80" h="5" text="stub"/></band>
    <band type="pageHeader" name="PH" height="10"><memo name="Sheet" x="0" y="0" w="80" h="5" pageNumbers="true" text="FOLHA [PAGE]/[PAGES]"/></band>
    <band type="master" name="Lead" height="%LEAD%"/>
    <band type="master" name="M" dataset="X" height="6">
      <band type="header" name="Cols" height="5" reprint="true" keepWithData="true"><memo name="ColText" x="0" y="0" w="80" h="5" text="cols"/></band>
      <rect name="Row" x="0" y="0" w="80" h="6" stretch="band"/>
      <line name="Rule" x1="30" y1="0" x2="30" y2="6" stretch="band"/>
      <memo name="Code" x="0" y="0" w="30" h="6" font="Arial" size="8" stretch="text" data="X.Code"/>
      <memo name="Fixed" x="30" y="0" w="50" h="6" font="Arial" size="8" data="X.Code"/>
    </band>
    <band type="pageFooter" name="PF" height="10" pages="rest"><memo name="Foot" x="0" y="0" w="80" h="5" text="foot"/></band>
  </page>
</report>)";

// Sets the height of Lead, a blank band before the data that pushes the rows down the first page.
// 6 is the length of "%LEAD%".
std::unique_ptr<ReportTemplate> StretchTemplate(int lead) {
  std::string xml = kStretch;
  xml.replace(xml.find("%LEAD%"), 6, std::to_string(lead));
  return Parse(xml);
}

TEST(EngineTest, RowsStretchWithTheirTextAndAreNeverSplit) {
  auto t = StretchTemplate(0);
  Rows rows(12);
  const std::string longText = "uma descricao bastante longa que nao cabe numa linha de trinta milimetros";
  // Row indexes start at 0: the long text replaces R2, and the text three times as long replaces
  // R9.
  rows.set.Set(1, "Code", longText);
  rows.set.Set(8, "Code", longText + " " + longText + " " + longText);
  const PreparedReport r = Prepare(*t, rows.data, nullptr);
  ASSERT_GE(r.pages.size(), 2u);
  double bottom = 0;
  for (size_t p = 0; p < r.pages.size(); ++p) {
    // The page area ends above the footer on the pages that have one.
    const double limit = p == 0 ? 90 : 80;
    // y is the bottom of the previous Row on this page, or -1 before the first.
    double y = -1;
    for (const DrawItem& d : r.pages[p].items) {
      if (d.name == "Row") {
        EXPECT_LE(d.y + d.h, limit + 1e-6) << "page " << p;
        if (y >= 0) {
          EXPECT_NEAR(d.y, y, 1e-6);  // each row right under the previous one
        }
        y = d.y + d.h;
      }
    }
    // Ends as the bottom of the last row on the last page; a value above 0 shows that the last
    // page has rows.
    bottom = y;
  }
  EXPECT_GT(bottom, 0);
  // The stretched rows: the memo holds its lines, the row's frame and rule grow with the band, a
  // memo that does not stretch keeps its height.
  const DrawItem* code = nullptr;
  const DrawItem* row = nullptr;
  const DrawItem* rule = nullptr;
  const DrawItem* fixed = nullptr;
  for (const DrawItem& d : r.pages[0].items) {
    // Only R2 holds exactly longText, since the replaced R9 is longer, so this finds the first
    // stretched row on page 0.
    if (d.text == longText && d.name == "Code") code = &d;
  }
  ASSERT_NE(code, nullptr);
  for (const DrawItem& d : r.pages[0].items) {
    // Every object in the band sits at y 0, so the siblings of the stretched memo share its y.
    if (d.name == "Row" && d.y == code->y) row = &d;
    if (d.name == "Rule" && d.y == code->y) rule = &d;
    if (d.name == "Fixed" && d.y == code->y) fixed = &d;
  }
  ASSERT_NE(row, nullptr);
  ASSERT_NE(rule, nullptr);
  ASSERT_NE(fixed, nullptr);
  EXPECT_GT(code->h, 6 + 2);  // at least two lines more
  // Row and Rule stretch with the band, and they take the band's height, which the stretched memo
  // sets.
  EXPECT_DOUBLE_EQ(row->h, code->h);
  EXPECT_DOUBLE_EQ(rule->h, code->h);
  // Fixed has no stretch and keeps its 6 mm even though its text is as long as the stretched
  // memo's.
  EXPECT_DOUBLE_EQ(fixed->h, 6);
  // Every row printed once.
  int printed = 0;
  for (const PreparedPage& p : r.pages) printed += static_cast<int>(Texts(p, "Code").size());
  EXPECT_EQ(printed, 12);
}

TEST(EngineTest, PageHeadersByPageAHeadingRepeatedWithItsRowsAndPageNumbers) {
  auto t = StretchTemplate(0);
  Rows rows(20);  // 6 mm rows under the 5 mm heading: 9 on every page (55 mm left for rows)
  const PreparedReport r = Prepare(*t, rows.data, nullptr);
  // On page 1, the rows run from 35 (10 + 10 + 10 + 5) to 90, since this page has no footer; on
  // the later pages they run from 25 to 80. Each span is 55 mm, which holds 9 rows of 6 mm, so 20
  // rows split 9, 9, 2.
  ASSERT_EQ(r.pages.size(), 3u);
  for (size_t p = 0; p < r.pages.size(); ++p) {
    SCOPED_TRACE(p);
    const PreparedPage& page = r.pages[p];
    EXPECT_EQ(Texts(page, "StubText").size(), p == 0 ? 1u : 0u);
    EXPECT_EQ(Texts(page, "Foot").size(), p == 0 ? 0u : 1u);
    // With pageNumbers set, [PAGE] and [PAGES] become the page's number and the total of 3.
    EXPECT_EQ(Texts(page, "Sheet"), std::vector<std::string>{"FOLHA " + std::to_string(p + 1) + "/3"});
    ASSERT_EQ(Texts(page, "ColText").size(), 1u);
    // The heading right under the page headers, the rows under it.
    const double top = p == 0 ? 30 : 20;
    EXPECT_DOUBLE_EQ(r.Find(p, "ColText")->y, top);
    EXPECT_DOUBLE_EQ(r.Find(p, "Code")->y, top + 5);
  }
  EXPECT_EQ(Texts(r.pages[0], "Code").size(), 9u);
  EXPECT_EQ(Texts(r.pages[1], "Code").size(), 9u);
  EXPECT_EQ(Texts(r.pages[2], "Code").size(), 2u);

  // A heading with room for itself but not for the first row goes to the next page with it.
  auto late = StretchTemplate(58);  // 30 + 58 = 88: 2 mm left above the bottom at 90
  Rows one(1);
  const PreparedReport moved = Prepare(*late, one.data, nullptr);
  ASSERT_EQ(moved.pages.size(), 2u);
  // Lead ends at 88 and leaves 2 mm above 90, less than the 5 mm heading plus a 6 mm row. So page
  // 1 holds neither, and both open page 2.
  EXPECT_TRUE(Texts(moved.pages[0], "ColText").empty());
  EXPECT_EQ(Texts(moved.pages[1], "ColText").size(), 1u);
  EXPECT_EQ(Texts(moved.pages[1], "Code"), std::vector<std::string>{"R1"});
}

TEST(EngineTest, HeadersTallerThanThePageOverflowItInsteadOfBreakingForever) {
  auto t = Parse(R"(<report><page name="P" width="100" height="100" margin="10">
      <band type="pageHeader" name="A" height="60"/>
      <band type="pageHeader" name="B" height="60"/>
      <band type="master" name="M" dataset="X" height="10">
        <band type="header" name="H" height="90" reprint="true"/>
        <memo name="Code" x="0" y="0" w="20" h="5" data="X.Code"/>
      </band>
    </page></report>)");
  Rows rows(3);
  // The two page headers alone need 120 mm of the 80 mm between the margins, and the heading needs
  // 90 more. The test only bounds the page count and checks that each row prints exactly once.
  const PreparedReport r = Prepare(*t, rows.data, nullptr);
  // Every band after the headers overflows, so at worst one page for the heading and one per row.
  EXPECT_LE(r.pages.size(), 5u);
  int printed = 0;
  for (const PreparedPage& p : r.pages) printed += static_cast<int>(Texts(p, "Code").size());
  EXPECT_EQ(printed, 3);
}

TEST(EngineTest, DataValuesTakeTheirDisplayFormat) {
  auto t = Parse(R"(<report><page name="P">
      <band type="master" name="M" dataset="X" height="5">
        <memo name="Amount" x="0" y="0" w="20" h="3" data="X.Code" format="number" decimals="2"/>
        <memo name="Qty" x="0" y="0" w="20" h="3" data="X.Code" format="number" decimals="0-4" grouping="false"/>
        <memo name="Date" x="0" y="0" w="20" h="3" data="X.Code" format="date"/>
        <memo name="Time" x="0" y="0" w="20" h="3" data="X.Code" format="time"/>
        <memo name="Key" x="0" y="0" w="20" h="3" data="X.Code" mask="0000 0000"/>
      </band></page></report>)");
  MemoryDataSet set({"Code"});
  // Three rows: a decimal number, a date-time with a UTC offset, and a run of digits. Every memo
  // reads all three.
  for (const char* v : {"224078.5", "2024-12-10T14:05:00-03:00", "12345678"}) set.Set(set.Append(), "Code", v);
  ReportData data;
  data.Register("X", &set);
  const PreparedReport r = Prepare(*t, data, nullptr);
  const PreparedPage& p = r.pages[0];
  // Two decimals, with '.' grouping thousands and ',' before the decimals; the date-time is not a
  // number and passes through unchanged.
  EXPECT_EQ(Texts(p, "Amount"), (std::vector<std::string>{"224.078,50", "2024-12-10T14:05:00-03:00", "12.345.678,00"}));
  // "0-4" keeps between 0 and 4 decimals, as many as the value has. Here that is one for 224078.5
  // and none for 12345678. grouping="false" drops the thousands separator.
  EXPECT_EQ(Texts(p, "Qty"), (std::vector<std::string>{"224078,5", "2024-12-10T14:05:00-03:00", "12345678"}));
  // Day, month and year of the date-time, as written before the offset.
  EXPECT_EQ(Texts(p, "Date")[1], "10/12/2024");
  // The clock time as written, with the offset not applied.
  EXPECT_EQ(Texts(p, "Time")[1], "14:05:00");
  // Each 0 in the mask takes the next digit, and the space stays in place.
  EXPECT_EQ(Texts(p, "Key")[2], "1234 5678");
}

TEST(TemplateTest, AMissingFileFailsQuietlyAndABadOneSaysWhy) {
  tvtest::TempDir dir;
  std::string error = "x";
  // The error is preset to "x" to show that a missing file clears it, while the result is still
  // null.
  EXPECT_EQ(LoadTemplate(dir.File("absent.xml"), &error), nullptr);
  EXPECT_EQ(error, "");
  struct Case {
    const char* xml;
    const char* says;
  };
  // Each text must fail to parse, and its error message must contain the paired fragment.
  const Case cases[] = {
      {"<report><page", "template XML"},
      {"<nothing/>", "<report>"},
      {"<report/>", "no page"},
      {"<report><page><band type=\"side\"/></page></report>", "side"},
      {"<report><page width=\"21,0\"/></report>", "21,0"},
      {"<report><page width=\"nan\"/></report>", "nan"},
      {"<report><page height=\"0\"/></report>", "paper"},
      {"<report><page><memo x=\"1e300\"/></page></report>", "1e300"},
      {"<report><page><band type=\"master\" rows=\"-1\"/></page></report>", "rows"},
      {"<report><page><band type=\"master\" rowsPerPage=\"2.5\"/></page></report>", "rowsPerPage"},
      {"<report><page><band type=\"master\" name=\"M\" height=\"-3\"/></page></report>", "negative"},
      {"<report><page><blob/></page></report>", "blob"},
      {"<report><page><memo data=\"Nome\"/></page></report>", "Nome"},
      {"<report><page><subreport name=\"S\" page=\"Q\"/></page></report>", "Q"},
      {"<report><page><barcode name=\"B\" type=\"ean13\"/></page></report>", "code128c"},
      {"<report><page><memo name=\"M\" format=\"money\"/></page></report>", "money"},
      {"<report><page><memo name=\"M\" format=\"number\" decimals=\"4-2\"/></page></report>", "4-2"},
      {"<report><page><memo name=\"M\" format=\"number\" decimals=\"x\"/></page></report>", "decimals"},
      {"<report><page><memo name=\"M\" stretch=\"page\"/></page></report>", "page"},
      {"<report><page><line name=\"L\" stretch=\"text\"/></page></report>", "stretch"},
      {"<report><page><memo name=\"M\" color=\"red\"/></page></report>", "red"},
      {"<report><page><band type=\"pageHeader\" name=\"H\" pages=\"odd\"/></page></report>", "odd"},
  };
  for (const Case& c : cases) {
    // Cleared so that a fragment left by an earlier case cannot match.
    error.clear();
    EXPECT_EQ(ParseTemplate(c.xml, &error), nullptr) << c.xml;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.xml << " → " << error;
  }
}

TEST(TemplateTest, MemosKeepFontsLinesAndAlignment) {
  auto t = Parse(R"(<report><page name="P" margin="5" left="7">
      <memo name="M" x="1.5" y="2.25" w="10" h="3" font="Times New Roman" size="6.75" bold="true"
            align="right" valign="middle" wrap="false"><text>one</text><text>two</text></memo>
      <memo name="N" x="0" y="0" w="1" h="1" font="Times New Roman" size="6.75" bold="true"/>
      <line x1="1" y1="2" x2="5" y2="2" width="0.5" style="dashdotdot"/>
    </page></report>)");
  // margin sets every side, and left="7" then overrides the left side only.
  const ReportPage& p = t->pages()[0];
  EXPECT_DOUBLE_EQ(p.left, 7);
  EXPECT_DOUBLE_EQ(p.top, 5);
  const TemplateObject& m = *t->objects()[t->FindObject("M")];
  // The <text> children are joined with a newline.
  EXPECT_EQ(m.text, "one\ntwo");
  EXPECT_DOUBLE_EQ(m.y, 2.25);
  EXPECT_EQ(m.align, HAlign::kRight);
  EXPECT_EQ(m.valign, VAlign::kMiddle);
  EXPECT_FALSE(m.wordWrap);
  EXPECT_EQ(t->fonts().size(), 1u);  // one font shared by both memos
  EXPECT_EQ(t->fonts()[m.font].family, "Times New Roman");
  // Objects keep document order: M, N, then the line at index 2.
  const TemplateObject& line = *t->objects()[2];
  // A line's w comes from x2 - x1: 5 - 1 = 4.
  EXPECT_DOUBLE_EQ(line.w, 4);
  EXPECT_EQ(line.lineStyle, LineStyle::kDashDotDot);
}

}  // namespace
}  // namespace inv::report

namespace inv::report {
namespace {

// A table that answers its values by value, as a memory table may.
struct ByValueTable {
  // Field names are matched without regard to case, and Value returns a new string rather than a
  // reference into rows.
  std::vector<std::string> names{"Nome", "QtdePaginas"};
  std::vector<std::vector<std::string>> rows{{"Ana", "2"}, {"Bia", "3"}};
  size_t RecordCount() const { return rows.size(); }
  // Returns -1 for a name that matches no field.
  int FieldIndex(const std::string& n) const {
    for (size_t i = 0; i < names.size(); ++i) {
      if (EqualsIgnoreCase(names[i], n)) return static_cast<int>(i);
    }
    return -1;
  }
  std::string Value(int r, int f) const { return rows[r][f]; }
};

// Wraps the table in TableDataSet and prints both of its rows through a template.
TEST(TableDataSetTest, AdaptsATableThatAnswersByValue) {
  ByValueTable table;
  TableDataSet<ByValueTable> set(table);
  ReportData data;
  // The set is registered as "nf" but the template names it "NF". Its fields are also written as
  // "NOME" and "qtdepaginas", so lookups of both sets and fields ignore case.
  data.Register("nf", &set);
  // A null error pointer is passed; a parse failure then shows only as the null check below.
  auto t = ParseTemplate(R"(<report><page name="P">
      <band type="master" name="M" dataset="NF" height="5">
        <memo name="A" x="0" y="0" w="9" h="3" data="NF.NOME"/>
        <memo name="B" x="9" y="0" w="9" h="3" data="nf.qtdepaginas"/>
      </band></page></report>)", nullptr);
  ASSERT_NE(t, nullptr);
  const PreparedReport r = Prepare(*t, data, nullptr);
  std::vector<std::string> texts;
  for (const DrawItem& d : r.pages[0].items) texts.push_back(d.text);
  // Items come row by row, A before B, one pair per table row.
  EXPECT_EQ(texts, (std::vector<std::string>{"Ana", "2", "Bia", "3"}));
}

}  // namespace
}  // namespace inv::report
