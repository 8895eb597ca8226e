#include "report/danfe.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host_folder.h"
#include "output_file.h"
#include "report/danfe_script.h"
#include "report/picture.h"
#include "report/renderer.h"
#include "report/status_marks.h"
#include "text.h"
#include "report/report_engine.h"
#include "report/report_texts.h"

namespace inv::report {

namespace {

constexpr char kViewerVariable[] = "INVOPRINT_VIEWER";
constexpr char kDefaultViewer[] = "xdg-open";

std::string Format(const char* pattern, const std::string& a, const std::string& b = "") {
  std::string out;
  bool first = true;
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      out += first ? a : b;
      first = false;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

void Tell(const DanfeRun& run, const std::string& text) {
  if (run.message) {
    run.message(text, texts::kTitleError);
  } else {
    std::fprintf(stderr, "%s: %s\n", texts::kTitleError, text.c_str());
  }
}

// Writes next to the target and renames, so a viewer still reading the previous file never sees
// a half-written one.
bool ReplaceFile(const std::string& path, const std::string& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  return ReplaceFileContents(path, bytes, nullptr);
}

// The program's full path from PATH, or "" when there is none to run.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    const std::string candidate = dir + "/" + name;
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return "";
}

std::unique_ptr<ReportTemplate> Load(const std::string& path, std::string* error) {
  std::string why;
  auto t = LoadTemplate(path, &why);
  if (t == nullptr && error) *error = why.empty() ? "template not found: " + path : why;
  return t;
}

// The national layout's issuer box with a logo wider than tall (3:2 or more): the logo takes a
// wider box and the issuer's name and address move beside it, narrower.
constexpr double kWideLogoRatio = 1.5;
constexpr double kWideLogoWidth = 40;  // mm

void PlaceWideLogo(PreparedReport& report) {
  for (PreparedPage& page : report.pages) {
    DrawItem* logo = nullptr;
    DrawItem* name = nullptr;
    DrawItem* address = nullptr;
    for (DrawItem& d : page.items) {
      if (d.name == "Logo" && d.kind == DrawKind::kPicture) logo = &d;
      if (d.name == "EmitenteNome") name = &d;
      if (d.name == "EmitenteEndereco") address = &d;
    }
    if (logo == nullptr || name == nullptr || address == nullptr || logo->picture == nullptr) continue;
    const Picture& p = *logo->picture;
    if (p.width() < kWideLogoRatio * p.height() || logo->w >= kWideLogoWidth) continue;
    const double shift = kWideLogoWidth - logo->w;
    logo->w = kWideLogoWidth;
    for (DrawItem* text : {name, address}) {
      text->x += shift;
      text->w -= shift;
    }
  }
}

}  // namespace

PreparedReport PrepareDanfe(const ReportTemplate& t, const ReportData& tables, int copies,
                            const NoteStatus* status) {
  NoteStatus known;
  if (status == nullptr) {
    known.authorised = true;  // not known: no claim either way
    const ReportDataSet* xml = tables.Find("XML");
    const int field = xml == nullptr ? -1 : xml->FieldIndex("tpAmb");
    known.homologation = field >= 0 && xml->RecordCount() > 0 && Trim(xml->Value(0, field)) == "2";
    status = &known;
  }
  // The contingency texts as data, for a template that prints them in its own place.
  std::string contingency;
  for (const std::string& line : StatusTextsOf(*status).contingency) {
    contingency += (contingency.empty() ? "" : "\n") + line;
  }
  MemoryDataSet statusSet({"Contingencia"});
  statusSet.Set(statusSet.Append(), "Contingencia", Utf8ToCp1252(contingency));
  ReportData data = tables;
  data.Register("STATUS", &statusSet);
  DanfeScript script;
  PreparedReport report = Prepare(t, data, &script);
  report.copies = copies;
  PlaceWideLogo(report);
  bool placed = false;
  for (const TemplateObject* o : t.objects()) placed = placed || o->beforePrint == "InfComplOnBeforePrint";
  AddStatusMarks(report, *status, !placed);
  return report;
}

bool RunDanfe(const ReportData& tables, const std::string& templatePath, const DanfeRun& run) {
  std::string error;
  std::unique_ptr<ReportTemplate> t = LoadTemplate(templatePath, &error);
  if (t == nullptr) {
    if (!error.empty()) Tell(run, error);  // a missing file stays quiet
    return false;
  }
  return RunDanfe(*t, tables, run);
}

bool RunDanfe(const ReportTemplate& t, const ReportData& tables, const DanfeRun& run) {
  PreparedReport report = run.mode == kModeDesigner ? DesignView(t) : PrepareDanfe(t, tables, run.copies, run.status);
  return ShowReport(std::move(report), run);
}

bool ShowReport(PreparedReport report, const DanfeRun& run) {
  std::string error;
  report.copies = run.copies;
  if (run.mode != kModeDesigner && run.mode != kModePreview) return true;
  std::string pdf;
  if (!RenderPdf(report, &pdf, &error)) {
    Tell(run, error);
    return false;
  }
  const std::string path = run.previewPath.empty() ? PreviewPath(run.mode) : run.previewPath;
  if (!ReplaceFile(path, pdf)) {
    Tell(run, Format(texts::kPreviewNotWritten, path));
    return false;
  }
  std::string why;
  const bool opened = run.viewer ? run.viewer(path, &why) : LaunchViewer(path, &why);
  if (!opened) Tell(run, Format(texts::kViewerMissing, why, path));
  return true;
}

bool WriteDanfePdf(const ReportData& tables, const std::string& templatePath,
                   const std::string& pdfPath, int copies, std::string* error) {
  auto t = Load(templatePath, error);
  if (t == nullptr) return false;
  return RenderPdfFile(PrepareDanfe(*t, tables, copies), pdfPath, error);
}

bool WriteDanfePng(const ReportData& tables, const std::string& templatePath,
                   const std::string& dir, double dpi, std::vector<std::string>* files,
                   std::string* error) {
  auto t = Load(templatePath, error);
  if (t == nullptr) return false;
  return RenderPng(PrepareDanfe(*t, tables, 1), dpi, dir, "danfe", files, error);
}

std::string PreviewPath(int mode) {
  std::string base;
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/') {
    base = cache;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    base = std::string(home) + "/.cache";
  } else {
    base = "/tmp/invoprint-" + std::to_string(::getuid());
  }
  const std::string dir = base + "/invoprint";
  ::mkdir(base.c_str(), 0700);
  ::mkdir(dir.c_str(), 0700);
  return dir + (mode == kModeDesigner ? "/danfe-designer.pdf" : "/danfe-preview.pdf");
}

std::string ViewerCommand() {
  const char* v = std::getenv(kViewerVariable);
  return v != nullptr && v[0] != '\0' ? v : kDefaultViewer;
}

bool LaunchViewer(const std::string& pdfPath, std::string* error) {
  const std::string command = ViewerCommand();
  const std::string program = FindProgram(command);
  if (program.empty()) {
    // The default viewer comes with a package that a bare system lacks: say which.
    if (error) {
      *error = command + ": not found";
      if (command == kDefaultViewer) {
        *error += "; install the package xdg-utils (apt-get install xdg-utils) or name a PDF viewer in $" +
                  std::string(kViewerVariable);
      }
    }
    return false;
  }
  // The exec result comes back through a close-on-exec pipe: EOF means the program started.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    if (error) *error = command + ": " + std::strerror(errno);
    return false;
  }
  const char* argv[] = {program.c_str(), pdfPath.c_str(), nullptr};
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    if (error) *error = command + ": " + std::strerror(errno);
    return false;
  }
  if (child == 0) {
    // Double fork: the viewer is adopted by init and never left as a zombie of the host.
    ::setsid();
    if (::fork() != 0) ::_exit(0);
    ::execv(program.c_str(), const_cast<char* const*>(argv));
    const int e = errno;
    ssize_t ignored = ::write(fds[1], &e, sizeof e);
    (void)ignored;
    ::_exit(127);
  }
  ::close(fds[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  int e = 0;
  const ssize_t n = ::read(fds[0], &e, sizeof e);
  ::close(fds[0]);
  if (n == static_cast<ssize_t>(sizeof e)) {
    if (error) *error = command + ": " + std::strerror(e);
    return false;
  }
  return true;
}

std::string BuiltinTemplatePath(const std::string& file) {
  std::vector<std::string> folders;
#ifdef INVOPRINT_REPORT_DIR_FROM_BINDIR
  folders.push_back(ExecutableFolder() + INVOPRINT_REPORT_DIR_FROM_BINDIR);
#endif
#ifdef INVOPRINT_REPORT_DIR
  folders.push_back(INVOPRINT_REPORT_DIR);
#endif
#ifdef INVOPRINT_REPORT_INSTALL_DIR
  folders.push_back(INVOPRINT_REPORT_INSTALL_DIR);
#endif
  for (const std::string& folder : folders) {
    const std::string path = (std::filesystem::path(folder) / file).lexically_normal().string();
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return path;
  }
  return folders.empty() ? file : (std::filesystem::path(folders.front()) / file).lexically_normal().string();
}

}  // namespace inv::report
