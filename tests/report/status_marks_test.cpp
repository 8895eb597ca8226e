// The note's status read from its file and its event files, and the marks it puts on every page
// of the DANFE in both layouts: small notes for each rule, and every real-world file of the
// shared samples read back from the PDF's text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "danfe_fixture.h"
#include "note_status.h"
#include "pdf_text.h"
#include "report/danfe.h"
#include "report/report_template.h"
#include "report/status_marks.h"
#include "tf_impressao.h"

namespace inv::report {
namespace {

constexpr char kKey[] = "35240612345678000190550010000123451000123458";

// An nfeProc of one note with the given ide fields, recipient and totals, followed by `tail`
// (a protocol, events).
std::string Note(const std::string& ide, const std::string& tail, const std::string& key = kKey) {
  return "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe Id=\"NFe" + key +
         "\" versao=\"4.00\"><ide><mod>55</mod>" + ide +
         "<dhEmi>2024-06-07T10:00:00-03:00</dhEmi></ide>"
         "<dest><CNPJ>12345678000190</CNPJ><enderDest><UF>SP</UF></enderDest></dest>"
         "<total><ICMSTot><vICMS>10.00</vICMS><vST>0.00</vST><vNF>1234.56</vNF></ICMSTot></total>"
         "</infNFe></NFe>" + tail + "</nfeProc>";
}

std::string Prot(int cStat, const std::string& key = kKey) {
  return "<protNFe><infProt><chNFe>" + key + "</chNFe><dhRecbto>2024-06-07T10:05:00-03:00</dhRecbto>"
         "<nProt>135240000000001</nProt><cStat>" + std::to_string(cStat) + "</cStat></infProt></protNFe>";
}

std::string Event(int tpEvento, int cStat, const std::string& key = kKey) {
  return "<retEvento><infEvento><cStat>" + std::to_string(cStat) + "</cStat><chNFe>" + key +
         "</chNFe><tpEvento>" + std::to_string(tpEvento) +
         "</tpEvento><dhRegEvento>2024-06-08T09:15:30-03:00</dhRegEvento>"
         "<nProt>135240000000099</nProt></infEvento></retEvento>";
}

NoteStatus Read(const std::string& xml) {
  NoteStatus s;
  std::string error;
  EXPECT_TRUE(ReadNoteStatusBuffer(xml, &s, &error)) << error;
  return s;
}

std::string Joined(const StatusTexts& t) {
  std::string out;
  for (const auto* list : {&t.marks, &t.lines, &t.contingency}) {
    for (const std::string& s : *list) out += s + "|";
  }
  return out;
}

TEST(NoteStatusTest, EachStatusGivesItsMarks) {
  const std::string other(44, '9');
  const std::string normal = "<tpAmb>1</tpAmb><tpEmis>1</tpEmis>";
  const struct {
    const char* what;
    std::string xml;
    std::string texts;
  } cases[] = {
      {"authorised", Note(normal, Prot(100)), ""},
      {"authorised late", Note(normal, Prot(150)), ""},
      {"denied", Note(normal, Prot(302)),
       "USO DENEGADO|PROTOCOLO DE DENEGAÇÃO DE USO: 135240000000001 - 07/06/2024 10:05:00|"},
      {"denied, status 110", Note(normal, Prot(110)),
       "USO DENEGADO|PROTOCOLO DE DENEGAÇÃO DE USO: 135240000000001 - 07/06/2024 10:05:00|"},
      {"no protocol", Note(normal, ""),
       "SEM VALOR FISCAL|NF-E NÃO AUTORIZADA: SEM PROTOCOLO DE AUTORIZAÇÃO DE USO|"},
      {"a rejection is no authorisation", Note(normal, Prot(539)),
       "SEM VALOR FISCAL|NF-E NÃO AUTORIZADA: SEM PROTOCOLO DE AUTORIZAÇÃO DE USO|"},
      {"the protocol of another note", Note(normal, Prot(100, other)),
       "SEM VALOR FISCAL|NF-E NÃO AUTORIZADA: SEM PROTOCOLO DE AUTORIZAÇÃO DE USO|"},
      {"cancelled", Note(normal, Prot(100) + Event(110111, 135)),
       "CANCELADA|PROTOCOLO DE HOMOLOGAÇÃO DO CANCELAMENTO: 135240000000099 - 08/06/2024 09:15:30|"},
      {"cancelled late", Note(normal, Prot(100) + Event(110111, 155)),
       "CANCELADA|PROTOCOLO DE HOMOLOGAÇÃO DO CANCELAMENTO: 135240000000099 - 08/06/2024 09:15:30|"},
      {"a cancellation refused", Note(normal, Prot(100) + Event(110111, 573)), ""},
      {"a correction letter", Note(normal, Prot(100) + Event(110110, 135)), ""},
      {"a cancellation of another note", Note(normal, Prot(100) + Event(110111, 135, other)), ""},
      {"cancelled, old layout",
       Note(normal, Prot(100) + "<retCancNFe><infCanc><cStat>101</cStat><chNFe>" + kKey +
                        "</chNFe><dhRecbto>2009-01-02T03:04:05</dhRecbto><nProt>1</nProt></infCanc></retCancNFe>"),
       "CANCELADA|PROTOCOLO DE HOMOLOGAÇÃO DO CANCELAMENTO: 1 - 02/01/2009 03:04:05|"},
      {"test environment", Note("<tpAmb>2</tpAmb><tpEmis>1</tpEmis>", ""),
       "SEM VALOR FISCAL|NF-E EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO|"},
      {"test environment, cancelled", Note("<tpAmb>2</tpAmb>", Prot(100) + Event(110111, 135)),
       "CANCELADA|SEM VALOR FISCAL|PROTOCOLO DE HOMOLOGAÇÃO DO CANCELAMENTO: 135240000000099 - 08/06/2024 "
       "09:15:30|NF-E EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO|"},
      {"EPEC before its authorisation",
       Note("<tpAmb>1</tpAmb><tpEmis>4</tpEmis><dhCont>2024-06-07T09:00:00-03:00</dhCont><xJust>SEFAZ fora do "
            "ar</xJust>",
            ""),
       "DANFE IMPRESSO EM CONTINGÊNCIA - EPEC REGULARMENTE RECEBIDA PELA RECEITA FEDERAL DO BRASIL|ENTRADA EM "
       "CONTINGÊNCIA: 07/06/2024 09:00:00|JUSTIFICATIVA: SEFAZ fora do ar|"},
      {"FS-DA", Note("<tpAmb>1</tpAmb><tpEmis>5</tpEmis>", ""),
       "DANFE EM CONTINGÊNCIA - IMPRESSO EM DECORRÊNCIA DE PROBLEMAS TÉCNICOS|"},
      {"SVC-RS authorised", Note("<tpAmb>1</tpAmb><tpEmis>7</tpEmis>", Prot(100)),
       "NF-E EMITIDA EM CONTINGÊNCIA - SVC-RS|"},
      {"SVC-AN without its authorisation", Note("<tpAmb>1</tpAmb><tpEmis>6</tpEmis>", ""),
       "SEM VALOR FISCAL|NF-E NÃO AUTORIZADA: SEM PROTOCOLO DE AUTORIZAÇÃO DE USO|NF-E EMITIDA EM "
       "CONTINGÊNCIA - SVC-AN|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Joined(StatusTextsOf(Read(c.xml))), c.texts);
  }
  EXPECT_EQ(Read(Note(normal, Prot(100) + Event(110111, 135, other))).foreignEvents, std::vector<std::string>{other});
}

TEST(NoteStatusTest, SecurityPaperCarriesTheContingencyDataWithItsCheckDigit) {
  // SP, FS-DA, the recipient's CNPJ, 1.234,56, ICMS shown, no ICMS-ST, day 07, check digit 0.
  EXPECT_EQ(Read(Note("<tpAmb>1</tpAmb><tpEmis>5</tpEmis>", "")).contingencyData,
            "355123456780001900000000012345612070");
  EXPECT_EQ(Read(Note("<tpAmb>1</tpAmb><tpEmis>1</tpEmis>", "")).contingencyData, "");
}

TEST(NoteStatusTest, EventFilesApplyToTheirNoteOnly) {
  NoteStatus s = Read(Note("<tpAmb>1</tpAmb>", Prot(100)));
  std::string error;
  const std::string proc = "<procEventoNFe><evento><infEvento><tpEvento>110111</tpEvento></infEvento></evento>" +
                           Event(110111, 135) + "</procEventoNFe>";
  ASSERT_TRUE(ApplyEventBuffer(proc, &s, &error)) << error;
  EXPECT_TRUE(s.cancelled);
  EXPECT_EQ(s.cancellation.number, "135240000000099");

  NoteStatus t = Read(Note("<tpAmb>1</tpAmb>", Prot(100)));
  ASSERT_TRUE(ApplyEventBuffer("<retEnvEvento>" + Event(110111, 135, std::string(44, '1')) + "</retEnvEvento>", &t,
                               &error));
  EXPECT_FALSE(t.cancelled);
  EXPECT_EQ(t.foreignEvents.size(), 1u);
  // A request without the authority's answer, and what is not XML, are refused.
  EXPECT_FALSE(ApplyEventBuffer("<evento><infEvento><tpEvento>110111</tpEvento></infEvento></evento>", &t, &error));
  EXPECT_FALSE(ApplyEventBuffer("not xml", &t, &error));
  EXPECT_FALSE(ReadNoteStatusBuffer("<nfeProc/>", &t, &error));
}


// Every real-world file: its status as read, and in both layouts every page shows the marks and
// texts it calls for and no other.
TEST(StatusMarksTest, EveryWildSampleShowsItsStatusOnEveryPage) {
  const std::string dir = SamplesFolder();
  if (dir.empty() || !std::filesystem::exists(dir + "wild")) GTEST_SKIP() << "no samples folder";
  enum Mark { kNone = 0, kCancelled = 1, kTest = 2, kNotAuthorised = 4, kRefused = 8 };
  const struct {
    const char* file;
    int marks;
    const char* contingency;  // the first contingency text, or ""
  } cases[] = {
      {"bfr--tests~fixtures~danfe~nfe_multi_page_products_landscape.xml", kTest, ""},
      {"bfr--tests~fixtures~danfe~nfe_semicolon_line_break.xml", kTest, ""},
      {"br_danfe--spec~fixtures~nfe~v2.00~nfe_simples_nacional.xml", kNotAuthorised, ""},
      {"br_danfe--spec~fixtures~nfe~v3.10~with_three_pages.xml", kNotAuthorised, ""},
      {"long-carrier-name.xml", kTest, ""},
      {"nfelib--nfelib~nfe~samples~v4_0~leiauteNFe~42210775277525000178550030000266631762885493-procNFe.xml",
       kNone, ""},
      {"sped-da--examples~nfe~fixtures~NFCeHom2.xml", kRefused, ""},
      {"sped-da--examples~nfe~fixtures~NFCeProd1.xml", kRefused, ""},
      {"sped-da--examples~nfe~fixtures~cancelada_55_new.xml", kCancelled, ""},
      // Its bundled cancellation names another note's key.
      {"sped-da--examples~nfe~fixtures~mod55-nfe_1.xml", kTest, ""},
      {"sped-da--examples~nfe~fixtures~mod55-nfe_3.xml", kTest, "DANFE IMPRESSO EM CONTINGÊNCIA - EPEC"},
      {"sped-da--examples~nfe~fixtures~nfce111.xml", kRefused, ""},
      {"sped-da--examples~nfe~fixtures~nfce112_2.xml", kRefused, ""},
      {"sped-nfe--fake~nfe_epec.xml", kTest, "DANFE IMPRESSO EM CONTINGÊNCIA - EPEC"},
      {"sped-nfe--tests~fixtures~xml~nfce_com_qrcode.xml", kRefused, ""},
      {"sped-nfe--tests~fixtures~xml~nfe_layout4_contingencia_sem_assinatura.xml", kTest,
       "NF-E EMITIDA EM CONTINGÊNCIA - SVC-AN"},
      // A protocol of made-up values (status "OK", a key of letters): not an authorisation.
      {"wmix--src~test~java~com~fincatto~documentofiscal~utils~notaprocessada.xml", kNotAuthorised, ""},
  };
  int seen = 0;
  for (const auto& c : cases) {
    const std::string path = dir + "wild/" + c.file;
    if (!std::filesystem::exists(path)) continue;
    ++seen;
    SCOPED_TRACE(c.file);
    NoteStatus s;
    std::string error;
    ASSERT_TRUE(ReadNoteStatus(path, &s, &error)) << error;
    EXPECT_EQ(s.model == 65, (c.marks & kRefused) != 0);
    if (s.model == 65) continue;
    EXPECT_EQ(s.cancelled, (c.marks & kCancelled) != 0);
    EXPECT_EQ(s.homologation, (c.marks & kTest) != 0);
    EXPECT_EQ(s.NotAuthorised(), (c.marks & kNotAuthorised) != 0);
    TF_Impressao job;
    job.XTPNFE.XMLDataFile = path;
    ASSERT_TRUE(job.CarregaDados(""));
    for (const char* layout : {kTemplateFile, kNationalTemplateFile}) {
      SCOPED_TRACE(layout);
      const PreparedReport r = PrepareDanfe(ShippedTemplate(layout), job.ReportTables(), 1, &s);
      const std::vector<std::string> pages = PdfPageTexts(r, true);
      ASSERT_EQ(pages.size(), r.pages.size());
      for (size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE(p + 1);
        const std::string& text = pages[p];
        const auto has = [&text](const char* what) { return text.find(what) != std::string::npos; };
        EXPECT_EQ(has("CANCELADA"), (c.marks & kCancelled) != 0);
        EXPECT_EQ(has("PROTOCOLO DE HOMOLOGAÇÃO DO CANCELAMENTO: 135210128997350 - 04/02/2021 15:15:09"),
                  (c.marks & kCancelled) != 0);
        EXPECT_EQ(has("SEM VALOR FISCAL"), (c.marks & (kTest | kNotAuthorised)) != 0);
        EXPECT_EQ(has("AMBIENTE DE HOMOLOGAÇÃO"), (c.marks & kTest) != 0);
        EXPECT_EQ(has("NF-E NÃO AUTORIZADA"), (c.marks & kNotAuthorised) != 0);
        EXPECT_FALSE(has("USO DENEGADO"));
        EXPECT_EQ(has("CONTINGÊNCIA"), c.contingency[0] != '\0');
        if (c.contingency[0] != '\0') {
          EXPECT_TRUE(has(c.contingency)) << text;
        }
      }
    }
  }
  EXPECT_GT(seen, 0);
}

// The classic layout's own objects stay as they are: the marks only add items after them.
TEST(StatusMarksTest, MarksAreAddedOverThePageAndMoveNothing) {
  invtest::DanfeTables tables(30, 2);
  NoteStatus plain;
  plain.authorised = true;
  NoteStatus marked = Read(Note("<tpAmb>2</tpAmb><tpEmis>4</tpEmis>", Prot(100) + Event(110111, 135)));
  const PreparedReport a = PrepareDanfe(ShippedTemplate(kTemplateFile), tables.data, 1, &plain);
  const PreparedReport b = PrepareDanfe(ShippedTemplate(kTemplateFile), tables.data, 1, &marked);
  ASSERT_EQ(a.pages.size(), b.pages.size());
  for (size_t p = 0; p < a.pages.size(); ++p) {
    const auto& before = a.pages[p].items;
    const auto& after = b.pages[p].items;
    ASSERT_GT(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(after[i].name, before[i].name);
      EXPECT_EQ(after[i].text, before[i].text) << before[i].name;
      EXPECT_EQ(after[i].x, before[i].x);
      EXPECT_EQ(after[i].y, before[i].y);
    }
    for (size_t i = before.size(); i < after.size(); ++i) {
      EXPECT_TRUE(after[i].name == kStatusMarkItem || after[i].name == kStatusLineItem ||
                  after[i].name == kContingencyItem)
          << after[i].name;
    }
  }
}

// On security paper the national layout shows the contingency data in place of the protocol and
// their barcode under the key.
TEST(StatusMarksTest, SecurityPaperShowsTheContingencyDataAndItsBarcode) {
  invtest::DanfeTables tables(2, 0);
  const NoteStatus s = Read(Note("<tpAmb>1</tpAmb><tpEmis>5</tpEmis>", ""));
  const PreparedReport r = PrepareDanfe(ShippedTemplate(kNationalTemplateFile), tables.data, 1, &s);
  EXPECT_EQ(r.Find(0, "Lbl8")->text, "DADOS DA NF-E");
  EXPECT_EQ(r.Find(0, "Protocolo")->text, "3551 2345 6780 0019 0000 0000 0123 4561 2070");
  const DrawItem* bar = r.Find(0, kContingencyBarcodeItem);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->barcodeValue, s.contingencyData);
  EXPECT_GT(bar->barcode.modules, 0);
  EXPECT_EQ(r.Find(0, "ChaveConsulta")->text, "");
  const std::string text = PdfPageTexts(r, true)[0];
  EXPECT_NE(text.find("DANFE EM CONTINGÊNCIA - IMPRESSO EM DECORRÊNCIA DE PROBLEMAS TÉCNICOS"), std::string::npos);
}

}  // namespace
}  // namespace inv::report
