#include "report/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string_view>

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include "output_file.h"
#include "report/picture.h"
#include "report/report_data.h"

namespace inv::report {

namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr double kRoundedRadius = 1.5;  // mm, the corners of a rounded rectangle
constexpr double kMinShrink = 0.5;      // a shrinking memo's smallest size, of its font's
constexpr double kShrinkStep = 0.05;    // the sizes a wrapping memo tries, from its font's down

// One drawing surface's cairo context with its pango context, layout and fonts, made once and
// used for every page drawn on it.
class Painter {
 public:
  // `pixelsPerMm` > 0 for raster output (barcodes snap to device pixels), 0 for vector output.
  // The context's transform must already map millimetres to the device; it stays so for every
  // page drawn.
  Painter(cairo_t* cr, const std::vector<FontSpec>& fonts, double pixelsPerMm)
      : cr_(cr), pixelsPerMm_(pixelsPerMm) {
    context_ = pango_cairo_create_context(cr_);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context_, options);
    pango_context_set_round_glyph_positions(context_, FALSE);
    layout_ = pango_layout_new(context_);
    PangoFontMap* map = pango_context_get_font_map(context_);
    for (const FontSpec& f : fonts) {
      PangoFontDescription* d = pango_font_description_new();
      pango_font_description_set_family(d, FontStandIn(f.family));
      pango_font_description_set_weight(d, f.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
      // Millimetres are the user unit, so the size in points becomes an absolute size in mm.
      const double sizeMm = f.size * 25.4 / 72.0;
      pango_font_description_set_absolute_size(d, sizeMm * PANGO_SCALE);
      fonts_.push_back(d);
      // The same face as a cairo scaled font, for the single-line path.
      Face face;
      if (PangoFont* font = pango_font_map_load_font(map, context_, d)) {
        cairo_scaled_font_t* pangoScaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font));
        if (pangoScaled != nullptr) {
          cairo_save(cr_);
          cairo_set_font_face(cr_, cairo_scaled_font_get_font_face(pangoScaled));
          cairo_set_font_size(cr_, sizeMm);
          cairo_set_font_options(cr_, options);
          face.font = cairo_scaled_font_reference(cairo_get_scaled_font(cr_));
          cairo_restore(cr_);
          cairo_font_extents_t e;
          cairo_scaled_font_extents(face.font, &e);
          face.ascent = e.ascent;
          face.height = e.ascent + e.descent;
        }
        g_object_unref(font);
      }
      faces_.push_back(face);
    }
    cairo_font_options_destroy(options);
    runs_.resize(faces_.size());
  }
  ~Painter() {
    for (PangoFontDescription* d : fonts_) pango_font_description_free(d);
    for (Face& f : faces_) {
      if (f.font != nullptr) cairo_scaled_font_destroy(f.font);
    }
    g_object_unref(layout_);
    g_object_unref(context_);
  }
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  // The height a wrapping text box of width w needs for all of `text`, laid out the way DrawText
  // lays it out: one line through the glyph path when it fits, otherwise the pango layout.
  double TextHeight(int font, const std::string& text, double w) {
    if (text.empty() || font < 0 || font >= static_cast<int>(fonts_.size())) return 0;
    const Face& face = faces_[font];
    if (IsOneLine(text) && face.font != nullptr) {
      cairo_glyph_t* glyphs = nullptr;
      int count = 0;
      if (cairo_scaled_font_text_to_glyphs(face.font, 0, 0, text.data(), static_cast<int>(text.size()),
                                           &glyphs, &count, nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS) {
        cairo_text_extents_t ext;
        cairo_scaled_font_glyph_extents(face.font, glyphs, count, &ext);
        cairo_glyph_free(glyphs);
        if (ext.x_advance <= w - 2 * kTextGapX) return face.height + 2 * kTextGapY;
      }
    }
    pango_layout_set_font_description(layout_, fonts_[font]);
    pango_layout_set_single_paragraph_mode(layout_, FALSE);
    pango_layout_set_width(layout_, static_cast<int>(std::max(0.0, w - 2 * kTextGapX) * PANGO_SCALE));
    pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_text(layout_, text.data(), static_cast<int>(text.size()));
    PangoRectangle logical;
    pango_layout_get_extents(layout_, nullptr, &logical);
    return static_cast<double>(logical.height) / PANGO_SCALE + 2 * kTextGapY;
  }

  // Draws a page; the context's transform must map millimetres to the device.
  // Pictures first, then the rules and frames stroked in one path per pen, then the text in one
  // glyph run per font: a few large drawing operations instead of hundreds of small ones, which
  // is what makes a PDF page cheap to write.
  void DrawPage(const PreparedPage& page) {
    // Coloured text first, under everything else (a marking across the page stays behind the
    // page's own text and rules); it is drawn on its own, outside the black glyph runs.
    for (const DrawItem& d : page.items) {
      if (d.kind != DrawKind::kText || d.color == 0) continue;
      cairo_set_source_rgb(cr_, ((d.color >> 16) & 0xFF) / 255.0, ((d.color >> 8) & 0xFF) / 255.0,
                           (d.color & 0xFF) / 255.0);
      immediate_ = true;
      DrawText(d);
      immediate_ = false;
    }
    cairo_set_source_rgb(cr_, 0, 0, 0);
    for (const DrawItem& d : page.items) {
      if (d.kind == DrawKind::kPicture) DrawPicture(d);
      if (d.kind == DrawKind::kBarcode) DrawBarcode(d);
      if (d.kind == DrawKind::kQrCode) DrawQrCode(d);
    }
    StrokeAll(page);
    for (const DrawItem& d : page.items) {
      if (d.kind == DrawKind::kText && d.color == 0) DrawText(d);
    }
    for (size_t f = 0; f < faces_.size(); ++f) {
      std::vector<cairo_glyph_t>& run = runs_[f];
      if (run.empty()) continue;
      cairo_set_scaled_font(cr_, faces_[f].font);
      cairo_show_glyphs(cr_, run.data(), static_cast<int>(run.size()));
      run.clear();
    }
  }

 private:
  struct Face {
    cairo_scaled_font_t* font = nullptr;
    double ascent = 0;
    double height = 0;  // ascent + descent: one line
  };

  // Where a line of width tw starts in its box. A line wider than the box starts at the left
  // whatever its alignment, so the clip takes its end and its first characters stay: a centred
  // rate "12.0000" in a narrow column reads "12.00", not "2.00", and a long right-aligned
  // amount keeps its leading digits.
  static double LineStart(const DrawItem& d, double tw) {
    if (tw > d.w - 2 * kTextGapX) return d.x + kTextGapX;
    if (d.align == HAlign::kRight) return d.x + d.w - kTextGapX - tw;
    if (d.align == HAlign::kCenter) return d.x + (d.w - tw) / 2;
    return d.x + kTextGapX;
  }

  static bool IsOneLine(const std::string& text) {
    return text.find_first_of("\n\r") == std::string::npos;
  }

  void DrawText(const DrawItem& d) {
    if (d.text.empty() || d.font < 0 || d.font >= static_cast<int>(fonts_.size())) return;
    if (IsOneLine(d.text) && DrawOneLine(d)) return;
    DrawLayout(d);
  }

  // One line of text through cairo's own glyph mapping: no shaping and no kerning, which suits
  // the Latin text of Windows-1252 data and costs a fraction of a pango layout. False when the
  // text needs the layout (a wrapped memo whose text is wider than its box).
  bool DrawOneLine(const DrawItem& d) {
    const Face& face = faces_[d.font];
    if (face.font == nullptr) return false;
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    if (cairo_scaled_font_text_to_glyphs(face.font, 0, 0, d.text.data(),
                                         static_cast<int>(d.text.size()), &glyphs, &count,
                                         nullptr, nullptr, nullptr) != CAIRO_STATUS_SUCCESS) {
      return false;
    }
    cairo_text_extents_t ext;
    cairo_scaled_font_glyph_extents(face.font, glyphs, count, &ext);
    const double tw = ext.x_advance, th = face.height;
    if (d.fit != Fit::kNone && tw > d.w - 2 * kTextGapX && tw > 0) {
      const double scale = (d.w - 2 * kTextGapX) / tw;
      const bool shrink = d.fit == Fit::kShrink || scale >= kFitMinScale;
      if (shrink) DrawShrunk(d, face, glyphs, count, scale);
      cairo_glyph_free(glyphs);
      if (!shrink) DrawWrappedToFit(d);
      return true;
    }
    if (d.shrinkToFit && tw > d.w - 2 * kTextGapX && tw > 0) {
      // A wrapping memo shrinks over as many lines as its box holds, in the layout.
      if (!d.wordWrap) DrawShrunk(d, face, glyphs, count, std::max(kMinShrink, (d.w - 2 * kTextGapX) / tw));
      cairo_glyph_free(glyphs);
      return !d.wordWrap;
    }
    if (d.wordWrap && tw > d.w - 2 * kTextGapX) {
      cairo_glyph_free(glyphs);
      return false;
    }
    const double x = LineStart(d, tw);
    double y = d.y + kTextGapY;
    if (d.valign == VAlign::kMiddle) y = d.y + (d.h - th) / 2;
    if (d.valign == VAlign::kBottom) y = d.y + d.h - kTextGapY - th;
    for (int i = 0; i < count; ++i) {
      glyphs[i].x += x;
      glyphs[i].y += y + face.ascent;
    }
    const bool clip = x < d.x || y < d.y || x + tw > d.x + d.w || y + th > d.y + d.h;
    if (clip) {
      cairo_save(cr_);
      cairo_rectangle(cr_, d.x, d.y, d.w, d.h);
      cairo_clip(cr_);
    }
    if (clip || immediate_) {
      cairo_set_scaled_font(cr_, face.font);
      cairo_show_glyphs(cr_, glyphs, count);
      if (clip) cairo_restore(cr_);
    } else {
      runs_[d.font].insert(runs_[d.font].end(), glyphs, glyphs + count);
    }
    cairo_glyph_free(glyphs);
    return true;
  }

  // A line in its font scaled by `scale` (< 1), placed and aligned as a line of that width;
  // still clipped to the box when even the smallest size does not fit.
  void DrawShrunk(const DrawItem& d, const Face& face, cairo_glyph_t* glyphs, int count, double scale) {
    cairo_matrix_t fontMatrix, ctm;
    cairo_scaled_font_get_font_matrix(face.font, &fontMatrix);
    cairo_scaled_font_get_ctm(face.font, &ctm);
    cairo_matrix_scale(&fontMatrix, scale, scale);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_scaled_font_get_font_options(face.font, options);
    cairo_scaled_font_t* font =
        cairo_scaled_font_create(cairo_scaled_font_get_font_face(face.font), &fontMatrix, &ctm, options);
    cairo_font_options_destroy(options);
    cairo_text_extents_t ext;
    cairo_scaled_font_glyph_extents(face.font, glyphs, count, &ext);
    const double tw = ext.x_advance * scale, th = face.height * scale;
    const double x = LineStart(d, tw);
    double y = d.y + kTextGapY;
    if (d.valign == VAlign::kMiddle) y = d.y + (d.h - th) / 2;
    if (d.valign == VAlign::kBottom) y = d.y + d.h - kTextGapY - th;
    for (int i = 0; i < count; ++i) {
      glyphs[i].x = x + glyphs[i].x * scale;
      glyphs[i].y = y + glyphs[i].y * scale + face.ascent * scale;
    }
    cairo_save(cr_);
    cairo_rectangle(cr_, d.x, d.y, d.w, d.h);
    cairo_clip(cr_);
    cairo_set_scaled_font(cr_, font);
    cairo_show_glyphs(cr_, glyphs, count);
    cairo_restore(cr_);
    cairo_scaled_font_destroy(font);
  }

  // The layout wraps over the box's inner width, its lines aligned as the memo aligns.
  void SetWrapping(const DrawItem& d) {
    pango_layout_set_single_paragraph_mode(layout_, FALSE);
    pango_layout_set_width(layout_, static_cast<int>(std::max(0.0, d.w - 2 * kTextGapX) * PANGO_SCALE));
    pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout_, d.align == HAlign::kLeft     ? PANGO_ALIGN_LEFT
                                        : d.align == HAlign::kCenter ? PANGO_ALIGN_CENTER
                                                                     : PANGO_ALIGN_RIGHT);
  }

  // A value too long for one line even at kFitMinScale of its size: wrapped over the box at that
  // size, or at the largest smaller size whose lines fit the box's height, centred in the box
  // as the memo aligns it.
  void DrawWrappedToFit(const DrawItem& d) {
    PangoFontDescription* f = pango_font_description_copy(fonts_[d.font]);
    const double base = pango_font_description_get_size(f);
    SetWrapping(d);
    pango_layout_set_text(layout_, d.text.data(), static_cast<int>(d.text.size()));
    PangoRectangle logical;
    for (double scale = kFitMinScale;; scale -= kShrinkStep) {
      pango_font_description_set_absolute_size(f, base * scale);
      pango_layout_set_font_description(layout_, f);
      pango_layout_get_extents(layout_, nullptr, &logical);
      if (static_cast<double>(logical.height) / PANGO_SCALE <= d.h || scale - kShrinkStep < kMinShrink * 0.5) break;
    }
    pango_font_description_free(f);
    const double th = static_cast<double>(logical.height) / PANGO_SCALE;
    double y = d.y + (d.h - th) / 2;
    if (d.valign == VAlign::kTop || th > d.h) y = d.y;
    cairo_save(cr_);
    cairo_rectangle(cr_, d.x, d.y, d.w, d.h);
    cairo_clip(cr_);
    cairo_move_to(cr_, d.x + kTextGapX, y);
    pango_cairo_show_layout(cr_, layout_);
    cairo_restore(cr_);
  }

  // Wrapped or multi-line text through a pango layout.
  void DrawLayout(const DrawItem& d) {
    pango_layout_set_font_description(layout_, fonts_[d.font]);
    if (d.wordWrap) {
      SetWrapping(d);
    } else {
      pango_layout_set_width(layout_, -1);
      pango_layout_set_single_paragraph_mode(layout_, TRUE);
      pango_layout_set_alignment(layout_, PANGO_ALIGN_LEFT);
    }
    pango_layout_set_text(layout_, d.text.data(), static_cast<int>(d.text.size()));
    PangoRectangle logical;
    pango_layout_get_extents(layout_, nullptr, &logical);
    if (d.shrinkToFit && d.wordWrap) {
      // The largest size, in steps down to the smallest, whose wrapped lines fit the box's height.
      PangoFontDescription* f = pango_font_description_copy(fonts_[d.font]);
      const double base = pango_font_description_get_size(f);
      for (double scale = 1.0; static_cast<double>(logical.height) / PANGO_SCALE > d.h - kTextGapY &&
                               scale - kShrinkStep > kMinShrink - 1e-9;) {
        scale -= kShrinkStep;
        pango_font_description_set_absolute_size(f, base * scale);
        pango_layout_set_font_description(layout_, f);
        pango_layout_get_extents(layout_, nullptr, &logical);
      }
      pango_font_description_free(f);
    }
    const double tw = static_cast<double>(logical.width) / PANGO_SCALE;
    const double th = static_cast<double>(logical.height) / PANGO_SCALE;
    const double x = d.wordWrap ? d.x + kTextGapX : LineStart(d, tw);
    double y = d.y + kTextGapY;
    if (d.valign == VAlign::kMiddle) y = d.y + (d.h - th) / 2;
    if (d.valign == VAlign::kBottom) y = d.y + d.h - kTextGapY - th;
    double clipHeight = d.h;
    const int lines = pango_layout_get_line_count(layout_);
    if (d.wordWrap && lines > 1 && th > d.h - kTextGapY) {
      // Wrapped text taller than its box: from the top, the lines that fit (a line counts when
      // four fifths of its height, glyphs without the line gap, are inside), at least one.
      const double lineHeight = th / lines;
      const int fit =
          std::max(1, static_cast<int>((d.h - kTextGapY - 0.8 * lineHeight) / lineHeight + 1 + 1e-6));
      y = d.y + kTextGapY;
      clipHeight = std::min(d.h, kTextGapY + fit * lineHeight);
    }
    // Text that overflows its box is clipped to it; only then is a clip path worth its cost.
    const bool clip = x < d.x || y < d.y || x + tw > d.x + d.w || y + th > d.y + clipHeight;
    if (clip) {
      cairo_save(cr_);
      cairo_rectangle(cr_, d.x, d.y, d.w, clipHeight);
      cairo_clip(cr_);
    }
    cairo_move_to(cr_, x, y);
    pango_cairo_show_layout(cr_, layout_);
    if (clip) cairo_restore(cr_);
  }

  void SetPen(const DrawItem& d) {
    cairo_set_line_width(cr_, d.penWidth > 0 ? d.penWidth : kMmPerUnit);
    if (d.lineStyle == LineStyle::kDashDotDot) {
      static const double kDashes[] = {2.0, 0.6, 0.4, 0.6, 0.4, 0.6};
      cairo_set_dash(cr_, kDashes, 6, 0);
    } else if (d.dashed) {
      static const double kDashes[] = {1.0, 1.0};
      cairo_set_dash(cr_, kDashes, 2, 0);
    } else {
      cairo_set_dash(cr_, nullptr, 0, 0);
    }
  }

  static bool SamePen(const DrawItem& a, const DrawItem& b) {
    return a.penWidth == b.penWidth && a.lineStyle == b.lineStyle && a.dashed == b.dashed;
  }

  // Every line and frame of the page, one stroke per distinct pen.
  void StrokeAll(const PreparedPage& page) {
    std::vector<const DrawItem*> pens;
    for (const DrawItem& d : page.items) {
      if (d.kind != DrawKind::kLine && d.kind != DrawKind::kRect) continue;
      bool known = false;
      for (const DrawItem* p : pens) known = known || SamePen(*p, d);
      if (!known) pens.push_back(&d);
    }
    for (const DrawItem* pen : pens) {
      SetPen(*pen);
      for (const DrawItem& d : page.items) {
        if (d.kind == DrawKind::kLine && SamePen(*pen, d)) AddLine(d);
        if (d.kind == DrawKind::kRect && SamePen(*pen, d)) AddRect(d);
      }
      cairo_stroke(cr_);
    }
  }

  void AddLine(const DrawItem& d) {
    cairo_move_to(cr_, d.x, d.y);
    cairo_line_to(cr_, d.x + d.w, d.y + d.h);
  }

  void AddRect(const DrawItem& d) {
    if (d.rounded) {
      const double r = std::min({kRoundedRadius, d.w / 2, d.h / 2});
      cairo_new_sub_path(cr_);
      cairo_arc(cr_, d.x + d.w - r, d.y + r, r, -M_PI / 2, 0);
      cairo_arc(cr_, d.x + d.w - r, d.y + d.h - r, r, 0, M_PI / 2);
      cairo_arc(cr_, d.x + r, d.y + d.h - r, r, M_PI / 2, M_PI);
      cairo_arc(cr_, d.x + r, d.y + r, r, M_PI, 3 * M_PI / 2);
      cairo_close_path(cr_);
    } else {
      cairo_rectangle(cr_, d.x, d.y, d.w, d.h);
    }
  }

  // A picture keeps its own size (96 pixels to the inch) unless it is stretched or fitted; one
  // larger than its box is shrunk to fit, keeping its proportions, and never enlarged. A fitted
  // one fills its box as far as its proportions allow, larger or smaller.
  void DrawPicture(const DrawItem& d) {
    const Picture& p = *d.picture;
    const double pw = p.width() * kMmPerUnit;
    const double ph = p.height() * kMmPerUnit;
    double sx = d.w / pw, sy = d.h / ph;
    if (d.fit != Fit::kNone && !d.stretch) sx = sy = std::min(sx, sy);
    if (d.fit == Fit::kNone && !d.stretch) sx = sy = std::min({1.0, sx, sy});
    const double dw = pw * sx, dh = ph * sy;
    const double x = d.center ? d.x + (d.w - dw) / 2 : d.x;
    const double y = d.center ? d.y + (d.h - dh) / 2 : d.y;
    cairo_save(cr_);
    cairo_rectangle(cr_, d.x, d.y, d.w, d.h);
    cairo_clip(cr_);
    cairo_translate(cr_, x, y);
    cairo_scale(cr_, dw / p.width(), dh / p.height());
    cairo_set_source_surface(cr_, p.surface(), 0, 0);
    cairo_paint(cr_);
    cairo_restore(cr_);
    cairo_set_source_rgb(cr_, 0, 0, 0);
  }

  void DrawBarcode(const DrawItem& d) {
    const Code128& bc = d.barcode;
    if (bc.modules <= 0) return;
    cairo_save(cr_);
    if (pixelsPerMm_ > 0) {
      // Whole pixels per module, the symbol centred in its box and its edges on pixel borders.
      double x0 = d.x, y0 = d.y, x1 = d.x + d.w, y1 = d.y + d.h;
      cairo_user_to_device(cr_, &x0, &y0);
      cairo_user_to_device(cr_, &x1, &y1);
      const int module = std::max(1, static_cast<int>(std::floor((x1 - x0) / bc.modules)));
      double x = std::round(x0 + ((x1 - x0) - static_cast<double>(module) * bc.modules) / 2);
      const double top = std::round(y0), bottom = std::round(y1);
      cairo_identity_matrix(cr_);
      cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
      bool bar = true;
      for (uint8_t run : bc.runs) {
        if (bar) cairo_rectangle(cr_, x, top, static_cast<double>(run) * module, bottom - top);
        x += static_cast<double>(run) * module;
        bar = !bar;
      }
    } else {
      const double module = d.w / bc.modules;
      double x = d.x;
      bool bar = true;
      for (uint8_t run : bc.runs) {
        if (bar) cairo_rectangle(cr_, x, d.y, run * module, d.h);
        x += run * module;
        bar = !bar;
      }
    }
    cairo_fill(cr_);
    cairo_restore(cr_);
  }

  // The symbol as a square as tall as the box (never wider than it), centred across it; each row's
  // runs of dark modules are one rectangle. On a raster, modules are whole pixels and their edges
  // fall on pixel borders, so a reader sees sharp squares; the symbol is then a little smaller or
  // larger than its box.
  void DrawQrCode(const DrawItem& d) {
    const QrMatrix& qr = d.qr;
    if (qr.size <= 0) return;
    const double side = std::min(d.w, d.h);
    double x0 = d.x + (d.w - side) / 2, y0 = d.y + (d.h - side) / 2;
    double module = side / qr.size;
    cairo_save(cr_);
    if (pixelsPerMm_ > 0) {
      double x1 = x0 + side, y1 = y0 + side;
      cairo_user_to_device(cr_, &x0, &y0);
      cairo_user_to_device(cr_, &x1, &y1);
      // Whole pixels: the symbol shrinks to no less than nine tenths of its box, otherwise it
      // grows past the box rather than lose size (a minimum size is the printed symbol's rule).
      const double exact = (x1 - x0) / qr.size;
      module = std::floor(exact) >= 0.9 * exact ? std::floor(exact) : std::ceil(exact);
      module = std::max(1.0, module);
      const double drawn = module * qr.size;
      x0 = std::round((x0 + x1 - drawn) / 2);
      y0 = std::round((y0 + y1 - drawn) / 2);
      cairo_identity_matrix(cr_);
      cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    }
    for (int y = 0; y < qr.size; ++y) {
      for (int x = 0; x < qr.size;) {
        if (!qr.Dark(x, y)) {
          ++x;
          continue;
        }
        const int start = x;
        while (x < qr.size && qr.Dark(x, y)) ++x;
        cairo_rectangle(cr_, x0 + start * module, y0 + y * module, (x - start) * module, module);
      }
    }
    cairo_fill(cr_);
    cairo_restore(cr_);
  }

  cairo_t* cr_;
  double pixelsPerMm_;
  PangoContext* context_ = nullptr;
  PangoLayout* layout_ = nullptr;
  std::vector<PangoFontDescription*> fonts_;
  std::vector<Face> faces_;
  std::vector<std::vector<cairo_glyph_t>> runs_;  // per font: the page's unclipped glyphs
  bool immediate_ = false;  // draw text now, in the current source colour, not into runs_
};

cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

std::string CairoError(cairo_status_t status) {
  return std::string("cairo: ") + cairo_status_to_string(status);
}

// Reads the unsigned number that follows `key` inside `text` ("/Size 62" gives 62); false when
// there is none.
bool NumberAfter(std::string_view text, std::string_view key, size_t* value) {
  const size_t at = text.find(key);
  if (at == std::string_view::npos) return false;
  size_t i = at + key.size();
  while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\r')) ++i;
  const size_t start = i;
  size_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 12; ++i) {
    v = v * 10 + static_cast<size_t>(text[i] - '0');
  }
  if (i == start) return false;
  *value = v;
  return true;
}

// Offers the copies to the print dialog: the catalog gets /ViewerPreferences << /NumCopies n >>
// through an incremental update appended to the finished PDF (cairo writes no viewer
// preferences). One copy is every dialog's default, so 0 and 1 add nothing. Should the file not
// have the plain trailer and catalog that cairo writes, it is left as it is.
void OfferCopies(std::string* pdf, int copies) {
  if (copies < 2) return;
  const std::string_view whole(*pdf);
  const size_t trailer_at = whole.rfind("trailer");
  if (trailer_at == std::string_view::npos) return;
  const std::string_view trailer = whole.substr(trailer_at);
  size_t size = 0, root = 0, info = 0, previous = 0;
  if (!NumberAfter(trailer, "/Size", &size) || !NumberAfter(trailer, "/Root", &root) ||
      !NumberAfter(trailer, "startxref", &previous) || root == 0 || root >= size) {
    return;
  }
  const bool has_info = NumberAfter(trailer, "/Info", &info);
  const std::string head = "\n" + std::to_string(root) + " 0 obj";
  // The catalog is among the last objects cairo writes: searched from the end, so bytes of an
  // earlier stream that happen to look like its header are never taken for it.
  const size_t obj_at = whole.rfind(head, trailer_at);
  if (obj_at == std::string_view::npos) return;
  const size_t open = whole.find("<<", obj_at);
  const size_t end = whole.find("endobj", obj_at);
  if (open == std::string_view::npos || end == std::string_view::npos || open > end) return;
  const size_t close = whole.rfind(">>", end);
  if (close == std::string_view::npos || close <= open) return;
  const std::string_view catalog = whole.substr(open, close - open);
  if (catalog.find("/Type /Catalog") == std::string_view::npos ||
      catalog.find("/ViewerPreferences") != std::string_view::npos) {
    return;
  }
  std::string update = std::to_string(root) + " 0 obj\n" + std::string(catalog) +
                       "   /ViewerPreferences << /NumCopies " + std::to_string(copies) + " >>\n>>\nendobj\n";
  const size_t object_offset = pdf->size();
  const size_t xref_offset = object_offset + update.size();
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", object_offset);
  update += "xref\n" + std::to_string(root) + " 1\n" + entry;
  update += "trailer\n<< /Size " + std::to_string(size) + "\n   /Root " + std::to_string(root) + " 0 R\n";
  if (has_info) update += "   /Info " + std::to_string(info) + " 0 R\n";
  update += "   /Prev " + std::to_string(previous) + "\n>>\nstartxref\n" + std::to_string(xref_offset) +
            "\n%%EOF\n";
  *pdf += update;
}

}  // namespace

// A one-pixel surface at the PDF's scale: the measurer needs the painter's fonts and layout, not
// a page.
struct TextMeasurer::Impl {
  cairo_surface_t* surface;
  cairo_t* cr;
  std::unique_ptr<Painter> painter;
  explicit Impl(const std::vector<FontSpec>& fonts) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cr = cairo_create(surface);
    cairo_scale(cr, kPointsPerMm, kPointsPerMm);
    painter = std::make_unique<Painter>(cr, fonts, 0);
  }
  ~Impl() {
    painter.reset();
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
};

TextMeasurer::TextMeasurer(const std::vector<FontSpec>& fonts) : impl_(std::make_unique<Impl>(fonts)) {}
TextMeasurer::~TextMeasurer() = default;

double TextMeasurer::Height(int font, const std::string& text, double w) {
  return impl_->painter->TextHeight(font, text, w);
}

const char* FontStandIn(const std::string& family) {
  struct StandIn {
    const char* name;
    const char* face;
  };
  static constexpr StandIn kStandIns[] = {
      {"Arial", "Liberation Sans"},
      {"Times New Roman", "Liberation Serif"},
      {"Courier New", "Liberation Mono"},
      {"Small Fonts", "Liberation Sans Narrow"},
      {"Sans Serif 10cpi", "Liberation Mono"},
  };
  for (const StandIn& s : kStandIns) {
    if (EqualsIgnoreCase(family, s.name)) return s.face;
  }
  return family.c_str();
}

bool RenderPdf(const PreparedReport& report, std::string* pdf, std::string* error) {
  pdf->clear();
  const double w0 = report.pages.empty() ? 210 : report.pages[0].width;
  const double h0 = report.pages.empty() ? 297 : report.pages[0].height;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
      AppendToString, pdf, w0 * kPointsPerMm, h0 * kPointsPerMm);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, "DANFE");
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Invoprint");
  // The copies to print travel with the document: in the keywords as "Copias=N" (0 and 1
  // included), and from 2 on also as the viewer preference the print dialog opens with.
  const std::string copies = "Copias=" + std::to_string(report.copies);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_KEYWORDS, copies.c_str());
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, kPointsPerMm, kPointsPerMm);
  {
    Painter painter(cr, report.fonts, 0);
    for (const PreparedPage& page : report.pages) {
      cairo_pdf_surface_set_size(surface, page.width * kPointsPerMm, page.height * kPointsPerMm);
      painter.DrawPage(page);
      cairo_show_page(cr);
    }
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    if (error) *error = CairoError(status);
    return false;
  }
  OfferCopies(pdf, report.copies);
  return true;
}

bool RenderPdfFile(const PreparedReport& report, const std::string& path, std::string* error) {
  std::string pdf;
  if (!RenderPdf(report, &pdf, error)) return false;
  return ReplaceFileContents(path, pdf, error);
}

bool RenderPng(const PreparedReport& report, double dpi, const std::string& dir,
               const std::string& prefix, std::vector<std::string>* files, std::string* error) {
  if (!(dpi >= 10 && dpi <= 2400)) {
    if (error) *error = "resolution out of range (10 to 2400 dpi)";
    return false;
  }
  const double pxPerMm = dpi / 25.4;
  // One surface, context and painter for all pages of the same size: fonts are set up once.
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  std::unique_ptr<Painter> painter;
  auto release = [&] {
    painter.reset();
    if (cr != nullptr) cairo_destroy(cr);
    if (surface != nullptr) cairo_surface_destroy(surface);
    cr = nullptr;
    surface = nullptr;
  };
  for (size_t i = 0; i < report.pages.size(); ++i) {
    const PreparedPage& page = report.pages[i];
    const int w = static_cast<int>(std::lround(page.width * pxPerMm));
    const int h = static_cast<int>(std::lround(page.height * pxPerMm));
    if (surface == nullptr || cairo_image_surface_get_width(surface) != w ||
        cairo_image_surface_get_height(surface) != h) {
      release();
      surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
      cr = cairo_create(surface);
      cairo_scale(cr, pxPerMm, pxPerMm);
      painter = std::make_unique<Painter>(cr, report.fonts, pxPerMm);
    }
    cairo_save(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_restore(cr);
    painter->DrawPage(page);
    cairo_surface_flush(surface);
    const std::string path = dir + "/" + prefix + "-" + std::to_string(i + 1) + ".png";
    cairo_status_t status = cairo_surface_status(surface);
    std::string png;
    if (status == CAIRO_STATUS_SUCCESS) {
      status = cairo_surface_write_to_png_stream(surface, AppendToString, &png);
    }
    if (status != CAIRO_STATUS_SUCCESS) {
      release();
      if (error) *error = CairoError(status) + " (" + path + ")";
      return false;
    }
    std::string why;
    if (!ReplaceFileContents(path, png, &why)) {
      release();
      if (error) *error = why + " (" + path + ")";
      return false;
    }
    if (files) files->push_back(path);
  }
  release();
  return true;
}

}  // namespace inv::report
