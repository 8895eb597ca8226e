// The design view of a template (mode 0): each page with its bands stacked in order, outlined
// and named, and each object at its place with its name and its content.
#include <algorithm>
#include <string>

#include "report/danfe.h"

namespace inv::report {

namespace {

constexpr double kCaptionHeight = 2.5;  // mm above each band for its name

const char* KindName(BandKind k) {
  switch (k) {
    case BandKind::kPageHeader: return "PageHeader";
    case BandKind::kPageFooter: return "PageFooter";
    case BandKind::kHeader: return "Header";
    case BandKind::kMaster: return "MasterData";
    case BandKind::kDetail: return "DetailData";
    case BandKind::kChild: return "Child";
    case BandKind::kFooter: return "Footer";
  }
  return "";
}

class DesignWriter {
 public:
  explicit DesignWriter(const ReportTemplate& t) : t_(t) {
    out_.fonts = t.fonts();
    captionFont_ = static_cast<int>(out_.fonts.size());
    out_.fonts.push_back({"Arial", 5.0, true});
    nameFont_ = static_cast<int>(out_.fonts.size());
    out_.fonts.push_back({"Arial", 3.0, false});
  }

  PreparedReport Run() {
    for (const ReportPage& page : t_.pages()) DrawPage(page);
    return std::move(out_);
  }

 private:
  void DrawPage(const ReportPage& page) {
    page_ = &out_.pages.emplace_back();
    page_->templatePage = page.name;
    page_->width = page.width;
    page_->height = page.height;
    left_ = page.left;
    Text("", page.left, 1, page.width - 2 * page.left, 4, captionFont_,
         page.name + (page.visible ? "" : " (invisível)") +
             (page.subreportOnly ? " (sub-relatório)" : ""));
    for (const TemplateObject& o : page.objects) DrawObject(o, page.top);
    double y = page.top;
    for (const Band& band : page.bands) y = DrawBand(band, y);
    // A continuous page is shown as long as its bands.
    if (page.autoHeight) page_->height = std::min(page.height, y + page.bottom);
    Outline(page.left, page.top, page.width - page.left - page.right,
            page_->height - page.top - page.bottom);
  }

  double DrawBand(const Band& band, double y) {
    std::string caption = band.name + ": " + KindName(band.kind);
    if (!band.dataset.empty()) caption += " (" + band.dataset + ")";
    if (!band.beforePrint.empty()) caption += " " + band.beforePrint;
    if (!band.afterPrint.empty()) caption += " " + band.afterPrint;
    const double width = page_->width - 2 * left_;
    y += kCaptionHeight;
    Text(band.name, left_, y - kCaptionHeight, width, kCaptionHeight, captionFont_, caption);
    Outline(left_, y, width, band.height);
    for (const TemplateObject& o : band.objects) DrawObject(o, y);
    y += band.height;
    for (const Band& sub : band.bands) y = DrawBand(sub, y);
    return y;
  }

  void DrawObject(const TemplateObject& o, double top) {
    const double x = left_ + o.x, y = top + o.y;
    switch (o.kind) {
      case ObjectKind::kLine:
      case ObjectKind::kRect: {
        DrawItem& d = Add(o.kind == ObjectKind::kLine ? DrawKind::kLine : DrawKind::kRect, o.name,
                          x, y, o.w, o.h);
        d.penWidth = o.lineWidth * kMmPerUnit;
        d.lineStyle = o.lineStyle;
        d.rounded = o.rounded;
        return;
      }
      case ObjectKind::kMemo: {
        Outline(x, y, o.w, o.h);
        std::string content = o.data.empty() ? o.text : "[" + o.data.alias + "." + o.data.field + "]";
        DrawItem& d = Text(o.name, x, y, o.w, o.h, o.font, content);
        d.align = o.align;
        d.valign = o.valign;
        d.wordWrap = o.wordWrap;
        break;
      }
      case ObjectKind::kPicture:
      case ObjectKind::kBarcode:
      case ObjectKind::kQrCode:
      case ObjectKind::kSubreport: {
        Outline(x, y, o.w, o.h);
        std::string content = o.kind == ObjectKind::kSubreport ? "→ " + o.page
                              : o.data.empty() ? std::string()
                                               : "[" + o.data.alias + "." + o.data.field + "]";
        Text(o.name, x, y + o.h / 2 - 1.5, o.w, 3, captionFont_, content).align = HAlign::kCenter;
        break;
      }
    }
    std::string label = o.name;
    if (!o.beforePrint.empty()) label += " · " + o.beforePrint;
    Text(o.name, x, y - 0.6, o.w, 1.4, nameFont_, label).wordWrap = false;
  }

  DrawItem& Add(DrawKind kind, const std::string& name, double x, double y, double w, double h) {
    DrawItem& d = page_->items.emplace_back();
    d.kind = kind;
    d.name = name;
    d.x = x;
    d.y = y;
    d.w = w;
    d.h = h;
    return d;
  }

  DrawItem& Text(const std::string& name, double x, double y, double w, double h, int font,
                 std::string text) {
    DrawItem& d = Add(DrawKind::kText, name, x, y, w, h);
    d.font = font;
    d.text = std::move(text);
    d.wordWrap = false;
    return d;
  }

  void Outline(double x, double y, double w, double h) {
    DrawItem& d = Add(DrawKind::kRect, "", x, y, w, h);
    d.penWidth = 0.5 * kMmPerUnit;
    d.dashed = true;
  }

  const ReportTemplate& t_;
  PreparedReport out_;
  PreparedPage* page_ = nullptr;
  double left_ = 0;
  int captionFont_ = 0;
  int nameFont_ = 0;
};

}  // namespace

PreparedReport DesignView(const ReportTemplate& t) { return DesignWriter(t).Run(); }

}  // namespace inv::report
