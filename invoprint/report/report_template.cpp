#include "report/report_template.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <pugixml.hpp>

namespace inv::report {

namespace {

constexpr double kMaxNumber = 100000;  // mm
constexpr double kMaxPaper = 5000;     // mm

struct ParseError {
  std::string text;
};

// Numbers are read with from_chars, never strtod: a host running in a locale with a decimal
// comma must read "172.5" as 172.5.
double Number(const pugi::xml_node& node, const char* attr, double fallback) {
  const pugi::xml_attribute a = node.attribute(attr);
  if (!a) return fallback;
  const char* s = a.value();
  const char* end = s + std::strlen(s);
  double v = 0;
  const auto r = std::from_chars(s, end, v);
  // Sizes and positions are millimetres on paper: anything beyond ±100 m (or not finite) is a
  // broken file, refused before it can reach the layout or an integer conversion.
  if (r.ec != std::errc() || r.ptr != end || !std::isfinite(v) || std::fabs(v) > kMaxNumber) {
    throw ParseError{std::string("bad number in ") + node.name() + " " + attr + "=\"" + s + "\""};
  }
  return v;
}

int Count(const pugi::xml_node& node, const char* attr) {
  const double v = Number(node, attr, 0);
  if (v < 0 || v != static_cast<int>(v)) {
    throw ParseError{std::string("bad count in ") + node.name() + " " + attr};
  }
  return static_cast<int>(v);
}

double PageSize(const pugi::xml_node& node, const char* attr, double fallback) {
  const double v = Number(node, attr, fallback);
  if (v <= 0 || v > kMaxPaper) {
    throw ParseError{std::string("paper size out of range: ") + attr};
  }
  return v;
}

bool Flag(const pugi::xml_node& node, const char* attr, bool fallback) {
  const pugi::xml_attribute a = node.attribute(attr);
  if (!a) return fallback;
  const std::string v = a.value();
  return v == "true" || v == "1" || v == "yes";
}

std::string Text(const pugi::xml_node& node, const char* attr) {
  return node.attribute(attr).value();
}

}  // namespace

class TemplateLoader {
 public:
  explicit TemplateLoader(ReportTemplate* t) : t_(t) {}

  void Load(const pugi::xml_node& root) {
    if (std::strcmp(root.name(), "report") != 0) throw ParseError{"the root element is not <report>"};
    t_->name_ = Text(root, "name");
    for (pugi::xml_node p : root.children("page")) t_->pages_.push_back(LoadPage(p));
    if (t_->pages_.empty()) throw ParseError{"the report has no page"};
    Index();
  }

 private:
  ReportPage LoadPage(const pugi::xml_node& node) {
    ReportPage page;
    page.name = Text(node, "name");
    if (const std::string like = Text(node, "like"); !like.empty()) {
      const int earlier = t_->FindPage(like);
      if (earlier < 0) throw ParseError{"page " + page.name + " is like unknown page " + like};
      page.objects = t_->pages_[earlier].objects;
      page.bands = t_->pages_[earlier].bands;
    }
    page.width = PageSize(node, "width", 210);
    if (Text(node, "height") == "auto") {
      page.autoHeight = true;
      page.height = kMaxAutoPageHeight;
    } else {
      page.height = PageSize(node, "height", 297);
    }
    const double margin = Number(node, "margin", 10);
    page.left = Number(node, "left", margin);
    page.top = Number(node, "top", margin);
    page.right = Number(node, "right", margin);
    page.bottom = Number(node, "bottom", margin);
    page.visible = Flag(node, "visible", true);
    for (pugi::xml_node child : node.children()) {
      if (child.type() != pugi::node_element) continue;
      if (std::strcmp(child.name(), "band") == 0) {
        page.bands.push_back(LoadBand(child));
      } else {
        page.objects.push_back(LoadObject(child));
      }
    }
    const double column = page.width - page.left - page.right;
    for (TemplateObject& o : page.objects) FitWidth(&o, column);
    for (Band& b : page.bands) FitWidths(&b, column);
    return page;
  }

  // The objects as wide as the page's column (w="*"), now that the page's margins are known.
  static void FitWidth(TemplateObject* o, double column) {
    if (o->rightInset >= 0) o->w = std::max(0.0, column - o->x - o->rightInset);
  }
  static void FitWidths(Band* band, double column) {
    for (TemplateObject& o : band->objects) FitWidth(&o, column);
    for (Band& b : band->bands) FitWidths(&b, column);
  }

  Band LoadBand(const pugi::xml_node& node) {
    Band band;
    const std::string type = Text(node, "type");
    static const std::pair<const char*, BandKind> kKinds[] = {
        {"pageHeader", BandKind::kPageHeader}, {"pageFooter", BandKind::kPageFooter},
        {"header", BandKind::kHeader},         {"master", BandKind::kMaster},
        {"detail", BandKind::kDetail},         {"child", BandKind::kChild},
        {"footer", BandKind::kFooter}};
    bool known = false;
    for (const auto& [n, k] : kKinds) {
      if (type == n) {
        band.kind = k;
        known = true;
      }
    }
    if (!known) throw ParseError{"unknown band type \"" + type + "\""};
    band.name = Text(node, "name");
    band.height = Number(node, "height", 0);
    if (band.height < 0) throw ParseError{"band " + band.name + " has a negative height"};
    band.dataset = Text(node, "dataset");
    band.maxRows = Count(node, "rows");
    band.rowsPerPage = Count(node, "rowsPerPage");
    band.beforePrint = Text(node, "beforePrint");
    band.afterPrint = Text(node, "afterPrint");
    const std::string pages = Text(node, "pages");
    if (pages == "first") {
      band.pages = BandPages::kFirst;
    } else if (pages == "rest") {
      band.pages = BandPages::kRest;
    } else if (!pages.empty() && pages != "all") {
      throw ParseError{"band " + band.name + ": unknown pages \"" + pages + "\""};
    }
    band.reprint = Flag(node, "reprint", false);
    band.keepWithData = Flag(node, "keepWithData", false);
    for (pugi::xml_node child : node.children()) {
      if (child.type() != pugi::node_element) continue;
      if (std::strcmp(child.name(), "band") == 0) {
        band.bands.push_back(LoadBand(child));
      } else {
        band.objects.push_back(LoadObject(child));
      }
    }
    return band;
  }

  TemplateObject LoadObject(const pugi::xml_node& node) {
    TemplateObject o;
    const std::string kind = node.name();
    o.name = Text(node, "name");
    o.beforePrint = Text(node, "beforePrint");
    if (kind == "line") {
      o.kind = ObjectKind::kLine;
      o.x = Number(node, "x1", 0);
      o.y = Number(node, "y1", 0);
      if (Text(node, "x2") == "*") {
        o.rightInset = 0;  // to the right margin
      } else {
        o.w = Number(node, "x2", o.x) - o.x;
      }
      o.h = Number(node, "y2", o.y) - o.y;
      o.lineWidth = Number(node, "width", 1);
      o.grow = LoadStretch(node, o, false);
      const std::string style = Text(node, "style");
      if (style == "dashdotdot") {
        o.lineStyle = LineStyle::kDashDotDot;
      } else if (!style.empty() && style != "solid") {
        throw ParseError{"unknown line style \"" + style + "\""};
      }
      return o;
    }
    o.x = Number(node, "x", 0);
    o.y = Number(node, "y", 0);
    if (const std::string w = Text(node, "w"); !w.empty() && w[0] == '*') {
      o.rightInset = 0;
      if (w.size() > 1) {
        const char* end = w.data() + w.size();
        const auto r = std::from_chars(w.data() + 2, end, o.rightInset);
        if (w[1] != '-' || r.ec != std::errc() || r.ptr != end || !(o.rightInset >= 0 && o.rightInset < kMaxNumber)) {
          throw ParseError{"bad width w=\"" + w + "\" (a number, \"*\" or \"*-N\")"};
        }
      }
    } else {
      o.w = Number(node, "w", 0);
    }
    o.h = Number(node, "h", 0);
    if (kind == "memo") {
      o.kind = ObjectKind::kMemo;
      LoadMemo(node, &o);
    } else if (kind == "rect") {
      o.kind = ObjectKind::kRect;
      o.rounded = Flag(node, "rounded", false);
      o.lineWidth = Number(node, "width", 1);
      o.grow = LoadStretch(node, o, false);
    } else if (kind == "picture") {
      o.kind = ObjectKind::kPicture;
      o.center = Flag(node, "center", true);
      o.stretch = Flag(node, "stretch", false);
      // fit="true": scaled up or down to fill its box, keeping its proportions.
      if (Flag(node, "fit", false)) o.fit = Fit::kShrink;
    } else if (kind == "barcode") {
      o.kind = ObjectKind::kBarcode;
      if (Text(node, "type") != "code128c") throw ParseError{"barcode " + o.name + ": only code128c"};
      o.data = ParseDataRef(Text(node, "data"));
    } else if (kind == "qrcode") {
      o.kind = ObjectKind::kQrCode;
      o.data = ParseDataRef(Text(node, "data"));
    } else if (kind == "subreport") {
      o.kind = ObjectKind::kSubreport;
      o.page = Text(node, "page");
    } else {
      throw ParseError{"unknown object <" + kind + ">"};
    }
    return o;
  }

  void LoadMemo(const pugi::xml_node& node, TemplateObject* o) {
    FontSpec font;
    font.family = node.attribute("font") ? Text(node, "font") : "Arial";
    font.size = Number(node, "size", 9.75);
    font.bold = Flag(node, "bold", false);
    o->font = InternFont(font);
    const std::string align = Text(node, "align");
    if (align == "center") o->align = HAlign::kCenter;
    if (align == "right") o->align = HAlign::kRight;
    const std::string valign = Text(node, "valign");
    if (valign == "middle") o->valign = VAlign::kMiddle;
    if (valign == "bottom") o->valign = VAlign::kBottom;
    o->wordWrap = Flag(node, "wrap", true);
    o->shrinkToFit = Flag(node, "shrink", false);
    const std::string fit = Text(node, "fit");
    if (fit == "shrink") {
      o->fit = Fit::kShrink;
    } else if (fit == "wrap") {
      o->fit = Fit::kWrap;
    } else if (!fit.empty()) {
      throw ParseError{"memo " + o->name + ": unknown fit \"" + fit + "\""};
    }
    o->text = Text(node, "text");
    for (pugi::xml_node line : node.children("text")) {
      if (!o->text.empty()) o->text += '\n';
      o->text += line.text().get();
    }
    o->data = ParseDataRef(Text(node, "data"));
    o->mask = Text(node, "mask");
    const std::string format = Text(node, "format");
    if (format == "number") {
      o->format = DisplayFormat::kNumber;
      LoadDecimals(node, o);
      o->grouping = Flag(node, "grouping", true);
    } else if (format == "date") {
      o->format = DisplayFormat::kDate;
    } else if (format == "time") {
      o->format = DisplayFormat::kTime;
    } else if (!format.empty()) {
      throw ParseError{"memo " + o->name + ": unknown format \"" + format + "\""};
    }
    o->grow = LoadStretch(node, *o, true);
    o->pageNumbers = Flag(node, "pageNumbers", false);
    const std::string color = Text(node, "color");
    if (!color.empty()) {
      uint32_t rgb = 0;
      const auto r = std::from_chars(color.data() + 1, color.data() + color.size(), rgb, 16);
      if (color.size() != 7 || color[0] != '#' || r.ec != std::errc() || r.ptr != color.data() + color.size()) {
        throw ParseError{"memo " + o->name + ": bad color \"" + color + "\" (#rrggbb)"};
      }
      o->color = rgb;
    }
  }

  // "2" (exactly two decimals) or "0-4" (as written, from none up to four).
  static void LoadDecimals(const pugi::xml_node& node, TemplateObject* o) {
    const std::string d = Text(node, "decimals");
    if (d.empty()) return;
    const size_t dash = d.find('-');
    const std::string lo = d.substr(0, dash);
    const std::string hi = dash == std::string::npos ? lo : d.substr(dash + 1);
    int a = -1, b = -1;
    const auto ra = std::from_chars(lo.data(), lo.data() + lo.size(), a);
    const auto rb = std::from_chars(hi.data(), hi.data() + hi.size(), b);
    if (ra.ec != std::errc() || ra.ptr != lo.data() + lo.size() || rb.ec != std::errc() ||
        rb.ptr != hi.data() + hi.size() || a < 0 || b < a || b > 10) {
      throw ParseError{"memo " + o->name + ": bad decimals \"" + d + "\" (N or N-M, up to 10)"};
    }
    o->minDecimals = a;
    o->maxDecimals = b;
  }

  static Grow LoadStretch(const pugi::xml_node& node, const TemplateObject& o, bool memo) {
    const std::string s = Text(node, "stretch");
    if (s.empty()) return Grow::kNone;
    if (s == "band") return Grow::kBand;
    if (s == "text" && memo) return Grow::kText;
    throw ParseError{o.name + ": unknown stretch \"" + s + "\""};
  }

  static DataRef ParseDataRef(const std::string& ref) {
    DataRef d;
    if (ref.empty()) return d;
    const size_t dot = ref.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == ref.size()) {
      throw ParseError{"bad data reference \"" + ref + "\" (alias.Field)"};
    }
    d.alias = ref.substr(0, dot);
    d.field = ref.substr(dot + 1);
    return d;
  }

  int InternFont(const FontSpec& f) {
    auto& fonts = t_->fonts_;
    for (size_t i = 0; i < fonts.size(); ++i) {
      if (fonts[i].family == f.family && fonts[i].size == f.size && fonts[i].bold == f.bold) {
        return static_cast<int>(i);
      }
    }
    fonts.push_back(f);
    return static_cast<int>(fonts.size() - 1);
  }

  // Gives every object its id, resolves subreport pages, finds page headers and footers.
  // Runs after the whole tree is built, so the pointers it keeps stay valid.
  void Index() {
    for (ReportPage& page : t_->pages_) {
      for (TemplateObject& o : page.objects) Add(&o);
      for (Band& b : page.bands) {
        if (b.kind == BandKind::kPageHeader) page.pageHeaders.push_back(&b);
        if (b.kind == BandKind::kPageFooter) page.pageFooters.push_back(&b);
        AddBand(&b);
      }
    }
    for (const TemplateObject* o : t_->objects_) {
      if (o->kind != ObjectKind::kSubreport) continue;
      const int p = t_->FindPage(o->page);
      if (p < 0) throw ParseError{"subreport " + o->name + " shows unknown page " + o->page};
      const_cast<TemplateObject*>(o)->pageIndex = p;
      t_->pages_[p].subreportOnly = true;
    }
  }

  void AddBand(Band* band) {
    for (TemplateObject& o : band->objects) Add(&o);
    for (Band& b : band->bands) AddBand(&b);
  }

  void Add(TemplateObject* o) {
    o->id = static_cast<int>(t_->objects_.size());
    t_->objects_.push_back(o);
    if (!o->name.empty()) t_->objectIds_.emplace(o->name, o->id);
  }

  ReportTemplate* t_;
};

int ReportTemplate::FindObject(const std::string& name) const {
  const auto it = objectIds_.find(name);
  return it == objectIds_.end() ? -1 : it->second;
}

int ReportTemplate::FindPage(const std::string& name) const {
  for (size_t i = 0; i < pages_.size(); ++i) {
    if (pages_[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

std::unique_ptr<ReportTemplate> ParseTemplate(const std::string& xml, std::string* error) {
  pugi::xml_document doc;
  const pugi::xml_parse_result r = doc.load_buffer(xml.data(), xml.size());
  if (!r) {
    if (error) *error = std::string("template XML: ") + r.description() + " at byte " +
                        std::to_string(r.offset);
    return nullptr;
  }
  auto t = std::make_unique<ReportTemplate>();
  try {
    TemplateLoader(t.get()).Load(doc.document_element());
  } catch (const ParseError& e) {
    if (error) *error = "template: " + e.text;
    return nullptr;
  }
  return t;
}

namespace {

double Attr(const pugi::xml_node& n, const char* name, double fallback) {
  const pugi::xml_attribute a = n.attribute(name);
  return a ? a.as_double(fallback) : fallback;
}

// Every horizontal position and width under `node` scaled by `k`, without recursion.
void ScaleHorizontally(pugi::xml_node node, double k) {
  pugi::xml_node n = node.first_child();
  while (n && n != node) {
    if (n.type() == pugi::node_element) {
      for (const char* attr : {"x", "w", "x1", "x2"}) {
        if (pugi::xml_attribute a = n.attribute(attr)) a.set_value(a.as_double() * k);
      }
    }
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && n != node && !n.next_sibling()) n = n.parent();
    if (n && n != node) n = n.next_sibling();
  }
}

}  // namespace

std::unique_ptr<ReportTemplate> ParseTemplateTurned(const std::string& xml, std::string* error) {
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default & ~pugi::parse_doctype)) {
    return ParseTemplate(xml, error);  // its own message
  }
  for (pugi::xml_node page : doc.child("report").children("page")) {
    const double width = Attr(page, "width", 210), height = Attr(page, "height", 297);
    const double margin = Attr(page, "margin", 10);
    const double printable = width - Attr(page, "left", margin) - Attr(page, "right", margin);
    const double turned = height - Attr(page, "left", margin) - Attr(page, "right", margin);
    if (!page.attribute("width")) page.append_attribute("width");
    if (!page.attribute("height")) page.append_attribute("height");
    page.attribute("width").set_value(height);
    page.attribute("height").set_value(width);
    if (printable > 0 && turned > 0) ScaleHorizontally(page, turned / printable);
  }
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw);
  return ParseTemplate(out.str(), error);
}

namespace {

// The definition file's text; false when there is none to read. Only a regular file is a
// definition: the host folder itself (an empty name) or another folder counts as missing, as it
// would for a file-exists test, instead of a parse error on no bytes.
bool ReadDefinition(const std::string& path, std::string* text) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *text = buffer.str();
  return true;
}

}  // namespace

std::unique_ptr<ReportTemplate> LoadTemplateTurned(const std::string& path, std::string* error) {
  if (error) error->clear();
  std::string text;
  return ReadDefinition(path, &text) ? ParseTemplateTurned(text, error) : nullptr;
}

std::unique_ptr<ReportTemplate> LoadTemplate(const std::string& path, std::string* error) {
  if (error) error->clear();
  std::string text;
  return ReadDefinition(path, &text) ? ParseTemplate(text, error) : nullptr;
}

}  // namespace inv::report
