// invoprint danfe: the DANFE of an NF-e as a PDF, as page images, or in the preview.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "nfce.h"
#include "nfe_reader.h"
#include "note_status.h"
#include "output_file.h"
#include "report/danfe.h"
#include "report/danfe_batch.h"
#include "report/picture.h"
#include "report/renderer.h"
#include "text.h"
#include "tf_impressao.h"
#include "tools/invoprint/commands.h"
#include "tools/invoprint/danfe_nfce.h"
#include "tools/common/leak_report.h"
#include "tools/invoprint/font_caches.h"

namespace {

const char kUsage[] =
    "usage: invoprint danfe NFE.xml... [-o OUT.pdf] [--out-dir DIR] [--png DIR [--dpi N]]\n"
    "                       [--preview]\n"
    "                       [--layout NAME | --template FILE] [--logo FILE]\n"
    "                       [--protocol TEXT] [--copies N] [--event FILE]...\n"
    "                       [--orientation portrait|landscape]\n"
    "                       [--escpos FILE] [--paper 80|58|a4] [--codepage 860|850] [--summary]\n\n"
    "Loads the NF-e XML into the DANFE tables, lays the DANFE out (A4; the classic layout\n"
    "has 20 item rows on the first page and the rest on continuation pages) and writes\n"
    "it. An NFC-e (model 65) prints as its DANFE NFC-e, the consumer's receipt with its\n"
    "QR code, unless --layout or --template says otherwise. At least one of:\n"
    "  -o, --output OUT.pdf  the DANFE as one PDF (fonts embedded)\n"
    "  --png DIR             one PNG per page, DIR/danfe-1.png, danfe-2.png, ... (DIR is\n"
    "                        created when missing)\n"
    "  --preview             the preview, as the library shows it: the PDF is written to\n"
    "                        $XDG_CACHE_HOME/invoprint/danfe-preview.pdf (or\n"
    "                        ~/.cache/invoprint/) and opened with $INVOPRINT_VIEWER or\n"
    "                        xdg-open\n"
    "  --escpos FILE         (NFC-e) the receipt as ESC/POS bytes for a thermal printer,\n"
    "                        with the printer's own QR code and a cut at the end\n"
    "  --out-dir DIR         one PDF per note, DIR/KEY.pdf named by its access key (the\n"
    "                        file's name without .xml when it has none; DIR is created)\n"
    "Several NF-e at once (a batch) go to one PDF (-o: each note from a new page, with its\n"
    "own sheet count) or to --out-dir, prepared on every core, with a progress line on a\n"
    "terminal. A note that fails gets a line on stderr naming its file; the others are\n"
    "still written, and the exit status is 1. --protocol, --png, --preview and the NFC-e\n"
    "options take one NF-e; in a batch an NFC-e is refused (print it alone: its receipt).\n"
    "Options:\n"
    "  --dpi N               resolution of the PNG pages, 10 to 1200 (default 150)\n"
    "  --layout NAME         the DANFE template shipped with the sources: classico (the\n"
    "                        library's template, the default) or nacional (the layout\n"
    "                        of the national DANFE manual), or nfce (the consumer's\n"
    "                        receipt, the default for an NFC-e, model 65)\n"
    "  --template FILE       another report template\n"
    "  --logo FILE           the issuer's logo, a PNG or a JPEG (default: Logo.jpg beside the\n"
    "                        invoprint executable, when there is one)\n"
    "  --protocol TEXT       the authorisation protocol printed under its label (default:\n"
    "                        the protocol number of the file's protNFe, for an nfeProc)\n"
    "  --copies N            print copies recorded with the report, 0 to 999 (default 1)\n"
    "  --orientation O       portrait or landscape A4 for the national layout and other\n"
    "                        templates (default: landscape when the note asks for it,\n"
    "                        tpImp 2); the classic layout is portrait only\n"
    "  --event FILE          an event file of the note (procEventoNFe, retEnvEvento or\n"
    "                        retEvento); a registered cancellation marks the DANFE\n"
    "                        CANCELADA. Repeatable.\n\n"
    "The note's status is printed across every page: CANCELADA (a cancellation registered\n"
    "in the file or an --event file, with its protocol), USO DENEGADO, SEM VALOR FISCAL (the\n"
    "test environment, or no authorisation protocol: then also a warning on stderr), and\n"
    "the contingency texts of the emission kind (the NFC-e receipt prints its own marks).\n\n"
    "NFC-e receipt only:\n"
    "  --paper 80|58|a4      an 80 or 58 mm roll (one continuous page per receipt; the\n"
    "                        default is 80) or A4 pages\n"
    "  --codepage 860|850    the printer's code page of --escpos (default 860)\n"
    "  --summary             the summary form, without the items\n\n"
    "Examples:\n"
    "  invoprint danfe nota.xml -o nota.pdf\n"
    "  invoprint danfe nota.xml --png pages --dpi 100 --logo logo.jpg\n"
    "  invoprint danfe nota.xml -o nota.pdf --layout nacional\n"
    "  invoprint danfe nota.xml --preview --protocol 135240001234567\n"
    "  invoprint danfe notas/*.xml -o todas.pdf\n"
    "  invoprint danfe notas/*.xml --out-dir danfes --layout nacional\n"
    "  invoprint danfe nfce.xml -o cupom.pdf --paper 58 --escpos cupom.bin\n\n"
    "Each output file replaces an earlier one only once it is complete and on disk (written\n"
    "beside it under a temporary name, then renamed), so a failed run leaves the earlier file\n"
    "as it was. An output that is one of the inputs (the NF-e, the template, the logo, through\n"
    "any path or link) or no file at all (a folder, a device, a FIFO) is refused.\n\n"
    "Loader problems are written to stderr. Exit status: 0 when everything asked for was\n"
    "written; 1 when the NF-e could not be loaded, the template or the logo cannot be\n"
    "used, or an output is refused or cannot be written (nothing is written after a loader\n"
    "failure); 2 for a usage error.\n";

constexpr double kMinDpi = 10;
constexpr double kMaxDpi = 1200;
constexpr int kMaxCopies = 999;

int Usage(const std::string& problem) {
  std::fprintf(stderr, "invoprint danfe: %s\n\n%s", problem.c_str(), kUsage);
  return 2;
}

int Fail(const std::string& problem) {
  std::fprintf(stderr, "invoprint danfe: %s\n", problem.c_str());
  return 1;
}

// A whole number in [lo, hi]; false for anything else (signs, blanks, fractions, overflow).
bool ParseInt(const std::string& text, int lo, int hi, int* value) {
  int v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec != std::errc() || ptr != end || v < lo || v > hi) return false;
  *value = v;
  return true;
}

bool ParseDpi(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || end != text.c_str() + text.size() || !(v >= kMinDpi && v <= kMaxDpi)) return false;
  *value = v;
  return true;
}

struct Options {
  std::vector<std::string> xmls;
  std::string pdf;
  std::string out_dir;
  std::string png_dir;
  bool preview = false;
  double dpi = 150;
  bool dpi_given = false;
  std::string template_path;
  std::string layout;
  std::string logo;
  std::string protocol;  // UTF-8 as typed
  bool protocol_given = false;
  int copies = 1;
  std::vector<std::string> events;
  std::string orientation;  // "", portrait, landscape
  invcli::NfceJob nfce;  // --escpos, --paper, --codepage, --summary
  bool nfce_options = false;
};

// 0 when the arguments make a job (or --help was asked for: *help), otherwise the usage status.
int ParseArgs(int argc, char** argv, Options* o, bool* help) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      *help = true;
      return 0;
    }
    if (a == "--preview") {
      o->preview = true;
      continue;
    }
    if (a == "--summary") {
      o->nfce.summary = o->nfce_options = true;
      continue;
    }
    if (a.size() > 1 && a[0] == '-') {
      const bool known = a == "-o" || a == "--output" || a == "--png" || a == "--dpi" ||
                         a == "--template" || a == "--layout" || a == "--logo" || a == "--protocol" ||
                         a == "--copies" || a == "--event" || a == "--orientation" || a == "--out-dir" ||
                         a == "--escpos" || a == "--paper" || a == "--codepage";
      if (!known) return Usage("unknown option '" + a + "'");
      if (i + 1 >= argc) return Usage("'" + a + "' needs a value");
      const std::string v = argv[++i];
      if (a == "-o" || a == "--output") {
        if (v.empty()) return Usage("'" + a + "' needs a file name");
        o->pdf = v;
      } else if (a == "--out-dir") {
        if (v.empty()) return Usage("'--out-dir' needs a folder");
        o->out_dir = v;
      } else if (a == "--png") {
        if (v.empty()) return Usage("'--png' needs a folder");
        o->png_dir = v;
      } else if (a == "--dpi") {
        if (!ParseDpi(v, &o->dpi)) return Usage("--dpi takes a number from 10 to 1200, not '" + v + "'");
        o->dpi_given = true;
      } else if (a == "--template") {
        o->template_path = v;
      } else if (a == "--escpos" || a == "--paper" || a == "--codepage") {
        o->nfce_options = true;
        if (a == "--escpos") {
          if (v.empty()) return Usage("'--escpos' needs a file name");
          o->nfce.escpos = v;
        } else if (a == "--paper") {
          if (v != "80" && v != "58" && v != "a4") return Usage("--paper takes 80, 58 or a4, not '" + v + "'");
          o->nfce.paper = v;
        } else {
          if (v != "860" && v != "850") return Usage("--codepage takes 860 or 850, not '" + v + "'");
          o->nfce.codepage = v;
        }
      } else if (a == "--layout") {
        if (v != "classico" && v != "nacional" && v != "nfce") {
          return Usage("--layout takes classico, nacional or nfce, not '" + v + "'");
        }
        o->layout = v;
      } else if (a == "--logo") {
        o->logo = v;
      } else if (a == "--orientation") {
        if (v != "portrait" && v != "landscape") {
          return Usage("--orientation takes portrait or landscape, not '" + v + "'");
        }
        o->orientation = v;
      } else if (a == "--event") {
        if (v.empty()) return Usage("'--event' needs a file name");
        o->events.push_back(v);
      } else if (a == "--protocol") {
        o->protocol = v;
        o->protocol_given = true;
      } else if (!ParseInt(v, 0, kMaxCopies, &o->copies)) {
        return Usage("--copies takes a whole number from 0 to 999, not '" + v + "'");
      }
      continue;
    }
    o->xmls.push_back(a);
  }
  if (o->xmls.empty()) return Usage("no NF-e XML file given");
  if (o->pdf.empty() && o->png_dir.empty() && !o->preview && o->out_dir.empty() && o->nfce.escpos.empty()) {
    return Usage("nothing to do: give -o OUT.pdf, --out-dir DIR, --png DIR, --preview or --escpos FILE");
  }
  if (o->xmls.size() > 1 && (!o->png_dir.empty() || o->preview || o->protocol_given || o->nfce_options)) {
    return Usage("--png, --preview, --protocol and the NFC-e options take one NF-e at a time");
  }
  if (!o->out_dir.empty() && (!o->png_dir.empty() || o->preview || o->nfce_options)) {
    return Usage("--out-dir goes with -o only, not with --png, --preview or the NFC-e options");
  }
  if (o->dpi_given && o->png_dir.empty()) return Usage("--dpi goes with --png");
  if (!o->layout.empty() && !o->template_path.empty()) return Usage("give --layout or --template, not both");
  if (o->orientation == "landscape" && o->template_path.empty() && o->layout != "nacional") {
    return Usage("the classic layout prints in portrait only: --orientation landscape goes with --layout nacional "
                 "or --template");
  }
  return 0;
}

// The input that `output` would overwrite, or "" when it is none of them.
std::string InputAt(const std::string& output, const Options& o, const std::string& template_path) {
  for (const std::string* input : {&template_path, &o.logo}) {
    if (!input->empty() && inv::SameFile(output, *input)) return *input;
  }
  for (const std::vector<std::string>* inputs : {&o.xmls, &o.events}) {
    for (const std::string& input : *inputs) {
      if (inv::SameFile(output, input)) return input;
    }
  }
  return {};
}

std::string PagePath(const Options& o, size_t page) {
  return o.png_dir + "/danfe-" + std::to_string(page) + ".png";
}

// The templates of a run: the one named, and the same turned for landscape when the layout turns.
struct Templates {
  std::unique_ptr<inv::report::ReportTemplate> portrait;
  std::unique_ptr<inv::report::ReportTemplate> landscape;
};

bool LoadTemplates(const Options& o, const std::string& path, Templates* t) {
  std::string why;
  const bool turns = o.layout == "nacional" || !o.template_path.empty();
  t->portrait = inv::report::LoadTemplate(path, &why);
  if (t->portrait != nullptr && turns) t->landscape = inv::report::LoadTemplateTurned(path, &why);
  if (t->portrait == nullptr || (turns && t->landscape == nullptr)) {
    Fail(why.empty() ? "template not found: " + path : why);
    return false;
  }
  if (o.orientation == "portrait") t->landscape.reset();
  return true;
}

inv::report::NoteJob MakeJob(const Options& o, const Templates& t) {
  inv::report::NoteJob job;
  job.portrait = t.portrait.get();
  job.landscape = t.landscape.get();
  job.forceLandscape = o.orientation == "landscape";
  job.logo = o.logo;
  job.protocol = inv::Utf8ToCp1252(o.protocol);
  job.protocolGiven = o.protocol_given;
  job.events = o.events;
  job.eventsOfOneNote = o.xmls.size() == 1;
  job.copies = o.copies;
  return job;
}

void PrintWarnings(const inv::report::PreparedNote& note) {
  for (const std::string& w : note.warnings) {
    std::fprintf(stderr, "invoprint danfe: warning: %s: %s\n", note.xml.c_str(), w.c_str());
  }
}

const char* Pages(size_t n) { return n == 1 ? "page" : "pages"; }

// One note: a PDF, its pages as PNG, the preview.
int RunOne(const Options& o, const std::string& template_path, const Templates& templates) {
  const std::string& xml = o.xmls.front();
  if (!o.pdf.empty()) {
    if (const std::string input = InputAt(o.pdf, o, template_path); !input.empty()) {
      return Fail(o.pdf + " is the input " + input + "; nothing written");
    }
  }
  inv::report::NoteJob job = MakeJob(o, templates);
  job.acceptReceipt = true;  // an A4 layout or template named for an NFC-e: the user's choice
  inv::report::PreparedNote note = inv::report::PrepareNote(xml, job);
  if (!note.ok) return Fail(note.aboutFile ? xml + ": " + note.error : note.error);
  PrintWarnings(note);
  const inv::report::PreparedReport& report = note.report;
  const size_t pages = report.pages.size();
  for (size_t page = 1; !o.png_dir.empty() && page <= pages; ++page) {
    if (const std::string input = InputAt(PagePath(o, page), o, template_path); !input.empty()) {
      return Fail(PagePath(o, page) + " is the input " + input + "; nothing written");
    }
  }
  int status = 0;
  std::string why;
  if (!o.pdf.empty()) {
    if (inv::report::RenderPdfFile(report, o.pdf, &why)) {
      std::printf("%s (%zu %s)\n", o.pdf.c_str(), pages, Pages(pages));
    } else {
      status = Fail("cannot write " + o.pdf + ": " + why);
    }
  }
  if (!o.png_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(o.png_dir, ec);
    std::vector<std::string> files;
    if (inv::report::RenderPng(report, o.dpi, o.png_dir, "danfe", &files, &why)) {
      for (const std::string& f : files) std::printf("%s\n", f.c_str());
    } else {
      status = Fail("cannot write the pages to " + o.png_dir + ": " + why);
    }
  }
  if (o.preview) {
    inv::report::DanfeRun run;
    run.mode = inv::report::kModePreview;
    run.copies = o.copies;
    bool told = false;
    run.message = [&told](const std::string& text, const std::string&) {
      std::fprintf(stderr, "invoprint danfe: %s\n", text.c_str());
      told = true;
    };
    if (!inv::report::ShowReport(std::move(note.report), run) || told) {
      status = 1;
    } else {
      std::printf("%s (preview)\n", inv::report::PreviewPath(inv::report::kModePreview).c_str());
    }
  }
  return status;
}

// The file name of a note in --out-dir: its access key, else the input's name without ".xml".
std::string NoteFileName(const inv::report::PreparedNote& note) {
  const std::string& key = note.status.key;
  if (key.size() == 44 && key.find_first_not_of("0123456789") == std::string::npos) return key + ".pdf";
  return std::filesystem::path(note.xml).stem().string() + ".pdf";
}

// Several notes (or --out-dir): prepared on every core; a failed note is reported and skipped.
int RunBatch(const Options& o, const std::string& template_path, const Templates& templates) {
  if (!o.pdf.empty()) {
    if (const std::string input = InputAt(o.pdf, o, template_path); !input.empty()) {
      return Fail(o.pdf + " is the input " + input + "; nothing written");
    }
  }
  if (!o.out_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(o.out_dir, ec);
    if (!std::filesystem::is_directory(o.out_dir, ec)) return Fail("cannot make the folder " + o.out_dir);
  }
  const bool terminal = ::isatty(STDERR_FILENO) != 0;
  // Two notes of one key (the same note given twice) get KEY.pdf and KEY-2.pdf, ...
  std::mutex namesLock;
  std::set<std::string> names;
  const auto claim = [&](const std::string& file) {
    const std::lock_guard<std::mutex> lock(namesLock);
    const std::string stem = file.substr(0, file.size() - 4);
    std::string name = file;
    for (int k = 2; !names.insert(name).second; ++k) name = stem + "-" + std::to_string(k) + ".pdf";
    return name;
  };
  // With --out-dir each note is written on its worker as soon as it is ready, and its pages are
  // let go unless the single PDF still needs them.
  const auto write = [&](inv::report::PreparedNote& note) {
    if (!note.ok || o.out_dir.empty()) return;
    const std::string path = o.out_dir + "/" + claim(NoteFileName(note));
    std::string why;
    if (const std::string input = InputAt(path, o, template_path); !input.empty()) {
      note.ok = false;
      note.error = path + " is the input " + input + "; nothing written";
    } else if (!inv::report::RenderPdfFile(note.report, path, &why)) {
      note.ok = false;
      note.error = "cannot write " + path + ": " + why;
    } else {
      note.written = path;
    }
    if (o.pdf.empty()) note.report = {};
  };
  const auto progress = [&](size_t done, size_t total) {
    if (!terminal) return;
    std::fprintf(stderr, "\r%zu/%zu notes", done, total);
    if (done == total) std::fputs("\r\x1b[K", stderr);
  };
  std::vector<inv::report::PreparedNote> notes =
      inv::report::PrepareNotes(o.xmls, MakeJob(o, templates), 0, write, progress);

  int status = 0;
  std::vector<const inv::report::PreparedReport*> reports;
  for (const inv::report::PreparedNote& note : notes) {
    if (!note.ok) {
      std::fprintf(stderr, "invoprint danfe: %s: %s\n", note.xml.c_str(), note.error.c_str());
      status = 1;
      continue;
    }
    PrintWarnings(note);
    if (!o.out_dir.empty()) std::printf("%s\n", note.written.c_str());
    reports.push_back(&note.report);
  }
  if (!o.pdf.empty()) {
    const size_t written = reports.size();
    if (written == 0) return Fail("no note could be printed; " + o.pdf + " not written");
    const inv::report::PreparedReport all = inv::report::JoinReports(reports);
    std::string why;
    if (inv::report::RenderPdfFile(all, o.pdf, &why)) {
      std::printf("%s (%zu %s, %zu note%s)\n", o.pdf.c_str(), all.pages.size(), Pages(all.pages.size()), written,
                  written == 1 ? "" : "s");
    } else {
      status = Fail("cannot write " + o.pdf + ": " + why);
    }
  }
  return status;
}

int Run(int argc, char** argv) {
  [[maybe_unused]] const invcli::FontCaches release_at_return;
  Options o;
  bool help = false;
  if (const int status = ParseArgs(argc, argv, &o, &help); status != 0 || help) {
    if (help) std::fputs(kUsage, stdout);
    return status;
  }
  invcli::PrintMessagesToStderr();

  // ---- NFC-e: a model 65 file prints as the consumer's receipt unless a layout or a template
  // is named; --layout nfce prints any NF-e that way.
  const bool one = o.xmls.size() == 1 && o.out_dir.empty();
  if (o.layout == "nfce" && !one) return Usage("--layout nfce takes one NF-e at a time");
  if (one && (o.layout == "nfce" || (o.layout.empty() && o.template_path.empty() &&
                                     inv::nfce::ReadModel(o.xmls.front()) == "65"))) {
    if (!o.logo.empty()) return Usage("--logo is for the A4 layouts; the NFC-e receipt prints no logo");
    if (!o.events.empty() || !o.orientation.empty()) {
      return Usage("--event and --orientation are for the A4 layouts, not the NFC-e receipt");
    }
    invcli::NfceJob& job = o.nfce;
    job.xml = o.xmls.front();
    job.pdf = o.pdf;
    job.png_dir = o.png_dir;
    job.dpi = o.dpi;
    job.preview = o.preview;
    job.protocol = o.protocol;
    job.copies = o.copies;
    return invcli::RunNfceDanfe(job);
  }
  if (o.nfce_options) return Usage("--escpos, --paper, --codepage and --summary are for an NFC-e (model 65)");
  // ---- end of NFC-e

  // The template before the data, as the library orders it: a bad template costs no loading.
  const std::string template_path =
      !o.template_path.empty() ? o.template_path
                               : inv::report::BuiltinTemplatePath(o.layout == "nacional"
                                                                      ? inv::report::kNationalTemplateFile
                                                                      : inv::report::kTemplateFile);
  Templates templates;
  if (!LoadTemplates(o, template_path, &templates)) return 1;
  if (o.xmls.size() == 1 && o.out_dir.empty()) return RunOne(o, template_path, templates);
  return RunBatch(o, template_path, templates);
}

const invcli::Registrar kRegistrar("danfe", "write the DANFE of NF-e files as PDF or PNG pages, or preview one", &Run, 5);

}  // namespace
