// invoprint cce: the printed correction letter (CC-e) of an NF-e, from its event file.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "output_file.h"
#include "report/correction_letter.h"
#include "report/danfe.h"
#include "report/renderer.h"
#include "tools/invoprint/commands.h"
#include "tools/invoprint/font_caches.h"

namespace {

const char kUsage[] =
    "usage: invoprint cce EVENT.xml [-o OUT.pdf] [--nfe NFE.xml]\n\n"
    "Prints the correction letter (CC-e, event 110110) of an NF-e as a PDF: the note's access\n"
    "key with its barcode, the issuer and the recipient, the event's environment, authority,\n"
    "sequence, date and time, the protocol of its registration with its date and time, the\n"
    "correction in full and the conditions of use. EVENT.xml is the procEventoNFe (or the\n"
    "evento with its retEvento) of the letter.\n"
    "  -o, --output OUT.pdf  the PDF (default: EVENT with .pdf in place of .xml)\n"
    "  --nfe NFE.xml         the note, for the issuer's and the recipient's names (the event\n"
    "                        holds their CNPJ or CPF only)\n\n"
    "A letter without the authority's registration (cStat 135 or 136) is printed as it is,\n"
    "marked not registered, with a warning on stderr.\n"
    "Exit status: 0 written; 1 the event or the note cannot be used, or the PDF cannot be\n"
    "written; 2 for a usage error.\n";

int Usage(const std::string& problem) {
  std::fprintf(stderr, "invoprint cce: %s\n\n%s", problem.c_str(), kUsage);
  return 2;
}

int Fail(const std::string& problem) {
  std::fprintf(stderr, "invoprint cce: %s\n", problem.c_str());
  return 1;
}

int Run(int argc, char** argv) {
  [[maybe_unused]] const invcli::FontCaches release_at_return;
  std::string event, pdf, nfe;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "-o" || a == "--output" || a == "--nfe") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') return Usage("'" + a + "' needs a file name");
      (a == "--nfe" ? nfe : pdf) = argv[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage("unknown option '" + a + "'");
    } else if (!event.empty()) {
      return Usage("unexpected argument '" + a + "' (one event at a time)");
    } else {
      event = a;
    }
  }
  if (event.empty()) return Usage("no event file given");
  if (pdf.empty()) pdf = std::filesystem::path(event).replace_extension(".pdf").string();
  for (const std::string* input : {&event, &nfe}) {
    if (!input->empty() && inv::SameFile(pdf, *input)) return Fail(pdf + " is the input " + *input + "; nothing written");
  }

  inv::report::CorrectionLetter letter;
  std::string why;
  if (!inv::report::ReadCorrectionLetterFile(event, &letter, &why)) return Fail(why);
  if (!nfe.empty() && !inv::report::AddNoteNames(nfe, &letter, &why)) return Fail(why);
  if (!letter.registered) {
    std::fprintf(stderr, "invoprint cce: warning: %s: the letter has no registration of the tax authority%s\n",
                 event.c_str(), letter.status.empty() ? "" : (" (" + letter.status + ")").c_str());
  }
  const std::string template_path = inv::report::BuiltinTemplatePath(inv::report::kCorrectionLetterTemplateFile);
  const std::unique_ptr<inv::report::ReportTemplate> t = inv::report::LoadTemplate(template_path, &why);
  if (t == nullptr) return Fail(why.empty() ? "template not found: " + template_path : why);
  const inv::report::PreparedReport report = inv::report::PrepareCorrectionLetter(*t, letter);
  if (!inv::report::RenderPdfFile(report, pdf, &why)) return Fail("cannot write " + pdf + ": " + why);
  const size_t pages = report.pages.size();
  std::printf("%s (%zu page%s)\n", pdf.c_str(), pages, pages == 1 ? "" : "s");
  return 0;
}

const invcli::Registrar kRegistrar("cce", "write the correction letter (CC-e) of an NF-e as a PDF", &Run, 7);

}  // namespace
