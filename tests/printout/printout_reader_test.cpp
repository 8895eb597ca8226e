// The printout reader: the printer's stream read back into documents of attributed lines, as the
// printer put them on paper.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/printout.h"

namespace {

using tv::printout::Document;
using tv::printout::Line;
using tv::printout::Reader;
using namespace std::string_literals;  // byte strings with zero bytes in them

std::vector<Document> Read(std::string_view bytes, size_t fragment = 0) {
  std::vector<Document> docs;
  Reader reader([&](const Document& d) { docs.push_back(d); });
  if (fragment == 0) fragment = bytes.size() + 1;
  for (size_t at = 0; at < bytes.size(); at += fragment) reader.Feed(bytes.substr(at, fragment));
  reader.Finish();
  return docs;
}

// A line with its attributes made visible: *bold*, <wide>, and a leading '^' for a title line.
std::string Marked(const Line& line) {
  std::string s = line.title ? "^" : "";
  for (const auto& r : line.runs) {
    std::string t = r.wide ? "<" + r.text + ">" : r.text;
    s += r.bold ? "*" + t + "*" : t;
  }
  return s;
}

std::string Marked(const Document& d) {
  std::string s;
  for (const Line& l : d.lines) s += Marked(l) + "|";
  return s;
}

std::string Rule() { return std::string(48, '-'); }

// What a footer ends with in a replay: the rule, the paper fed between coupons, a lone line spacing.
std::string FooterEnd() { return Rule() + "\n\n\x1B" "3" "\x1E"; }

TEST(PrintoutReader, ControlSequencesBecomeAttributesOfTheText) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string lines;
  };
  const Case cases[] = {
      {"bold", "A\x1B" "EB\x1B" "FC\n", "A*B*C|"},
      {"SO widens the rest of the line only", "\x0E" "AB\nC\n", "<AB>|C|"},
      {"DC4 ends SO", "\x0E" "A\x14" "B\n", "<A>B|"},
      {"ESC W 1 / ESC W 0, as a digit or a number", "\x1BW1" "AB\x1BW0" "C\x1BW\x01" "D\n", "<AB>C<D>|"},
      {"ESC ! sets bold and double width together", "\x1B!\x28" "A\x1B!\x00" "B\n"s, "*<A>*B|"},
      {"ESC @ resets every mode", "\x1B" "E\x1BW1\x1BVA\n\x1B@B\n", "^*<A>*|B|"},
      {"ESC V marks the title until the reset", "\x1BV\x0E" "T\n\x1B@X\n", "^<T>|X|"},
      {"code page 850 letters and the 0x7F glyph", "\x90\x80\xC7\x7F\n", "ÉÇÃ⌂|"},
      {"other control bytes print nothing", "A\r\x02\x03\x05\tB\n", "AB|"},
      {"ESC 3 takes its byte, even a line feed", "A\x1B" "3\nB\n", "AB|"},
      {"ESC d feeds lines", "A\x1B" "d\x02" "B\n", "A||B|"},
      {"ESC * skips its graphics block", "A\x1B*\x00\x02\x00" "\n\n\n\n\n\nB\n"s, "AB|"},
      {"ESC K and ESC ^ skip theirs", "\x1BK\x01\x00\n\x1B^\x01\x01"s + std::string(513, '\n') + "B\n", "B|"},
      {"GS k with data up to a zero byte", "A\x1Dk\x04" "12\n34\x00" "B\n"s, "AB|"},
      {"GS k with a counted length", "A\x1Dk\x49\x03\x00" "1\n2B\n"s, "AB|"},
      {"GS k in its long form", "A\x1Dk\x80" "wxyz\x02\x00" "\n\nB\n"s, "AB|"},
      {"the closing message's frame", "\x1D" "F\xFF" "0\x08" "Obrigado\x1D" "F\xFF" "0\x00" "\n"s, "Obrigado|"},
      {"GS F 0xFF 1 keeps a text up to a zero byte", "\x1D" "F\xFF" "1\nNAO\n\x00" "A\n"s, "A|"},
      {"GS F 0xFF 2 skips its counted block", "\x1D" "F\xFF" "2\x01\n\nA\n"s, "A|"},
      {"ESC @ prints the text the printer holds", "Obrigado\x1B@X\n", "Obrigado|X|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Document> docs = Read(c.bytes);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(Marked(docs[0]), c.lines);
  }
}

TEST(PrintoutReader, ALineEndsByItselfAt48Columns) {
  const std::string full(48, 'x');
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<int> columns;  // of each line
  };
  const Case cases[] = {
      // A line of exactly 48 columns, with or without its "\n", makes one line, not a blank after it.
      {"48 columns without a line feed", full + "y\n", {48, 1}},
      {"48 columns and a line feed", full + "\ny\n", {48, 1}},
      {"48 columns and an attribute change before the line feed", full + "\x1B" "F\ny\n", {48, 1}},
      {"a blank line after a full one needs two line feeds", full + "\n\ny\n", {48, 0, 1}},
      {"longer text goes on in the next line", std::string(50, 'x') + "\n", {48, 2}},
      // A double-width character that no longer fits starts the next line.
      {"a wide character at column 47", std::string(47, 'x') + "\x0E" "W\n", {47, 2}},
      {"24 wide characters fill a line", "\x0E" + std::string(24, 'W') + "\n", {48}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Document> docs = Read(c.bytes);
    ASSERT_EQ(docs.size(), 1u);
    std::vector<int> columns;
    for (const Line& l : docs[0].lines) columns.push_back(l.Columns());
    EXPECT_EQ(columns, c.columns);
  }
}

TEST(PrintoutReader, DocumentsEndAtACutOrAtTheEndOfTheirFooter) {
  const std::string header = "\x1B@\x1B" "3\x1E" "CLICHE\n\x1B@\x1B" "3\x1E";
  const std::string cooLine = "01/12/2003 09:12:00   CCF:000001      \x1B" "ECOO:000002\x1B" "F\n";
  const std::string title = "\x1BV\x0E      CUPOM FISCAL      \n\x1B@\x1B" "3\x1E";
  const std::string footer = "\x1B@\x1B" "3\x1E" + Rule() + "\n\x1B" "EFAB:QV01\x1B" "F    01/12/2003 09:12:13 \n";
  const std::string coupon = header + cooLine + Rule() + "\n" + title + "ITEM\n" + footer;

  // A replay: no cut, the lone line spacing after the footer's rule ends each document; the resets'
  // own line spacings do not.
  const std::string replay = coupon + FooterEnd() + "X\n" + FooterEnd() + coupon + FooterEnd();
  std::vector<Document> docs = Read(replay);
  ASSERT_EQ(docs.size(), 3u);
  EXPECT_TRUE(docs[0].hasCoo);
  EXPECT_EQ(docs[0].coo, 2u);
  EXPECT_EQ(docs[0].time, "01/12/2003 09:12:00");
  EXPECT_EQ(docs[0].title, "CUPOM FISCAL");
  EXPECT_FALSE(docs[0].cut);
  EXPECT_EQ(docs[0].Anchor(), "coo-000002-20031201-091200");
  EXPECT_EQ(docs[0].Caption(), "COO 000002  01/12/2003 09:12:00  CUPOM FISCAL");
  EXPECT_EQ(docs[0].lines.front().Text(), "CLICHE");
  EXPECT_EQ(docs[0].lines.back().Text(), "");  // the paper fed after the rule stays with it
  // A document without a COO line: named by its number.
  EXPECT_FALSE(docs[1].hasCoo);
  EXPECT_EQ(docs[1].Anchor(), "doc-2");
  EXPECT_EQ(docs[1].Caption(), "document 2");
  EXPECT_EQ(docs[2].number, 3u);

  // The printer's own text: the cut ends the document, the line spacing after it starts nothing.
  docs = Read(coupon + Rule() + "\n\n\x1Bm\x1B" "3\x1E" + "\n\n" + coupon + Rule() + "\n\x1Bi\x1B" "3\x1E");
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_TRUE(docs[0].cut);
  EXPECT_TRUE(docs[1].cut);
  EXPECT_EQ(docs[1].lines.front().Text(), "");  // blank paper before a document is part of it

  // A footer without a COO line takes the time of its end; blank paper alone is no document.
  docs = Read("\n\n\x1Bi" + footer + FooterEnd() + "\n\n");
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].time, "01/12/2003 09:12:13");
  EXPECT_EQ(docs[0].Anchor(), "doc-1-20031201-091213");

  // A line spacing in free text, away from a footer's rule, does not end the document.
  EXPECT_EQ(Read("A\n\x1B" "3\x10" "B\n").size(), 1u);
}

TEST(PrintoutReader, FragmentsOfAnySizeReadAlike) {
  std::string stream;
  for (int i = 0; i < 3; ++i) {
    stream += "\x1B@\x1B" "3\x1E" "\x1BV\x0E" "TITULO\n\x1B@\x1B" "3\x1E" "\x1B" "ECOO:00000" + std::to_string(i) +
              "\x1B" "F\n" + "\x1D" "F\xFF" "0\x08" "MSG\x1D" "F\xFF" "0\x00"s + "\x1Dk\x49\x03\x00" "123"s +
              std::string(60, 'y') + "\n" + FooterEnd();
  }
  const std::vector<Document> whole = Read(stream);
  ASSERT_EQ(whole.size(), 3u);
  for (size_t fragment : {1, 2, 3, 7}) {
    SCOPED_TRACE(fragment);
    const std::vector<Document> pieces = Read(stream, fragment);
    ASSERT_EQ(pieces.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i) {
      EXPECT_EQ(Marked(pieces[i]), Marked(whole[i]));
      EXPECT_EQ(pieces[i].coo, whole[i].coo);
    }
  }
}

TEST(PrintoutReader, AStreamCutShortOrEndlessStaysBounded) {
  // Sequences cut off by the end of the stream: the text before them is kept, nothing more.
  for (const std::string& tail : {"\x1B"s, "\x1B" "3"s, "\x1D"s, "\x1Dk"s, "\x1Dk\x49\x05"s, "\x1D" "F\xFF" "2"s,
                                  "\x1B*\x00\xFF\xFF"s}) {
    const std::vector<Document> docs = Read("TEXTO\n" + tail);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(Marked(docs[0]), "TEXTO|");
  }
  // A stream without any document end is handed over in parts of at most kMaxLines lines.
  std::string endless;
  for (size_t i = 0; i < Reader::kMaxLines + 5; ++i) endless += "x\n";
  const std::vector<Document> docs = Read(endless);
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0].lines.size(), Reader::kMaxLines);
  EXPECT_EQ(docs[1].lines.size(), 5u);
}

}  // namespace
