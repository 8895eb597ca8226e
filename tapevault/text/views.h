// Views of printed documents for people, over the reader's documents (printout.h): text for a
// terminal and an HTML page of paper strips. Each view is written document by document, so a
// month of documents never sits in memory at once.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "text/printout.h"

namespace tv::printout {

// A document as terminal text, UTF-8, with no control sequence of the printer: a heading rule of
// 48 columns naming the document ("== COO 000123  01/12/2003 10:00:00  CUPOM FISCAL ====="), then
// its lines with trailing blanks cut. Double-width text is spaced out ("C U P O M"), so it keeps
// its two columns per character; bold text is wrapped in the terminal's bold (SGR 1 / 22) when
// `terminalBold` is set, and left plain otherwise.
std::string TerminalText(const Document& doc, bool terminalBold);

// An HTML page, self-contained (one inline style sheet; no script, no external resource): one
// paper strip of 48 monospace columns per document, bold and double width as printed, headed by a
// link to itself whose id is the document's anchor (COO and time), so the page can be scrolled,
// searched and linked into.
class HtmlPage {
 public:
  // The page up to its first strip; `title` is the page's title (the .mfd file's name).
  std::string Begin(std::string_view title);
  std::string Strip(const Document& doc);
  // The end of the page; a page without documents says so.
  std::string End();

 private:
  std::map<std::string, size_t> anchors_;  // times each id was given: a repeat gets "-2", "-3", ...
  size_t strips_ = 0;
};

// Text escaped for HTML content and attribute values.
std::string HtmlEscaped(std::string_view text);

}  // namespace tv::printout
