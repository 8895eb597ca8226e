// The receipt's texts as read from the NFC-e: divisions, amounts, consumer, payments and marks.
#include <gtest/gtest.h>

#include <string>

#include "nfce.h"
#include "nfce_support.h"
#include "nfce_texts.h"
#include "report/nfce_report.h"
#include "text.h"

namespace {

using inv::nfce::ParseReceipt;
using inv::nfce::Receipt;
namespace texts = inv::nfce::texts;

TEST(NfceReceipt, ReadsEveryDivisionOfAnAuthorisedNote) {
  nfcetest::Note n;
  n.dest = "<CPF>12345678901</CPF><xNome>Maria da Silva</xNome>";
  const Receipt r = ParseReceipt(nfcetest::Xml(n), "note.xml");
  EXPECT_EQ(r.model, "65");
  EXPECT_EQ(r.issuerName, "Sorveteria Açaí Ltda");
  EXPECT_EQ(r.issuerIds, "CNPJ: 23.285.089/0001-85  IE: 9077361720");
  EXPECT_EQ(r.issuerAddress, "Av. Central, 177, Centro, Guaíra - PR");
  ASSERT_EQ(r.items.size(), 2u);
  EXPECT_EQ(r.items[0].code, "101");
  EXPECT_EQ(r.items[0].description, "Produto número 1");
  EXPECT_EQ(r.items[0].quantity, "2");
  EXPECT_EQ(r.items[0].unit, "UN");
  EXPECT_EQ(r.items[0].unitValue, "11,875");
  EXPECT_EQ(r.items[0].total, "23,75");
  EXPECT_EQ(r.itemCount, "2");
  EXPECT_EQ(r.totalValue, "47,50");
  EXPECT_EQ(r.discount, "");
  EXPECT_EQ(r.surcharge, "");
  EXPECT_EQ(r.amountDue, "47,50");
  ASSERT_EQ(r.payments.size(), 1u);
  EXPECT_EQ(r.payments[0].method, "Dinheiro");
  EXPECT_EQ(r.payments[0].amount, "50,00");
  EXPECT_EQ(r.change, "2,50");
  EXPECT_EQ(r.taxSentence, "Tributos Totais Incidentes (Lei Federal 12.741/2012): R$ 9,12");
  EXPECT_EQ(r.consultUrl, "http://www.fazenda.pr.gov.br/nfce/consulta");
  EXPECT_EQ(r.accessKey, "4120 0323 2850 8900 0185 6500 1000 0013 0518 1782 2496");
  ASSERT_EQ(r.consumer.size(), 1u);
  EXPECT_EQ(r.consumer[0], "CONSUMIDOR - CPF: 123.456.789-01 - Maria da Silva");
  EXPECT_EQ(r.identification, "NFC-e nº 000001305 Série 001 11/03/2020 15:32:17");
  EXPECT_EQ(r.protocol, "Protocolo de autorização: 141200000160021");
  EXPECT_EQ(r.authorisedAt, "Data de autorização: 11/03/2020 15:32:20");
  EXPECT_EQ(r.qrCode, nfcetest::kQr);  // CDATA taken as it is
  EXPECT_TRUE(r.hasSupplement);
  EXPECT_EQ(r.additionalInfo, "Obrigado pela preferência");
  EXPECT_TRUE(inv::report::NfceMarkTexts(r).empty());
  EXPECT_EQ(r.copies, std::vector<std::string>{""});
}

TEST(NfceReceipt, ConsumerForms) {
  const struct {
    std::string dest;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {"CONSUMIDOR NÃO IDENTIFICADO"}},
      {"<CNPJ>10422724000187</CNPJ><xNome>Lumer</xNome><enderDest><xLgr>Rua A</xLgr><nro>10</nro>"
       "<xBairro>Centro</xBairro><xMun>Assaí</xMun><UF>PR</UF></enderDest>",
       {"CONSUMIDOR - CNPJ: 10.422.724/0001-87 - Lumer", "Rua A, 10, Centro, Assaí - PR"}},
      {"<idEstrangeiro>AB123</idEstrangeiro><xNome>John Smith</xNome>",
       {"CONSUMIDOR - Id. Estrangeiro: AB123 - John Smith"}},
      {"<CPF>12345678901</CPF>", {"CONSUMIDOR - CPF: 123.456.789-01"}},
  };
  for (const auto& c : cases) {
    nfcetest::Note n;
    n.dest = c.dest;
    EXPECT_EQ(ParseReceipt(nfcetest::Xml(n), "n.xml").consumer, c.lines) << c.dest;
  }
}

TEST(NfceReceipt, DiscountsSurchargesAndEveryPaymentForm) {
  nfcetest::Note n;
  n.totals = "<vProd>1000.00</vProd><vDesc>10.5</vDesc><vFrete>1.00</vFrete><vSeg>0.25</vSeg><vOutro>0.005</vOutro>"
             "<vNF>991.76</vNF>";
  // Layout 4.00: detPag groups, a described "other" method, an unknown code as it is; no change.
  n.pag = "<pag><detPag><indPag>0</indPag><tPag>03</tPag><vPag>500.00</vPag></detPag>"
          "<detPag><tPag>99</tPag><xPag>Vale da casa</xPag><vPag>291.76</vPag></detPag>"
          "<detPag><tPag>4</tPag><vPag>100</vPag></detPag><detPag><tPag>77</tPag><vPag>100.00</vPag></detPag>"
          "<vTroco>0.00</vTroco></pag>";
  Receipt r = ParseReceipt(nfcetest::Xml(n), "n.xml");
  EXPECT_EQ(r.discount, "10,50");
  EXPECT_EQ(r.surcharge, "1,26");
  EXPECT_EQ(r.amountDue, "991,76");
  EXPECT_EQ(r.taxSentence, "");
  ASSERT_EQ(r.payments.size(), 4u);
  EXPECT_EQ(r.payments[0].method, "Cartão de Crédito");
  EXPECT_EQ(r.payments[1].method, "Vale da casa");
  EXPECT_EQ(r.payments[2].method, "Cartão de Débito");
  EXPECT_EQ(r.payments[2].amount, "100,00");
  EXPECT_EQ(r.payments[3].method, "77");
  EXPECT_EQ(r.change, "");
  // Layout 3.10: one pag per method, tPag and vPag directly in it.
  n.pag = "<pag><tPag>01</tPag><vPag>1500.00</vPag></pag><pag><tPag>02</tPag><vPag>1.5</vPag></pag>";
  r = ParseReceipt(nfcetest::Xml(n), "n.xml");
  ASSERT_EQ(r.payments.size(), 2u);
  EXPECT_EQ(r.payments[0].method + " " + r.payments[0].amount, "Dinheiro 1.500,00");
  EXPECT_EQ(r.payments[1].method + " " + r.payments[1].amount, "Cheque 1,50");
}

TEST(NfceReceipt, MarksAndCopies) {
  const std::string cancel =
      "<retEvento versao=\"1.00\"><infEvento><cStat>135</cStat><chNFe>" + std::string(nfcetest::kKey) +
      "</chNFe><tpEvento>110111</tpEvento><nProt>135210128997350</nProt></infEvento></retEvento>";
  const std::string otherNote =
      "<retEvento versao=\"1.00\"><infEvento><cStat>135</cStat><chNFe>41200323285089000185650010000013061817822491"
      "</chNFe><tpEvento>110111</tpEvento></infEvento></retEvento>";
  const std::string procEvent =
      "<procEventoNFe versao=\"1.00\"><evento versao=\"1.00\"><infEvento><chNFe>" + std::string(nfcetest::kKey) +
      "</chNFe><tpEvento>110111</tpEvento></infEvento></evento><retEvento versao=\"1.00\"><infEvento>"
      "<cStat>135</cStat></infEvento></retEvento></procEventoNFe>";
  const std::string rejected =
      "<retEvento versao=\"1.00\"><infEvento><cStat>573</cStat><tpEvento>110111</tpEvento></infEvento></retEvento>";
  const struct {
    const char* what;
    std::string tpAmb, tpEmis, status, after;
    std::vector<std::string> marks;
    size_t copies;
    bool protocol;
  } cases[] = {
      {"authorised", "1", "1", "100", "", {}, 1, true},
      {"homologation", "2", "1", "100", "", {std::string(texts::kHomologation)}, 1, true},
      {"offline, pending", "1", "9", "", "", {std::string(texts::kContingency), std::string(texts::kPending)}, 2, false},
      {"offline, authorised late", "1", "9", "150", "", {std::string(texts::kContingency)}, 1, true},
      {"cancelled by event", "1", "1", "100", cancel, {std::string(texts::kCancelled)}, 1, true},
      {"event of another note", "1", "1", "100", otherNote, {}, 1, true},
      {"cancelled by a bundled procEventoNFe", "1", "1", "100", procEvent, {std::string(texts::kCancelled)}, 1, true},
      {"rejected event", "1", "1", "100", rejected, {}, 1, true},
      {"denied", "1", "1", "302", "", {std::string(texts::kDenied)}, 1, true},
  };
  for (const auto& c : cases) {
    nfcetest::Note n;
    n.tpAmb = c.tpAmb;
    n.tpEmis = c.tpEmis;
    n.protStatus = c.status;
    n.after = c.after;
    const Receipt r = ParseReceipt(nfcetest::Xml(n), "n.xml");
    EXPECT_EQ(inv::report::NfceMarkTexts(r), c.marks) << c.what;
    EXPECT_EQ(r.copies.size(), c.copies) << c.what;
    EXPECT_EQ(!r.protocol.empty(), c.protocol) << c.what;
    if (c.copies == 2) {
      EXPECT_EQ(r.copies, (std::vector<std::string>{"Via Consumidor", "Via Estabelecimento"}));
    }
  }
}

TEST(NfceReceipt, SummaryFormAndProtocolGivenAndMissingSupplement) {
  nfcetest::Note n;
  n.supplement = "";
  n.items = 5;
  const Receipt r = ParseReceipt(nfcetest::Xml(n), "n.xml", {true, "999"});
  EXPECT_TRUE(r.items.empty());
  EXPECT_EQ(r.itemCount, "5");
  EXPECT_EQ(r.protocol, "Protocolo de autorização: 999");
  EXPECT_FALSE(r.hasSupplement);
  EXPECT_EQ(r.qrCode, "");
  EXPECT_EQ(r.consultUrl, "");
}

TEST(NfceReceipt, RefusesWhatIsNoNfeWithTheLoadersWords) {
  const struct {
    std::string xml;
    const char* says;
  } cases[] = {
      {"<a><b/></a>", "O arquivo não contém uma NF-e"},
      {"<a><b></a>", "XML mal formado"},
      {"", "XML mal formado"},
  };
  for (const auto& c : cases) {
    try {
      ParseReceipt(c.xml, "x.xml");
      ADD_FAILURE() << c.xml;
    } catch (const inv::Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(inv::nfce::LoadReceipt("/nonexistent/n.xml"), inv::Error);
  EXPECT_EQ(inv::nfce::ReadModel("/nonexistent/n.xml"), "");
}

}  // namespace
