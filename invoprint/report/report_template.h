// The report template: pages with paper and margins, bands with their data set, height and row
// limits, and the objects they hold, all in millimetres. Loaded once from an XML file and read
// only while reports are prepared, so one template serves any number of runs.
//
// File format (UTF-8 XML):
//   <report name="...">
//     <page name="Page1" width="210" height="297" margin="10" [left= top= right= bottom=]
//           [visible="false"]>
//       page-level objects (drawn on every page made from this page, Y from the top margin)
//       <band type="pageHeader|pageFooter|header|master|detail|child|footer" name="..."
//             height="mm" [dataset="NF"] [rows="20"] [rowsPerPage="50"]
//             [beforePrint="Event"] [afterPrint="Event"]>
//         objects, and nested bands: a master's child, detail and footer bands
//       </band>
//     </page>
//   </report>
// Objects (X from the left margin, Y from the top of their band):
//   <memo name x y w h font size [bold] [align=left|center|right] [valign=top|middle|bottom]
//         [wrap="false"] [shrink="true"] [text="fixed"] [data="alias.Field"] [mask="00.000"]
//         [beforePrint]>
//     [<text>line</text>...]</memo>
//   <line [name] x1 y1 x2 y2 [width="units of 1/96 in"] [style="solid|dashdotdot"]/>
//   <rect name x y w h [rounded="true"] [width]/>
//   <picture name x y w h [center] [stretch] [beforePrint]/>
//   <barcode name x y w h type="code128c" [data] [beforePrint]/>
//   <subreport name x y w h page="Page2"/>   (a page shown this way is never printed by itself)
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace inv::report {

enum class HAlign { kLeft, kCenter, kRight };
enum class VAlign { kTop, kMiddle, kBottom };
enum class LineStyle { kSolid, kDashDotDot };
enum class ObjectKind { kMemo, kLine, kRect, kPicture, kBarcode, kSubreport };
enum class BandKind { kPageHeader, kPageFooter, kHeader, kMaster, kDetail, kChild, kFooter };

struct FontSpec {
  std::string family;  // the template's name ("Times New Roman", "Small Fonts", ...)
  double size = 9.75;  // points
  bool bold = false;
};

struct DataRef {
  std::string alias;  // empty: no data reference
  std::string field;
  bool empty() const { return alias.empty(); }
};

struct TemplateObject {
  ObjectKind kind = ObjectKind::kMemo;
  std::string name;
  int id = -1;  // index into ReportTemplate::objects()
  // Box in mm. A line runs from (x, y) to (x + w, y + h).
  double x = 0, y = 0, w = 0, h = 0;
  // memo
  int font = -1;  // index into ReportTemplate::fonts()
  HAlign align = HAlign::kLeft;
  VAlign valign = VAlign::kTop;
  bool wordWrap = true;
  // A text wider than the box is drawn in a smaller size of its font, down to half: a one-line
  // memo in the size that fits its width, a wrapping one in the largest size whose lines fit its
  // height. For names that must be printed whole.
  bool shrinkToFit = false;
  std::string text;  // fixed text, lines joined by '\n'
  DataRef data;
  std::string mask;
  // line, rect
  double lineWidth = 1.0;  // report units of 1/96 inch
  LineStyle lineStyle = LineStyle::kSolid;
  bool rounded = false;
  // picture
  bool center = true;
  bool stretch = false;
  // subreport
  std::string page;
  int pageIndex = -1;
  std::string beforePrint;
};

struct Band {
  BandKind kind = BandKind::kMaster;
  std::string name;
  double height = 0;
  std::string dataset;  // alias; empty: printed once
  int maxRows = 0;      // 0: every record
  int rowsPerPage = 0;  // 0: as many as fit
  std::string beforePrint;
  std::string afterPrint;
  std::vector<TemplateObject> objects;
  std::vector<Band> bands;  // child, detail and footer bands of a master
};

struct ReportPage {
  std::string name;
  double width = 210, height = 297;
  double left = 10, top = 10, right = 10, bottom = 10;
  bool visible = true;
  bool subreportOnly = false;  // shown inside a subreport object, never on its own
  std::vector<TemplateObject> objects;
  std::vector<Band> bands;
  const Band* pageHeader = nullptr;
  const Band* pageFooter = nullptr;
};

class ReportTemplate {
 public:
  ReportTemplate() = default;
  ReportTemplate(const ReportTemplate&) = delete;
  ReportTemplate& operator=(const ReportTemplate&) = delete;

  const std::string& name() const { return name_; }
  const std::vector<ReportPage>& pages() const { return pages_; }
  const std::vector<FontSpec>& fonts() const { return fonts_; }
  // Every object of every page and band, by id.
  const std::vector<const TemplateObject*>& objects() const { return objects_; }
  int FindObject(const std::string& name) const;
  int FindPage(const std::string& name) const;

 private:
  friend class TemplateLoader;
  std::string name_;
  std::vector<ReportPage> pages_;
  std::vector<FontSpec> fonts_;
  std::vector<const TemplateObject*> objects_;
  std::unordered_map<std::string, int> objectIds_;
};

// Loads a template file. A file that does not exist gives nullptr and no error text (the caller
// stays quiet, as the library does for a missing report definition); a file that cannot be
// parsed gives nullptr and a description in *error.
std::unique_ptr<ReportTemplate> LoadTemplate(const std::string& path, std::string* error);
std::unique_ptr<ReportTemplate> ParseTemplate(const std::string& xml, std::string* error);

}  // namespace inv::report
