#include "text/printout.h"

#include <cstdio>
#include <utility>

#include "common/codepage.h"

namespace tv::printout {

namespace {

constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kSo = 0x0E;   // the rest of the line in double width
constexpr uint8_t kDc4 = 0x14;  // ends SO's double width
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kGs = 0x1D;
constexpr uint8_t kDel = 0x7F;
constexpr uint32_t kHouse = 0x2302;  // the printer's glyph at 0x7F

// Parameter bytes after ESC c, by c, in the printer's command set: the sequences that free text
// may carry as well as those the emulator writes. Graphics ('*', 'K', '^') take their header here
// and their data block after it.
size_t EscParameters(uint8_t c) {
  switch (c) {
    case '!': case '-': case '3': case 'A': case 'C': case 'D': case 'J': case 'Q': case 'R':
    case 'S': case 'W': case 'a': case 'b': case 'd': case 'l': case 'q': case 'r': case 't':
    case 'v': case 'y': case 'z':
      return 1;
    case '$': case 'c': case 'f': case 'K': case '^':
      return 2;
    case '*':
      return 3;
    default:
      return 0;
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "DD/MM/AAAA HH:MM:SS" at text[at].
bool IsDateTime(std::string_view text, size_t at) {
  static constexpr char kShape[] = "99/99/9999 99:99:99";
  if (text.size() < at + sizeof kShape - 1) return false;
  for (size_t i = 0; i + 1 < sizeof kShape; ++i) {
    const char c = text[at + i];
    if (kShape[i] == '9' ? !IsDigit(c) : c != kShape[i]) return false;
  }
  return true;
}

std::string Trimmed(std::string_view s) {
  size_t begin = 0, end = s.size();
  while (begin < end && s[begin] == ' ') ++begin;
  while (end > begin && s[end - 1] == ' ') --end;
  return std::string(s.substr(begin, end - begin));
}

// "YYYYMMDD-HHMMSS" of "DD/MM/AAAA HH:MM:SS".
std::string Compact(const std::string& t) {
  return t.substr(6, 4) + t.substr(3, 2) + t.substr(0, 2) + "-" + t.substr(11, 2) + t.substr(14, 2) +
         t.substr(17, 2);
}

size_t CodePoints(std::string_view utf8) {
  size_t n = 0;
  for (const char c : utf8) n += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

// ---- Model -------------------------------------------------------------------------------------

int Run::Columns() const { return static_cast<int>(CodePoints(text)) * (wide ? 2 : 1); }

int Line::Columns() const {
  int n = 0;
  for (const Run& r : runs) n += r.Columns();
  return n;
}

std::string Line::Text() const {
  std::string s;
  for (const Run& r : runs) s += r.text;
  return s;
}

std::string Document::Anchor() const {
  char head[32];
  if (hasCoo) {
    std::snprintf(head, sizeof head, "coo-%06u", static_cast<unsigned>(coo));
  } else {
    std::snprintf(head, sizeof head, "doc-%zu", number);
  }
  return time.empty() ? std::string(head) : std::string(head) + "-" + Compact(time);
}

std::string Document::Caption() const {
  std::string s;
  if (hasCoo) {
    char coo_text[16];
    std::snprintf(coo_text, sizeof coo_text, "COO %06u", static_cast<unsigned>(coo));
    s = coo_text;
  } else {
    s = "document " + std::to_string(number);
  }
  if (!time.empty()) s += "  " + time;
  if (!title.empty()) s += "  " + title;
  return s;
}

// ---- Reader ------------------------------------------------------------------------------------

Reader::Reader(DocumentSink sink) : sink_(std::move(sink)) {}

void Reader::Feed(std::string_view bytes) {
  for (const char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    switch (state_) {
      case State::kText:
        TakeText(b);
        break;
      case State::kEsc:
        TakeEsc(b);
        break;
      case State::kGs:
        TakeGs(b);
        break;
      case State::kParams:
        params_[paramCount_++] = b;
        if (paramCount_ == paramWant_) ParamsDone();
        break;
      case State::kSkip:
        if (--skip_ == 0) state_ = State::kText;
        break;
      case State::kToNul:
        if (b == 0) state_ = State::kText;
        break;
    }
  }
}

void Reader::Finish() {
  state_ = State::kText;
  EndDocument(false);
}

void Reader::TakeText(uint8_t b) {
  if (b == kEsc) {
    state_ = State::kEsc;
    return;
  }
  afterReset_ = false;
  if (b == kGs) {
    state_ = State::kGs;
  } else if (b == kLf) {
    LineFeed();
  } else if (b == kSo) {
    wideLine_ = true;
  } else if (b == kDc4) {
    wideLine_ = false;
  } else if (b >= 0x20) {
    Put(b);
  }
  // Every other control byte (CR, the printer's own 2, 3, 5, ...) prints nothing.
}

void Reader::TakeEsc(uint8_t code) {
  intro_ = kEsc;
  code_ = code;
  stage_ = 0;
  state_ = State::kText;
  if (code != '3') afterReset_ = false;
  switch (code) {
    case '@':
      Reset();
      return;
    case 'E':
      bold_ = true;
      return;
    case 'F':
      bold_ = false;
      return;
    case 'V':
      title_ = true;
      return;
    case 'i':
    case 'm':
      Cut();
      return;
    default:
      break;
  }
  if (code < 0x80) Params(EscParameters(code));
}

void Reader::TakeGs(uint8_t code) {
  intro_ = kGs;
  code_ = code;
  stage_ = 0;
  state_ = State::kText;
  switch (code) {
    case 'F':  // GS F 0xFF and a kind: the printer's framed blocks
    case 'H':
    case 'f':
    case 'h':
    case 'w':
    case 'k':  // a bar code: its form, then its data
      Params(1);
      return;
    default:
      return;
  }
}

void Reader::Params(size_t count) {
  paramCount_ = 0;
  paramWant_ = count;
  state_ = count == 0 ? State::kText : State::kParams;
}

void Reader::Skip(size_t count) {
  skip_ = count;
  state_ = count == 0 ? State::kText : State::kSkip;
}

void Reader::ParamsDone() {
  state_ = State::kText;
  if (intro_ == kEsc) {
    EscDone();
  } else {
    GsDone();
  }
}

void Reader::EscDone() {
  const uint8_t p = params_[0];
  switch (code_) {
    case '3':
      LineSpacing();
      break;
    case 'W':
      wide_ = p == '1' || p == 1;
      break;
    case '!':  // print mode: bit 3 emphasised, bit 5 double width
      bold_ = (p & 0x08) != 0;
      wide_ = (p & 0x20) != 0;
      break;
    case 'd':  // print and feed p lines
      for (unsigned n = 0; n < p; ++n) LineFeed();
      break;
    case '*':  // m, a, b: 3 x (a + 256 b) bytes of graphics
      Skip(3 * (params_[1] + 256 * size_t{params_[2]}));
      break;
    case 'K':
      Skip(params_[0] + 256 * size_t{params_[1]});
      break;
    case '^':
      Skip(params_[0] + 512 * size_t{params_[1]});
      break;
    default:
      break;
  }
}

void Reader::GsDone() {
  const uint8_t p = params_[0];
  if (code_ == 'F') {
    if (stage_ == 0) {
      if (p != 0xFF) return;  // not a framed block: the sequence ends here
      stage_ = 1;
      Params(1);
    } else if (stage_ == 1) {
      if (p == '0') {  // a frame mark and its one byte (around the closing message)
        stage_ = 2;
        Params(1);
      } else if (p == '1') {  // a text up to a zero byte, kept by the printer
        state_ = State::kToNul;
      } else if (p == '2') {  // a counted block: c, then c + 1 bytes (a custom bar code)
        stage_ = 3;
        Params(1);
      }
    } else if (stage_ == 3) {
      Skip(size_t{p} + 1);
    }
    return;
  }
  if (code_ != 'k') return;  // GS H, f, h, w: their one byte was all
  if (stage_ == 0) {
    if (p <= 6 || (p >= 21 && p <= 23)) {
      state_ = State::kToNul;
    } else if ((p >= 65 && p <= 73) || (p >= 129 && p <= 131)) {
      stage_ = 1;  // a length n, one more byte, then n bytes
      Params(2);
    } else if (p == 128) {
      stage_ = 2;  // four bytes, a two-byte length (low byte first), then that many bytes
      Params(6);
    } else if (p == 132) {
      Skip(2);
    }
  } else if (stage_ == 1) {
    Skip(p);
  } else if (stage_ == 2) {
    Skip(params_[4] + 256 * size_t{params_[5]});
  }
}

// ---- Paper -------------------------------------------------------------------------------------

void Reader::Put(uint8_t b) {
  const bool wide = wide_ || wideLine_;
  const int columns = wide ? 2 : 1;
  wrapped_ = false;
  if (lineColumns_ + columns > kColumns) EndLine();  // a double-width character that no longer fits
  if (line_.runs.empty() || line_.runs.back().bold != bold_ || line_.runs.back().wide != wide) {
    line_.runs.push_back(Run{{}, bold_, wide});
  }
  AppendUtf8(line_.runs.back().text, b == kDel ? kHouse : Cp850CodePoint(b));
  line_.title = line_.title || title_;
  lineColumns_ += columns;
  printed_ = true;
  if (lineColumns_ == kColumns) {
    EndLine();
    wrapped_ = true;
  }
}

void Reader::EndLine() {
  NoteLine(line_);
  doc_.lines.push_back(std::move(line_));
  line_ = Line{};
  lineColumns_ = 0;
  wideLine_ = false;
  if (doc_.lines.size() >= kMaxLines) EndDocument(false);
}

void Reader::LineFeed() {
  if (wrapped_) {
    wrapped_ = false;  // the line already ended when its 48 columns filled
    return;
  }
  EndLine();
}

void Reader::Reset() {
  if (!line_.runs.empty()) EndLine();  // what the printer holds is printed first
  bold_ = wide_ = wideLine_ = title_ = false;
  afterReset_ = true;
}

// The line spacing that follows a reset belongs to it; one on its own, after the rule that closes
// a footer and the paper fed after it, ends the document (a replay's text has no cut there).
void Reader::LineSpacing() {
  const bool footerEnd = !afterReset_ && printed_ && line_.runs.empty() && ruleLast_;
  afterReset_ = false;
  if (footerEnd) EndDocument(false);
}

void Reader::Cut() {
  wrapped_ = false;
  EndDocument(true);
}

void Reader::EndDocument(bool cut) {
  if (!line_.runs.empty()) EndLine();
  if (printed_) {
    if (doc_.title.empty()) doc_.title = wideTitle_;
    doc_.number = ++number_;
    doc_.cut = cut;
    sink_(doc_);
  }
  doc_ = Document{};
  wideTitle_.clear();
  printed_ = false;
  ruleLast_ = false;
}

void Reader::NoteLine(const Line& line) {
  const std::string text = line.Text();
  if (Trimmed(text).empty()) return;
  ruleLast_ = text == std::string(kColumns, '-');
  if (line.title && doc_.title.empty()) doc_.title = Trimmed(text);
  // A document without a marked title (the additional coupon) is named by its first line printed
  // all in double width.
  bool allWide = true;
  for (const Run& r : line.runs) allWide = allWide && r.wide;
  if (allWide && wideTitle_.empty()) wideTitle_ = Trimmed(text);
  for (const Run& r : line.runs) {
    if (!r.bold) continue;
    const std::string_view t = r.text;
    if (!doc_.hasCoo && t.size() >= 10 && t.substr(0, 4) == "COO:") {
      bool digits = true;
      for (size_t i = 4; i < 10; ++i) digits = digits && IsDigit(t[i]);
      if (!digits) continue;
      doc_.hasCoo = true;
      doc_.coo = static_cast<uint32_t>(std::stoul(std::string(t.substr(4, 6))));
      doc_.time = IsDateTime(text, 0) ? text.substr(0, 19) : std::string();
    } else if (doc_.time.empty() && t.substr(0, 4) == "FAB:") {
      // The footer's end time: the first date and time after the serial number.
      for (size_t at = 0; at < text.size(); ++at) {
        if (IsDateTime(text, at)) {
          doc_.time = text.substr(at, 19);
          break;
        }
      }
    }
  }
}

}  // namespace tv::printout
