// The loader: the seven tables filled from hand-written NF-e files, one behaviour per file.
#include <gtest/gtest.h>

#include "host_folder.h"
#include "inv_support.h"
#include "nfe_reader.h"
#include "tf_impressao.h"

namespace {

using invtest::Fixture;
using invtest::V;

// Loads one file; returns the loader's result.
bool Load(inv::TF_Impressao& job, const std::string& path, std::string_view protocolo = "") {
  job.XTPNFE.XMLDataFile = path;
  return job.CarregaDados(protocolo);
}

TEST(Loader, FillsEveryTableOfAnNfeProc) {
  invtest::Messages messages;
  inv::SetHostFolder("/nonexistent-host-folder/");
  inv::TF_Impressao job;
  ASSERT_TRUE(Load(job, Fixture("nfe-4.00-nfeproc.xml"), "135150000000001-protocolo-longo"));
  EXPECT_TRUE(messages.all().empty()) << messages.Texts();
  inv::SetHostFolder("");

  const auto& nf = job.memNotaFiscal;
  ASSERT_EQ(nf.RecordCount(), 1);
  const struct {
    const char* field;
    const char* value;
  } header[] = {
      {"Nro", "1234"}, {"Serie", "1"}, {"Tipo", "1"}, {"Natureza", "Venda de mercadoria"},
      {"BaseIcms", "1000.00"}, {"ValorIcms", "180.00"}, {"BaseIcmsSubst", "100.50"},
      {"ValorIcmsSubst", "18.09"}, {"ValorFrete", "10.00"}, {"ValorSeguro", "5.00"},
      {"ValorDesconto", "1.50"}, {"ValorOutros", "2.25"}, {"ValorIpi", "50.00"},
      {"ValorProduto", "1000.00"}, {"ValorTotalNF", "1234.56"},
      {"ValorFatExtenso", "Um mil, duzentos e trinta e quatro reais e cinqüenta e seis centavos."},
      {"ChaveDeAcesso", "35150300000000000191550010000012341000012345"},
      {"DataEmissao", "27/03/2015 09:40:00"},
      {"DataSaida", "2015-03-27T09:40:00-"},  // cut to the field's 20 characters
      {"LogoMarca", ""}, {"IESubstTrib", "999888777"}, {"QtdePaginas", "1"},
      {"Protocolo", "135150000000001-prot"},  // cut to 20
      {"ObsComplementar", "Contribuinte diz Fisco diz"}, {"CRT", "3"}, {"vFCP", "0.00"},
  };
  for (const auto& h : header) EXPECT_EQ(V(nf, 0, h.field), h.value) << h.field;

  const auto& e = job.memEmitente;
  EXPECT_EQ(V(e, 0, "Nome"), "Emitente Comércio Ltda");
  EXPECT_EQ(V(e, 0, "Cidade"), "São Paulo");
  EXPECT_EQ(V(e, 0, "End_Num"), "100");
  EXPECT_EQ(V(e, 0, "End_Comp"), "Sala 2");
  EXPECT_EQ(V(e, 0, "IE"), "111222333444");
  EXPECT_EQ(V(e, 0, "IM"), "12345");
  EXPECT_EQ(V(e, 0, "Cnpj"), "00000000000191");

  const auto& d = job.memDestinatario;
  EXPECT_EQ(V(d, 0, "Nome"), "Destinatário S.A.");
  EXPECT_EQ(V(d, 0, "Endereco"), "Avenida Brasil  2000");
  EXPECT_EQ(V(d, 0, "Cnpj"), "11222333000181");
  EXPECT_EQ(V(d, 0, "IE"), "9012345678");

  const auto& t = job.memTransp;
  EXPECT_EQ(V(t, 0, "Nome"), "Transportes Rápidos");
  EXPECT_EQ(V(t, 0, "IE"), "55566677788");
  EXPECT_EQ(V(t, 0, "CodANTF"), "12345678");
  EXPECT_EQ(V(t, 0, "Modalidade"), "0");
  EXPECT_EQ(V(t, 0, "Qtde"), "3");  // the first volume only
  EXPECT_EQ(V(t, 0, "Especie"), "CAIXA");
  EXPECT_EQ(V(t, 0, "PesoBruto"), "12.000");
  EXPECT_EQ(V(t, 0, "PesoLiq"), "10.500");

  const auto& i = job.memItens;
  ASSERT_EQ(i.RecordCount(), 1);
  EXPECT_EQ(V(i, 0, "Cst"), "10");
  EXPECT_EQ(V(i, 0, "vBCST"), "100,5");
  EXPECT_EQ(V(i, 0, "pRedBCST"), "10");
  EXPECT_EQ(V(i, 0, "vBCFCPST"), "0");
  EXPECT_EQ(V(i, 0, "ValorIpi"), "50.00");
  EXPECT_EQ(V(i, 0, "AliqIpi"), "5.00");
  EXPECT_EQ(V(i, 0, "vOutro"), "2.25");
  EXPECT_EQ(V(i, 0, "Desc"), "1.50");
  EXPECT_EQ(V(i, 0, "IdProd"), "1");
  EXPECT_EQ(V(i, 0, "NroLote"), "");

  const auto& f = job.memFatura;
  ASSERT_EQ(f.RecordCount(), 2);
  EXPECT_EQ(V(f, 1, "Fatura"), "002");
  EXPECT_EQ(V(f, 1, "Vencimento"), "2015-05-27");
  EXPECT_EQ(V(f, 1, "Valor"), "617.28");
  EXPECT_EQ(job.memLote.RecordCount(), 0);
}

TEST(Loader, ReadsAnOldPrefixedLatin1LayoutWithoutOptionalGroups) {
  invtest::Messages messages;
  inv::TF_Impressao job;
  ASSERT_TRUE(Load(job, Fixture("nfe-1.10-prefixed.xml"))) << messages.Texts();
  EXPECT_EQ(V(job.memNotaFiscal, 0, "DataEmissao"), "02/06/2008");
  EXPECT_EQ(V(job.memNotaFiscal, 0, "DataSaida"), "");
  EXPECT_EQ(V(job.memNotaFiscal, 0, "Natureza"), "Prestação de serviço");
  EXPECT_EQ(V(job.memNotaFiscal, 0, "ChaveDeAcesso"), "35080600000000000191550010000000011000000010");
  EXPECT_EQ(V(job.memNotaFiscal, 0, "ObsComplementar"), " ");
  EXPECT_EQ(V(job.memNotaFiscal, 0, "TotalServISSQN"), "100.00");
  EXPECT_EQ(V(job.memNotaFiscal, 0, "ValorISSQN"), "5.00");
  EXPECT_EQ(V(job.memEmitente, 0, "Nome"), "Serviços Gerais");
  EXPECT_EQ(V(job.memDestinatario, 0, "Cnpj"), "12345678909");
  EXPECT_EQ(V(job.memDestinatario, 0, "Endereco"), "  ");
  EXPECT_EQ(job.memTransp.RecordCount(), 1);
  EXPECT_EQ(V(job.memTransp, 0, "Qtde"), "");
  ASSERT_EQ(job.memItens.RecordCount(), 1);
  EXPECT_EQ(V(job.memItens, 0, "Cst"), "");  // a service item has no ICMS group
  EXPECT_EQ(V(job.memItens, 0, "BaseIcms"), "");
  EXPECT_EQ(job.memFatura.RecordCount(), 0);
}

TEST(Loader, RecipientByCpfOrForeignKeepsTheRightIdentity) {
  invtest::Messages messages;
  const struct {
    const char* file;
    const char* cnpj;
  } cases[] = {{"nfe-cpf-recipient.xml", "12345678909"}, {"nfe-foreign-recipient.xml", ""}};
  for (const auto& c : cases) {
    inv::TF_Impressao job;
    ASSERT_TRUE(Load(job, Fixture(c.file))) << c.file;
    EXPECT_EQ(V(job.memDestinatario, 0, "Cnpj"), c.cnpj) << c.file;
  }
  EXPECT_TRUE(messages.all().empty()) << messages.Texts();
}

TEST(Loader, SlicesAdditionalInformationIntoDescriptionRows) {
  invtest::Messages messages;
  inv::TF_Impressao job;
  ASSERT_TRUE(Load(job, Fixture("nfe-infadprod.xml"))) << messages.Texts();
  const std::string dashes(40, '-');
  const std::vector<std::string> expected = {
      "Um",
      std::string(39, 'A') + "1", std::string(39, 'B') + "2", std::string(19, 'C') + "3", dashes,
      "Dois",
      "Tres",
      std::string(39, 'D') + "4", std::string(39, 'E') + "5", std::string(39, 'F') + "6",
      std::string(31, 'G') + "7", dashes,
      "Quatro",
      "curto",  // the last item: no separator
  };
  const auto& items = job.memItens;
  ASSERT_EQ(items.RecordCount(), static_cast<int>(expected.size()));
  for (int r = 0; r < items.RecordCount(); ++r) EXPECT_EQ(V(items, r, "Descricao"), expected[r]) << r;
  // Continuation and separator rows carry nothing else.
  for (const int r : {1, 4, 11, 13}) {
    for (int f = 0; f < items.FieldCount(); ++f) {
      if (items.FieldName(f) == "Descricao") continue;
      EXPECT_EQ(items.Value(r, f), "") << r << " " << items.FieldName(f);
    }
  }
  EXPECT_EQ(V(items, 5, "IdProd"), "6");
  EXPECT_EQ(V(items, 12, "IdProd"), "13");
  EXPECT_EQ(V(job.memNotaFiscal, 0, "QtdePaginas"), "1");  // 14 rows
}

TEST(Loader, LinksLotsToTheirItemRows) {
  invtest::Messages messages;
  inv::TF_Impressao job;
  ASSERT_TRUE(Load(job, Fixture("nfe-lots.xml"))) << messages.Texts();
  const auto& lots = job.memLote;
  ASSERT_EQ(lots.RecordCount(), 3);
  const char* ids[] = {"1", "1", "5"};
  const char* qty[] = {"10,5", "4", "1,000"};
  const char* pmc[] = {"25,90", "25,90", ""};
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(V(lots, r, "IdProd"), ids[r]);
    EXPECT_EQ(V(lots, r, "QtdLote"), qty[r]);
    EXPECT_EQ(V(lots, r, "vPMC"), pmc[r]);
  }
  EXPECT_EQ(V(lots, 0, "NroLote"), "L001");
  EXPECT_EQ(V(lots, 2, "dFAB"), "2024-03-01");
  EXPECT_EQ(V(lots, 2, "dVAL"), "2025-03-01");
  EXPECT_EQ(V(job.memItens, 4, "IdProd"), "5");
  EXPECT_EQ(V(job.memItens, 4, "Codigo"), "MED3");
}

TEST(Loader, CountsPagesFromItemRows) {
  invtest::Messages messages;
  tvtest::TempDir dir;
  const struct {
    int items;
    const char* inf_ad_prod;
    int rows;
    const char* pages;
  } cases[] = {
      {20, "", 20, "1"},   {21, "", 21, "2"},    {70, "", 70, "2"},   {71, "", 71, "3"},
      {120, "", 120, "3"}, {121, "", 121, "4"},  {1, "", 1, "1"},     {0, "", 0, "1"},
      // 100 characters of additional information add three rows and a separator per item.
      {4, "x123456789x123456789x123456789x123456789x123456789x123456789x123456789x123456789x123456789x123456789", 19, "1"},
      {5, "x123456789x123456789x123456789x123456789x123456789x123456789x123456789x123456789x123456789x123456789", 24, "2"},
  };
  for (const auto& c : cases) {
    const std::string path = dir.File("pages.xml");
    invtest::WriteFile(path, invtest::MinimalNfe(invtest::Items(c.items, c.inf_ad_prod)));
    inv::TF_Impressao job;
    ASSERT_TRUE(Load(job, path));
    EXPECT_EQ(job.memItens.RecordCount(), c.rows) << c.items;
    EXPECT_EQ(V(job.memNotaFiscal, 0, "QtdePaginas"), c.pages) << c.items;
  }
  EXPECT_EQ(inv::TF_Impressao::CalculaPaginas(170), 4);
  EXPECT_EQ(inv::TF_Impressao::CalculaPaginas(171), 5);
}

TEST(Loader, ConvertsTextsBeforeCuttingThem) {
  invtest::Messages messages;
  tvtest::TempDir dir;
  std::string nat;
  for (int i = 0; i < 70; ++i) nat += "ç";
  const std::string obs(6000, 'o');
  const std::string path = dir.File("texts.xml");
  invtest::WriteFile(path, invtest::MinimalNfe(
                               "", "<ide><natOp>" + nat + "</natOp></ide><emit><xNome>A → B €</xNome></emit>"
                                   "<infAdic><infCpl>" + obs + "</infCpl></infAdic>"));
  inv::TF_Impressao job;
  ASSERT_TRUE(Load(job, path)) << messages.Texts();
  EXPECT_EQ(job.memNotaFiscal.Value(0, "Natureza"), std::string(60, '\xE7'));
  EXPECT_EQ(V(job.memEmitente, 0, "Nome"), "A ? B €");
  EXPECT_EQ(job.memNotaFiscal.Value(0, "ObsComplementar"), std::string(5000, 'o'));
}

TEST(Loader, ShowsTheLogoBesideTheHostWhenItExists) {
  tvtest::TempDir dir;
  inv::SetHostFolder(dir.path().string());  // without the trailing separator
  EXPECT_EQ(inv::TF_Impressao::CaminhoLogo(), "");
  invtest::WriteFile(dir.File("Logo.jpg"), "jpeg");
  EXPECT_EQ(inv::TF_Impressao::CaminhoLogo(), dir.File("Logo.jpg"));
  inv::SetHostFolder("");
  EXPECT_EQ(inv::HostFolder(), std::string(TEST_BINARY_DIR) + "/bin/");
}

TEST(Loader, ExtractsTheAccessKey) {
  const std::string key = "35150300000000000191550010000012341000012345";
  EXPECT_EQ(inv::TF_Impressao::ExtraiChaveAcesso("NFe" + key), key);
  EXPECT_EQ(inv::TF_Impressao::ExtraiChaveAcesso("nfe" + key), key);
  EXPECT_EQ(inv::TF_Impressao::ExtraiChaveAcesso(key), key);
  EXPECT_EQ(inv::TF_Impressao::ExtraiChaveAcesso("NFe" + std::string(60, '9')), std::string(47, '9'));
  EXPECT_EQ(inv::TF_Impressao::ExtraiChaveAcesso("NF"), "NF");
}

// ---- failures -------------------------------------------------------------------------------

// A narrowed copy of a layout without one field: the seam through which each section's failure
// is reached the way a row set lacking a field makes it fail.
struct NarrowedLayouts {
  std::unique_ptr<inv::RowSetLayout> lot, item, volume, instalment, nota;

  static std::vector<inv::RowFieldSpec> Without(const inv::RowSetLayout& l, std::string_view drop) {
    std::vector<inv::RowFieldSpec> f;
    for (const auto& s : l.Fields()) {
      if (s.name != drop) f.push_back(s);
    }
    return f;
  }

  explicit NarrowedLayouts(std::string_view drop) {
    lot = std::make_unique<inv::RowSetLayout>("cdsLotesDoProduto", Without(inv::LotLayout(), drop),
                                              std::vector<inv::DetailSpec>{});
    item = std::make_unique<inv::RowSetLayout>(
        "cdsItensDaNota", Without(inv::ItemLayout(), drop),
        std::vector<inv::DetailSpec>{{"rastro", "prod/rastro", lot.get()}});
    volume = std::make_unique<inv::RowSetLayout>("cdsVolumesTransportados", Without(inv::VolumeLayout(), drop),
                                                 std::vector<inv::DetailSpec>{});
    instalment = std::make_unique<inv::RowSetLayout>("cdsParcelasDaNota", Without(inv::InstalmentLayout(), drop),
                                                     std::vector<inv::DetailSpec>{});
    nota = std::make_unique<inv::RowSetLayout>(
        "cdsNotaFiscal", Without(inv::NotaFiscalLayout(), drop),
        std::vector<inv::DetailSpec>{{"det", "det", item.get()},
                                     {"vol", "transp/vol", volume.get()},
                                     {"dup", "cobr/dup", instalment.get()}});
  }
};

TEST(Loader, EachSectionReportsItsOwnFailureAndStops) {
  const struct {
    const char* dropped;
    const char* message;
    int filled;  // tables with records, in hand-back order
  } cases[] = {
      {"vNF", "Erro ao carregar dados do Cabeçalho!\rERRO: cdsNotaFiscal: Field 'vNF' not found", 0},
      {"emit_xNome", "Erro ao carregar dados do Emitente!\rERRO: cdsNotaFiscal: Field 'emit_xNome' not found", 1},
      {"dest_IE", "Erro ao carregar dados do Destinatario!\rERRO: cdsNotaFiscal: Field 'dest_IE' not found", 2},
      {"qVol", "Erro ao carregar dados da Transportadora!\rERRO: cdsVolumesTransportados: Field 'qVol' not found", 3},
      {"ICMSSN202_CSOSN", "Erro ao carregar Itens!\rERRO: cdsItensDaNota: Field 'ICMSSN202_CSOSN' not found", 4},
      {"vDup", "Erro ao carregar dados da Fatura!\rERRO: cdsParcelasDaNota: Field 'vDup' not found", 5},
  };
  for (const auto& c : cases) {
    NarrowedLayouts layouts(c.dropped);
    invtest::Messages messages;
    inv::TF_Impressao job;
    job.cdsNotaFiscal.SetReader([&](const std::string& path) { return inv::ReadNfeFile(path, {}, *layouts.nota); });
    EXPECT_FALSE(Load(job, Fixture("nfe-4.00-nfeproc.xml"))) << c.dropped;
    ASSERT_EQ(messages.all().size(), 1u) << c.dropped;
    EXPECT_EQ(messages.all()[0].text, c.message);
    EXPECT_EQ(messages.all()[0].title, "Erro");
    EXPECT_EQ(messages.all()[0].style, inv::kMbOk | inv::kMbIconError);
    // The failing section's record stays appended but unposted; later sections did not run.
    for (int t = 0; t < inv::kTableCount; ++t) {
      const auto& table = job.Table(static_cast<inv::TableId>(t));
      if (t == inv::kLote) continue;
      EXPECT_EQ(table.RecordCount() > 0, t < c.filled) << c.dropped << " " << table.Name();
    }
  }
}

TEST(Loader, AnItemFailingPartWayKeepsTheRowsBeforeItInTheCopies) {
  NarrowedLayouts layouts("dVal");  // read only for a lot: the third item is the first with one
  invtest::Messages messages;
  inv::TF_Impressao job;
  job.cdsNotaFiscal.SetReader([&](const std::string& path) { return inv::ReadNfeFile(path, {}, *layouts.nota); });
  tvtest::TempDir dir;
  const std::string path = dir.File("lot.xml");
  invtest::WriteFile(path, invtest::MinimalNfe(
                               invtest::Items(2) +
                                   "<det><prod><cProd>3</cProd><rastro><nLote>L</nLote></rastro></prod></det>",
                               "<cobr><dup><nDup>1</nDup></dup></cobr>"));
  EXPECT_FALSE(Load(job, path));
  EXPECT_EQ(messages.all().at(0).text,
            "Erro ao carregar Itens!\rERRO: cdsLotesDoProduto: Field 'dVal' not found");
  inv::MemoryTable items, lots, fatura;
  items.CopyFrom(job.memItens);
  lots.CopyFrom(job.memLote);
  fatura.CopyFrom(job.memFatura);
  ASSERT_EQ(items.RecordCount(), 3);  // two items and the partly filled third
  EXPECT_EQ(V(items, 2, "Codigo"), "3");
  EXPECT_EQ(V(items, 2, "IdProd"), "3");
  ASSERT_EQ(lots.RecordCount(), 1);  // the lot being appended
  EXPECT_EQ(V(lots, 0, "NroLote"), "L");
  EXPECT_EQ(fatura.RecordCount(), 0);
  EXPECT_EQ(V(job.memNotaFiscal, 0, "QtdePaginas"), "");
}

TEST(Loader, BadFilesFailTheHeaderSection) {
  tvtest::TempDir dir;
  invtest::WriteFile(dir.File("malformed.xml"), "<NFe><infNFe><ide></infNFe>");
  invtest::WriteFile(dir.File("other.xml"), "<?xml version=\"1.0\"?><catalogo><livro/></catalogo>");
  invtest::WriteFile(dir.File("empty.xml"), "");
  invtest::WriteFile(dir.File("date.xml"), invtest::MinimalNfe("", "<ide><dhEmi>27/03/2015</dhEmi></ide>"));
  invtest::WriteFile(dir.File("vnf.xml"), invtest::MinimalNfe("", "", "R$ 10,00"));
  const std::string header = "Erro ao carregar dados do Cabeçalho!\rERRO: ";
  const struct {
    std::string file;
    std::string message;
  } cases[] = {
      {dir.File("missing.xml"), header + "Arquivo XML não encontrado: " + dir.File("missing.xml")},
      {dir.File("malformed.xml"), header + "XML mal formado: Start-end tags mismatch (posição 20): " + dir.File("malformed.xml")},
      {dir.File("other.xml"), header + "O arquivo não contém uma NF-e (infNFe): " + dir.File("other.xml")},
      {dir.File("empty.xml"), header + "XML mal formado: No document element found (posição 0): " + dir.File("empty.xml")},
      {dir.File("date.xml"), header + "'27/03/2015' is not a valid date and time"},
      {dir.File("vnf.xml"), header + "'R$ 10,00' is not a valid floating point value"},
      {Fixture("nfe-entity-expansion.xml"), header + "'&e;' is not a valid floating point value"},
  };
  for (const auto& c : cases) {
    invtest::Messages messages;
    inv::TF_Impressao job;
    EXPECT_FALSE(Load(job, c.file));
    ASSERT_EQ(messages.all().size(), 1u) << c.file;
    EXPECT_EQ(messages.all()[0].text, c.message);
  }
}

TEST(Loader, XmlThatIsNotWellFormedIsRefusedAsTheParserRefusesIt) {
  tvtest::TempDir dir;
  const std::string nfe = invtest::MinimalNfe("");
  const std::string header = "Erro ao carregar dados do Cabeçalho!\rERRO: XML mal formado: ";
  const struct {
    const char* name;
    std::string xml;
    std::string fault;  // pugixml's words, as for the faults it finds itself
    std::string at;     // the text the fault's position points at
  } cases[] = {
      {"two-roots.xml", nfe + "<NFe/>", "More than one root element", "<NFe/>"},
      {"text-after.xml", nfe + "\nlixo", "Text outside the root element", "lixo"},
      {"text-before.xml", "lixo" + nfe, "Text outside the root element", "lixo"},
      {"bare-amp.xml", invtest::MinimalNfe("", "<ide><natOp>A & B</natOp></ide>"),
       "Invalid entity or character reference", "& B"},
      {"undeclared.xml", invtest::MinimalNfe("", "<ide><natOp>A&nbsp;B</natOp></ide>"),
       "Invalid entity or character reference", "&nbsp;"},
      {"bad-char-ref.xml", invtest::MinimalNfe("", "<ide><natOp>&#0;</natOp></ide>"),
       "Invalid entity or character reference", "&#0;"},
      {"lt-in-value.xml", "<NFe a=\"1<2\"" + nfe.substr(4), "'<' in an attribute value",
       "<2"},
      {"twice.xml", "<NFe a=\"1\" a=\"2\"" + nfe.substr(4), "Duplicate attribute",
       "a=\"2\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    invtest::WriteFile(dir.File(c.name), c.xml);
    invtest::Messages messages;
    inv::TF_Impressao job;
    EXPECT_FALSE(Load(job, dir.File(c.name)));
    ASSERT_EQ(messages.all().size(), 1u);
    EXPECT_EQ(messages.all()[0].text, header + c.fault + " (posição " +
                                          std::to_string(c.xml.find(c.at)) + "): " + dir.File(c.name));
  }

  // What XML allows in the same places still loads.
  invtest::WriteFile(dir.File("good.xml"),
                     "<?xml version=\"1.0\"?>\n<!-- nota -->\n" +
                         invtest::MinimalNfe("", "<ide a=\"x &amp; &#x3C;\"><natOp>A &amp; B &#233; "
                                                 "<![CDATA[C & D]]></natOp></ide>") +
                         "\n<!-- fim -->\n");
  invtest::Messages messages;
  inv::TF_Impressao job;
  EXPECT_TRUE(Load(job, dir.File("good.xml")));
  EXPECT_TRUE(messages.all().empty());
  EXPECT_EQ(V(job.memNotaFiscal, 0, "Natureza"), "A & B é C & D");
}

// An element's text split by CDATA sections, comments or processing instructions is read whole.
TEST(Loader, ReadsTheWholeTextOfAnElementSplitByCdataOrComments) {
  tvtest::TempDir dir;
  const struct {
    const char* natOp;
    const char* read;
  } cases[] = {
      {"<![CDATA[Venda]]> de mercadoria", "Venda de mercadoria"},
      {"Venda <!-- x --> de <?pi y?>mercadoria", "Venda  de mercadoria"},
      {"<!-- só um comentário -->Venda", "Venda"},
      {"Venda<![CDATA[ & ]]>Compra<![CDATA[]]>", "Venda & Compra"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.natOp);
    const std::string path = dir.File("split.xml");
    invtest::WriteFile(path, invtest::MinimalNfe("", std::string("<ide><natOp>") + c.natOp + "</natOp></ide>"));
    invtest::Messages messages;
    inv::TF_Impressao job;
    ASSERT_TRUE(Load(job, path)) << messages.Texts();
    EXPECT_EQ(V(job.memNotaFiscal, 0, "Natureza"), c.read);
  }
}

// The check for an attribute given twice grows with the number of attributes, not with its square:
// 200,000 attributes on one element are read (and the repeated last one found) in a moment.
TEST(Loader, ManyAttributesOnOneElementAreCheckedInLinearTime) {
  tvtest::TempDir dir;
  std::string attributes;
  for (int i = 0; i < 200000; ++i) attributes += " a" + std::to_string(i) + "=\"1\"";
  const std::string nfe = invtest::MinimalNfe("");
  invtest::WriteFile(dir.File("many.xml"), "<NFe" + attributes + nfe.substr(4));
  invtest::WriteFile(dir.File("many-twice.xml"), "<NFe" + attributes + " a7=\"2\"" + nfe.substr(4));
  invtest::Messages messages;
  inv::TF_Impressao job, again;
  EXPECT_TRUE(Load(job, dir.File("many.xml"))) << messages.Texts();
  EXPECT_FALSE(Load(again, dir.File("many-twice.xml")));
  EXPECT_NE(messages.Texts().find("Duplicate attribute"), std::string::npos);
}

}  // namespace
