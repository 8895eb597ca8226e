// The ESC/POS stream of the receipt, decoded back: its text in the code page, its QR payloads,
// the QR command's level and module size, and the cut of every copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "escpos.h"
#include "nfce.h"
#include "nfce_support.h"
#include "nfce_texts.h"
#include "report/qrcode.h"

namespace {

using inv::escpos::CodePage;

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

TEST(NfceEscPos, CodePagesHoldThePortugueseLetters) {
  // Bytes of the printers' code page tables.
  const struct {
    char32_t c;
    unsigned char cp860, cp850;
  } cases[] = {{U'Ç', 0x80, 0x80}, {U'ç', 0x87, 0x87}, {U'ã', 0x84, 0xC6}, {U'Ã', 0x8E, 0xC7},
               {U'õ', 0x94, 0xE4}, {U'Õ', 0x99, 0xE5}, {U'Ê', 0x89, 0xD2}, {U'ú', 0xA3, 0xA3},
               {U'º', 0xA7, 0xA7}, {U'Á', 0x86, 0xB5}};
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<unsigned char>(inv::escpos::EncodeChar(c.c, CodePage::k860)), c.cp860);
    EXPECT_EQ(static_cast<unsigned char>(inv::escpos::EncodeChar(c.c, CodePage::k850)), c.cp850);
    EXPECT_EQ(inv::escpos::DecodeChar(c.cp860, CodePage::k860), c.c);
    EXPECT_EQ(inv::escpos::DecodeChar(c.cp850, CodePage::k850), c.c);
  }
  EXPECT_EQ(inv::escpos::Encode("Ação €", CodePage::k860), "A\x87\x84o ?");
}

TEST(NfceEscPos, TheReceiptReadsBackOnBothPapersAndCodePages) {
  nfcetest::Note n;
  n.tpAmb = "2";
  n.dest = "<CPF>12345678901</CPF><xNome>Maria</xNome>";
  const inv::nfce::Receipt r = inv::nfce::ParseReceipt(nfcetest::Xml(n), "n.xml");
  for (const int paper : {80, 58}) {
    for (const CodePage page : {CodePage::k860, CodePage::k850}) {
      const std::string bytes = inv::escpos::RenderReceipt(r, {paper, page});
      const nfcetest::Printed p = nfcetest::DecodeEscPos(bytes);
      ASSERT_EQ(p.error, "");
      EXPECT_EQ(p.codePage, page == CodePage::k860 ? 3 : 2);
      ASSERT_EQ(p.copies.size(), 1u);
      const auto& copy = p.copies[0];
      EXPECT_TRUE(copy.cut);
      EXPECT_EQ(copy.qr, std::vector<std::string>{nfcetest::kQr});
      EXPECT_EQ(copy.qrLevel, '1');  // M
      const int columns = paper == 80 ? 48 : 32;
      for (const std::string& line : copy.lines) {
        EXPECT_LE(inv::escpos::Encode(line, page).size(), static_cast<size_t>(columns)) << line;
      }
      // Wrapped lines joined again where the printer's line broke between words.
      std::string text;
      for (const std::string& l : copy.lines) text += l + " ";
      for (const std::string_view s : std::initializer_list<std::string_view>{"Sorveteria Açaí Ltda", "101 Produto número 1", "Valor a Pagar R$", "Dinheiro",
                                  "Troco R$", "4120 0323 2850 8900 0185 6500 1000 0013 0518 1782 2496",
                                  "CONSUMIDOR - CPF: 123.456.789-01 - Maria", "Obrigado pela preferência",
                                  "NFC-e nº 000001305 Série 001", inv::nfce::texts::kQrHeading}) {
        EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
      }
      // Label at the left, value at the right of the line.
      const std::string due = "Valor a Pagar R$" + std::string(columns - 16 - 5, ' ') + "47,50";
      EXPECT_NE(std::find(copy.lines.begin(), copy.lines.end(), due), copy.lines.end()) << text;
      EXPECT_NE(text.find(std::string(inv::nfce::texts::kHomologation)), std::string::npos) << text;
    }
  }
}

TEST(NfceEscPos, QrModulesMakeAtLeast25mmAndFitThePaper) {
  nfcetest::Note n;
  const inv::nfce::Receipt r = inv::nfce::ParseReceipt(nfcetest::Xml(n), "n.xml");
  for (const int paper : {80, 58}) {
    const auto p = nfcetest::DecodeEscPos(inv::escpos::RenderReceipt(r, {paper, CodePage::k860}));
    ASSERT_EQ(p.copies.size(), 1u);
    inv::report::QrMatrix m;
    ASSERT_TRUE(inv::report::EncodeQr(nfcetest::kQr, &m));
    const int dots = p.copies[0].qrModule * m.size;  // 8 dots per mm
    EXPECT_GE(dots, 25 * 8);
    EXPECT_LE(dots, (paper == 80 ? 72 : 48) * 8);
  }
}

TEST(NfceEscPos, PendingContingencyCutsTwoCopiesAndNoSupplementPrintsTheWarning) {
  nfcetest::Note n;
  n.tpEmis = "9";
  n.protStatus = "";
  n.supplement = "";
  const inv::nfce::Receipt r = inv::nfce::ParseReceipt(nfcetest::Xml(n), "n.xml");
  const auto p = nfcetest::DecodeEscPos(inv::escpos::RenderReceipt(r, {80, CodePage::k850}));
  ASSERT_EQ(p.error, "");
  ASSERT_EQ(p.copies.size(), 2u);
  EXPECT_EQ(p.copies[0].lines.at(0), "Via Consumidor");
  EXPECT_EQ(p.copies[1].lines.at(0), "Via Estabelecimento");
  for (const auto& copy : p.copies) {
    EXPECT_TRUE(copy.cut);
    EXPECT_TRUE(copy.qr.empty());
    const std::string text = Joined(copy.lines);
    EXPECT_NE(text.find("EMITIDA EM CONTINGÊNCIA\nPendente de autorização\n"), std::string::npos) << text;
    EXPECT_NE(text.find("SEM QR CODE"), std::string::npos) << text;
    EXPECT_EQ(text.find("Protocolo"), std::string::npos) << text;
  }
}

}  // namespace
