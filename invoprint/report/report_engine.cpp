#include "report/report_engine.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <utility>

#include "report/picture.h"
#include "report/renderer.h"
#include "report/text_format.h"

namespace inv::report {

namespace {

// A runaway script (an after-print event that never stops asking for its band again) ends the
// preparation after this many band prints instead of hanging the host.
constexpr long kMaxBandPrints = 1'000'000;
constexpr double kEpsilon = 1e-6;

struct ObjectState {
  std::string text;
  double height = 0;  // a memo stretched with its text: the height it needs
  std::string barcode;
  std::shared_ptr<const Picture> picture;
};

struct Cursor {
  std::string alias;
  const ReportDataSet* set = nullptr;
  int record = 0;
};

// Where bands go: the page (with page breaks) or a subreport's box (without).
struct Frame {
  double left = 0;
  double y = 0;
  double limit = 0;  // bands starting at or below this do not print (subreport)
  bool paged = true;
};

}  // namespace

class Preparer {
 public:
  Preparer(const ReportTemplate& t, const ReportData& data, ReportScript* script, PrepareOptions options = {})
      : t_(t), data_(data), script_(script), context_(this), options_(std::move(options)) {
    states_.resize(t.objects().size());
    for (const ReportPage& p : t.pages()) visible_.push_back(p.visible);
    bindings_.resize(t.objects().size());
    for (const TemplateObject* o : t.objects()) {
      if (o->data.empty()) continue;
      const int c = CursorIndex(o->data.alias);
      const ReportDataSet* set = c < 0 ? nullptr : cursors_[c].set;
      bindings_[o->id] = {c, set == nullptr ? -1 : set->FieldIndex(o->data.field)};
    }
  }

  PreparedReport Run() {
    out_.fonts = t_.fonts();
    for (size_t i = 0; i < t_.pages().size(); ++i) {
      const ReportPage& page = t_.pages()[i];
      if (!options_.page.empty()) {
        if (page.name != options_.page) continue;
      } else if (page.subreportOnly || !visible_[i]) {
        continue;
      }
      PreparePage(page);
    }
    NumberPages();
    return std::move(out_);
  }

  // --- used by EventContext ---
  int RecordCount(std::string_view alias) {
    const Cursor* c = FindCursor(alias);
    return c == nullptr ? 0 : c->set->RecordCount();
  }
  std::string_view RawValueAt(std::string_view alias, int record, std::string_view field) {
    const Cursor* c = FindCursor(alias);
    if (c == nullptr || record < 0 || record >= c->set->RecordCount()) return {};
    const int f = c->set->FieldIndex(field);
    return f < 0 ? std::string_view() : c->set->Value(record, f);
  }
  int CursorIndex(std::string_view alias) {
    for (size_t i = 0; i < cursors_.size(); ++i) {
      if (EqualsIgnoreCase(cursors_[i].alias, alias)) return static_cast<int>(i);
    }
    const ReportDataSet* set = data_.Find(alias);
    if (set == nullptr) return -1;
    cursors_.push_back({std::string(alias), set, 0});
    return static_cast<int>(cursors_.size() - 1);
  }
  Cursor* FindCursor(std::string_view alias) {
    const int i = CursorIndex(alias);
    return i < 0 ? nullptr : &cursors_[i];
  }
  static bool AtEnd(const Cursor& c) { return c.record >= c.set->RecordCount(); }
  // As with a table cursor that has run past its end, a data set at its end still reads its last
  // record: the page footer printed after the master band's loop shows the invoice's fields.
  static std::string_view ValueAt(const Cursor& c, int field) {
    const int n = c.set->RecordCount();
    if (n <= 0 || field < 0) return {};
    return c.set->Value(c.record < n ? c.record : n - 1, field);
  }
  std::string_view RawValue(std::string_view alias, std::string_view field) {
    Cursor* c = FindCursor(alias);
    return c == nullptr ? std::string_view() : ValueAt(*c, c->set->FieldIndex(field));
  }
  ObjectState* State(const std::string& object) {
    const int id = t_.FindObject(object);
    return id < 0 ? nullptr : &states_[id];
  }
  void SetPageVisible(const std::string& page, bool visible) {
    const int p = t_.FindPage(page);
    if (p >= 0) visible_[p] = visible;
  }
  void SetBandDataSet(std::string alias) {
    if (band_ != nullptr) dataSetOverride_[band_] = std::move(alias);
  }
  void PrintAgain() { again_ = true; }
  std::shared_ptr<const Picture> LoadPicture(const std::string& path) {
    for (const auto& [p, pic] : pictures_) {
      if (p == path) return pic;
    }
    auto pic = Picture::Load(path);
    pictures_.emplace_back(path, pic);
    return pic;
  }

 private:
  void PreparePage(const ReportPage& page) {
    page_ = &page;
    main_ = Frame{page.left, page.top, 0, true};
    pageOfTemplate_ = -1;
    StartPage();
    for (const Band& band : page.bands) {
      if (band.kind == BandKind::kPageHeader || band.kind == BandKind::kPageFooter) continue;
      PrintBand(band, main_);
    }
    EndPage();
  }

  void StartPage() {
    // A page holds about as many items as the one before: reserved at once, a long report's
    // pages do not grow their lists step by step (large lists are reallocated by the system).
    const size_t expected = out_.pages.empty() ? 0 : out_.pages.back().items.size();
    PreparedPage& p = out_.pages.emplace_back();
    p.items.reserve(expected);
    p.templatePage = page_->name;
    p.width = page_->width;
    p.height = page_->height;
    main_.y = page_->top;
    bandsOnPage_ = 0;
    ++pageOfTemplate_;
    printsOnPage_.clear();
    for (const TemplateObject& o : page_->objects) Reset(o);
    for (const TemplateObject& o : page_->objects) Fire(o.beforePrint, o.name, nullptr);
    for (const TemplateObject& o : page_->objects) Emit(o, page_->left, page_->top, 0);
    // What a page starts with never breaks to another page, however tall: a template whose
    // headers outgrow the page gets pages that overflow, not endless new ones.
    const bool nested = starting_;
    starting_ = true;
    for (const Band* header : page_->pageHeaders) {
      if (OnThisPage(*header)) ShowBand(*header, main_);
    }
    // The headers of the masters whose records continue here; they do not count as the page's
    // bands, so the record that brought the page still takes its place on it.
    const int bands = bandsOnPage_;
    for (size_t i = 0; i < reprint_.size(); ++i) ShowBand(*reprint_[i], main_);
    bandsOnPage_ = bands;
    starting_ = nested;
  }

  bool OnThisPage(const Band& band) const {
    switch (band.pages) {
      case BandPages::kFirst: return pageOfTemplate_ == 0;
      case BandPages::kRest: return pageOfTemplate_ > 0;
      case BandPages::kAll: break;
    }
    return true;
  }

  double FooterHeight() const {
    double h = 0;
    for (const Band* footer : page_->pageFooters) {
      if (OnThisPage(*footer)) h += footer->height;
    }
    return h;
  }

  void EndPage() {
    Frame bottom = main_;
    bottom.y = page_->height - page_->bottom - FooterHeight();
    if (page_->autoHeight) {
      // A continuous page ends below its content: the footers follow it, and the paper is cut
      // after the bottom margin.
      bottom.y = std::min(bottom.y, main_.y);
      out_.pages.back().height = std::min(page_->height, bottom.y + FooterHeight() + page_->bottom);
    }
    bottom.paged = false;
    for (const Band* footer : page_->pageFooters) {
      if (OnThisPage(*footer)) ShowBand(*footer, bottom);
    }
  }

  double BottomLimit() const { return page_->height - page_->bottom - FooterHeight(); }

  void PrintBand(const Band& band, Frame& frame) {
    switch (band.kind) {
      case BandKind::kMaster:
      case BandKind::kDetail:
        PrintDataBand(band, frame);
        break;
      default:
        ShowBand(band, frame);
        break;
    }
  }

  void PrintDataBand(const Band& band, Frame& frame) {
    const auto over = dataSetOverride_.find(&band);
    const std::string& alias = over != dataSetOverride_.end() ? over->second : band.dataset;
    // An index, not a pointer: events may register more cursors while the band prints.
    const int cursor = alias.empty() ? -1 : CursorIndex(alias);
    if (!alias.empty() && cursor < 0) return;  // a data set nobody registered: no rows
    if (cursor >= 0) cursors_[cursor].record = 0;
    const size_t reprints = reprint_.size();
    for (int printed = 0;; ++printed) {
      if (cursor >= 0 && AtEnd(cursors_[cursor])) break;
      if (band.maxRows > 0 && printed >= band.maxRows) break;
      if (prints_ > kMaxBandPrints) break;
      if (printed == 0) ShowHeaders(band, frame);
      do {
        again_ = false;
        ShowBand(band, frame);
        for (const Band& sub : band.bands) {
          if (sub.kind == BandKind::kChild) ShowBand(sub, frame);
        }
      } while (again_ && prints_ <= kMaxBandPrints);
      for (const Band& sub : band.bands) {
        if (sub.kind == BandKind::kMaster || sub.kind == BandKind::kDetail) PrintBand(sub, frame);
      }
      if (cursor < 0) break;
      ++cursors_[cursor].record;
    }
    reprint_.resize(reprints);
    for (const Band& sub : band.bands) {
      if (sub.kind == BandKind::kFooter) ShowBand(sub, frame);
    }
  }

  // A master's header bands, before its first record: a header kept with the data starts a new
  // page when the first record (at its band's own height) would not fit below it.
  void ShowHeaders(const Band& master, Frame& frame) {
    for (const Band& h : master.bands) {
      if (h.kind != BandKind::kHeader) continue;
      if (frame.paged && h.keepWithData && bandsOnPage_ > 0 &&
          main_.y + h.height + master.height > BottomLimit() + kEpsilon) {
        EndPage();
        StartPage();
      }
      ShowBand(h, frame);
      if (frame.paged && h.reprint) reprint_.push_back(&h);
    }
  }

  void ShowBand(const Band& band, Frame& frame) {
    ++prints_;
    for (const TemplateObject& o : band.objects) Reset(o);
    Fire(band.beforePrint, band.name, &band);
    for (const TemplateObject& o : band.objects) Fire(o.beforePrint, o.name, &band);
    const double growth = Growth(band);
    const double height = band.height + growth;
    double y = frame.y;
    if (frame.paged) {
      const bool full = band.rowsPerPage > 0 && printsOnPage_[&band] >= band.rowsPerPage;
      const bool overflows = frame.y + height > BottomLimit() + kEpsilon;
      if (bandsOnPage_ > 0 && !starting_ && (full || overflows)) {
        EndPage();
        StartPage();
      }
      y = main_.y;
      main_.y += height;
      ++bandsOnPage_;
      ++printsOnPage_[&band];
    } else {
      frame.y += height;
    }
    if (frame.paged || frame.limit <= 0 || y < frame.limit - kEpsilon) {
      for (const TemplateObject& o : band.objects) Emit(o, frame.left, y, growth);
    }
    Fire(band.afterPrint, band.name, &band);
  }

  // How much taller than its template height the band prints: as much as its memos that stretch
  // with their text need below its bottom. Measures only those memos.
  double Growth(const Band& band) {
    double growth = 0;
    for (const TemplateObject& o : band.objects) {
      if (o.kind != ObjectKind::kMemo || o.grow != Grow::kText) continue;
      ObjectState& s = states_[o.id];
      if (!measurer_) measurer_ = std::make_unique<TextMeasurer>(t_.fonts());
      s.height = std::max(o.h, measurer_->Height(o.font, s.text, o.w));
      growth = std::max(growth, o.y + s.height - band.height);
    }
    return growth;
  }

  // "[PAGE]" and "[PAGES]" of the memos that ask for them, now that the page count is known.
  void NumberPages() {
    const std::string total = std::to_string(out_.pages.size());
    for (const auto& [page, item] : numbered_) {
      std::string& text = out_.pages[page].items[item].text;
      const std::string number = std::to_string(page + 1);
      for (const auto& [token, value] : {std::pair<std::string_view, const std::string*>{"[PAGES]", &total},
                                         {"[PAGE]", &number}}) {
        for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value->size())) {
          text.replace(at, token.size(), *value);
        }
      }
    }
  }

  // Back to the template's content: the fixed text or the data reference's value.
  void Reset(const TemplateObject& o) {
    ObjectState& s = states_[o.id];
    s.picture.reset();
    s.barcode.clear();
    if (o.data.empty()) {
      if (o.kind == ObjectKind::kMemo) s.text = o.text;
      return;
    }
    const auto [c, f] = bindings_[o.id];
    const std::string_view value = c >= 0 ? ValueAt(cursors_[c], f) : std::string_view();
    // Symbols take the value's bytes as they are.
    if (o.kind == ObjectKind::kBarcode || o.kind == ObjectKind::kQrCode) {
      s.barcode.assign(value);
      return;
    }
    std::string text = Cp1252ToUtf8(o.mask.empty() ? value : std::string_view(FillDigitMask(value, o.mask)));
    switch (o.format) {
      case DisplayFormat::kNumber: text = FormatNumber(text, o.minDecimals, o.maxDecimals, o.grouping); break;
      case DisplayFormat::kDate: text = FormatDate(text); break;
      case DisplayFormat::kTime: text = FormatTime(text); break;
      case DisplayFormat::kNone: break;
    }
    s.text = std::move(text);
  }

  void Fire(const std::string& event, const std::string& sender, const Band* band) {
    if (event.empty() || script_ == nullptr) return;
    const Band* saved = band_;
    band_ = band;
    context_.sender_ = sender;
    script_->Fire(event, context_);
    band_ = saved;
  }

  // `growth`: how much taller than its template height the object's band prints.
  void Emit(const TemplateObject& o, double left, double top, double growth) {
    std::vector<DrawItem>& items = out_.pages.back().items;
    const ObjectState& s = states_[o.id];
    DrawItem d;
    d.name = o.name;
    d.x = left + o.x;
    d.y = top + o.y;
    d.w = o.w;
    d.h = o.h;
    if (o.grow == Grow::kText) d.h = std::max(o.h, s.height);
    if (o.grow == Grow::kBand) d.h = o.h + growth;
    switch (o.kind) {
      case ObjectKind::kMemo:
        d.kind = DrawKind::kText;
        d.text = s.text;
        d.font = o.font;
        d.align = o.align;
        d.valign = o.valign;
        d.wordWrap = o.wordWrap;
        d.shrinkToFit = o.shrinkToFit;
        d.fit = o.fit;
        d.color = o.color;
        if (o.pageNumbers) numbered_.emplace_back(out_.pages.size() - 1, items.size());
        break;
      case ObjectKind::kLine:
      case ObjectKind::kRect:
        d.kind = o.kind == ObjectKind::kLine ? DrawKind::kLine : DrawKind::kRect;
        d.penWidth = o.lineWidth * kMmPerUnit;
        d.lineStyle = o.lineStyle;
        d.rounded = o.rounded;
        break;
      case ObjectKind::kPicture:
        if (s.picture == nullptr) return;  // no picture: nothing drawn
        d.kind = DrawKind::kPicture;
        d.picture = s.picture;
        d.center = o.center;
        d.stretch = o.stretch;
        d.fit = o.fit;
        break;
      case ObjectKind::kBarcode:
        d.kind = DrawKind::kBarcode;
        if (!EncodeCode128C(s.barcode, &d.barcode)) return;  // not digit pairs: no barcode
        d.barcodeValue = s.barcode;
        break;
      case ObjectKind::kQrCode:
        d.kind = DrawKind::kQrCode;
        if (!EncodeQr(s.barcode, &d.qr)) return;  // empty or too long: no symbol
        d.barcodeValue = s.barcode;
        break;
      case ObjectKind::kSubreport: {
        const ReportPage& sub = t_.pages()[o.pageIndex];
        Frame frame{left + o.x, top + o.y, top + o.y + o.h, false};
        for (const Band& band : sub.bands) PrintBand(band, frame);
        return;
      }
    }
    items.push_back(std::move(d));
  }

  const ReportTemplate& t_;
  const ReportData& data_;
  ReportScript* script_;
  EventContext context_;
  PrepareOptions options_;
  PreparedReport out_;
  std::vector<ObjectState> states_;
  std::vector<std::pair<int, int>> bindings_;  // object id → (cursor, field)
  std::vector<Cursor> cursors_;
  std::vector<bool> visible_;
  std::vector<std::pair<std::string, std::shared_ptr<const Picture>>> pictures_;
  std::unordered_map<const Band*, std::string> dataSetOverride_;
  std::unordered_map<const Band*, int> printsOnPage_;
  std::vector<const Band*> reprint_;  // headers printed again on each new page, outermost first
  std::vector<std::pair<size_t, size_t>> numbered_;  // (page, item) of the page-number memos
  std::unique_ptr<TextMeasurer> measurer_;             // made when a memo first stretches
  const ReportPage* page_ = nullptr;
  int pageOfTemplate_ = 0;  // 0 on the first page made from the current template page
  bool starting_ = false;   // the page's headers are printing
  const Band* band_ = nullptr;
  Frame main_;
  int bandsOnPage_ = 0;
  long prints_ = 0;
  bool again_ = false;

  friend class EventContext;
};

std::string EventContext::Value(std::string_view alias, std::string_view field) const {
  return Cp1252ToUtf8(p_->RawValue(alias, field));
}

std::string EventContext::ValueAt(std::string_view alias, int record, std::string_view field) const {
  return Cp1252ToUtf8(p_->RawValueAt(alias, record, field));
}

int EventContext::RecordCount(std::string_view alias) const { return p_->RecordCount(alias); }

int EventContext::RecordNo(std::string_view alias) const {
  const Cursor* c = p_->FindCursor(alias);
  return c == nullptr ? 0 : c->record;
}

bool EventContext::Eof(std::string_view alias) const {
  const Cursor* c = p_->FindCursor(alias);
  return c == nullptr || Preparer::AtEnd(*c);
}

void EventContext::First(std::string_view alias) {
  if (Cursor* c = p_->FindCursor(alias)) c->record = 0;
}

void EventContext::Next(std::string_view alias) {
  if (Cursor* c = p_->FindCursor(alias); c != nullptr && !Preparer::AtEnd(*c)) ++c->record;
}

void EventContext::SetText(const std::string& object, std::string text) {
  if (ObjectState* s = p_->State(object)) s->text = std::move(text);
}

std::string EventContext::Text(const std::string& object) const {
  const ObjectState* s = p_->State(object);
  return s == nullptr ? std::string() : s->text;
}

void EventContext::SetBarcode(const std::string& object, std::string value) {
  if (ObjectState* s = p_->State(object)) s->barcode = std::move(value);
}

void EventContext::LoadPicture(const std::string& object, const std::string& path) {
  if (ObjectState* s = p_->State(object)) s->picture = p_->LoadPicture(path);
}

void EventContext::SetPageVisible(const std::string& page, bool visible) {
  p_->SetPageVisible(page, visible);
}

void EventContext::SetBandDataSet(std::string alias) { p_->SetBandDataSet(std::move(alias)); }

void EventContext::PrintAgain() { p_->PrintAgain(); }

PreparedReport Prepare(const ReportTemplate& t, const ReportData& data, ReportScript* script) {
  return Preparer(t, data, script).Run();
}

PreparedReport Prepare(const ReportTemplate& t, const ReportData& data, ReportScript* script,
                       const PrepareOptions& options) {
  return Preparer(t, data, script, options).Run();
}

const DrawItem* PreparedReport::Find(size_t page, const std::string& name) const {
  if (page >= pages.size()) return nullptr;
  for (const DrawItem& d : pages[page].items) {
    if (d.name == name) return &d;
  }
  return nullptr;
}

}  // namespace inv::report
