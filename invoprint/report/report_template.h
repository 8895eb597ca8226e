// The report template: pages with paper and margins, bands with their data set, height and row
// limits, and the objects they hold, all in millimetres. Loaded once from an XML file and read
// only while reports are prepared, so one template serves any number of runs.
//
// File format (UTF-8 XML):
//   <report name="...">
//     <page name="Page1" width="210" height="297|auto" margin="10" [left= top= right= bottom=]
//           [visible="false"] [like="EarlierPage"]>
//       page-level objects (drawn on every page made from this page, Y from the top margin)
//       <band type="pageHeader|pageFooter|header|master|detail|child|footer" name="..."
//             height="mm" [dataset="NF"] [rows="20"] [rowsPerPage="50"]
//             [beforePrint="Event"] [afterPrint="Event"]
//             [pages="all|first|rest"]             (page header and footer: which pages)
//             [reprint="true"] [keepWithData="true"]>  (a master's header, see Band)
//         objects, and nested bands: a master's header, child, detail and footer bands
//       </band>
//     </page>
//   </report>
// Objects (X from the left margin, Y from the top of their band):
//   <memo name x y w h font size [bold] [align=left|center|right] [valign=top|middle|bottom]
//         [wrap="false"] [shrink="true"] [fit="shrink|wrap"] [text="fixed"] [data="alias.Field"] [mask="00.000"]
//         [format="number|date|time" [decimals="2" or "0-4"] [grouping="false"]]
//         [stretch="text|band"] [pageNumbers="true"] [color="#rrggbb"] [beforePrint]>
//     [<text>line</text>...]</memo>
//   <line [name] x1 y1 x2|"*" y2 [width="units of 1/96 in"] [style="solid|dashdotdot"] [stretch="band"]/>
//   <rect name x y w h [rounded="true"] [width] [stretch="band"]/>
//   <picture name x y w h [center] [stretch] [fit="true"] [beforePrint]/>
//   <barcode name x y w h type="code128c" [data] [beforePrint]/>
//   <subreport name x y w h page="Page2"/>   (a page shown this way is never printed by itself)
//   <qrcode name x y w h [data]/>   (a QR code of the data value's bytes, level M: a square as tall
//                                    as the box, centred across it)
// height="auto": one continuous page as long as its content (a receipt roll), up to the largest
// paper; page footers follow the content. like="EarlierPage": the page starts with a copy of that
// page's objects and bands, with its own paper and margins. w="*" (or "*-N"): the object reaches
// the right margin (less N mm), so one layout serves papers of different widths.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace inv::report {

enum class HAlign { kLeft, kCenter, kRight };
enum class VAlign { kTop, kMiddle, kBottom };
enum class LineStyle { kSolid, kDashDotDot };
enum class ObjectKind { kMemo, kLine, kRect, kPicture, kBarcode, kSubreport, kQrCode };
enum class BandKind { kPageHeader, kPageFooter, kHeader, kMaster, kDetail, kChild, kFooter };
// How a data value is shown (see text_format.h): as the table holds it, or as a number, a date or
// a time in the Brazilian form.
enum class DisplayFormat { kNone, kNumber, kDate, kTime };
// How an object's height follows its content: fixed; grown to hold its wrapped text (a memo; its
// band grows with it); or grown by as much as its band grew (rules and frames of a row).
enum class Grow { kNone, kText, kBand };
// The pages of a template page that show a page header or footer.
enum class BandPages { kAll, kFirst, kRest };
// How a value that does not fit its box on one line is shown whole: drawn smaller, as small as
// it takes (amounts: never a digit lost); or drawn smaller down to kFitMinScale of its size, then
// wrapped over the box's height at that size, smaller again only when the lines still do not fit.
enum class Fit { kNone, kShrink, kWrap };
inline constexpr double kFitMinScale = 0.7;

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
  // w="*-N": the width reaches the page's right margin less this many mm (-1: w as written).
  double rightInset = -1;
  // memo
  int font = -1;  // index into ReportTemplate::fonts()
  HAlign align = HAlign::kLeft;
  VAlign valign = VAlign::kTop;
  bool wordWrap = true;
  // A text wider than the box is drawn in a smaller size of its font, down to half: a one-line
  // memo in the size that fits its width, a wrapping one in the largest size whose lines fit its
  // height. For names that must be printed whole.
  bool shrinkToFit = false;
  Fit fit = Fit::kNone;  // from the attribute "fit"; takes precedence over shrinkToFit
  std::string text;  // fixed text, lines joined by '\n'
  DataRef data;
  // Applied to the data value: the mask fills its digit positions from the left (see
  // FillDigitMask); the display format follows.
  std::string mask;
  DisplayFormat format = DisplayFormat::kNone;
  int minDecimals = 2;  // number format: decimals shown, at least and at most
  int maxDecimals = 2;
  bool grouping = true;
  Grow grow = Grow::kNone;  // from the attribute "stretch"
  // "[PAGE]" and "[PAGES]" in the text become the page's number and the report's page count,
  // once the whole report is laid out.
  bool pageNumbers = false;
  uint32_t color = 0;  // text colour, 0xRRGGBB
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
  BandPages pages = BandPages::kAll;  // page header and footer
  // A master's header band prints before the master's first record; with `reprint` it prints
  // again at the top of every page the master's records continue on; with `keepWithData` it
  // starts a new page rather than stay alone at the bottom of one without the first record.
  bool reprint = false;
  bool keepWithData = false;
  std::vector<TemplateObject> objects;
  std::vector<Band> bands;  // child, detail and footer bands of a master
};

struct ReportPage {
  std::string name;
  double width = 210, height = 297;
  double left = 10, top = 10, right = 10, bottom = 10;
  bool visible = true;
  // height="auto": a continuous page, as long as its content (`height` holds the longest paper).
  bool autoHeight = false;
  bool subreportOnly = false;  // shown inside a subreport object, never on its own
  std::vector<TemplateObject> objects;
  std::vector<Band> bands;
  // Page headers and footers in template order (a page shows those whose `pages` it matches;
  // footers stack upwards from the bottom margin, the last one lowest).
  std::vector<const Band*> pageHeaders;
  std::vector<const Band*> pageFooters;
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

// The longest page a continuous page grows to; content beyond it goes on to another page.
constexpr double kMaxAutoPageHeight = 5000;

// Loads a template file. A file that does not exist gives nullptr and no error text (the caller
// stays quiet, as the library does for a missing report definition); a file that cannot be
// parsed gives nullptr and a description in *error.
std::unique_ptr<ReportTemplate> LoadTemplate(const std::string& path, std::string* error);
std::unique_ptr<ReportTemplate> ParseTemplate(const std::string& xml, std::string* error);

// The same template on its paper turned sideways (A4 portrait → landscape): each page's width
// and height swap, and every horizontal position and width is scaled by the ratio of the new
// printable width to the old, so the boxes keep their order and widen while heights and font
// sizes stay; the bands then fill the shorter page and break to the next sooner.
std::unique_ptr<ReportTemplate> LoadTemplateTurned(const std::string& path, std::string* error);
std::unique_ptr<ReportTemplate> ParseTemplateTurned(const std::string& xml, std::string* error);

}  // namespace inv::report
