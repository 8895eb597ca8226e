// A prepared report: pages of drawn objects at their final positions, in millimetres from the
// paper's top-left corner. The renderer draws exactly this list, and tests read it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "report/code128.h"
#include "report/qrcode.h"
#include "report/report_template.h"

namespace inv::report {

class Picture;  // a decoded image (report/picture.h)

enum class DrawKind { kText, kLine, kRect, kPicture, kBarcode, kQrCode };

struct DrawItem {
  DrawKind kind = DrawKind::kText;
  std::string name;  // the template object's name ("" for unnamed rules)
  double x = 0, y = 0, w = 0, h = 0;  // box; a line runs from (x, y) to (x + w, y + h)
  // text (UTF-8)
  std::string text;
  int font = -1;  // index into PreparedReport::fonts
  HAlign align = HAlign::kLeft;
  VAlign valign = VAlign::kTop;
  bool wordWrap = true;
  bool shrinkToFit = false;  // see TemplateObject::shrinkToFit
  Fit fit = Fit::kNone;      // see TemplateObject::fit
  uint32_t color = 0;        // 0xRRGGBB; 0 is black
  // line, rect: pen width in mm
  double penWidth = 0;
  LineStyle lineStyle = LineStyle::kSolid;
  bool rounded = false;
  bool dashed = false;  // design view: outlines of bands
  // picture
  std::shared_ptr<const Picture> picture;
  bool center = true;
  bool stretch = false;
  // barcode
  std::string barcodeValue;  // also the QR code's text
  Code128 barcode;
  // QR code: a square of modules as tall as the box, centred across it
  QrMatrix qr;
};

struct PreparedPage {
  std::string templatePage;  // name of the template page it was made from
  double width = 210, height = 297;
  std::vector<DrawItem> items;
};

struct PreparedReport {
  std::vector<FontSpec> fonts;
  std::vector<PreparedPage> pages;
  // Copies to print: a print setting handed to the viewer, never a repetition of pages.
  int copies = 1;

  // The first item called `name` on page `page` (0-based), or nullptr.
  const DrawItem* Find(size_t page, const std::string& name) const;
};

// One report unit (1/96 inch) in millimetres.
constexpr double kMmPerUnit = 25.4 / 96.0;

}  // namespace inv::report
