// The DANFE drawn: the barcode read back from a 300-dpi PNG, the header fields found where the
// template puts them in the PDF's text, the fonts embedded; and the run modes.
#include <gtest/gtest.h>

#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "danfe_fixture.h"
#include "report/danfe.h"
#include "report/renderer.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace inv::report {
namespace {

using invtest::DanfeTables;

std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  ::pclose(p);
  return out;
}

// The tools come from scripts/deps; a machine without them fails these tests.
bool HaveTool(const char* name) {
  const bool found = !Shell(std::string("command -v ") + name + " 2>/dev/null").empty();
  if (!found) ADD_FAILURE() << name << " is missing: run scripts/deps";
  return found;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const ReportTemplate& Danfe() {
  static const std::unique_ptr<ReportTemplate> t = LoadTemplate(BuiltinTemplatePath(), nullptr);
  return *t;
}

// Copies a region (mm) of a rendered page into a PNG of its own, pixel for pixel.
void CropPng(const std::string& from, const std::string& to, double x, double y, double w,
             double h, double dpi) {
  const double px = dpi / 25.4;
  cairo_surface_t* page = cairo_image_surface_create_from_png(from.c_str());
  cairo_surface_t* crop = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(w * px),
                                                     static_cast<int>(h * px));
  cairo_t* cr = cairo_create(crop);
  cairo_set_source_surface(cr, page, -std::floor(x * px), -std::floor(y * px));
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(crop, to.c_str());
  cairo_surface_destroy(crop);
  cairo_surface_destroy(page);
}

TEST(DanfeRenderTest, TheBarcodeReadsBackAsTheKeyFromA300DpiPng) {
  if (!HaveTool("zbarimg")) return;
  tvtest::TempDir dir;
  DanfeTables tables(25, 3);
  const PreparedReport r = PrepareDanfe(Danfe(), tables.data, 1);
  std::vector<std::string> files;
  std::string error;
  ASSERT_TRUE(RenderPng(r, 300, dir.path().string(), "danfe", &files, &error)) << error;
  ASSERT_EQ(files.size(), 2u);
  // zbarimg reads a crop of the key box from each page (a whole 300-dpi page takes it seconds).
  const char* names[] = {"CodigoBarras", "BarCode1"};
  for (size_t i = 0; i < files.size(); ++i) {
    const DrawItem& box = *r.Find(i, names[i]);
    const std::string crop = dir.File("crop-" + std::to_string(i) + ".png");
    CropPng(files[i], crop, box.x - 8, box.y - 4, box.w + 16, box.h + 8, 300);
    EXPECT_EQ(Shell("zbarimg -q --raw -Sdisable -Scode128.enable " + crop + " 2>/dev/null"),
              std::string(invtest::kKey) + "\n")
        << files[i];
  }
  // Bars on whole device pixels: across the middle of the first page's barcode every pixel is
  // pure black or pure white.
  cairo_surface_t* png = cairo_image_surface_create_from_png(files[0].c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  const DrawItem& bc = *r.Find(0, "CodigoBarras");
  const double px = 300 / 25.4;
  const int y = static_cast<int>((bc.y + bc.h / 2) * px);
  const unsigned char* data = cairo_image_surface_get_data(png);
  const int stride = cairo_image_surface_get_stride(png);
  int black = 0;
  for (int x = static_cast<int>(bc.x * px); x < static_cast<int>((bc.x + bc.w) * px); ++x) {
    const uint32_t v = reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xFFFFFF;
    EXPECT_TRUE(v == 0 || v == 0xFFFFFF) << "grey pixel at x " << x;
    if (v == 0) ++black;
  }
  EXPECT_GT(black, 300);
  cairo_surface_destroy(png);
}

struct Word {
  std::string text;
  double x0, y0, x1, y1;  // points, from the top-left corner of its page
  size_t page;            // 0-based
};

std::vector<Word> PdfWords(const std::string& pdf) {
  std::vector<Word> words;
  const std::string html = Shell("pdftotext -bbox " + pdf + " - 2>/dev/null");
  static const std::regex kWord(
      R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  size_t page = 0;
  bool seenPage = false;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), kWord); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    if (!m[1].matched) {
      if (seenPage) ++page;
      seenPage = true;
      continue;
    }
    words.push_back({m[5], std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), page});
  }
  return words;
}

TEST(DanfeRenderTest, ThePdfHoldsTheHeaderFieldsInsideTheirBoxes) {
  if (!HaveTool("pdftotext")) return;
  tvtest::TempDir dir;
  DanfeTables tables(3, 2);
  const PreparedReport r = PrepareDanfe(Danfe(), tables.data, 1);
  const std::string pdf = dir.File("danfe.pdf");
  std::string error;
  ASSERT_TRUE(RenderPdfFile(r, pdf, &error)) << error;
  const std::vector<Word> words = PdfWords(pdf);
  ASSERT_FALSE(words.empty());
  struct Case {
    const char* object;
    const char* word;
  };
  const Case cases[] = {
      {"NFNatureza", "VENDA"},         {"Memo42", "12345"},
      {"mNF", "12345"},                {"Memo144", "1"},
      {"NFChaveDeAcesso", invtest::kKey}, {"Memo14", "12.345.678/0001-90"},
      {"NFProtocolo", "135240001234567"}, {"Memo18", "JOSÉ"},
      {"Memo20", "123.456.789.09"},    {"NFDataEmissao", "2024-06-10"},
      {"InfoPagina", "PÁGINA"},        {"Memo70", "1015.50"},
      {"Memo29", "01310-100"},         {"NroFat1", "002"},
      {"Memo121", "PRODUTO"},          {"NFObsComplementar", "Documento"},
  };
  constexpr double kPt = 72 / 25.4;
  for (const Case& c : cases) {
    const DrawItem* d = r.Find(0, c.object);
    ASSERT_NE(d, nullptr) << c.object;
    bool inside = false;
    for (const Word& w : words) {
      if (w.text != c.word) continue;
      const double cx = (w.x0 + w.x1) / 2 / kPt, cy = (w.y0 + w.y1) / 2 / kPt;
      inside = inside || (cx > d->x && cx < d->x + d->w && cy > d->y && cy < d->y + d->h);
    }
    EXPECT_TRUE(inside) << c.word << " not inside " << c.object;
  }
}

// A line too wide for its box is clipped at its end, whatever its alignment: its first
// character stays inside the box. Dates with their time fit their cells.
TEST(DanfeRenderTest, ALineWiderThanItsBoxKeepsItsBeginning) {
  if (!HaveTool("pdftotext")) return;
  tvtest::TempDir dir;
  DanfeTables tables(1, 0);
  tables.i.Set(0, "AliqIcms", "12.0000");          // centred, 6 mm
  tables.i.Set(0, "Unitario", "18.90000000000000");  // right-aligned, 15 mm
  tables.nf.Set(0, "DataEmissao", "12/05/2025 12:34:49");
  tables.nf.Set(0, "DataSaida", "2025-05-12T12:34:49-");
  const PreparedReport r = PrepareDanfe(Danfe(), tables.data, 1);
  const std::string pdf = dir.File("danfe.pdf");
  std::string error;
  ASSERT_TRUE(RenderPdfFile(r, pdf, &error)) << error;
  const std::vector<Word> words = PdfWords(pdf);
  constexpr double kPt = 72 / 25.4;
  const struct {
    const char* object;
    const char* word;
    bool fits;
  } cases[] = {
      {"Memo132", "12.0000", false},
      {"Memo127", "18.90000000000000", false},
      {"NFDataEmissao", "12:34:49", true},
      {"NFDataSaida", "2025-05-12T12:34:49-", true},
  };
  for (const auto& c : cases) {
    const DrawItem* d = r.Find(0, c.object);
    ASSERT_NE(d, nullptr) << c.object;
    const Word* found = nullptr;
    for (const Word& w : words) {
      if (w.text == c.word) found = &w;
    }
    ASSERT_NE(found, nullptr) << c.word;
    EXPECT_GT(found->x0 / kPt, d->x) << c.word << " starts left of " << c.object;
    EXPECT_LT(found->x0 / kPt, d->x + d->w / 2) << c.word;
    EXPECT_EQ(found->x1 / kPt < d->x + d->w, c.fits) << c.word << " in " << c.object;
  }
}

// The issuer's name is printed whole: a long one shrinks into its line (its last word inside the
// box, on the box's one line), a short one keeps the template's size.
TEST(DanfeRenderTest, ALongIssuerNameShrinksIntoItsLine) {
  if (!HaveTool("pdftotext")) return;
  tvtest::TempDir dir;
  constexpr double kPt = 72 / 25.4;
  for (const char* name : {"DISTRIBUIDORA DE PARAFUSOS E FERRAGENS INDUSTRIAIS DO VALE LTDA", "ACME LTDA"}) {
    SCOPED_TRACE(name);
    DanfeTables tables(30, 0);
    tables.e.Set(0, "Nome", name);
    const PreparedReport r = PrepareDanfe(Danfe(), tables.data, 1);
    const std::string pdf = dir.File("danfe.pdf");
    std::string error;
    ASSERT_TRUE(RenderPdfFile(r, pdf, &error)) << error;
    const std::vector<Word> words = PdfWords(pdf);
    for (const auto& [page, object] : {std::pair<size_t, const char*>{0, "Memo38"}, {0, "Memo6"}, {1, "Memo197"}}) {
      const DrawItem* d = r.Find(page, object);
      ASSERT_NE(d, nullptr) << object;
      int inside = 0;
      for (const Word& w : words) {
        const double cy = (w.y0 + w.y1) / 2 / kPt;
        if (w.page == page && w.text == "LTDA" && w.x0 / kPt > d->x && w.x1 / kPt < d->x + d->w &&
            cy > d->y && cy < d->y + d->h) {
          ++inside;
        }
      }
      EXPECT_EQ(inside, 1) << object;
    }
  }
}

TEST(DanfeRenderTest, EveryFontIsEmbeddedInThePdf) {
  if (!HaveTool("pdffonts")) return;
  tvtest::TempDir dir;
  DanfeTables tables(25, 3);
  const std::string pdf = dir.File("danfe.pdf");
  std::string error;
  ASSERT_TRUE(WriteDanfePdf(tables.data, BuiltinTemplatePath(), pdf, 2, &error)) << error;
  std::istringstream lines(Shell("pdffonts " + pdf + " 2>/dev/null"));
  std::string line;
  int fonts = 0;
  while (std::getline(lines, line)) {
    if (line.find("Liberation") == std::string::npos) continue;
    ++fonts;
    EXPECT_NE(line.find(" yes yes "), std::string::npos) << line;
  }
  // Sans, Sans Bold, Sans Narrow, Serif, Serif Bold, Mono, Mono Bold.
  EXPECT_EQ(fonts, 7);
  // The copies go with the file, and from 2 on the print dialog opens with them.
  const std::string bytes = ReadFile(pdf);
  EXPECT_NE(bytes.find("Copias=2"), std::string::npos);
  EXPECT_NE(bytes.find("/ViewerPreferences << /NumCopies 2 >>"), std::string::npos);
  EXPECT_EQ(Shell("pdfinfo " + pdf + " 2>&1 | grep -ci error"), "0\n");
}

TEST(DanfeRenderTest, ThePngFolderGetsOnePicturePerPage) {
  tvtest::TempDir dir;
  DanfeTables tables(71, 0);
  std::vector<std::string> files;
  std::string error;
  ASSERT_TRUE(WriteDanfePng(tables.data, BuiltinTemplatePath(), dir.path().string(), 72, &files, &error))
      << error;
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[2], dir.File("danfe-3.png"));
  EXPECT_FALSE(WriteDanfePng(tables.data, dir.File("none.xml"), dir.path().string(), 72, &files, &error));
  EXPECT_NE(error.find("none.xml"), std::string::npos);
}

// --- run modes ---

struct RunRecorder {
  std::vector<std::pair<std::string, std::string>> messages;
  std::vector<std::string> opened;
  bool viewerWorks = true;
  DanfeRun Make(int mode, const std::string& previewPath, int copies = 1) {
    DanfeRun run;
    run.mode = mode;
    run.copies = copies;
    run.previewPath = previewPath;
    run.message = [this](const std::string& text, const std::string& title) {
      messages.emplace_back(text, title);
    };
    run.viewer = [this](const std::string& path, std::string* error) {
      opened.push_back(path);
      if (!viewerWorks) *error = "xdg-open: not found";
      return viewerWorks;
    };
    return run;
  }
};

TEST(DanfeRunTest, AMissingTemplateDoesNothingAndSaysNothing) {
  tvtest::TempDir dir;
  DanfeTables tables;
  RunRecorder rec;
  for (int mode : {0, 1, 2}) {
    EXPECT_FALSE(RunDanfe(tables.data, dir.File("absent.fr3"), rec.Make(mode, dir.File("p.pdf"))));
  }
  EXPECT_TRUE(rec.messages.empty());
  EXPECT_TRUE(rec.opened.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.File("p.pdf")));
}

TEST(DanfeRunTest, ABrokenTemplateIsReported) {
  tvtest::TempDir dir;
  std::ofstream(dir.File("bad.xml")) << "<report><page><band type=\"x\"/></page></report>";
  DanfeTables tables;
  RunRecorder rec;
  EXPECT_FALSE(RunDanfe(tables.data, dir.File("bad.xml"), rec.Make(1, dir.File("p.pdf"))));
  ASSERT_EQ(rec.messages.size(), 1u);
  EXPECT_EQ(rec.messages[0].second, "Erro");
  EXPECT_TRUE(rec.opened.empty());
}

TEST(DanfeRunTest, PrepareOnlyShowsAndWritesNothing) {
  tvtest::TempDir dir;
  DanfeTables tables;
  RunRecorder rec;
  EXPECT_TRUE(RunDanfe(tables.data, BuiltinTemplatePath(), rec.Make(2, dir.File("p.pdf"))));
  EXPECT_TRUE(RunDanfe(tables.data, BuiltinTemplatePath(), rec.Make(-7, dir.File("p.pdf"))));
  EXPECT_TRUE(RunDanfe(Danfe(), tables.data, rec.Make(2, dir.File("p.pdf"))));
  EXPECT_TRUE(rec.opened.empty());
  EXPECT_TRUE(rec.messages.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.File("p.pdf")));
}

TEST(DanfeRunTest, PreviewWritesThePdfThatOutlivesTheCallAndReplacesItNextTime) {
  tvtest::TempDir dir;
  const std::string path = dir.File("cache/danfe-preview.pdf");
  RunRecorder rec;
  DanfeTables small(1, 0);
  ASSERT_TRUE(RunDanfe(small.data, BuiltinTemplatePath(), rec.Make(1, path, 0)));
  ASSERT_EQ(rec.opened, std::vector<std::string>{path});
  const std::string first = ReadFile(path);
  EXPECT_EQ(first.rfind("%PDF", 0), 0u);
  EXPECT_NE(first.find("Copias=0"), std::string::npos);  // 0 copies passed on unchanged
  DanfeTables big(121, 0);
  ASSERT_TRUE(RunDanfe(big.data, BuiltinTemplatePath(), rec.Make(1, path, 2)));
  const std::string second = ReadFile(path);
  EXPECT_GT(second.size(), first.size());
  EXPECT_NE(second.find("Copias=2"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  EXPECT_TRUE(rec.messages.empty());
}

TEST(DanfeRunTest, DesignerWritesTheDesignViewAndAMissingViewerIsReported) {
  tvtest::TempDir dir;
  const std::string path = dir.File("danfe-designer.pdf");
  RunRecorder rec;
  rec.viewerWorks = false;
  DanfeTables tables;
  EXPECT_TRUE(RunDanfe(tables.data, BuiltinTemplatePath(), rec.Make(0, path)));
  EXPECT_EQ(rec.opened, std::vector<std::string>{path});
  ASSERT_EQ(rec.messages.size(), 1u);
  EXPECT_EQ(rec.messages[0].second, "Erro");
  EXPECT_NE(rec.messages[0].first.find("xdg-open: not found"), std::string::npos);
  EXPECT_NE(rec.messages[0].first.find(path), std::string::npos);
  // The design view names bands and shows data references instead of data.
  std::unique_ptr<ReportTemplate> t = LoadTemplate(BuiltinTemplatePath(), nullptr);
  const PreparedReport design = DesignView(*t);
  ASSERT_EQ(design.pages.size(), 3u);
  EXPECT_NE(design.Find(0, "MasterData1"), nullptr);
  std::vector<std::string> memo6;
  for (const DrawItem& d : design.pages[0].items) {
    if (d.name == "Memo6") memo6.push_back(d.text);
  }
  EXPECT_EQ(memo6, (std::vector<std::string>{"[E.Nome]", "Memo6"}));
  EXPECT_GT(ReadFile(path).size(), 1000u);
}

using tvtest::ScopedEnv;

TEST(DanfeRunTest, TheViewerComesFromTheEnvironmentAndAMissingOneIsAnError) {
  tvtest::TempDir dir;
  const std::string script = dir.File("viewer.sh");
  // The file appears whole (renamed into place), so the wait below never reads it half written.
  std::ofstream(script) << "#!/bin/sh\necho \"$1\" > " << dir.File("opened.tmp") << " && mv " << dir.File("opened.tmp")
                        << " " << dir.File("opened.txt") << "\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  {
    ScopedEnv viewer("INVOPRINT_VIEWER", script);
    EXPECT_EQ(ViewerCommand(), script);
    std::string error;
    ASSERT_TRUE(LaunchViewer(dir.File("some file.pdf"), &error)) << error;
    // The viewer runs detached; give it a moment.
    for (int i = 0; i < 100 && !std::filesystem::exists(dir.File("opened.txt")); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(ReadFile(dir.File("opened.txt")), dir.File("some file.pdf") + "\n");
  }
  {
    ScopedEnv viewer("INVOPRINT_VIEWER", "no-such-viewer-here");
    std::string error;
    EXPECT_FALSE(LaunchViewer(dir.File("x.pdf"), &error));
    EXPECT_EQ(error, "no-such-viewer-here: not found");
  }
  {
    ScopedEnv viewer("INVOPRINT_VIEWER", "");
    EXPECT_EQ(ViewerCommand(), "xdg-open");
    // Without the desktop's opener the error names the package that brings it.
    ScopedEnv path("PATH", dir.path().string());
    std::string error;
    EXPECT_FALSE(LaunchViewer(dir.File("x.pdf"), &error));
    EXPECT_EQ(error, "xdg-open: not found; install the package xdg-utils (apt-get install xdg-utils) "
                     "or name a PDF viewer in $INVOPRINT_VIEWER");
  }
  {
    ScopedEnv cache("XDG_CACHE_HOME", dir.path().string());
    EXPECT_EQ(PreviewPath(1), dir.File("invoprint/danfe-preview.pdf"));
    EXPECT_EQ(PreviewPath(0), dir.File("invoprint/danfe-designer.pdf"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("invoprint")));
  }
}

}  // namespace
}  // namespace inv::report
