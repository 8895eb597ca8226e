// The receipt laid out and drawn: the QR codes read back from the PNG byte for byte, the texts of
// the divisions and marks, the continuous page of the rolls and the A4 pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "nfce.h"
#include "nfce_support.h"
#include "nfce_texts.h"
#include "report/danfe.h"
#include "report/nfce_report.h"
#include "report/renderer.h"
#include "temp_dir.h"

namespace {

using inv::report::NfcePaper;
using inv::report::PreparedReport;

std::unique_ptr<inv::report::ReportTemplate> Template() {
  std::string why;
  auto t = inv::report::LoadTemplate(inv::report::BuiltinTemplatePath(inv::report::kNfceTemplateFile), &why);
  EXPECT_NE(t, nullptr) << why;
  return t;
}

// The receipt of a note laid out on a paper (no pages when the template cannot be loaded).
PreparedReport Prepared(const nfcetest::Note& n, NfcePaper paper, bool summary = false) {
  static const auto t = Template();
  if (t == nullptr) return {};
  return inv::report::PrepareNfce(*t, inv::nfce::ParseReceipt(nfcetest::Xml(n), "n.xml", {summary, ""}), paper);
}

// Every text drawn on a page, one per line.
std::string Texts(const PreparedReport& r, size_t page = 0) {
  std::string out;
  for (const auto& d : r.pages.at(page).items) {
    if (d.kind == inv::report::DrawKind::kText && !d.text.empty()) out += d.text + "\n";
  }
  return out;
}

int Count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text of the file's qrCode element as written between its tags, CDATA wrapper taken off:
// read here without any XML library, so that the comparison does not lean on the reader under test.
std::string QrCodeOfFile(const std::string& xml) {
  const size_t open = xml.find("<qrCode>");
  const size_t close = xml.find("</qrCode>");
  if (open == std::string::npos || close == std::string::npos) return {};
  std::string v = xml.substr(open + 8, close - open - 8);
  if (v.rfind("<![CDATA[", 0) == 0 && v.size() >= 12) v = v.substr(9, v.size() - 12);
  return v;
}

std::string SamplesFolder() {
  for (const char* rel : {"/../shared/nfe-samples/wild/", "/../../shared/nfe-samples/wild/"}) {
    const std::string dir = std::string(TEST_SOURCE_DIR) + rel;
    if (std::filesystem::exists(dir)) return dir;
  }
  return {};
}

std::vector<std::string> QrCodesOfPng(const PreparedReport& report, const std::string& dir, double dpi = 150) {
  std::vector<std::string> files;
  std::string why;
  std::filesystem::create_directories(dir);
  EXPECT_TRUE(inv::report::RenderPng(report, dpi, dir, "nfce", &files, &why)) << why;
  std::vector<std::string> codes;
  for (const std::string& f : files) {
    bool ok = false;
    for (std::string& c : nfcetest::ReadQrCodes(f, &ok)) codes.push_back(std::move(c));
    EXPECT_TRUE(ok) << "zbarimg did not run";
  }
  return codes;
}

TEST(NfceRender, EveryModel65SampleOnBothRollsWithItsQrCodeByteForByte) {
  const std::string dir = SamplesFolder();
  if (dir.empty()) GTEST_SKIP() << "no samples folder";
  const auto t = Template();
  ASSERT_NE(t, nullptr);
  tvtest::TempDir out;
  int notes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string path = entry.path().string();
    if (entry.path().extension() != ".xml" || inv::nfce::ReadModel(path) != "65") continue;
    ++notes;
    const inv::nfce::Receipt receipt = inv::nfce::LoadReceipt(path);
    const std::string expected = QrCodeOfFile(ReadAll(path));
    ASSERT_FALSE(expected.empty()) << path;
    // The 58 mm roll at a coarse resolution: whole-pixel modules still read.
    for (const auto& [paper, width, dpi] : {std::tuple{NfcePaper::k80, 80.0, 150.0}, std::tuple{NfcePaper::k58, 58.0, 100.0}}) {
      const PreparedReport report = inv::report::PrepareNfce(*t, receipt, paper);
      ASSERT_EQ(report.pages.size(), 1u) << path;
      EXPECT_EQ(report.pages[0].width, width);
      EXPECT_LT(report.pages[0].height, 1000) << path;
      const std::vector<std::string> codes = QrCodesOfPng(report, out.File(std::to_string(notes) + "-" +
                                                                           std::to_string(static_cast<int>(width))),
                                                            dpi);
      // One QR code per copy, each the file's text exactly.
      ASSERT_EQ(codes.size(), receipt.copies.size()) << path;
      for (const std::string& c : codes) EXPECT_EQ(c, expected) << path;
      // Nothing drawn past the paper's right edge.
      for (const auto& d : report.pages[0].items) EXPECT_LE(d.x + d.w, width + 1e-6) << d.name << " " << path;
    }
  }
  EXPECT_GE(notes, 5);
}

TEST(NfceRender, DivisionsInOrderAndTheMarks) {
  nfcetest::Note n;
  n.tpAmb = "2";
  n.dest = "<CPF>12345678901</CPF><xNome>Maria</xNome>";
  const PreparedReport r = Prepared(n, NfcePaper::k80);
  ASSERT_EQ(r.pages.size(), 1u);
  const std::string text = Texts(r);
  const std::vector<std::string> inOrder = {
      "Sorveteria Açaí Ltda", "CNPJ: 23.285.089/0001-85  IE: 9077361720",
      std::string(inv::nfce::texts::kTitle), "101 Produto número 1", "2 UN x 11,875", "23,75",
      "Qtde. total de itens", "Valor total R$", "47,50", "Valor a Pagar R$", "FORMA PAGAMENTO", "VALOR PAGO R$",
      "Dinheiro", "50,00", "Troco R$", "2,50", "Tributos Totais Incidentes (Lei Federal 12.741/2012): R$ 9,12",
      std::string(inv::nfce::texts::kHomologation), "Consulte pela Chave de Acesso em\nhttp://www.fazenda.pr.gov.br/nfce/consulta",
      "4120 0323 2850 8900 0185 6500 1000 0013 0518 1782 2496", "CONSUMIDOR - CPF: 123.456.789-01 - Maria",
      "NFC-e nº 000001305 Série 001 11/03/2020 15:32:17",
      "Protocolo de autorização: 141200000160021\nData de autorização: 11/03/2020 15:32:20",
      std::string(inv::nfce::texts::kQrHeading), std::string(inv::nfce::texts::kAdditionalInfo),
      "Obrigado pela preferência"};
  size_t at = 0;
  for (const std::string& s : inOrder) {
    const size_t found = text.find(s + "\n", at);
    ASSERT_NE(found, std::string::npos) << s << "\n---\n" << text;
    at = found + s.size();
  }
  const auto* qr = r.Find(0, "QrCode");
  ASSERT_NE(qr, nullptr);
  EXPECT_EQ(qr->barcodeValue, nfcetest::kQr);
  EXPECT_GE(std::min(qr->w, qr->h), 25.0);  // the symbol is at least 25 mm wide
  EXPECT_EQ(r.Find(0, "SemQrCode")->text, "");
}

TEST(NfceRender, OfflineContingencyPrintsTwoCopiesEachWithItsQrCode) {
  nfcetest::Note n;
  n.tpEmis = "9";
  n.protStatus = "";
  const PreparedReport r = Prepared(n, NfcePaper::k58);
  ASSERT_EQ(r.pages.size(), 1u);
  const std::string text = Texts(r);
  EXPECT_EQ(Count(text, "Via Consumidor\n"), 1) << text;
  EXPECT_EQ(Count(text, "Via Estabelecimento\n"), 1);
  EXPECT_EQ(Count(text, std::string(inv::nfce::texts::kContingency) + "\n"), 2);
  EXPECT_EQ(Count(text, std::string(inv::nfce::texts::kPending) + "\n"), 2);
  EXPECT_EQ(Count(text, "Protocolo"), 0);
  EXPECT_LT(text.find("Via Consumidor"), text.find("Via Estabelecimento"));
  tvtest::TempDir out;
  EXPECT_EQ(QrCodesOfPng(r, out.path().string()), (std::vector<std::string>{nfcetest::kQr, nfcetest::kQr}));
}

TEST(NfceRender, WithoutSupplementTheReceiptSaysSoAndDrawsNoQrCode) {
  nfcetest::Note n;
  n.supplement = "";
  const PreparedReport r = Prepared(n, NfcePaper::k80);
  ASSERT_EQ(r.pages.size(), 1u);
  EXPECT_EQ(r.Find(0, "QrCode"), nullptr);
  EXPECT_EQ(r.Find(0, "SemQrCode")->text, inv::nfce::texts::kNoQrCode);
  EXPECT_EQ(Count(Texts(r), std::string(inv::nfce::texts::kQrHeading)), 0);
}

TEST(NfceRender, RollsGrowWithTheReceiptAndA4Paginates) {
  auto prepare = [](int items, NfcePaper paper, bool summary = false) {
    nfcetest::Note n;
    n.items = items;
    return Prepared(n, paper, summary);
  };
  const PreparedReport small = prepare(10, NfcePaper::k80);
  const PreparedReport large = prepare(300, NfcePaper::k80);
  ASSERT_EQ(small.pages.size(), 1u);
  ASSERT_EQ(large.pages.size(), 1u);
  // 290 more items of two lines each (about 3.2 mm a line).
  EXPECT_NEAR(large.pages[0].height - small.pages[0].height, 290 * 6.4, 290 * 1.0);
  // The page ends just below its last object, less its bottom margin.
  double bottom = 0;
  for (const auto& d : small.pages[0].items) bottom = std::max(bottom, d.y + d.h);
  EXPECT_NEAR(small.pages[0].height, bottom + 8, 1.0);
  // The summary form has no items.
  const PreparedReport summary = prepare(300, NfcePaper::k58, true);
  ASSERT_EQ(summary.pages.size(), 1u);
  EXPECT_EQ(summary.Find(0, "ItemLinha"), nullptr);
  EXPECT_EQ(summary.Find(0, "QtdeItens")->text, "300");
  // A4: pages of 297 mm, no band split, the QR code on the last.
  const PreparedReport a4 = prepare(300, NfcePaper::kA4);
  ASSERT_GT(a4.pages.size(), 3u);
  for (const auto& p : a4.pages) {
    EXPECT_EQ(p.height, 297);
    for (const auto& d : p.items) EXPECT_LE(d.y + d.h, 297 - 10 + 1e-6) << d.name;
  }
  EXPECT_NE(a4.Find(a4.pages.size() - 1, "QrCode"), nullptr);
}

}  // namespace
