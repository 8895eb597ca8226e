// Draws a prepared report with cairo and pango: PDF (fonts embedded as subsets, the logo as its
// own JPEG) or one PNG per page at a chosen resolution. Positions are millimetres throughout; the
// fonts are set up once per output, not per page.
//
// Font stand-ins for the template's font names (fontconfig's Liberation fonts, metric-compatible
// with the names they replace where one exists):
//   Arial → Liberation Sans; Times New Roman → Liberation Serif; Courier New → Liberation Mono;
//   Small Fonts (a narrow bitmap font for tiny labels) → Liberation Sans Narrow;
//   Sans Serif 10cpi (a fixed-pitch printer font, ten characters per inch) → Liberation Mono.
// Any other name is handed to fontconfig as it is.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "report/display_list.h"

namespace inv::report {

// Inner margins of a text box, as the memos of the template's designer have them (2 and 1
// report units).
constexpr double kTextGapX = 2 * kMmPerUnit;
constexpr double kTextGapY = 1 * kMmPerUnit;

// Measures text as the renderer lays it out, for objects that stretch with their text: the height
// a wrapping memo of width `w` needs to show all of `text`, inner margins included. Fonts are set
// up once, on first use of each.
class TextMeasurer {
 public:
  explicit TextMeasurer(const std::vector<FontSpec>& fonts);
  ~TextMeasurer();
  TextMeasurer(const TextMeasurer&) = delete;
  TextMeasurer& operator=(const TextMeasurer&) = delete;

  double Height(int font, const std::string& text, double w);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The family drawn for a template font name.
const char* FontStandIn(const std::string& family);

// The whole report as a PDF, into `pdf`. False with a reason in *error when cairo fails.
bool RenderPdf(const PreparedReport& report, std::string* pdf, std::string* error);
// The same, written to `path`: the whole file replaces an earlier one only once it is written and
// on disk (a failed write leaves the earlier file as it was); a folder, device or FIFO at `path`
// is refused.
bool RenderPdfFile(const PreparedReport& report, const std::string& path, std::string* error);

// One PNG per page, `dir`/`prefix`-N.png with N from 1, at `dpi` (white background). Barcode
// bars are whole device pixels wide and start on a pixel edge. The paths written are appended to
// *files when it is given. Each page replaces its file as the PDF does; pages written before a
// failure stay.
bool RenderPng(const PreparedReport& report, double dpi, const std::string& dir,
               const std::string& prefix, std::vector<std::string>* files, std::string* error);

}  // namespace inv::report
