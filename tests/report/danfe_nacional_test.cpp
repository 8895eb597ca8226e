// The DANFE in the national manual's layout (danfe-nacional.xml): the shared real-world samples
// read back from the PDF's text page by page, and small fixtures for the template's rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "danfe_fixture.h"
#include "pdf_text.h"
#include "nfe_reader.h"
#include "report/danfe.h"
#include "report/renderer.h"
#include "report/report_template.h"
#include "report/status_marks.h"
#include "report/text_format.h"
#include "run_command.h"
#include "temp_dir.h"
#include "tf_impressao.h"

namespace inv::report {
namespace {

using invtest::DanfeTables;

const ReportTemplate& Nacional() { return ShippedTemplate(kNationalTemplateFile); }

std::vector<const DrawItem*> Items(const PreparedPage& page, const std::string& name) {
  std::vector<const DrawItem*> out;
  for (const DrawItem& d : page.items) {
    if (d.name == name) out.push_back(&d);
  }
  return out;
}

// Item rows lie inside the printable area of their page (a row is never cut at the bottom), and
// every item row of the tables is printed exactly once.
void ExpectWholeRows(const PreparedReport& r, int items) {
  int rows = 0;
  for (size_t p = 0; p < r.pages.size(); ++p) {
    for (const DrawItem* row : Items(r.pages[p], "ItemQuadro")) {
      EXPECT_LE(row->y + row->h, r.pages[p].height - 7 + 1e-6) << "page " << p + 1;
      ++rows;
    }
  }
  EXPECT_EQ(rows, items);
}

std::string Grouped(const std::string& key) {
  return ApplyDigitMask(key, "0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000");
}

TEST(DanfeNacionalTest, EverySharedSampleReadsRightOnEveryPage) {
  const std::string dir = SamplesFolder();
  if (dir.empty()) GTEST_SKIP() << "no samples folder";
  const struct {
    const char* file;
    const char* protocol;
    const char* total;
    const char* freight;
    bool test;  // tpAmb 2
  } cases[] = {
      {"nfe-2.00-2-items.xml", "812978964386859 - 16/09/2011 17:32:38", "3.742,20", "0 - Emitente", false},
      {"nfe-3.10-7-instalments.xml", "135150001686732 - 27/03/2015 16:50:50", "689,91", "1 - Destinatário", true},
      {"nfe-4.00-12-instalments.xml", "135259806782559 - 12/05/2025 13:59:47", "238.643,07", "1 - Destinatário",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    if (!std::filesystem::exists(dir + c.file)) continue;
    TF_Impressao job;
    job.XTPNFE.XMLDataFile = dir + c.file;
    ASSERT_TRUE(job.CarregaDados(ReadProtocolNumber(dir + c.file)));
    const PreparedReport r = PrepareDanfe(Nacional(), job.ReportTables(), 1);
    const std::vector<std::string> pages = PdfPageTexts(r);
    ASSERT_EQ(pages.size(), r.pages.size());
    const std::string issuer = Cp1252ToUtf8(job.memEmitente.Value(0, "Nome"));
    const std::string key = Grouped(job.memNotaFiscal.Value(0, "ChaveDeAcesso"));
    const std::string total = std::to_string(pages.size());
    for (size_t p = 0; p < pages.size(); ++p) {
      SCOPED_TRACE(p + 1);
      const std::string& text = pages[p];
      for (const std::string& expected :
           {std::string("DANFE"), issuer, key, std::string(c.protocol),
            "FOLHA " + std::to_string(p + 1) + "/" + total, std::string("DADOS DOS PRODUTOS / SERVIÇOS")}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
      }
      EXPECT_EQ(text.find("SEM VALOR FISCAL") != std::string::npos, c.test);
      // The receipt stub on the first page only.
      EXPECT_EQ(text.find("IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR") != std::string::npos, p == 0);
    }
    EXPECT_NE(pages[0].find(c.total), std::string::npos) << pages[0];
    EXPECT_NE(pages[0].find(c.freight), std::string::npos);
    // Every instalment, with its due date and value in the Brazilian form.
    for (int k = 0; k < job.memFatura.RecordCount(); ++k) {
      const std::string cell = job.memFatura.Value(k, "Fatura") + " " +
                               FormatDate(job.memFatura.Value(k, "Vencimento")) + " " +
                               FormatNumber(job.memFatura.Value(k, "Valor"), 2, 2);
      EXPECT_NE(pages[0].find(cell), std::string::npos) << cell;
    }
    int items = 0;
    for (int k = 0; k < job.memItens.RecordCount(); ++k) items += !job.memItens.Value(k, "IdProd").empty();
    ExpectWholeRows(r, items);
  }
}

TEST(DanfeNacionalTest, TheTwelveInstalmentSampleShowsAllTwelve) {
  const std::string file = SamplesFolder() + "nfe-4.00-12-instalments.xml";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no samples folder";
  TF_Impressao job;
  job.XTPNFE.XMLDataFile = file;
  ASSERT_TRUE(job.CarregaDados(""));
  ASSERT_EQ(job.memFatura.RecordCount(), 12);
  const PreparedReport r = PrepareDanfe(Nacional(), job.ReportTables(), 1);
  const std::vector<std::string> pages = PdfPageTexts(r);
  ASSERT_FALSE(pages.empty());
  for (const char* instalment : {"001 11/06/2025 34.173,69", "011 09/01/2025 34.078,23", "012 09/02/2025 34.078,23"}) {
    EXPECT_NE(pages[0].find(instalment), std::string::npos) << instalment;
  }
  // Without a protocol from the host, the nfeProc's number and time.
  EXPECT_NE(pages[0].find("135259806782559 - 12/05/2025 13:59:47"), std::string::npos);
  // Amounts, unit values and quantities in the Brazilian form, with the note's decimals.
  EXPECT_NE(pages[0].find("200,0000 18,9000 3.780,00"), std::string::npos) << pages[0];
}

TEST(DanfeNacionalTest, LongItemsStretchTheirRowsAndStayWhole) {
  DanfeTables tables(0, 0);
  const std::string info = "LOTE 123 VALIDADE 12/2026 FABRICADO NO BRASIL";
  int items = 0;
  for (int n = 0; n < 60; ++n) {
    const int r = tables.i.Append();
    tables.i.Set(r, "Codigo", "CODIGO-MUITO-LONGO-" + std::to_string(n));
    tables.i.Set(r, "Descricao", "PRODUTO COM UMA DESCRICAO COMPRIDA QUE OCUPA MAIS DE UMA LINHA NA COLUNA " +
                                     std::to_string(n));
    tables.i.Set(r, "Qtde", "3");
    tables.i.Set(r, "Unitario", "1234.5");
    tables.i.Set(r, "IdProd", std::to_string(r + 1));
    ++items;
    // As the loader writes an item's additional information: slices of 40, then a separator.
    tables.i.Set(tables.i.Append(), "Descricao", info.substr(0, 40));
    tables.i.Set(tables.i.Append(), "Descricao", info.substr(40));
    tables.i.Set(tables.i.Append(), "Descricao", std::string(40, '-'));
  }
  const PreparedReport r = PrepareDanfe(Nacional(), tables.data, 1);
  ASSERT_GT(r.pages.size(), 2u);
  ExpectWholeRows(r, items);
  const std::string total = std::to_string(r.pages.size());
  for (size_t p = 0; p < r.pages.size(); ++p) {
    ASSERT_EQ(Items(r.pages[p], "DanfeFolha").size(), 1u);
    EXPECT_EQ(Items(r.pages[p], "DanfeFolha")[0]->text, "FOLHA " + std::to_string(p + 1) + "/" + total);
    EXPECT_EQ(Items(r.pages[p], "ItensTitulo").size(), 1u) << p;
    EXPECT_EQ(Items(r.pages[p], "CanhotoTexto").size(), p == 0 ? 1u : 0u) << p;
  }
  // The description rows become the item's second line; the separator rows are gone.
  const DrawItem* first = Items(r.pages[0], "ItemDescricao")[0];
  EXPECT_EQ(first->text,
            "PRODUTO COM UMA DESCRICAO COMPRIDA QUE OCUPA MAIS DE UMA LINHA NA COLUNA 0\n"
            "LOTE 123 VALIDADE 12/2026 FABRICADO NO BRASIL");
  EXPECT_GT(first->h, 3.2);
  EXPECT_EQ(Items(r.pages[0], "ItemUnitario")[0]->text, "1.234,50");
  EXPECT_EQ(Items(r.pages[0], "ItemQtde")[0]->text, "3");
  // The designer shows the template like any other.
  EXPECT_NE(DesignView(Nacional()).Find(0, "ItemDescricao"), nullptr);
}

// The note's row set as the library exposes it, narrowed to what a case sets.
struct XmlRow {
  MemoryDataSet set{{"versao", "tpAmb", "nProt", "dhRecbto", "dSaiEnt", "hSaiEnt", "enderDest_xLgr",
                     "enderDest_nro", "enderDest_xCpl", "vPIS", "vCOFINS", "vTotTrib"}};
  explicit XmlRow(ReportData& data) {
    set.Append();
    data.Register("XML", &set);
  }
};

TEST(DanfeNacionalTest, FieldsInTheFormABrazilianReaderExpects) {
  DanfeTables tables(2, 0);
  XmlRow xml(tables.data);
  xml.set.Set(0, "versao", "4.00");
  xml.set.Set(0, "dhRecbto", "2024-06-10T10:15:30-03:00");
  xml.set.Set(0, "enderDest_xLgr", "AV PAULISTA");
  xml.set.Set(0, "enderDest_nro", "1000");
  xml.set.Set(0, "enderDest_xCpl", "CONJ 12");
  xml.set.Set(0, "vPIS", "16.5");
  xml.set.Set(0, "vCOFINS", "76");
  xml.set.Set(0, "vTotTrib", "312.07");
  const PreparedReport r = PrepareDanfe(Nacional(), tables.data, 1);
  struct Case {
    const char* object;
    const char* text;
  };
  const Case cases[] = {
      {"DataEmissao", "10/06/2024"},
      {"DataSaida", "10/06/2024"},
      {"HoraSaida", "09:40:00"},
      {"Protocolo", "135240001234567 - 10/06/2024 10:15:30"},
      {"DestEndereco", "AV PAULISTA, 1000 - CONJ 12"},
      {"TotalValorTotalNF", "1.015,50"},
      {"TotalValorFrete", "15,50"},
      {"TotalvPIS", "16,50"},
      {"TotalvCOFINS", "76,00"},
      {"TotalvTotTrib", "312,07"},
      {"VolPesoBruto", "12,500"},
      {"Chave", "3524 0612 3456 7800 0190 5500 1000 0123 4510 0012 3458"},
      {"EmitenteCnpj", "12.345.678/0001-90"},
      {"DanfeNumero", "Nº 000.012.345"},
      {"TranspFrete", "0 - Emitente"},
      {"ItemCst", "000"},
  };
  for (const Case& c : cases) {
    const DrawItem* d = r.Find(0, c.object);
    ASSERT_NE(d, nullptr) << c.object;
    EXPECT_EQ(d->text, c.text) << c.object;
  }
  EXPECT_EQ(r.Find(0, kStatusMarkItem), nullptr);
  EXPECT_EQ(r.Find(0, "EmitenteEndereco")->text,
            "RUA DAS FLORES, 100\nCENTRO\n01311-000 - SÃO PAULO - SP\nFone: (11) 3333-4444");

  // A test-environment note is marked on every page.
  xml.set.Set(0, "tpAmb", "2");
  tables.SetItems(80);
  const PreparedReport test = PrepareDanfe(Nacional(), tables.data, 1);
  ASSERT_GT(test.pages.size(), 1u);
  for (size_t p = 0; p < test.pages.size(); ++p) {
    ASSERT_NE(test.Find(p, kStatusMarkItem), nullptr) << p;
    EXPECT_EQ(test.Find(p, kStatusMarkItem)->text, "SEM VALOR FISCAL") << p;
  }
}

TEST(DanfeNacionalTest, TheFreightModalityReadsAsItsLayoutDefinedIt) {
  const struct {
    const char* code;
    const char* version;
    const char* text;
  } cases[] = {
      {"0", "4.00", "0 - Emitente"},
      {"1", "4.00", "1 - Destinatário"},
      {"2", "3.10", "2 - Terceiros"},
      {"3", "4.00", "3 - Próprio por conta do remetente"},
      {"4", "4.00", "4 - Próprio por conta do destinatário"},
      {"9", "2.00", "9 - Sem frete"},
      {"1", "1.10", "1 - Destinatário"},
      // Codes that did not exist in the note's layout, or in any: the code alone.
      {"3", "3.10", "3"},
      {"4", "2.00", "4"},
      {"7", "4.00", "7"},
      {"", "4.00", ""},
  };
  for (const auto& c : cases) {
    DanfeTables tables(1, 0);
    XmlRow xml(tables.data);
    xml.set.Set(0, "versao", c.version);
    tables.t.Set(0, "Modalidade", c.code);
    const PreparedReport r = PrepareDanfe(Nacional(), tables.data, 1);
    EXPECT_EQ(r.Find(0, "TranspFrete")->text, c.text) << c.code << " " << c.version;
  }
}

}  // namespace
}  // namespace inv::report
