// invoprint danfe: the DANFE of an NF-e as a PDF, as page images, or in the preview.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <cairo.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#endif

#include "nfce.h"
#include "nfe_reader.h"
#include "output_file.h"
#include "report/danfe.h"
#include "report/picture.h"
#include "report/renderer.h"
#include "text.h"
#include "tf_impressao.h"
#include "tools/invoprint/commands.h"
#include "tools/invoprint/danfe_nfce.h"

namespace {

const char kUsage[] =
    "usage: invoprint danfe NFE.xml [-o OUT.pdf] [--png DIR [--dpi N]] [--preview]\n"
    "                       [--layout NAME | --template FILE] [--logo FILE.jpg]\n"
    "                       [--protocol TEXT] [--copies N]\n"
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
    "Options:\n"
    "  --dpi N               resolution of the PNG pages, 10 to 1200 (default 150)\n"
    "  --layout NAME         the DANFE template shipped with the sources: classico (the\n"
    "                        library's template, the default) or nacional (the layout\n"
    "                        of the national DANFE manual), or nfce (the consumer's\n"
    "                        receipt, the default for an NFC-e, model 65)\n"
    "  --template FILE       another report template\n"
    "  --logo FILE.jpg       the issuer's logo, a JPEG (default: Logo.jpg beside the\n"
    "                        invoprint executable, when there is one)\n"
    "  --protocol TEXT       the authorisation protocol printed under its label (default:\n"
    "                        the protocol number of the file's protNFe, for an nfeProc)\n"
    "  --copies N            print copies recorded with the report, 0 to 999 (default 1)\n"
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
  std::string xml;
  std::string pdf;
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
                         a == "--copies" || a == "--escpos" || a == "--paper" || a == "--codepage";
      if (!known) return Usage("unknown option '" + a + "'");
      if (i + 1 >= argc) return Usage("'" + a + "' needs a value");
      const std::string v = argv[++i];
      if (a == "-o" || a == "--output") {
        if (v.empty()) return Usage("'" + a + "' needs a file name");
        o->pdf = v;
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
      } else if (a == "--protocol") {
        o->protocol = v;
        o->protocol_given = true;
      } else if (!ParseInt(v, 0, kMaxCopies, &o->copies)) {
        return Usage("--copies takes a whole number from 0 to 999, not '" + v + "'");
      }
      continue;
    }
    if (!o->xml.empty()) return Usage("unexpected argument '" + a + "' (one NF-e at a time)");
    o->xml = a;
  }
  if (o->xml.empty()) return Usage("no NF-e XML file given");
  if (o->pdf.empty() && o->png_dir.empty() && !o->preview && o->nfce.escpos.empty()) {
    return Usage("nothing to do: give -o OUT.pdf, --png DIR, --preview or --escpos FILE");
  }
  if (o->dpi_given && o->png_dir.empty()) return Usage("--dpi goes with --png");
  if (!o->layout.empty() && !o->template_path.empty()) return Usage("give --layout or --template, not both");
  return 0;
}

// Points the loaded note at another logo. The field holds 255 characters; a longer path would be
// cut and name another file.
bool SetLogo(inv::TF_Impressao& job, const std::string& path, std::string* error) {
  if (inv::report::Picture::LoadJpeg(path) == nullptr) {
    std::error_code ec;
    *error = (std::filesystem::exists(path, ec) ? "the logo is not a JPEG that can be read: "
                                                : "logo not found: ") + path;
    return false;
  }
  const int field = job.memNotaFiscal.FieldIndex("LogoMarca");
  if (static_cast<int>(path.size()) > job.memNotaFiscal.FieldSize(field)) {
    *error = "the logo's path is longer than 255 bytes: " + path;
    return false;
  }
  job.memNotaFiscal.First();
  job.memNotaFiscal.Edit();
  job.memNotaFiscal.SetValue(field, path);
  job.memNotaFiscal.Post();
  return true;
}

#if defined(__SANITIZE_ADDRESS__)
// Under the leak checker of the sanitizer build: fontconfig, cairo and pango keep their font
// caches for the process's life, which is right for a command that ends; they are released when
// the command returns, and fontconfig's own pattern cache is left out of the report, so that the
// checker shows only leaks of ours (and the exit status stays the command's).
struct FontCaches {
  ~FontCaches() {
    pango_fc_font_map_cache_clear(PANGO_FC_FONT_MAP(pango_cairo_font_map_get_default()));
    pango_cairo_font_map_set_default(nullptr);
    cairo_debug_reset_static_data();
  }
};
}  // namespace
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
// The command's output is what its callers read: no report of the suppressions above in it.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_options() {
  return "print_suppressions=0";
}
namespace {
#else
struct FontCaches {};
#endif

// The input that `output` would overwrite, or "" when it is none of them.
std::string InputAt(const std::string& output, const Options& o, const std::string& template_path) {
  for (const std::string* input : {&o.xml, &template_path, &o.logo}) {
    if (!input->empty() && inv::SameFile(output, *input)) return *input;
  }
  return {};
}

std::string PagePath(const Options& o, size_t page) {
  return o.png_dir + "/danfe-" + std::to_string(page) + ".png";
}

int Run(int argc, char** argv) {
  [[maybe_unused]] const FontCaches release_at_return;
  Options o;
  bool help = false;
  if (const int status = ParseArgs(argc, argv, &o, &help); status != 0 || help) {
    if (help) std::fputs(kUsage, stdout);
    return status;
  }
  invcli::PrintMessagesToStderr();

  // ---- NFC-e: a model 65 file prints as the consumer's receipt unless a layout or a template
  // is named; --layout nfce prints any NF-e that way.
  if (o.layout == "nfce" ||
      (o.layout.empty() && o.template_path.empty() && inv::nfce::ReadModel(o.xml) == "65")) {
    if (!o.logo.empty()) return Usage("--logo is for the A4 layouts; the NFC-e receipt prints no logo");
    invcli::NfceJob& job = o.nfce;
    job.xml = o.xml;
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
  std::string why;
  if (!o.pdf.empty()) {
    if (const std::string input = InputAt(o.pdf, o, template_path); !input.empty()) {
      return Fail(o.pdf + " is the input " + input + "; nothing written");
    }
  }
  const std::unique_ptr<inv::report::ReportTemplate> t = inv::report::LoadTemplate(template_path, &why);
  if (t == nullptr) return Fail(why.empty() ? "template not found: " + template_path : why);

  inv::TF_Impressao job;
  job.XTPNFE.XMLDataFile = o.xml;
  job.SetCopias(o.copies);
  // The library has its protocol from the host; here an nfeProc file brings its own.
  const std::string protocol =
      o.protocol_given ? inv::Utf8ToCp1252(o.protocol) : inv::ReadProtocolNumber(o.xml);
  if (!job.CarregaDados(protocol)) {
    return Fail("the NF-e could not be loaded; no DANFE written");
  }
  if (!o.logo.empty() && !SetLogo(job, o.logo, &why)) return Fail(why);

  const inv::report::PreparedReport report = inv::report::PrepareDanfe(*t, job.ReportTables(), o.copies);
  const size_t pages = report.pages.size();
  for (size_t page = 1; !o.png_dir.empty() && page <= pages; ++page) {
    if (const std::string input = InputAt(PagePath(o, page), o, template_path); !input.empty()) {
      return Fail(PagePath(o, page) + " is the input " + input + "; nothing written");
    }
  }
  int status = 0;
  if (!o.pdf.empty()) {
    if (inv::report::RenderPdfFile(report, o.pdf, &why)) {
      std::printf("%s (%zu page%s)\n", o.pdf.c_str(), pages, pages == 1 ? "" : "s");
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
    if (!inv::report::RunDanfe(*t, job.ReportTables(), run) || told) {
      status = 1;
    } else {
      std::printf("%s (preview)\n", inv::report::PreviewPath(inv::report::kModePreview).c_str());
    }
  }
  return status;
}

const invcli::Registrar kRegistrar("danfe", "write the DANFE of an NF-e as PDF or PNG pages, or preview it", &Run, 5);

}  // namespace
