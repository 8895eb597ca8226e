#include "tools/invoprint/danfe_nfce.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "escpos.h"
#include "nfce.h"
#include "output_file.h"
#include "report/danfe.h"
#include "report/nfce_report.h"
#include "report/renderer.h"
#include "text.h"

namespace invcli {

namespace {

int Fail(const std::string& problem) {
  std::fprintf(stderr, "invoprint danfe: %s\n", problem.c_str());
  return 1;
}

inv::report::NfcePaper Paper(const std::string& name) {
  if (name == "58") return inv::report::NfcePaper::k58;
  if (name == "a4") return inv::report::NfcePaper::kA4;
  return inv::report::NfcePaper::k80;
}

}  // namespace

int RunNfceDanfe(const NfceJob& job) {
  const std::string template_path = inv::report::BuiltinTemplatePath(inv::report::kNfceTemplateFile);
  for (const std::string* out : {&job.pdf, &job.escpos}) {
    if (!out->empty() && (inv::SameFile(*out, job.xml) || inv::SameFile(*out, template_path))) {
      return Fail(*out + " is one of the inputs; nothing written");
    }
  }
  std::string why;
  const std::unique_ptr<inv::report::ReportTemplate> t = inv::report::LoadTemplate(template_path, &why);
  if (t == nullptr) return Fail(why.empty() ? "template not found: " + template_path : why);

  inv::nfce::Receipt receipt;
  try {
    receipt = inv::nfce::LoadReceipt(job.xml, {job.summary, job.protocol});
  } catch (const inv::Error& e) {
    std::fprintf(stderr, "invoprint danfe: %s\n", e.what());
    return Fail("the NFC-e could not be loaded; no DANFE written");
  }
  if (!receipt.hasSupplement) {
    std::fprintf(stderr,
                 "invoprint danfe: warning: %s has no infNFeSupl/qrCode; the receipt is printed without its QR "
                 "code (the QR text needs the taxpayer's security code, which the file does not hold)\n",
                 job.xml.c_str());
  }

  // The layout only for the outputs that draw it: an ESC/POS stream alone needs no fonts.
  const bool drawn = !job.pdf.empty() || !job.png_dir.empty() || job.preview;
  const inv::report::PreparedReport report =
      drawn ? inv::report::PrepareNfce(*t, receipt, Paper(job.paper), job.copies) : inv::report::PreparedReport{};
  const size_t pages = report.pages.size();
  int status = 0;
  if (!job.pdf.empty()) {
    if (inv::report::RenderPdfFile(report, job.pdf, &why)) {
      std::printf("%s (%zu page%s)\n", job.pdf.c_str(), pages, pages == 1 ? "" : "s");
    } else {
      status = Fail("cannot write " + job.pdf + ": " + why);
    }
  }
  if (!job.png_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(job.png_dir, ec);
    std::vector<std::string> files;
    if (inv::report::RenderPng(report, job.dpi, job.png_dir, "danfe", &files, &why)) {
      for (const std::string& f : files) std::printf("%s\n", f.c_str());
    } else {
      status = Fail("cannot write the pages to " + job.png_dir + ": " + why);
    }
  }
  if (!job.escpos.empty()) {
    inv::escpos::Options options;
    options.paperMm = job.paper == "58" ? 58 : 80;
    options.codePage = job.codepage == "850" ? inv::escpos::CodePage::k850 : inv::escpos::CodePage::k860;
    const std::string bytes = inv::escpos::RenderReceipt(receipt, options);
    if (inv::ReplaceFileContents(job.escpos, bytes, &why)) {
      std::printf("%s (ESC/POS, %zu bytes)\n", job.escpos.c_str(), bytes.size());
    } else {
      status = Fail("cannot write " + job.escpos + ": " + why);
    }
  }
  if (job.preview) {
    std::string pdf;
    const std::string path = inv::report::PreviewPath(inv::report::kModePreview);
    if (!inv::report::RenderPdf(report, &pdf, &why) || !inv::ReplaceFileContents(path, pdf, &why)) {
      status = Fail("cannot write the preview " + path + ": " + why);
    } else if (!inv::report::LaunchViewer(path, &why)) {
      status = Fail(why);
    } else {
      std::printf("%s (preview)\n", path.c_str());
    }
  }
  return status;
}

}  // namespace invcli
