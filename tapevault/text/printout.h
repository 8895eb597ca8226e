// What the printer printed, read back from its byte stream: the printer's control sequences
// interpreted as a printer does (line feeds, the 48-column line that ends by itself, bold, double
// width, resets, cuts), giving each document as a list of lines of attributed text for the views
// that show it to people (terminal text, HTML, PDF).
//
// The stream is the reproduced document text of the emulator: code page 850 with control
// sequences, in fragments of any size. The reader takes arbitrary bytes: sequences it does not
// show are skipped by their length (the parameter bytes, bar-code data and graphics blocks the
// printer's own command set gives them), an unknown control byte is dropped, and nothing that
// follows a sequence cut short is lost beyond that sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::printout {

inline constexpr int kColumns = 48;  // columns of a line on the paper

// A piece of a line printed with the same attributes. `text` is UTF-8.
struct Run {
  std::string text;
  bool bold = false;
  bool wide = false;  // double width: every character takes two columns
  int Columns() const;
};

struct Line {
  std::vector<Run> runs;
  bool title = false;  // part of a document title (between ESC V and the next reset)
  int Columns() const;
  std::string Text() const;  // the runs' text without attributes
};

// One document as it came out of the printer, from the paper after the previous one to its end:
// the cut, or the end of its footer when the stream has no cuts (a replay's text never has them).
struct Document {
  size_t number = 0;  // 1, 2, ... in the order printed
  std::vector<Line> lines;
  bool hasCoo = false;
  uint32_t coo = 0;   // the COO of the header (the bold "COO:nnnnnn"), when there is one
  std::string time;   // "DD/MM/AAAA HH:MM:SS" of the COO line, else of the footer's end, or ""
  std::string title;  // the first title line (else the first line all in double width), trimmed
  bool cut = false;   // ended by a paper cut

  // An HTML id for the document: "coo-000123-20031201-100000" from the COO and time, else
  // "doc-N" from its number (with the time when known).
  std::string Anchor() const;
  // A one-line label: "COO 000123  01/12/2003 10:00:00  CUPOM FISCAL" (the parts it has).
  std::string Caption() const;
};

// Feeds on the stream and hands over each document when it ends. The callback receives every
// document with at least one printed character; blank paper between documents is not one.
class Reader {
 public:
  using DocumentSink = std::function<void(const Document&)>;

  explicit Reader(DocumentSink sink);

  void Feed(std::string_view bytes);
  // Ends the stream: the open line and document, if any, are handed over.
  void Finish();

  // A document longer than this many lines is handed over in parts, so that a stream without any
  // document end never holds more than one part in memory.
  static constexpr size_t kMaxLines = 20000;

 private:
  enum class State : uint8_t {
    kText,
    kEsc,     // after ESC
    kGs,      // after GS
    kParams,  // collecting the parameter bytes of code_ (stage_ says which part)
    kSkip,    // passing over skip_ bytes
    kToNul,   // passing over bytes up to a zero byte
  };

  void TakeText(uint8_t b);
  void TakeEsc(uint8_t code);
  void TakeGs(uint8_t code);
  void Params(size_t count);
  void ParamsDone();
  void EscDone();
  void GsDone();
  void Skip(size_t count);

  void Put(uint8_t b);
  void EndLine();
  void LineFeed();
  void Reset();
  void LineSpacing();
  void Cut();
  void EndDocument(bool cut);
  void NoteLine(const Line& line);

  DocumentSink sink_;
  State state_ = State::kText;
  uint8_t intro_ = 0;  // ESC or GS of the sequence in progress
  uint8_t code_ = 0;   // its code byte
  uint8_t stage_ = 0;  // part of a multi-part sequence (GS F, GS k)
  uint8_t params_[8] = {};
  size_t paramCount_ = 0;
  size_t paramWant_ = 0;
  size_t skip_ = 0;

  // Print modes.
  bool bold_ = false;
  bool wide_ = false;      // ESC W 1 / ESC ! with double width: until switched off or reset
  bool wideLine_ = false;  // SO: the rest of the line
  bool title_ = false;     // ESC V: until the next reset
  bool afterReset_ = false;  // the last thing read was ESC @ (line spacing then belongs to it)

  Line line_;
  int lineColumns_ = 0;
  bool wrapped_ = false;  // the last line ended by filling its 48 columns: a line feed now only
                          // confirms it
  Document doc_;
  std::string wideTitle_;    // the first line of doc_ printed all in double width
  bool printed_ = false;     // doc_ holds a printed character
  bool ruleLast_ = false;    // the last line that is not blank is a rule of 48 '-'
  size_t number_ = 0;
};

}  // namespace tv::printout
