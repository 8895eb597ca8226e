// tapevault text --pdf: printed documents as strips of 80 mm paper in a PDF, one page per
// document, as long as the document (a document of more than kLinesPerPage lines goes on over
// further pages). 48 columns in a monospace font fill the 72 mm between margins of 4 mm, as on
// the printer's paper; bold and double width are drawn as printed. Each page is listed in the
// PDF's outline by its COO, time and title.
#pragma once

#include <cstddef>
#include <string>

#include "text/printout.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;
typedef struct _PangoLayout PangoLayout;

namespace tvcli {

class PdfStrips {
 public:
  static constexpr double kPaperWidthMm = 80;
  static constexpr size_t kLinesPerPage = 1400;  // under the 5 m a PDF page may be long

  PdfStrips() = default;
  ~PdfStrips();
  PdfStrips(const PdfStrips&) = delete;
  PdfStrips& operator=(const PdfStrips&) = delete;

  // Starts the PDF at `path`; `title` goes into its metadata.
  bool Open(const std::string& path, const std::string& title, std::string* error);
  void Add(const tv::printout::Document& doc);
  // Ends the file (a PDF without documents has one blank strip). False when it could not be written.
  bool Close(std::string* error);

  size_t pages() const { return pages_; }

 private:
  void DrawPage(const tv::printout::Document& doc, size_t first, size_t count);
  void Release();

  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  PangoLayout* layout_ = nullptr;
  double fontSize_ = 0;  // points, so that one character is one column wide
  size_t pages_ = 0;
};

}  // namespace tvcli
