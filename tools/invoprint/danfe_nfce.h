// invoprint danfe for an NFC-e (model 65): the consumer's receipt on an 80 or 58 mm roll or A4
// pages, as a PDF, PNG pages, the preview, or an ESC/POS stream for the receipt printer.
#pragma once

#include <string>

namespace invcli {

struct NfceJob {
  std::string xml;
  std::string pdf;
  std::string png_dir;
  double dpi = 150;
  bool preview = false;
  std::string escpos;
  std::string paper = "80";     // 80, 58 or a4
  std::string codepage = "860";  // 860 or 850
  bool summary = false;
  std::string protocol;  // UTF-8; empty: the file's own
  int copies = 1;
};

// Runs the job; the exit status of invoprint danfe.
int RunNfceDanfe(const NfceJob& job);

}  // namespace invcli
