// The DANFE report as the library runs it: load the template, prepare it with the seven tables
// and the DANFE script, then preview (a PDF opened in the desktop viewer), design view, or
// nothing more; and the PDF/PNG output of the command line.
//
// The tables come in as a ReportData registry with the aliases "NF", "E", "D", "T", "I", "F" and
// "L" (memNotaFiscal, memEmitente, memDestinatario, memTransp, memItens, memFatura, memLote).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "note_status.h"
#include "report/display_list.h"
#include "report/report_data.h"
#include "report/report_template.h"

namespace inv::report {

// Run modes (the sixth argument of Impressao).
constexpr int kModeDesigner = 0;
constexpr int kModePreview = 1;

// Shows a message to the user (UTF-8 text and title).
using MessageFn = std::function<void(const std::string& text, const std::string& title)>;
// Opens a PDF in a viewer without waiting for it; false with a reason when it cannot be started.
using ViewerFn = std::function<bool(const std::string& pdfPath, std::string* error)>;

struct DanfeRun {
  int copies = 1;  // print copies: kept with the report, 0 passed on unchanged
  int mode = kModePreview;
  MessageFn message;        // empty: the message goes to stderr
  ViewerFn viewer;          // empty: LaunchViewer
  std::string previewPath;  // empty: PreviewPath() of the mode
  const NoteStatus* status = nullptr;  // the note's status (see PrepareDanfe)
};

// Load → prepare → copies → mode. False when the template file is missing (no message, nothing
// shown), when it cannot be read as a template, or when the preview cannot be written (both
// reported through `message`). A viewer that cannot be started is reported through `message`
// and does not fail the run: the PDF is in place.
bool RunDanfe(const ReportData& tables, const std::string& templatePath, const DanfeRun& run);

// The same with a template already loaded: Impressao loads the template before the loader runs
// (a missing file ends the job quietly, before any loader message), then calls this after
// CarregaDados. False only when the preview cannot be written.
bool RunDanfe(const ReportTemplate& t, const ReportData& tables, const DanfeRun& run);

// A report already prepared, shown as `run.mode` asks (the preview or design view PDF opened in
// the viewer; nothing for another mode). False only when the PDF cannot be written.
bool ShowReport(PreparedReport report, const DanfeRun& run);

// The prepared DANFE (the script state is made afresh for each call), with the marks of the
// note's status over its pages (status_marks.h). Without a status, the only one known is the
// environment of the note's row set ("XML", field tpAmb), for hosts that hand in tables alone.
PreparedReport PrepareDanfe(const ReportTemplate& t, const ReportData& tables, int copies,
                            const NoteStatus* status = nullptr);

// The template in design view: each page's bands stacked, outlined and named; each object at its
// place with its name and its fixed text or data reference.
PreparedReport DesignView(const ReportTemplate& t);

// The command line's outputs. False with a reason in *error (also for a missing template).
bool WriteDanfePdf(const ReportData& tables, const std::string& templatePath,
                   const std::string& pdfPath, int copies, std::string* error);
bool WriteDanfePng(const ReportData& tables, const std::string& templatePath,
                   const std::string& dir, double dpi, std::vector<std::string>* files,
                   std::string* error);

// The per-user file a mode writes and the viewer reads after the call returns:
// $XDG_CACHE_HOME/invoprint (or ~/.cache/invoprint) / danfe-preview.pdf or danfe-designer.pdf.
// Each run replaces it.
std::string PreviewPath(int mode);

// The viewer: the program named by $INVOPRINT_VIEWER, or xdg-open.
std::string ViewerCommand();
// Starts ViewerCommand() on the PDF, detached. False with a reason when the program is not found
// or cannot be started.
bool LaunchViewer(const std::string& pdfPath, std::string* error);

// The DANFE templates shipped with the sources, installed side by side: the library's template
// (the command line's default) and the one in the national DANFE manual's layout.
// BuiltinTemplatePath finds them where an installed program has them (the data folder of its
// install prefix, found from the executable's own folder, so a moved prefix still works), else in
// the source tree the program was built from (the build tree's programs and tests), else at the
// data folder of the prefix configured at build time.
inline constexpr char kTemplateFile[] = "danfe.xml";
inline constexpr char kNationalTemplateFile[] = "danfe-nacional.xml";
std::string BuiltinTemplatePath(const std::string& file = kTemplateFile);

}  // namespace inv::report
