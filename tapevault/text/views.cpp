#include "text/views.h"

#include <utility>
#include <vector>

namespace tv::printout {

namespace {

constexpr char kSgrBold[] = "\x1B[1m";
constexpr char kSgrNormal[] = "\x1B[22m";

// The text with a blank after every character: double width on a terminal's single columns.
std::string SpacedOut(std::string_view utf8) {
  std::string s;
  for (size_t i = 0; i < utf8.size(); ++i) {
    s += utf8[i];
    const bool last_byte = i + 1 == utf8.size() || (static_cast<uint8_t>(utf8[i + 1]) & 0xC0) != 0x80;
    if (last_byte) s += ' ';
  }
  return s;
}

std::string HeadingRule(const Document& doc) {
  std::string s = "== " + doc.Caption() + " ";
  size_t columns = 0;
  for (const char c : s) columns += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
  s.append(columns + 2 < static_cast<size_t>(kColumns) ? kColumns - columns : 2, '=');
  return s + "\n";
}

}  // namespace

std::string TerminalText(const Document& doc, bool terminalBold) {
  std::string out = HeadingRule(doc);
  for (const Line& line : doc.lines) {
    std::vector<std::pair<std::string, bool>> pieces;  // text, bold
    for (const Run& r : line.runs) pieces.emplace_back(r.wide ? SpacedOut(r.text) : r.text, r.bold);
    while (!pieces.empty()) {  // trailing blanks are not shown
      std::string& t = pieces.back().first;
      while (!t.empty() && t.back() == ' ') t.pop_back();
      if (!t.empty()) break;
      pieces.pop_back();
    }
    for (const auto& [text, bold] : pieces) {
      if (bold && terminalBold) {
        out += kSgrBold + text + kSgrNormal;
      } else {
        out += text;
      }
    }
    out += '\n';
  }
  return out;
}

// ---- HTML --------------------------------------------------------------------------------------

std::string HtmlEscaped(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': s += "&amp;"; break;
      case '<': s += "&lt;"; break;
      case '>': s += "&gt;"; break;
      case '"': s += "&quot;"; break;
      case '\'': s += "&#39;"; break;
      default: s += c;
    }
  }
  return s;
}

namespace {

// The paper is 48 columns of the monospace font with two columns of margin on each side; a
// double-width run is drawn at twice its width inside a box as wide as the two columns per
// character that it takes on the paper.
constexpr char kStyle[] =
    "html{background:#d4d4d4}\n"
    "body{margin:0;padding:24px 16px;font-family:\"DejaVu Sans\",\"Liberation Sans\",sans-serif;color:#222}\n"
    "h1{font-size:16px;font-weight:normal;text-align:center;margin:0 0 20px}\n"
    ".doc{width:fit-content;margin:0 auto 28px}\n"
    ".label{display:block;font-size:12px;color:#333;text-decoration:none;margin:0 0 4px}\n"
    ".paper{margin:0;padding:14px 2ch;width:48ch;background:#fff;color:#000;"
    "font:15px/1.35 \"DejaVu Sans Mono\",\"Liberation Mono\",monospace;white-space:pre;overflow:hidden}\n"
    ".paper b{font-weight:bold}\n"
    ".w{display:inline-block;transform:scaleX(2);transform-origin:0 0}\n"
    ".empty{text-align:center}\n"
    "@media print{html{background:#fff}.doc{break-inside:avoid}}\n";

}  // namespace

std::string HtmlPage::Begin(std::string_view title) {
  const std::string t = HtmlEscaped(title);
  return "<!DOCTYPE html>\n<html lang=\"pt-BR\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + t +
         "</title>\n<style>\n" + kStyle + "</style>\n</head>\n<body>\n<h1>" + t + "</h1>\n";
}

std::string HtmlPage::Strip(const Document& doc) {
  // Anchors differ by COO and time, or by number: a repeated one is only ever a repeated base.
  std::string id = doc.Anchor();
  const size_t seen = ++anchors_[id];
  if (seen > 1) id += "-" + std::to_string(seen);
  ++strips_;

  std::string s = "<section class=\"doc\" id=\"" + id + "\">\n<a class=\"label\" href=\"#" + id + "\">" +
                  HtmlEscaped(doc.Caption()) + "</a>\n<pre class=\"paper\">";
  for (const Line& line : doc.lines) {
    for (const Run& r : line.runs) {
      std::string text = HtmlEscaped(r.text);
      if (r.wide) {
        text = "<span class=\"w\" style=\"width:" + std::to_string(r.Columns()) + "ch\">" + text + "</span>";
      }
      s += r.bold ? "<b>" + text + "</b>" : text;
    }
    s += '\n';
  }
  return s + "</pre>\n</section>\n";
}

std::string HtmlPage::End() {
  std::string s = strips_ == 0 ? "<p class=\"empty\">No document was printed in this selection.</p>\n" : "";
  return s + "</body>\n</html>\n";
}

}  // namespace tv::printout
