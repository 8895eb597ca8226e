// tapevault text: the views for people of what the replay prints. The printer's stream goes
// through the printout reader (tapevault/text/printout.h) and each document, as it ends, to the
// views chosen: text on standard output, an HTML page, a PDF.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/output_file.h"
#include "text/printout.h"
#include "text/views.h"
#include "tools/tapevault/text_pdf.h"

namespace tvcli {

struct ViewChoice {
  bool plain = false;  // terminal text on standard output
  bool bold = false;   // ... with the terminal's bold
  std::string html;    // paths of the files to write, or ""
  std::string pdf;
  std::string title;   // of the HTML page and the PDF: the .mfd file's name
};

class TextViews {
 public:
  explicit TextViews(ViewChoice choice);
  ~TextViews();

  // Checks the output paths against `input` and starts the files under temporary names. False,
  // with the reason, when a file cannot be written there.
  bool Open(const std::string& input, std::string* error);
  void Feed(std::string_view bytes) { reader_.Feed(bytes); }
  // Ends the stream and puts the files in place. False, with the reason, when one failed (none of
  // the failed ones is left at its path).
  bool Finish(std::string* error);

  size_t documents() const { return documents_; }

 private:
  void Take(const tv::printout::Document& doc);

  ViewChoice choice_;
  tv::printout::Reader reader_;
  size_t documents_ = 0;

  tv::printout::HtmlPage page_;
  tv::StagedFile htmlFile_;
  FILE* html_ = nullptr;

  tv::StagedFile pdfFile_;
  std::unique_ptr<PdfStrips> pdf_;
};

}  // namespace tvcli
