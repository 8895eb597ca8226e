#include "report/status_marks.h"

#include <initializer_list>
#include <string_view>

#include "report/report_texts.h"
#include "report/text_format.h"

namespace inv::report {

namespace {

constexpr uint32_t kMarkRed = 0xE3A3A3;   // cancelled, denied
constexpr uint32_t kMarkGrey = 0xBDBDBD;  // no fiscal value
constexpr uint32_t kLineColor = 0x202020;  // near black: drawn with the marks, under the page
constexpr double kMarkSize = 54;          // points
constexpr double kLineSize = 9;
constexpr double kMarkHeight = 22;        // mm
constexpr double kLineHeight = 5;
constexpr double kSideGap = 10;

std::string Join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

// "135210128997350 - 04/02/2021 15:15:09" of what the protocol holds.
std::string ProtocolText(const Protocol& p) {
  std::string out = p.number;
  if (!p.when.empty()) {
    const std::string when = Join({FormatDate(p.when), " ", FormatTime(p.when)});
    out = out.empty() ? when : Join({out, " - ", when});
  }
  return out;
}

std::string Grouped(const std::string& digits) {
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && i % 4 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

int AddFont(PreparedReport& r, double size) {
  for (size_t i = 0; i < r.fonts.size(); ++i) {
    if (r.fonts[i].family == "Arial" && r.fonts[i].bold && r.fonts[i].size == size) return static_cast<int>(i);
  }
  r.fonts.push_back(FontSpec{"Arial", size, true});
  return static_cast<int>(r.fonts.size() - 1);
}

DrawItem TextItem(const char* name, double x, double y, double w, double h, int font, uint32_t color,
                  std::string text) {
  DrawItem d;
  d.kind = DrawKind::kText;
  d.name = name;
  d.x = x;
  d.y = y;
  d.w = w;
  d.h = h;
  d.font = font;
  d.align = HAlign::kCenter;
  d.valign = VAlign::kMiddle;
  d.wordWrap = false;
  d.shrinkToFit = true;
  d.color = color;
  d.text = std::move(text);
  return d;
}

DrawItem* FindItem(PreparedPage& page, std::string_view name) {
  for (DrawItem& d : page.items) {
    if (d.name == name) return &d;
  }
  return nullptr;
}

// The national layout's fields for a note on security paper.
void ContingencyDataFields(PreparedPage& page, const std::string& data) {
  DrawItem* label = FindItem(page, "Lbl8");
  DrawItem* protocol = FindItem(page, "Protocolo");
  DrawItem* consult = FindItem(page, "ChaveConsulta");
  if (label == nullptr || protocol == nullptr || consult == nullptr) return;
  label->text = texts::kContingencyDataLabel;
  protocol->text = Grouped(data);
  DrawItem bar;
  bar.kind = DrawKind::kBarcode;
  bar.name = kContingencyBarcodeItem;
  bar.x = consult->x + 3;
  bar.y = consult->y + 0.5;
  bar.w = consult->w - 6;
  bar.h = consult->h - 1;
  bar.barcodeValue = data;
  EncodeCode128C(data, &bar.barcode);
  consult->text.clear();
  page.items.push_back(std::move(bar));
}

}  // namespace

StatusTexts StatusTextsOf(const NoteStatus& s) {
  StatusTexts t;
  if (s.cancelled) {
    t.marks.emplace_back(texts::kMarkCancelled);
    const std::string p = ProtocolText(s.cancellation);
    if (!p.empty()) t.lines.push_back(Join({texts::kLineCancellation, p}));
  } else if (s.denied) {
    t.marks.emplace_back(texts::kMarkDenied);
    const std::string p = ProtocolText(s.protocol);
    if (!p.empty()) t.lines.push_back(Join({texts::kLineDenial, p}));
  }
  if (s.homologation) {
    t.marks.emplace_back(texts::kNoFiscalValue);
    t.lines.emplace_back(texts::kLineHomologation);
  } else if (s.NotAuthorised()) {
    t.marks.emplace_back(texts::kNoFiscalValue);
    t.lines.emplace_back(texts::kLineNotAuthorised);
  }
  const char* kind = nullptr;
  switch (static_cast<Emission>(s.emission)) {
    case Emission::kNormal: break;
    case Emission::kFs:
    case Emission::kFsDa: kind = texts::kContingencyPaper; break;
    case Emission::kScan: kind = texts::kContingencyScan; break;
    case Emission::kEpec: kind = texts::kContingencyEpec; break;
    case Emission::kSvcAn: kind = texts::kContingencySvcAn; break;
    case Emission::kSvcRs: kind = texts::kContingencySvcRs; break;
    case Emission::kOffline: kind = texts::kContingencyOffline; break;
  }
  if (kind != nullptr) {
    t.contingency.emplace_back(kind);
    if (!s.contingencySince.empty()) {
      t.contingency.push_back(Join({texts::kContingencySince, FormatDate(s.contingencySince), " ",
                                    FormatTime(s.contingencySince)}));
    }
    if (!s.contingencyReason.empty()) t.contingency.push_back(Join({texts::kContingencyReason, s.contingencyReason}));
  }
  return t;
}

void AddStatusMarks(PreparedReport& report, const NoteStatus& status, bool withContingency) {
  StatusTexts t = StatusTextsOf(status);
  if (!withContingency) t.contingency.clear();
  const bool paper = status.emission == static_cast<int>(Emission::kFs) ||
                     status.emission == static_cast<int>(Emission::kFsDa);
  if (t.marks.empty() && t.lines.empty() && t.contingency.empty() && !paper) return;
  const int markFont = AddFont(report, kMarkSize);
  const int lineFont = AddFont(report, kLineSize);
  const double block = t.marks.size() * kMarkHeight + (t.lines.size() + t.contingency.size()) * kLineHeight;
  for (PreparedPage& page : report.pages) {
    const double w = page.width - 2 * kSideGap;
    double y = (page.height - block) / 2;
    for (size_t i = 0; i < t.marks.size(); ++i) {
      const bool red = t.marks[i] != texts::kNoFiscalValue;
      page.items.push_back(TextItem(kStatusMarkItem, kSideGap, y, w, kMarkHeight, markFont,
                                    red ? kMarkRed : kMarkGrey, t.marks[i]));
      y += kMarkHeight;
    }
    for (const std::string& line : t.lines) {
      page.items.push_back(TextItem(kStatusLineItem, kSideGap, y, w, kLineHeight, lineFont, kLineColor, line));
      y += kLineHeight;
    }
    for (const std::string& line : t.contingency) {
      page.items.push_back(TextItem(kContingencyItem, kSideGap, y, w, kLineHeight, lineFont, kLineColor, line));
      y += kLineHeight;
    }
    if (paper && !status.contingencyData.empty()) ContingencyDataFields(page, status.contingencyData);
  }
}

}  // namespace inv::report
