// The DANFE template prepared with sample tables: where its telling objects land, page counts and
// counters, the script's masks, the instalment grid, the protocol, the logo and the copies.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <jpeglib.h>

#include "danfe_fixture.h"
#include "report/danfe.h"
#include "report/danfe_script.h"
#include "report/picture.h"
#include "report/report_engine.h"
#include "temp_dir.h"

namespace inv::report {
namespace {

using invtest::DanfeTables;

const ReportTemplate& Danfe() {
  static const std::unique_ptr<ReportTemplate> t = [] {
    std::string error;
    auto loaded = LoadTemplate(BuiltinTemplatePath(), &error);
    EXPECT_NE(loaded, nullptr) << error;
    return loaded;
  }();
  return *t;
}

const DrawItem& Item(const PreparedReport& r, size_t page, const std::string& name) {
  const DrawItem* d = r.Find(page, name);
  if (d == nullptr) {
    ADD_FAILURE() << name << " not on page " << page + 1;
    static const DrawItem none;
    return none;
  }
  return *d;
}

std::vector<const DrawItem*> All(const PreparedPage& p, const std::string& name) {
  std::vector<const DrawItem*> out;
  for (const DrawItem& d : p.items) {
    if (d.name == name) out.push_back(&d);
  }
  return out;
}

// Paper coordinates: 10 mm margins; MasterData1 at the top margin, the item rows from
// 10 + 172.5, the page footer at 297 - 10 - 44; on a continuation page MasterData4 at the top,
// Child1 at 10 + 66.2 and the rows from 10 + 78.2.
TEST(DanfeLayoutTest, TellingObjectsSitWhereTheTemplatePutsThem) {
  DanfeTables tables(25, 3);
  const PreparedReport r = PrepareDanfe(Danfe(), tables.data, 1);
  ASSERT_EQ(r.pages.size(), 2u);
  struct Case {
    size_t page;
    const char* name;
    double x, y, w, h;
  };
  const Case cases[] = {
      {0, "Shape4", 10, 10, 190, 277},          // page frame
      {0, "Memo6", 30, 10, 65, 5},              // receipt stub: issuer name
      {0, "mNF", 166.8, 14.5, 29, 5},           // number in the stub
      {0, "Memo38", 36, 31.1, 54, 5},           // issuer box
      {0, "Picture1", 11.5, 32.1, 25, 21},      // logo box (when there is a logo)
      {0, "CodigoBarras", 122, 35.8, 73.3, 7},  // key box
      {0, "NFChaveDeAcesso", 119, 46, 79, 4},
      {0, "InfoPagina", 91, 53.9, 24, 3},       // DANFE box
      {0, "NFNatureza", 11, 61.5, 79, 4},       // operation
      {0, "Memo14", 91, 68.5, 29, 4},
      {0, "NFProtocolo", 121, 68.5, 79, 4},     // authorisation protocol
      {0, "Memo18", 11, 81.5, 99, 4},           // recipient
      {0, "NFValorFatExtenso", 10, 105.5, 100, 18},
      {0, "NroFat0", 110, 108.5, 15, 3},        // instalment grid inside Subreport1
      {0, "ValorFat9", 185, 120.5, 15, 3},
      {0, "Memo70", 165, 139.5, 33, 4},         // taxes: invoice total
      {0, "Memo79", 104.5, 151.5, 4, 4},        // carrier: freight mode
      {0, "Memo103", 166, 166.5, 34, 4},
      {0, "Memo119", 194, 176.5, 6, 5},         // item headings
      {0, "Memo120", 10, 182.5, 10, 3},         // first item row
      {0, "Memo134", 10, 243, 40, 6},           // page footer
      {0, "NFObsComplementar", 11, 267, 113, 19},
      {1, "Shape5", 10, 10, 190, 78},           // continuation header
      {1, "Memo217", 91, 32.2, 24, 3},
      {1, "BarCode1", 122, 15.2, 73.3, 17},
      {1, "Memo213", 121, 45.2, 79, 4},
      {1, "Memo148", 10, 76.2, 80, 6},          // Child1
      {1, "Memo163", 10, 88.2, 10, 3},          // first continuation row
  };
  for (const Case& c : cases) {
    if (std::string(c.name) == "Picture1") continue;  // no logo in these tables
    const DrawItem& d = Item(r, c.page, c.name);
    EXPECT_NEAR(d.x, c.x, 1e-9) << c.name;
    EXPECT_NEAR(d.y, c.y, 1e-9) << c.name;
    EXPECT_NEAR(d.w, c.w, 1e-9) << c.name;
    EXPECT_NEAR(d.h, c.h, 1e-9) << c.name;
  }
  // Rows 20 and 21: the last on the first page, the first on the continuation page.
  const auto firstRows = All(r.pages[0], "Memo120");
  ASSERT_EQ(firstRows.size(), 20u);
  EXPECT_NEAR(firstRows.back()->y, 182.5 + 19 * 3, 1e-9);
  EXPECT_EQ(firstRows.back()->text, "P20");
  EXPECT_EQ(Item(r, 1, "Memo163").text, "P21");
  // The cutting line of the receipt stub is dash-dot-dot, half a unit wide.
  bool cut = false;
  for (const DrawItem& d : r.pages[0].items) {
    if (d.kind == DrawKind::kLine && d.lineStyle == LineStyle::kDashDotDot) {
      cut = true;
      EXPECT_NEAR(d.y, 28.9, 1e-9);
      EXPECT_NEAR(d.penWidth, 0.5 * kMmPerUnit, 1e-12);
    }
  }
  EXPECT_TRUE(cut);
  // Fonts and alignment as the template has them.
  const DrawItem& key = Item(r, 0, "NFChaveDeAcesso");
  EXPECT_EQ(r.fonts[key.font].family, "Times New Roman");
  EXPECT_DOUBLE_EQ(r.fonts[key.font].size, 6.75);
  EXPECT_TRUE(r.fonts[key.font].bold);
  EXPECT_EQ(key.align, HAlign::kCenter);
  const DrawItem& total = Item(r, 0, "Memo128");
  EXPECT_EQ(r.fonts[total.font].family, "Courier New");
  EXPECT_EQ(total.align, HAlign::kRight);
  EXPECT_FALSE(total.wordWrap);
}

// Pages: the first holds 20 rows, every continuation page 50, so the page total the loader
// counts is always the number of pages printed.
TEST(DanfeLayoutTest, PageCountsAndCountersMatchTheLoadersTotal) {
  for (int rows : {1, 20, 21, 70, 71, 121}) {
    SCOPED_TRACE(rows);
    DanfeTables tables(rows, 0);
    const int total = invtest::PagesFor(rows);
    const PreparedReport r = PrepareDanfe(Danfe(), tables.data, 1);
    ASSERT_EQ(static_cast<int>(r.pages.size()), total);
    EXPECT_EQ(Item(r, 0, "InfoPagina").text, "PÁGINA 1 / " + std::to_string(total));
    // Every row printed once, in order, across the pages.
    std::vector<std::string> printed;
    for (const DrawItem* d : All(r.pages[0], "Memo120")) printed.push_back(d->text);
    EXPECT_EQ(printed.size(), static_cast<size_t>(std::min(rows, 20)));
    for (size_t p = 1; p < r.pages.size(); ++p) {
      const auto row = All(r.pages[p], "Memo163");
      EXPECT_EQ(row.size(), std::min<size_t>(50, rows - 20 - 50 * (p - 1)));
      for (const DrawItem* d : row) printed.push_back(d->text);
      // Only the first continuation page repeats the header block and counter.
      EXPECT_EQ(All(r.pages[p], "Memo217").size(), p == 1 ? 1u : 0u);
      EXPECT_EQ(All(r.pages[p], "Shape4").size(), 0u);
    }
    ASSERT_EQ(printed.size(), static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i) EXPECT_EQ(printed[i], "P" + std::to_string(i + 1));
    if (total > 1) {
      EXPECT_EQ(Item(r, 1, "Memo217").text, "PÁGINA: 2 / " + std::to_string(total));
      // The rule of Footer1 closes the list under the last row.
      const PreparedPage& last = r.pages.back();
      const auto lastRows = All(last, "Memo163");
      double bottom = 0;
      for (const DrawItem& d : last.items) {
        if (d.kind == DrawKind::kLine && d.w > 100) bottom = std::max(bottom, d.y);
      }
      EXPECT_NEAR(bottom, lastRows.back()->y + 3, 1e-9);
    }
  }
}

TEST(DanfeLayoutTest, TheScriptMasksIdentifiersAndLeavesOddValuesAlone) {
  struct Case {
    const char* alias;
    const char* field;
    const char* value;
    const char* object;
    const char* expected;
  };
  const Case cases[] = {
      {"E", "Cnpj", "12345678000190", "Memo14", "12.345.678/0001-90"},
      {"E", "Cnpj", "12345678909", "Memo14", "123.456.789.09"},
      {"D", "Cnpj", "12345678000190", "Memo20", "12.345.678/0001-90"},
      {"D", "Cnpj", "12345678909", "Memo20", "123.456.789.09"},
      {"D", "Cnpj", "", "Memo20", ""},
      {"T", "Cnpj", "98765432000110", "Memo83", "98.765.432/0001-10"},
      {"E", "IE", "123456789012", "Memo11", "123.456.789.012"},
      {"E", "IE", "1234567890", "Memo11", "12.345.678-90"},
      {"E", "IE", "ISENTO", "Memo11", "ISENTO"},
      {"D", "IE", "1234567890123", "Memo37", "1234567890123"},
      {"T", "IE", "1234567890", "Memo91", "12.345.678-90"},
      {"NF", "IESubstTrib", "123456789012", "NFIESubstTrib", "123.456.789.012"},
      {"E", "Cep", "01311000", "Memo40", "01311-000"},
      {"D", "Cep", "1311000", "Memo29", "1311000"},
      {"E", "Fone", "1133334444", "Memo47", "(11) 3333-4444"},
      {"D", "Fone", "11987654321", "Memo35", "11987654321"},
      {"D", "Fone", "1133334444", "Memo35", "(11) 3333-4444"},
      {"E", "Cidade", "CAMPINAS", "Memo4", "CAMPINAS-SP"},
      {"NF", "Nro", "000123", "mNF", "Nº 000123"},
      {"NF", "Serie", "2", "mSerie", "SÉRIE 2"},
      {"NF", "ChaveDeAcesso", invtest::kKey, "NFChaveDeAcesso", invtest::kKey},
      // Amounts and dates as the tables hold them.
      {"NF", "ValorTotalNF", "1015.5", "Memo70", "1015.5"},
      {"NF", "DataEmissao", "2024-06-10", "NFDataEmissao", "2024-06-10"},
  };
  for (const Case& c : cases) {
    DanfeTables tables(1, 0);
    MemoryDataSet* set = static_cast<MemoryDataSet*>(const_cast<ReportDataSet*>(tables.data.Find(c.alias)));
    set->Set(0, c.field, c.value);
    const PreparedReport r = PrepareDanfe(Danfe(), tables.data, 1);
    EXPECT_EQ(Item(r, 0, c.object).text, c.expected) << c.alias << "." << c.field << "=" << c.value;
  }
  // The same handlers serve the continuation page's copies of the fields.
  DanfeTables tables(30, 0);
  const PreparedReport r = PrepareDanfe(Danfe(), tables.data, 1);
  EXPECT_EQ(Item(r, 1, "Memo159").text, "12.345.678/0001-90");
  EXPECT_EQ(Item(r, 1, "Memo200").text, "01311-000");
  EXPECT_EQ(Item(r, 1, "Memo205").text, "(11) 3333-4444");
  EXPECT_EQ(Item(r, 1, "Memo207").text, "SÃO PAULO-SP");
  // The pattern has 45 digit positions: the 44 digits fill it and the last stays empty.
  EXPECT_EQ(Item(r, 1, "Memo213").text, "35.24.06.12.34.567.800/0190-55-001.000.012-345-100.012.345-8");
  EXPECT_EQ(Item(r, 1, "BarCode1").barcodeValue, invtest::kKey);
  EXPECT_EQ(Item(r, 0, "CodigoBarras").barcodeValue, invtest::kKey);
  EXPECT_EQ(Item(r, 0, "Memo6").text, "COMERCIO DE PECAS SÃO JOÃO LTDA");
}

TEST(DanfeLayoutTest, TheInstalmentGridShowsUpToTenInstalmentsInTwoColumns) {
  for (int count : {0, 3, 12}) {
    SCOPED_TRACE(count);
    DanfeTables tables(1, count);
    const PreparedReport r = PrepareDanfe(Danfe(), tables.data, 1);
    for (int k = 0; k < kInstalmentCells; ++k) {
      const std::string n = std::to_string(k);
      const bool filled = k < count;
      EXPECT_EQ(Item(r, 0, "NroFat" + n).text, filled ? "00" + std::to_string(k + 1) : "");
      EXPECT_EQ(Item(r, 0, "ValorFat" + n).text, filled ? std::to_string(100 + k) + ".50" : "");
      EXPECT_EQ(Item(r, 0, "VencFat" + n).text.empty(), !filled);
    }
    // Instalments 11 and 12 appear nowhere.
    for (const DrawItem& d : r.pages[0].items) {
      EXPECT_EQ(d.text.find("0011"), std::string::npos) << d.name;
      EXPECT_EQ(d.text.find("110.50"), std::string::npos) << d.name;
    }
  }
  // Cells 0-4 down the first column of each pair, 5-9 down the second.
  DanfeTables tables(1, 10);
  const PreparedReport r = PrepareDanfe(Danfe(), tables.data, 1);
  EXPECT_DOUBLE_EQ(Item(r, 0, "NroFat4").x, 110);
  EXPECT_DOUBLE_EQ(Item(r, 0, "NroFat4").y, 120.5);
  EXPECT_DOUBLE_EQ(Item(r, 0, "NroFat5").x, 125);
  EXPECT_DOUBLE_EQ(Item(r, 0, "NroFat5").y, 108.5);
}

TEST(DanfeLayoutTest, TheProtocolPrintsUnderItsLabelInItsNeighboursFont) {
  DanfeTables tables(1, 0);
  const PreparedReport r = PrepareDanfe(Danfe(), tables.data, 1);
  const DrawItem& p = Item(r, 0, "NFProtocolo");
  EXPECT_EQ(p.text, "135240001234567");
  const DrawItem& label = Item(r, 0, "Memo15");
  EXPECT_GE(p.y, label.y + label.h);
  EXPECT_LE(p.y + p.h, 62.5 + 10 + 1e-9);  // inside the box closed by the rule at 62.5
  EXPECT_EQ(p.font, Item(r, 0, "Memo14").font);
}

// A small JPEG written with libjpeg.
void WriteJpeg(const std::string& path, int w, int h) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(w * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      row[x * 3] = static_cast<unsigned char>(x * 255 / w);
      row[x * 3 + 1] = 40;
      row[x * 3 + 2] = static_cast<unsigned char>(y * 255 / h);
    }
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

TEST(DanfeLayoutTest, TheLogoIsDrawnWhenItsFileIsThereAndNothingOtherwise) {
  tvtest::TempDir dir;
  WriteJpeg(dir.File("Logo.jpg"), 80, 60);
  {
    std::ofstream bad(dir.File("bad.jpg"), std::ios::binary);
    bad << "\xff\xd8\xff\xe0 not really a jpeg";
  }
  struct Case {
    std::string path;
    bool drawn;
  };
  const Case cases[] = {{dir.File("Logo.jpg"), true},
                        {"", false},
                        {dir.File("absent.jpg"), false},
                        {dir.File("bad.jpg"), false}};
  for (const Case& c : cases) {
    DanfeTables tables(25, 0);
    tables.nf.Set(0, "LogoMarca", c.path);
    const PreparedReport r = PrepareDanfe(Danfe(), tables.data, 1);
    EXPECT_EQ(r.Find(0, "Picture1") != nullptr, c.drawn) << c.path;
    EXPECT_EQ(r.Find(1, "Picture2") != nullptr, c.drawn) << c.path;
    if (c.drawn) {
      EXPECT_EQ(r.Find(0, "Picture1")->picture->width(), 80);
    }
  }
}

TEST(DanfeLayoutTest, ACutOrDamagedLogoNeverCrashesTheDecoder) {
  tvtest::TempDir dir;
  WriteJpeg(dir.File("Logo.jpg"), 80, 60);
  std::ifstream in(dir.File("Logo.jpg"), std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (size_t cut = 0; cut < whole.size(); cut += 37) {
    const auto p = Picture::DecodeJpeg(whole.substr(0, cut));
    if (p != nullptr) {
      EXPECT_EQ(p->width(), 80) << cut;
      EXPECT_EQ(p->height(), 60) << cut;
    }
  }
  std::string damaged = whole;
  for (size_t i = 20; i < damaged.size(); i += 11) damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
  Picture::DecodeJpeg(damaged);  // decoded or refused, never a crash
  EXPECT_NE(Picture::DecodeJpeg(whole), nullptr);
}

TEST(DanfeLayoutTest, CopiesAreASettingNeverRepeatedPages) {
  DanfeTables tables(25, 0);
  for (int copies : {0, 1, 3}) {
    const PreparedReport r = PrepareDanfe(Danfe(), tables.data, copies);
    EXPECT_EQ(r.copies, copies);
    EXPECT_EQ(r.pages.size(), 2u);
  }
}

}  // namespace
}  // namespace inv::report
