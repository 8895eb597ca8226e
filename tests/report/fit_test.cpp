// Values that never clip in the national layout: with every field at its longest, each value is
// drawn whole inside its box (read back from the PDF's word boxes), and on the page's picture
// no value's ink runs into the border of its box.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cctype>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "danfe_fixture.h"
#include "note_status.h"
#include "pdf_text.h"
#include "report/danfe.h"
#include "report/report_template.h"
#include "tf_impressao.h"

namespace inv::report {
namespace {

using invtest::DanfeTables;

constexpr double kPtPerMm = 72.0 / 25.4;

const ReportTemplate& Nacional() { return ShippedTemplate(kNationalTemplateFile); }

// Every field of the tables at the longest the layout allows: 60-character names (of the widest
// capital), 15-digit amounts, quantities and prices of four decimals, 6-character units.
void Longest(DanfeTables& t) {
  const std::string name(60, 'W');
  const std::string amount = "999999999999.99";
  for (const char* f : {"BaseIcms", "ValorIcms", "BaseIcmsSubst", "ValorIcmsSubst", "ValorFrete", "ValorSeguro",
                        "ValorDesconto", "ValorOutros", "ValorIpi", "ValorProduto", "ValorTotalNF", "TotalServISSQN",
                        "BaseISSQN", "ValorISSQN", "vFCP"}) {
    t.nf.Set(0, f, amount);
  }
  t.nf.Set(0, "Natureza", name);
  t.nf.Set(0, "Nro", "999999999");
  t.nf.Set(0, "Serie", "999");
  t.nf.Set(0, "IESubstTrib", "99999999999999");
  for (const char* f : {"Nome", "Endereco", "Bairro", "Cidade"}) {
    t.e.Set(0, f, name);
    t.d.Set(0, f, name);
  }
  t.e.Set(0, "IE", "99999999999999");
  t.d.Set(0, "IE", "99999999999999");
  t.d.Set(0, "Fone", "99999999999999");
  t.d.Set(0, "Cnpj", "99999999999999");
  for (const char* f : {"Nome", "Endereco", "Cidade", "Especie", "Marca", "Numeracao"}) t.t.Set(0, f, name);
  t.t.Set(0, "IE", "99999999999999");
  t.t.Set(0, "Placa", "WWW9W99");
  t.t.Set(0, "CodANTF", "99999999999999999999");
  t.t.Set(0, "Qtde", "999999999999999");
  t.t.Set(0, "PesoBruto", "999999999999.999");
  t.t.Set(0, "PesoLiq", "999999999999.999");
  t.t.Set(0, "Modalidade", "4");
  for (int r = 0; r < t.i.RecordCount(); ++r) {
    t.i.Set(r, "Codigo", std::string(60, '9'));
    t.i.Set(r, "Un", "WWWWWW");
    t.i.Set(r, "Qtde", "99999999999.9999");
    t.i.Set(r, "Unitario", "99999999999.9999");
    for (const char* f : {"Total", "BaseIcms", "ValorIcms", "ValorIpi"}) t.i.Set(r, f, amount);
    t.i.Set(r, "AliqIcms", "99.99");
    t.i.Set(r, "AliqIpi", "99.99");
    t.i.Set(r, "Cfop", "9999");
    t.i.Set(r, "Ncm", "99999999");
  }
}

std::string WithoutBlanks(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (!std::isspace(static_cast<unsigned char>(c))) out += c;
  }
  return out;
}

// The fitted values of the first page, each alone on a page of its own.
PreparedReport FittedValues(const PreparedReport& r, std::vector<const DrawItem*>* items) {
  PreparedReport out;
  out.fonts = r.fonts;
  for (const DrawItem& d : r.pages[0].items) {
    if (d.kind != DrawKind::kText || d.fit == Fit::kNone || d.text.empty()) continue;
    items->push_back(&d);
    PreparedPage& page = out.pages.emplace_back();
    page.width = r.pages[0].width;
    page.height = r.pages[0].height;
    page.items.push_back(d);
  }
  return out;
}

TEST(FitTest, EveryValueAtItsLongestIsDrawnWholeInsideItsBox) {
  DanfeTables tables(3, 0);
  Longest(tables);
  NoteStatus authorised;
  authorised.authorised = true;
  const PreparedReport r = PrepareDanfe(Nacional(), tables.data, 1, &authorised);
  std::vector<const DrawItem*> items;
  const PreparedReport alone = FittedValues(r, &items);
  ASSERT_GT(items.size(), 50u);
  tvtest::TempDir dir;
  std::string error;
  ASSERT_TRUE(RenderPdfFile(alone, dir.File("v.pdf"), &error)) << error;
  const std::string html = tvtest::RunCommand("pdftotext -bbox " + dir.File("v.pdf") + " -").text;
  // One <page> per value, its words with their boxes in points.
  const std::regex word(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  size_t page = 0;
  size_t at = html.find("<page");
  while (at != std::string::npos && page < items.size()) {
    const size_t end = html.find("</page>", at);
    const std::string body = html.substr(at, end - at);
    const DrawItem& d = *items[page];
    SCOPED_TRACE(d.name + ": " + d.text);
    std::string words;
    for (std::sregex_iterator m(body.begin(), body.end(), word), e; m != e; ++m) {
      const double x0 = std::stod((*m)[1]) / kPtPerMm, y0 = std::stod((*m)[2]) / kPtPerMm;
      const double x1 = std::stod((*m)[3]) / kPtPerMm, y1 = std::stod((*m)[4]) / kPtPerMm;
      EXPECT_GE(x0, d.x - 0.05);
      EXPECT_LE(x1, d.x + d.w + 0.05);
      EXPECT_GE(y0, d.y - 0.3);  // the font's ascent may reach a little above a tight box
      EXPECT_LE(y1, d.y + d.h + 0.3);
      words += (*m)[5];
    }
    // Every character, every digit (pdftotext writes '&' and '<' as entities; none are used).
    EXPECT_EQ(words, WithoutBlanks(d.text));
    ++page;
    at = html.find("<page", end);
  }
  EXPECT_EQ(page, items.size());
}

// True when the picture has ink (a dark pixel) in the rectangle, in mm.
bool HasInk(cairo_surface_t* png, double dpi, double x0, double y0, double x1, double y1) {
  const int w = cairo_image_surface_get_width(png), h = cairo_image_surface_get_height(png);
  const int stride = cairo_image_surface_get_stride(png);
  const unsigned char* data = cairo_image_surface_get_data(png);
  const double px = dpi / 25.4;
  for (int y = std::max(0, static_cast<int>(y0 * px)); y < std::min(h, static_cast<int>(y1 * px)); ++y) {
    for (int x = std::max(0, static_cast<int>(x0 * px)); x < std::min(w, static_cast<int>(x1 * px)); ++x) {
      const uint32_t p = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
      const int lum = (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
      if (lum < 128) return true;
    }
  }
  return false;
}

// The picture of the first page of the file with the longest carrier name: every value box keeps
// a blank strip before its right border (no text runs into the next box), and the name is whole.
TEST(FitTest, NoValueRunsIntoItsNeighbourOnThePicture) {
  const std::string file = SamplesFolder() + "wild/long-carrier-name.xml";
  if (SamplesFolder().empty() || !std::filesystem::exists(file)) GTEST_SKIP() << "no samples folder";
  TF_Impressao job;
  job.XTPNFE.XMLDataFile = file;
  ASSERT_TRUE(job.CarregaDados(""));
  NoteStatus authorised;
  authorised.authorised = true;
  const PreparedReport r = PrepareDanfe(Nacional(), job.ReportTables(), 1, &authorised);
  const DrawItem* carrier = r.Find(0, "TranspNome");
  ASSERT_NE(carrier, nullptr);
  EXPECT_EQ(carrier->text.size(), 60u);
  tvtest::TempDir dir;
  std::vector<std::string> files;
  std::string error;
  constexpr double kDpi = 300;
  ASSERT_TRUE(RenderPng(r, kDpi, dir.path().string(), "p", &files, &error)) << error;
  cairo_surface_t* png = cairo_image_surface_create_from_png(files[0].c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  // A rule of the page inside the strip (a small frame within the box) is no text.
  const auto ruled = [&r](double x0, double x1) {
    for (const DrawItem& g : r.pages[0].items) {
      if (g.kind != DrawKind::kRect && g.kind != DrawKind::kLine) continue;
      for (double x : {g.x, g.x + g.w}) {
        if (x > x0 - 0.2 && x < x1 + 0.08) return true;
      }
    }
    return false;
  };
  int checked = 0;
  for (const DrawItem& d : r.pages[0].items) {
    if (d.kind != DrawKind::kText || d.fit == Fit::kNone || d.text.empty()) continue;
    if (ruled(d.x + d.w - 0.4, d.x + d.w - 0.15)) continue;
    ++checked;
    EXPECT_FALSE(HasInk(png, kDpi, d.x + d.w - 0.4, d.y + 0.4, d.x + d.w - 0.15, d.y + d.h - 0.4))
        << d.name << ": " << d.text;
  }
  EXPECT_GT(checked, 30);
  cairo_surface_destroy(png);
}

}  // namespace
}  // namespace inv::report
