// Preparation: lays a template's bands out on pages with the data sets, fires the template's
// events into a script, and answers the display list of every page.
//
// Layout rules: a page made from a template page starts with its page-level objects and its page
// headers (those whose `pages` match the page), then the reprinted headers of the masters whose
// records continue on it; each master band prints its header bands before its first record, then
// once per record of its data set (once when it has none), each time followed by its child bands
// and its detail bands; a detail band prints from the first record of its data set, at most
// `rows` records; footer bands print after their master's last record. A band prints at its
// template height plus what its text-stretched memos need beyond it. A band that does not fit
// above the page footers, or that has printed `rowsPerPage` times on the page, goes to a new page
// made from the same template page; a band is never split. The page footers sit at the bottom of
// the pages they are for. Invisible template pages are passed over; pages shown by a subreport
// never print on their own. Page numbers ("[PAGE]", "[PAGES]") count every page of the report.
// A continuous page (height="auto") breaks only at the longest paper; it ends below its last band,
// its page footers following the content, and is as long as that.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "report/display_list.h"
#include "report/report_data.h"
#include "report/report_template.h"

namespace inv::report {

class Preparer;

// What an event handler may do: read data through the shared cursors, change the objects about
// to print, show pages, repeat a band. Texts are UTF-8; data values come converted from
// Windows-1252.
class EventContext {
 public:
  explicit EventContext(Preparer* p) : p_(p) {}

  // The object or band that fired the event.
  const std::string& Sender() const { return sender_; }

  // Data: the value of `field` at the data set's cursor ("" at its end or when absent).
  std::string Value(std::string_view alias, std::string_view field) const;
  // The value of `field` in any record of the data set ("" outside it), leaving the cursor.
  std::string ValueAt(std::string_view alias, int record, std::string_view field) const;
  int RecordCount(std::string_view alias) const;
  int RecordNo(std::string_view alias) const;
  bool Eof(std::string_view alias) const;
  void First(std::string_view alias);
  void Next(std::string_view alias);

  // Objects, by name, wherever they are in the template. A change holds until the object's band
  // prints again (it is reset then), so a change to an object already printed shows nowhere.
  void SetText(const std::string& object, std::string text);
  std::string Text(const std::string& object) const;
  void SetBarcode(const std::string& object, std::string value);
  void LoadPicture(const std::string& object, const std::string& path);

  void SetPageVisible(const std::string& page, bool visible);
  // Gives the band that fired the event another data set (from its next pass on).
  void SetBandDataSet(std::string alias);
  // From an after-print event: print the band again, on the same record.
  void PrintAgain();

 private:
  friend class Preparer;
  Preparer* p_;
  std::string sender_;
};

// The template's script: named event handlers. Fire answers false for a name it does not know
// (the event is then ignored).
class ReportScript {
 public:
  virtual ~ReportScript() = default;
  virtual bool Fire(const std::string& event, EventContext& context) = 0;
};

// Prepares `t` with `data`. `script` may be null (events are ignored). Never throws for bad data:
// missing data sets and fields read as empty texts.
PreparedReport Prepare(const ReportTemplate& t, const ReportData& data, ReportScript* script);

struct PrepareOptions {
  // When set, only the template page of this name is laid out, visible or not (a template that
  // holds one layout per paper); a name the template lacks gives no pages.
  std::string page;
};
PreparedReport Prepare(const ReportTemplate& t, const ReportData& data, ReportScript* script,
                       const PrepareOptions& options);

}  // namespace inv::report
