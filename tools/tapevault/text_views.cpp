#include "tools/tapevault/text_views.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/codepage.h"

namespace tvcli {

namespace {

// Why `output` cannot take a view of `input`, or "".
std::string OutputRefusal(const std::string& output, const std::string& input) {
  switch (tv::CheckOutput(output, {input})) {
    case tv::OutputProblem::kSameAsInput:
      return output + ": is the .mfd file being read";
    case tv::OutputProblem::kNotAFile:
      return output + ": not a regular file";
    case tv::OutputProblem::kNone:
      break;
  }
  return {};
}

std::string Reason(const std::string& path, int error) { return path + ": " + std::strerror(error); }

// A file name as UTF-8 for a title: a byte that is no part of valid UTF-8 becomes U+FFFD (the PDF
// refuses such a title, and a page shows it as that anyway).
std::string AsUtf8(const std::string& name) {
  std::string out;
  for (size_t at = 0; at < name.size();) {
    uint32_t c = 0;
    tv::AppendUtf8(out, tv::NextUtf8(name, at, c) ? c : 0xFFFD);
  }
  return out;
}

}  // namespace

TextViews::TextViews(ViewChoice choice)
    : choice_(std::move(choice)), reader_([this](const tv::printout::Document& doc) { Take(doc); }) {
  choice_.title = AsUtf8(choice_.title);
}

TextViews::~TextViews() {
  if (html_ != nullptr) std::fclose(html_);
}

bool TextViews::Open(const std::string& input, std::string* error) {
  if (!choice_.html.empty() && !choice_.pdf.empty() && tv::SameFile(choice_.html, choice_.pdf)) {
    *error = choice_.html + ": named for both the HTML page and the PDF";
    return false;
  }
  for (const std::string* out : {&choice_.html, &choice_.pdf}) {
    if (out->empty()) continue;
    *error = OutputRefusal(*out, input);
    if (!error->empty()) return false;
  }
  if (!choice_.html.empty()) {
    const int e = htmlFile_.Begin(choice_.html);
    if (e != 0) {
      *error = Reason(choice_.html, e);
      return false;
    }
    html_ = std::fopen(htmlFile_.path().c_str(), "wb");
    if (html_ == nullptr) {
      *error = Reason(choice_.html, errno);
      return false;
    }
    std::fputs(page_.Begin(choice_.title).c_str(), html_);
  }
  if (!choice_.pdf.empty()) {
    const int e = pdfFile_.Begin(choice_.pdf);
    if (e != 0) {
      *error = Reason(choice_.pdf, e);
      return false;
    }
    pdf_ = std::make_unique<PdfStrips>();
    if (!pdf_->Open(pdfFile_.path(), choice_.title, error)) {
      *error = choice_.pdf + ": " + *error;
      return false;
    }
  }
  return true;
}

void TextViews::Take(const tv::printout::Document& doc) {
  ++documents_;
  if (choice_.plain) {
    const std::string text = tv::printout::TerminalText(doc, choice_.bold);
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  if (html_ != nullptr) {
    const std::string strip = page_.Strip(doc);
    std::fwrite(strip.data(), 1, strip.size(), html_);
  }
  if (pdf_ != nullptr) pdf_->Add(doc);
}

bool TextViews::Finish(std::string* error) {
  reader_.Finish();
  bool ok = true;
  if (html_ != nullptr) {
    std::fputs(page_.End().c_str(), html_);
    const bool written = std::ferror(html_) == 0;
    const int closed = std::fclose(html_);
    html_ = nullptr;
    const int e = !written || closed != 0 ? EIO : htmlFile_.Publish();
    if (e != 0) {
      htmlFile_.Discard();
      *error = Reason(choice_.html, e);
      ok = false;
    }
  }
  if (pdf_ != nullptr) {
    std::string why;
    const bool written = pdf_->Close(&why);
    pdf_.reset();
    const int e = written ? pdfFile_.Publish() : 0;
    if (!written || e != 0) {
      pdfFile_.Discard();
      *error = choice_.pdf + ": " + (written ? std::strerror(e) : why);
      ok = false;
    }
  }
  return ok;
}

}  // namespace tvcli
