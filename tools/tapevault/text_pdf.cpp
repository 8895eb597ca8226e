#include "tools/tapevault/text_pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>

#include "tools/common/leak_report.h"
#include "tools/invoprint/font_caches.h"

namespace tvcli {

namespace {

using tv::printout::Document;
using tv::printout::Line;
using tv::printout::Run;

constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr double kMarginMm = 4;            // left and right: 72 mm of print width remain
constexpr double kTopMm = 6;               // paper before the first line and after the last
constexpr double kLineMm = 3.5;            // line pitch
constexpr char kFont[] = "DejaVu Sans Mono";

double Mm(double mm) { return mm * kPointsPerMm; }

double ColumnWidth() { return Mm(PdfStrips::kPaperWidthMm - 2 * kMarginMm) / tv::printout::kColumns; }


void SetFont(PangoLayout* layout, double size, bool bold) {
  PangoFontDescription* font = pango_font_description_from_string(kFont);
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
}

}  // namespace

PdfStrips::~PdfStrips() { Release(); }

void PdfStrips::Release() {
  if (layout_ != nullptr) g_object_unref(layout_);
  if (cr_ != nullptr) cairo_destroy(cr_);
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
  const bool drew = surface_ != nullptr;
  layout_ = nullptr;
  cr_ = nullptr;
  surface_ = nullptr;
  // The PDF is the command's only drawing: the font caches go with it.
  if (drew) invcli::FontCaches{};
}

bool PdfStrips::Open(const std::string& path, const std::string& title, std::string* error) {
  surface_ = cairo_pdf_surface_create(path.c_str(), Mm(kPaperWidthMm), Mm(2 * kTopMm));
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
    *error = cairo_status_to_string(cairo_surface_status(surface_));
    Release();
    return false;
  }
  cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, title.c_str());
  cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "tapevault text");
  cr_ = cairo_create(surface_);
  layout_ = pango_cairo_create_layout(cr_);

  // Unhinted metrics and unrounded positions: the columns stay where the paper has them.
  PangoContext* context = pango_layout_get_context(layout_);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context, FALSE);
  pango_layout_context_changed(layout_);

  // The font size whose advance is one column.
  constexpr int kProbe = 20;
  constexpr double kProbeSize = 100;
  SetFont(layout_, kProbeSize, false);
  pango_layout_set_text(layout_, std::string(kProbe, '0').c_str(), -1);
  PangoRectangle logical;
  pango_layout_get_extents(layout_, nullptr, &logical);
  const double advance = static_cast<double>(logical.width) / PANGO_SCALE / kProbe;
  fontSize_ = advance > 0 ? kProbeSize * ColumnWidth() / advance : Mm(2.5);
  return true;
}

void PdfStrips::Add(const Document& doc) {
  if (cr_ == nullptr) return;
  const size_t total = std::max<size_t>(doc.lines.size(), 1);
  for (size_t first = 0; first < total; first += kLinesPerPage) {
    if (first == 0) {
      // The outline names the document at its first page.
      const std::string link = "page=" + std::to_string(pages_ + 1);
      cairo_pdf_surface_add_outline(surface_, CAIRO_PDF_OUTLINE_ROOT, doc.Caption().c_str(), link.c_str(),
                                    static_cast<cairo_pdf_outline_flags_t>(0));
    }
    DrawPage(doc, first, std::min(kLinesPerPage, total - first));
  }
}

void PdfStrips::DrawPage(const Document& doc, size_t first, size_t count) {
  const double lineHeight = Mm(kLineMm);
  cairo_pdf_surface_set_size(surface_, Mm(kPaperWidthMm), Mm(2 * kTopMm) + lineHeight * count);
  cairo_set_source_rgb(cr_, 1, 1, 1);
  cairo_paint(cr_);
  cairo_set_source_rgb(cr_, 0, 0, 0);
  // The line's text sits in the middle of its pitch.
  const double lead = (lineHeight - fontSize_ * 1.17) / 2;
  for (size_t i = 0; i < count && first + i < doc.lines.size(); ++i) {
    const Line& line = doc.lines[first + i];
    const double y = Mm(kTopMm) + lineHeight * i + lead;
    int column = 0;
    for (const Run& run : line.runs) {
      const double x = Mm(kMarginMm) + ColumnWidth() * column;
      column += run.Columns();
      SetFont(layout_, fontSize_, run.bold);
      pango_layout_set_text(layout_, run.text.c_str(), static_cast<int>(run.text.size()));
      cairo_save(cr_);
      cairo_translate(cr_, x, y);
      // The layout keeps the untransformed context it was made with: the scale then widens the
      // glyphs and their advances alike.
      if (run.wide) cairo_scale(cr_, 2, 1);
      cairo_move_to(cr_, 0, 0);
      pango_cairo_show_layout(cr_, layout_);
      cairo_restore(cr_);
    }
  }
  cairo_show_page(cr_);
  ++pages_;
}

bool PdfStrips::Close(std::string* error) {
  if (surface_ == nullptr) return false;
  cairo_destroy(cr_);
  cr_ = nullptr;
  cairo_surface_finish(surface_);
  const cairo_status_t status = cairo_surface_status(surface_);
  const bool ok = status == CAIRO_STATUS_SUCCESS;
  if (!ok) *error = cairo_status_to_string(status);
  Release();
  return ok;
}

}  // namespace tvcli
