// The views of a printed document for people: terminal text and the HTML page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/printout.h"
#include "text/views.h"

namespace {

using tv::printout::Document;

Document ReadOne(std::string_view bytes) {
  std::vector<Document> docs;
  tv::printout::Reader reader([&](const Document& d) { docs.push_back(d); });
  reader.Feed(bytes);
  reader.Finish();
  EXPECT_EQ(docs.size(), 1u);
  return docs.empty() ? Document{} : docs[0];
}

const std::string kCoupon =
    "01/12/2003 09:12:00   CCF:000001      \x1B" "ECOO:000002\x1B" "F\n"
    "\x1BV\x0E      CUPOM FISCAL      \n\x1B@\x1B" "3\x1E"
    "003 <PAO> & \"FRANCES\"   \n"
    "\x1B" "ETOTAL  R$                                 26,53\x1B" "F\n";

TEST(TerminalText, ShowsAttributesWithoutThePrintersSequences) {
  const Document doc = ReadOne(kCoupon);
  EXPECT_EQ(tv::printout::TerminalText(doc, false),
            "== COO 000002  01/12/2003 09:12:00  CUPOM FISCAL ==\n"
            "01/12/2003 09:12:00   CCF:000001      COO:000002\n"
            "            C U P O M   F I S C A L\n"  // double width spaced out, trailing blanks cut
            "003 <PAO> & \"FRANCES\"\n"
            "TOTAL  R$                                 26,53\n");
  EXPECT_EQ(tv::printout::TerminalText(doc, true),
            "== COO 000002  01/12/2003 09:12:00  CUPOM FISCAL ==\n"
            "01/12/2003 09:12:00   CCF:000001      \x1B[1mCOO:000002\x1B[22m\n"
            "            C U P O M   F I S C A L\n"
            "003 <PAO> & \"FRANCES\"\n"
            "\x1B[1mTOTAL  R$                                 26,53\x1B[22m\n");
  // A document without a COO gets a rule of 48 columns with its number.
  EXPECT_EQ(tv::printout::TerminalText(ReadOne("X\n"), false),
            "== document 1 " + std::string(34, '=') + "\nX\n");
}

TEST(HtmlPage, StripsAreEscapedAnchoredAndSelfContained) {
  const Document doc = ReadOne(kCoupon);
  tv::printout::HtmlPage page;
  std::string html = page.Begin("<dia>.mfd");
  html += page.Strip(doc);
  html += page.Strip(doc);  // the same COO and time again: the second anchor is told apart
  html += page.End();
  for (const char* part : {
           "<title>&lt;dia&gt;.mfd</title>",
           "<section class=\"doc\" id=\"coo-000002-20031201-091200\">",
           "<a class=\"label\" href=\"#coo-000002-20031201-091200\">COO 000002  01/12/2003 09:12:00  CUPOM FISCAL</a>",
           "id=\"coo-000002-20031201-091200-2\"",
           "<b>COO:000002</b>",
           "<span class=\"w\" style=\"width:48ch\">      CUPOM FISCAL      </span>",
           "003 &lt;PAO&gt; &amp; &quot;FRANCES&quot;   \n",
           ".paper{margin:0;padding:14px 2ch;width:48ch;",
       }) {
    EXPECT_NE(html.find(part), std::string::npos) << part;
  }
  for (const char* absent : {"<script", "src=", "url(", "@import", "http:", "https:", "<link", "\x1B"}) {
    EXPECT_EQ(html.find(absent), std::string::npos) << absent;
  }
  EXPECT_EQ(html.find("No document"), std::string::npos);

  tv::printout::HtmlPage empty;
  EXPECT_NE((empty.Begin("x") + empty.End()).find("No document was printed"), std::string::npos);
}

}  // namespace
