#include "escpos.h"

#include <algorithm>
#include <vector>

#include "nfce_texts.h"
#include "report/qrcode.h"
#include "report/nfce_report.h"

namespace inv::escpos {

namespace {

// The upper halves of the two code pages, 0x80 to 0xFF, as Unicode.
constexpr char32_t kCp850[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xF8, 0xA3, 0xD8, 0xD7, 0x192,
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0xAE, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0xC1, 0xC2, 0xC0, 0xA9, 0x2563, 0x2551, 0x2557, 0x255D, 0xA2, 0xA5, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0xE3, 0xC3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0xA4,
    0xF0, 0xD0, 0xCA, 0xCB, 0xC8, 0x131, 0xCD, 0xCE, 0xCF, 0x2518, 0x250C, 0x2588, 0x2584, 0xA6, 0xCC, 0x2580,
    0xD3, 0xDF, 0xD4, 0xD2, 0xF5, 0xD5, 0xB5, 0xFE, 0xDE, 0xDA, 0xDB, 0xD9, 0xFD, 0xDD, 0xAF, 0xB4,
    0xAD, 0xB1, 0x2017, 0xBE, 0xB6, 0xA7, 0xF7, 0xB8, 0xB0, 0xA8, 0xB7, 0xB9, 0xB3, 0xB2, 0x25A0, 0xA0,
};
constexpr char32_t kCp860[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE3, 0xE0, 0xC1, 0xE7, 0xEA, 0xCA, 0xE8, 0xCD, 0xD4, 0xEC, 0xC3, 0xC2,
    0xC9, 0xC0, 0xC8, 0xF4, 0xF5, 0xF2, 0xDA, 0xF9, 0xCC, 0xD5, 0xDC, 0xA2, 0xA3, 0xD9, 0x20A7, 0xD3,
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0xD2, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x3B1, 0xDF, 0x393, 0x3C0, 0x3A3, 0x3C3, 0xB5, 0x3C4, 0x3A6, 0x398, 0x3A9, 0x3B4, 0x221E, 0x3C6, 0x3B5, 0x2229,
    0x2261, 0xB1, 0x2265, 0x2264, 0x2320, 0x2321, 0xF7, 0x2248, 0xB0, 0x2219, 0xB7, 0x221A, 0x207F, 0xB2, 0x25A0, 0xA0,
};

constexpr char kEsc = 0x1B;
constexpr char kGs = 0x1D;
constexpr char kLf = 0x0A;

// The printer prints 8 dots per mm; the QR code is at least 25 mm wide.
constexpr int kDotsPerMm = 8;
constexpr int kMinQrMm = 25;

// The next code point of UTF-8 text (U+FFFD for a broken sequence).
char32_t NextChar(std::string_view s, size_t* i) {
  const auto b = static_cast<unsigned char>(s[*i]);
  int n = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
  ++*i;
  if (n < 0) return 0xFFFD;
  char32_t c = n == 0 ? b : b & (0x3F >> n);
  for (; n > 0; --n) {
    if (*i >= s.size() || (static_cast<unsigned char>(s[*i]) & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (static_cast<unsigned char>(s[*i]) & 0x3F);
    ++*i;
  }
  return c;
}

std::vector<char32_t> Chars(std::string_view utf8) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < utf8.size();) out.push_back(NextChar(utf8, &i));
  return out;
}

// Lines of at most `width` characters, broken between words where it can be (a word longer than
// a line is cut); the text's own line breaks are kept.
std::vector<std::vector<char32_t>> Wrap(std::string_view utf8, int width) {
  std::vector<std::vector<char32_t>> lines;
  const std::vector<char32_t> text = Chars(utf8);
  std::vector<char32_t> line;
  size_t i = 0;
  auto flush = [&] {
    while (!line.empty() && line.back() == U' ') line.pop_back();
    lines.push_back(line);
    line.clear();
  };
  while (i < text.size()) {
    if (text[i] == U'\n') {
      flush();
      ++i;
      continue;
    }
    if (text[i] == U'\r' || text[i] < 0x20) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && text[end] != U' ' && text[end] != U'\n') ++end;
    const size_t word = end - i;
    const size_t room = static_cast<size_t>(width) - line.size();
    if (word <= room) {
      line.insert(line.end(), text.begin() + static_cast<long>(i), text.begin() + static_cast<long>(end));
      i = end;
      if (i < text.size() && text[i] == U' ') {
        if (line.size() < static_cast<size_t>(width)) line.push_back(U' ');
        ++i;
      }
    } else if (line.empty()) {
      line.insert(line.end(), text.begin() + static_cast<long>(i), text.begin() + static_cast<long>(i + room));
      i += room;
      flush();
    } else {
      flush();
    }
  }
  if (!line.empty()) flush();
  return lines;
}

class Writer {
 public:
  Writer(const Options& o) : o_(o), width_(Columns(o.paperMm)) {}

  void Init() {
    out_ += {kEsc, '@'};
    out_ += {kEsc, 't', static_cast<char>(CodePageNumber(o_.codePage))};
  }
  void Align(int a) { out_ += {kEsc, 'a', static_cast<char>(a)}; }
  void Bold(bool on) { out_ += {kEsc, 'E', static_cast<char>(on ? 1 : 0)}; }

  // Wrapped text, aligned by the printer (0 left, 1 centre).
  void Text(std::string_view utf8, int align = 0, bool bold = false) {
    if (utf8.empty()) return;
    Align(align);
    if (bold) Bold(true);
    for (const auto& line : Wrap(utf8, width_)) Line(line);
    if (bold) Bold(false);
  }
  // A label at the left and a value at the right of one line (the label cut short when both do
  // not fit).
  void Pair(std::string_view label, std::string_view value, bool bold = false) {
    if (label.empty() && value.empty()) return;
    const size_t width = static_cast<size_t>(width_);
    std::vector<char32_t> l = Chars(label);
    std::vector<char32_t> v = Chars(value);
    if (v.size() > width) v.resize(width);
    const size_t room = width - v.size();  // for the label and at least one blank
    if (l.size() + 1 > room) l.resize(room > 0 ? room - 1 : 0);
    l.resize(room, U' ');
    l.insert(l.end(), v.begin(), v.end());
    Align(0);
    if (bold) Bold(true);
    Line(l);
    if (bold) Bold(false);
  }
  void Rule() {
    Align(0);
    Line(std::vector<char32_t>(static_cast<size_t>(width_), U'-'));
  }
  void Qr(const std::string& text) {
    report::QrMatrix m;
    if (!report::EncodeQr(text, &m)) return;
    const int maxDots = (o_.paperMm >= 80 ? 72 : 48) * kDotsPerMm;
    int module = (kMinQrMm * kDotsPerMm + m.size - 1) / m.size;
    module = std::clamp(module, 1, 16);
    while (module > 1 && module * m.size > maxDots) --module;
    Align(1);
    auto fn = [&](std::initializer_list<char> args) {
      const size_t n = args.size();
      out_ += {kGs, '(', 'k', static_cast<char>(n & 0xFF), static_cast<char>(n >> 8)};
      out_.append(args);
    };
    fn({'1', 'A', '2', 0});                           // model 2
    fn({'1', 'C', static_cast<char>(module)});        // module size in dots
    fn({'1', 'E', '1'});                              // error correction M
    const size_t n = text.size() + 3;                 // store the data
    out_ += {kGs, '(', 'k', static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF), '1', 'P', '0'};
    out_ += text;
    fn({'1', 'Q', '0'});                              // print it
    out_ += kLf;
  }
  void Cut() {
    out_ += {kLf, kLf, kLf};
    out_ += {kGs, 'V', 'B', 0};  // feed to the cutter and cut, leaving a hinge
  }
  std::string Take() { return std::move(out_); }

 private:
  void Line(const std::vector<char32_t>& chars) {
    for (char32_t c : chars) out_ += EncodeChar(c, o_.codePage);
    out_ += kLf;
  }

  const Options& o_;
  int width_;
  std::string out_;
};

}  // namespace

int Columns(int paperMm) { return paperMm >= 80 ? 48 : 32; }

char EncodeChar(char32_t c, CodePage page) {
  if (c < 0x80) return static_cast<char>(c);
  const char32_t* table = page == CodePage::k860 ? kCp860 : kCp850;
  for (int i = 0; i < 128; ++i) {
    if (table[i] == c) return static_cast<char>(0x80 + i);
  }
  return '?';
}

char32_t DecodeChar(unsigned char byte, CodePage page) {
  if (byte < 0x80) return byte;
  return (page == CodePage::k860 ? kCp860 : kCp850)[byte - 0x80];
}

std::string Encode(std::string_view utf8, CodePage page) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) out += EncodeChar(NextChar(utf8, &i), page);
  return out;
}

std::string RenderReceipt(const nfce::Receipt& r, const Options& options) {
  namespace t = nfce::texts;
  Writer w(options);
  for (const std::string& copy : r.copies) {
    w.Init();
    w.Text(copy, 1, true);
    w.Text(r.issuerName, 1, true);
    w.Text(r.issuerIds, 1);
    w.Text(r.issuerAddress, 1);
    w.Text(t::kTitle, 1, true);
    if (!r.items.empty()) {
      w.Rule();
      w.Text(t::kItemHeading, 0, true);
      for (const nfce::Item& item : r.items) {
        w.Text(item.code + " " + item.description);
        w.Pair("", item.quantity + " " + item.unit + " x " + item.unitValue + "   " + item.total);
      }
    }
    w.Rule();
    w.Pair(t::kItemCount, r.itemCount);
    w.Pair(t::kTotalValue, r.totalValue);
    if (!r.discount.empty()) w.Pair(t::kDiscount, r.discount);
    if (!r.surcharge.empty()) w.Pair(t::kSurcharge, r.surcharge);
    w.Pair(t::kAmountDue, r.amountDue, true);
    if (!r.payments.empty()) w.Pair(t::kPaymentHeading, t::kPaymentAmountHeading, true);
    for (const nfce::Payment& p : r.payments) w.Pair(p.method, p.amount);
    if (!r.change.empty()) w.Pair(t::kChange, r.change);
    w.Rule();
    w.Text(r.taxSentence, 1);
    for (const std::string& mark : report::NfceMarkTexts(r)) w.Text(mark, 1, true);
    if (!r.consultUrl.empty()) {
      w.Text(t::kConsultByKey, 1);
      w.Text(r.consultUrl, 1);
    }
    w.Text(r.accessKey, 1, true);
    w.Rule();
    for (const std::string& line : r.consumer) w.Text(line, 1);
    w.Text(r.identification, 1, true);
    w.Text(r.protocol, 1);
    w.Text(r.authorisedAt, 1);
    if (r.hasSupplement) {
      w.Text(t::kQrHeading, 1);
      w.Qr(r.qrCode);
    } else {
      w.Text(t::kNoQrCode, 1, true);
    }
    if (!r.additionalInfo.empty()) {
      w.Text(t::kAdditionalInfo, 0, true);
      w.Text(r.additionalInfo);
    }
    w.Cut();
  }
  return w.Take();
}

}  // namespace inv::escpos
