// The sale coupon's second half: coupons totalled in every form, paid, ended and cancelled, written
// in plain commands by the virtual printer, replay into the printer's own memory and text, and a
// database job on the same file writes their rows. The figures are worked out by hand in the
// comments; the checks refuse what the printer refuses, with its codes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "emulator/closing_literals.h"
#include "emulator/ecf_emulator.h"
#include "emulator/ecf_state.h"
#include "mfd/mf_image.h"
#include "mfd/mfd_format.h"
#include "document_printer.h"
#include "printed_day.h"
#include "sql_rows.h"
#include "scripted_messages.h"
#include "tapevault.h"
#include "temp_dir.h"

namespace {

using tvtest::WithoutCuts;

using namespace tv;
using tvtest::ExpectSameMemory;
using tvtest::PrintedDay;

using tvtest::Cents;

using tvtest::Cell;
using tvtest::ExpectCells;

using tvtest::Rows;

// Four coupons closed by 32 in its four forms, then the last one cancelled after its end.
//  1: 10.00 at 18 %, 20.00 at 12 %, 3.33 at 5 % ISSQN; 10 % off the subtotal (3.33); paid 10.00 by
//     card and 25.00 in cash (change 5.00); an additional coupon.
//  2: 15.00 at 18 % and 5.00 substituted (F); a surcharge of 1.00; 8.00 by card in 3 instalments,
//     the 13.00 left is booked to cash at the end.
//  3: 10.00 at 18 % and 10.00 ISSQN; 5 % surcharge and 10 % discount; 19.00 in cash (90, "00"
//     instalments), a closing message.
//  4: 7.00 at 12 %; surcharge 0.30 and discount 0.50 as values; 10.00 in cash (change 3.20);
//     cancelled as a document of its own (COO 5).
constexpr char kFourClosings[] =
    "section\n"
    "command 0\n"
    "command 9 a13=\"1\" a29=\"ARROZ\" a2=\"01\" n4=1 n8=1000 n4=0\n"
    "command 9 a13=\"2\" a29=\"FEIJAO\" a2=\"02\" n4=1 n8=2000 n4=0\n"
    "command 9 a13=\"3\" a29=\"SERVICO\" a2=\"03\" n4=1 n8=333 n4=0\n"
    "command 32 text=\"D\" n4=1000\n"
    "command 72 n2=2 n14=1000\n"
    "command 72 n2=1 n14=2500\n"
    "command 34\n"
    "command 85\n"
    "command 0\n"
    "command 9 a13=\"1\" a29=\"ARROZ\" a2=\"01\" n4=1 n8=1500 n4=0\n"
    "command 9 a13=\"4\" a29=\"LEITE\" a2=\"F \" n4=1 n8=500 n4=0\n"
    "command 32 text=\"a\" n14=100\n"
    "command 90 n2=2 n14=800 n2=3\n"
    "command 34\n"
    "command 0\n"
    "command 9 a13=\"1\" a29=\"ARROZ\" a2=\"01\" n4=1 n8=1000 n4=0\n"
    "command 9 a13=\"3\" a29=\"SERVICO\" a2=\"03\" n4=1 n8=1000 n4=0\n"
    "command 32 text=\" \" n4=500 n4=1000\n"
    "command 90 n2=1 n14=1900 n2=0\n"
    "command 34 text=\"OBRIGADO PELA PREFERENCIA\"\n"
    "command 0\n"
    "command 9 a13=\"2\" a29=\"FEIJAO\" a2=\"02\" n4=1 n8=700 n4=0\n"
    "command 32 text=\" \" n14=30 n14=50\n"
    "command 72 n2=1 n14=1000\n"
    "command 34\n"
    "command 14\n";

TEST(Closing, TheFourFormsOfTheClosingReplayIntoThePrintersMemoryTextAndRows) {
  tvtest::TempDir dir;
  const std::string mfd = dir.File("day.mfd");
  PrintedDay day;
  tvtest::RunDay(std::string(tvtest::kShopSetup) + kFourClosings, day, mfd);
  ASSERT_TRUE(day.printed.ok) << day.printed.error;
  const CEcfState& s = day.replay.last;
  // Closings and payments arrive as the printer's internal records.
  EXPECT_EQ(day.replay.opcodes, (std::vector<uint8_t>{0, 176, 176, 176, 177, 178, 178, 34, 85,
                                                      0, 176, 176, 177, 178, 34,
                                                      0, 176, 176, 177, 178, 34,
                                                      0, 176, 177, 178, 34, 14}));
  ExpectSameMemory(day.printerState, s);
  EXPECT_EQ(day.replay.text, WithoutCuts(day.printed.text));

  ExpectCells(s, {
      // 1: ratio 3.33 / 33.33 = 0.0999; shares 0.99, 1.99, 0.33 leave 0.02 for the 12 % partial
      //    (the largest): 9.01, 17.99, 3.00.  2: 1.00 / 20.00 = 0.05 gives 15.75 and 5.25.
      //    3: 1.00 as 0.50 + 0.50, then 2.00 over 21.00 (0.0952): 0.99 each and the cent
      //    short to the 18 % partial (ties go to the earlier, higher rate): 9.49 and 9.51.
      //    4: 7.00 + 0.30 - 0.50 = 6.80 at 12 %, taken out again by the cancellation.
      {0, 901 + 1575 + 949}, {1, 1799}, {2, 300 + 951}, {16, 525},
      {22, 300 + 101}, {23, 33 + 99}, {24, 100 + 50}, {25, 50},
      {26, 680 + 50}, {27, 0},  // the cancelled coupon's partial and its ICMS discount
      // Cash: 25.00 + 13.00 + 19.00 (the cancelled 10.00 taken back); card: 10.00 + 8.00.
      {62, 2500 + 1300 + 1900}, {63, 1000 + 800}, {82, 5700 + 1800}, {83, 500},
      {105, 0}, {106, 0}, {107, 0},  // the cancellation ends the last document's payments
  });
  for (int i = 0; i < ecf::kCellFiscalCount; ++i) EXPECT_TRUE(s.Get(ecf::kDocFiscal, static_cast<size_t>(i)).IsZero());
  EXPECT_EQ(s.Get(ecf::kGrandTotal), Cents(3333 + 2100 + 2100 + 730));
  EXPECT_EQ(s.Get(ecf::kDailyGross), Cents(3333 + 2100 + 2100 + 730));
  EXPECT_EQ(s.Get(ecf::kCoo), 5u);
  EXPECT_EQ(s.Get(ecf::kCcf), 4u);
  EXPECT_EQ(s.Get(ecf::kCfc), 1);
  EXPECT_EQ(s.Get(ecf::kCne), 1 + 3);  // card payments: one, then three instalments
  EXPECT_EQ(s.Get(ecf::kCouponJustClosed), 0);
  EXPECT_EQ(s.Get(ecf::kDocOpenTime), 0u);
  // Each coupon's time from its opening to its end: 8, 6, 6 and 5 commands of two seconds.
  EXPECT_EQ(s.Get(ecf::kFiscalDocSeconds), 15u + 11u + 11u + 9u);
  // The payment links: the second coupon's card payment and its shortfall; the cancelled coupon's
  // payment stays in the ring, but with no receipt to follow and no COO.
  const std::vector<size_t> links = s.LinkOrder();
  ASSERT_EQ(links.size(), 6u);
  const PaymentLink card = s.Link(links[2]);
  EXPECT_EQ(card.toIssue, 3);
  EXPECT_EQ(card.method, 1);
  EXPECT_EQ(card.coo, 2u);
  EXPECT_EQ(card.paid, Cents(800));
  EXPECT_EQ(card.due, Cents(2100));
  const PaymentLink shortfall = s.Link(links[3]);
  EXPECT_EQ(shortfall.method, 0);
  EXPECT_EQ(shortfall.paid, Cents(1300));
  const PaymentLink cancelled = s.Link(links[5]);
  EXPECT_EQ(cancelled.toIssue, 0);
  EXPECT_EQ(cancelled.coo, 0u);
  EXPECT_EQ(cancelled.paid, Cents(1000));

  // The printed closings, byte for byte.
  const std::string& text = day.replay.text;
  EXPECT_PRINTED(text,
            "                              ------------------\n"
            "Subtotal  R$                              33,33\n"
            "desconto 10,00%                           -3,33\n"
            "\x1B" "ETOTAL  R$                                 30,00\x1B" "F\n"
            "Cartão                                    10,00\n"
            "Dinheiro                                  25,00\n"
            "SOMA                                      35,00\n"
            "TROCO  R$                                  5,00\n"
            "\x1B@");
  EXPECT_PRINTED(text,
            "Subtotal  R$                              20,00\n"
            "acréscimo                                  1,00G\n"
            "\x1B" "ETOTAL  R$                                 21,00\x1B" "F\n"
            "Cartão                                     8,00\n"
            "Parcelamento em 03 vezes\n"
            "Dinheiro                                  13,00\n"  // the shortfall; no SOMA for one payment
            "\x1B@");
  EXPECT_PRINTED(text,
            "acréscimo 05,00%                          +1,00G\n"
            "desconto 10,00%                           -2,00\n"
            "\x1B" "ETOTAL  R$                                 19,00\x1B" "F\n"
            "Dinheiro                                  19,00\n"
            "------------------------------------------------\n");
  const std::string message = std::string(lit::kMessageOpen) + "OBRIGADO PELA PREFERENCIA" +
                              std::string(lit::kMessageClose) + "\x1B@";
  EXPECT_NE(text.find(message), std::string::npos);
  EXPECT_PRINTED(text,
            "Subtotal  R$                               7,00\n"
            "acréscimo                                  0,30G\n"
            "desconto                                  -0,50\n"
            "\x1B" "ETOTAL  R$                                  6,80\x1B" "F\n");
  EXPECT_PRINTED(text,
            "\x1BV\x0E" "      CANCELAMENTO      \n"
            "\x1B@"
            "Cancelamento de Cupom Fiscal(CFC):          0001\n"
            "COO do Cupom Fiscal Cancelado:            000004\n"
            "Valor Total da Operação  R$                 6,80\n"
            "Quantidade de CCD cancelados:               0000\n"
            "Descontos ICMS Cancelado  R$                0,50"
            "\x1B@");

  // The database job on the same file.
  tvtest::ScriptedMessages messages;
  const std::string mdb = dir.File("day.mdb");
  ASSERT_EQ(GeraMdbTotal(mfd.c_str(), mdb.c_str()), 0);
  EXPECT_TRUE(messages.messages().empty());
  EXPECT_EQ(Rows(mdb, "SELECT contCOO, SubTotal, ValorAcrescimo, ValorDesconto, Total, SomaPgto, Troco, "
                      "TextoSuplementar, Cancelado, CupomAdicional FROM CuponsFiscais ORDER BY contCOO"),
            "1|333300|NULL|33300|300000|350000|50000|NULL|0|1;"
            "2|200000|10000|NULL|210000|210000|0|NULL|0|0;"
            "3|200000|10000|20000|190000|190000|0|OBRIGADO PELA PREFERENCIA|0|0;"
            "4|70000|3000|5000|68000|100000|32000|NULL|1|0");
  // One row per payment, the shortfall booked to cash among them, each under its coupon's start.
  EXPECT_EQ(Rows(mdb, "SELECT p.contCOODoc, rtrim(m.Descricao), p.Valor, p.NumeroParcelas, "
                      "p.HoraInicioDoc = d.HoraInicio FROM PgtosPorDocumento p "
                      "JOIN MeiosPgto m ON m.IDRegMeioPgto = p.IDTipo "
                      "JOIN Documentos d ON d.contCOO = p.contCOODoc ORDER BY p.rowid"),
            "1|Cartão|100000|1|1;1|Dinheiro|250000|1|1;2|Cartão|80000|3|1;2|Dinheiro|130000|NULL|1;"
            "3|Dinheiro|190000|1|1;4|Dinheiro|100000|1|1");
  EXPECT_EQ(Rows(mdb, "SELECT contCOO, contCCF, contCOOCancelado, contCFC, CDCsCancelados, TotalOperacao, "
                      "DescICMSCanc, DescISSQNCanc, TipoImpressora FROM CF_BP_CanceladosAPosteriori"),
            "5|4|4|1|0|68000|5000|0|NULL");
  // Each coupon's document ends with its end command and keeps the coded grand total of that
  // moment (33.33 after the first: fourteen zeros, then 3333, coded A..J); the cancellation is a
  // document of its own.
  EXPECT_EQ(Rows(mdb, "SELECT d.contCOO, d.TipoDocumento, d.HoraTermino = a.end FROM Documentos d "
                      "LEFT JOIN (SELECT end, row_number() OVER (ORDER BY rowid) AS n FROM AppTableA "
                      "WHERE id IN (34, 14)) a ON a.n = d.contCOO ORDER BY d.contCOO"),
            "1|0|1;2|0|1;3|0|1;4|0|1;5|14|1");
  EXPECT_EQ(Rows(mdb, "SELECT TotalizadorGeral FROM Documentos WHERE contCOO = 1"), "AAAAAAAAAAAAAADDDD");
}

// An extended closing while ISSQN discounts are forbidden, a coupon cancelled while open after a
// payment, and a coupon whose closing finds nothing to pay.
//  1: 10.00 at 18 %, 10.00 at 12 %, 10.00 ISSQN. Subtotal 30.00; a 10 % surcharge (3.00) is
//     cancelled, a surcharge of 0.60 and a discount of 2.00 follow; 30.00 in cash.
//  2: 5.00 at 18 %, 0.50 off the subtotal, 2.00 by card, then cancelled while still open.
//  3: 3.00 at 12 %, cancelled as an item; the closing turns into the coupon's cancellation.
constexpr char kExtendedAndCancelled[] =
    "section\n"
    "state offset=1883 hex=01\n"  // discounts on ISSQN items forbidden
    "command 0\n"
    "command 9 a13=\"1\" a29=\"ARROZ\" a2=\"01\" n4=1 n8=1000 n4=0\n"
    "command 9 a13=\"2\" a29=\"FEIJAO\" a2=\"02\" n4=1 n8=1000 n4=0\n"
    "command 9 a13=\"3\" a29=\"SERVICO\" a2=\"03\" n4=1 n8=1000 n4=0\n"
    "command 103\n"
    "command 104 text=\"A\" n4=1000\n"
    "command 105 text=\"a\"\n"
    "command 104 text=\"a\" n14=60\n"
    "command 104 text=\"d\" n14=200\n"
    "command 106\n"
    "command 72 n2=1 n14=3000\n"
    "command 34\n"
    "command 0\n"
    "command 9 a13=\"1\" a29=\"ARROZ\" a2=\"01\" n4=1 n8=500 n4=0\n"
    "command 32 text=\"d\" n14=50\n"
    "command 72 n2=2 n14=200\n"
    "command 14\n"
    "command 0\n"
    "command 9 a13=\"2\" a29=\"FEIJAO\" a2=\"02\" n4=1 n8=300 n4=0\n"
    "command 31 n4=1\n"
    "command 32 text=\"D\" n4=1000\n";

TEST(Closing, AnExtendedClosingAndCancelledCouponsReplayIntoThePrintersMemoryTextAndRows) {
  tvtest::TempDir dir;
  const std::string mfd = dir.File("day.mfd");
  PrintedDay day;
  tvtest::RunDay(std::string(tvtest::kShopSetup) + kExtendedAndCancelled, day, mfd);
  ASSERT_TRUE(day.printed.ok) << day.printed.error;
  const CEcfState& s = day.replay.last;
  EXPECT_EQ(day.replay.opcodes, (std::vector<uint8_t>{0, 176, 176, 176, 103, 104, 105, 104, 104, 106, 178, 34,
                                                      0, 176, 177, 178, 14,
                                                      0, 176, 31, 14}));
  ExpectSameMemory(day.printerState, s);
  EXPECT_EQ(day.replay.text, WithoutCuts(day.printed.text));

  ExpectCells(s, {
      // 1: the 0.60 in force is spread 0.20 each (10.20 three times); the cancelled 3.00 goes to
      //    the cancellations by kind, 1.00 each. The discount of 2.00 leaves the ISSQN partial
      //    alone: 2.00 / 20.40 = 0.0980 gives 0.99 on each ICMS partial, and the 0.02 short goes
      //    to the earlier, higher rate: 9.19, 9.21, 10.20.
      // 2: 4.50 at 18 % leaves the day; 5.00 (4.50 and its 0.50 discount) to the cancellations.
      // 3: the item's 3.00 to the cancellations.
      {0, 919}, {1, 921}, {2, 1020},
      {22, 200}, {23, 0}, {24, 40}, {25, 20},
      {26, 200 + 500 + 300}, {27, 100},
      {62, 3000}, {63, 0}, {82, 3000}, {83, 140},
      {105, 0}, {106, 0}, {107, 0},
  });
  // The gross surcharge stays in the grand total, cancelled or not.
  EXPECT_EQ(s.Get(ecf::kGrandTotal), Cents(3000 + 360 + 500 + 300));
  EXPECT_EQ(s.Get(ecf::kDailyGross), Cents(3000 + 360 + 500 + 300));
  EXPECT_EQ(s.Get(ecf::kSubtotalPhase), 0);
  EXPECT_TRUE(s.Get(ecf::kSubtotalSurcharge, 1).IsZero());
  EXPECT_EQ(s.Get(ecf::kCoo), 3u);  // cancellations of open coupons are no documents of their own
  EXPECT_EQ(s.Get(ecf::kCfc), 2);
  EXPECT_EQ(s.Get(ecf::kCne), 1);  // a cancellation leaves the announced receipts counted
  EXPECT_EQ(s.Get(ecf::kCouponOpen), 0);

  const std::string& text = day.replay.text;
  EXPECT_PRINTED(text,
            "                              ------------------\n"
            "Subtotal  R$                              30,00\n"
            "acréscimo 10,00%                          +3,00G\n"
            "cancelamento de acréscimo                 -3,00\n"
            "acréscimo                                  0,60G\n"
            "desconto                                  -2,00\n"
            "\x1B" "ETOTAL  R$                                 28,60\x1B" "F\n"
            "Dinheiro                                  30,00\n"
            "TROCO  R$                                  1,40\n"
            "\x1B@");
  EXPECT_PRINTED(text,
            "Cartão                                     2,00\n"
            "\x1B" "E-------------CUPOM FISCAL CANCELADO-------------\n\x1B" "F");

  tvtest::ScriptedMessages messages;
  const std::string mdb = dir.File("day.mdb");
  ASSERT_EQ(GeraMdbTotal(mfd.c_str(), mdb.c_str()), 0);
  EXPECT_TRUE(messages.messages().empty());
  // The extended closing is logged as a closing: the surcharge in force and the discount.
  EXPECT_EQ(Rows(mdb, "SELECT contCOO, SubTotal, ValorAcrescimo, ValorDesconto, Total, SomaPgto, Troco, "
                      "Cancelado, DescontoISSDesabilitado FROM CuponsFiscais ORDER BY contCOO"),
            "1|300000|6000|20000|286000|300000|14000|0|1;"
            "2|50000|NULL|5000|45000|NULL|NULL|1|1;"
            "3|NULL|NULL|NULL|NULL|NULL|NULL|1|1");
  EXPECT_EQ(Rows(mdb, "SELECT count(*) FROM CF_BP_CanceladosAPosteriori"), "0");
  // A coupon cancelled while open ends its own document with the cancellation.
  EXPECT_EQ(Rows(mdb, "SELECT d.contCOO, d.HoraTermino = (SELECT end FROM AppTableA WHERE id = 14 "
                      "ORDER BY rowid LIMIT 1) FROM Documentos d WHERE d.contCOO = 2"),
            "2|1");
  EXPECT_EQ(Rows(mdb, "SELECT count(*) FROM PgtosPorDocumento"), "2");
}

TEST(Closing, EveryLiteralReadsBackAsItsText) {
  for (const lit::ClosingLiteral& l : lit::kClosingLiterals) EXPECT_EQ(Cp850ToUtf8(l.cp850), l.utf8);
}

// ---- Refusals ----------------------------------------------------------------------------------

// The printer's own mode over sound memories: the shop's three rates, a card method, and an open
// coupon holding one item of 5.97 at 18 % (3 × 1.99 less 10 %: 5.38).
class Printer : public tvtest::DocumentPrinter {
 public:
  Printer() {
    UseThreeRates();
    state.SetText(ecf::kPaymentMethodName, 1, "Cart\x86o", ' ');
    Send(0, "");
    Send(9, Sale("1", "ARROZ", "01", "0003", "00000199", "1000"));
  }
  static std::string Sale(std::string code, std::string text, const std::string& tax, const std::string& qty,
                          const std::string& price, const std::string& third) {
    code.resize(13, ' ');
    text.resize(29, ' ');
    return code + text + tax + qty + price + third;
  }
};

std::string Payment(const std::string& method, const std::string& amount) {
  return method + std::string(14 - amount.size(), '0') + amount;
}

TEST(Closing, ChecksRefuseWithThePrintersCodes) {
  struct Case {
    const char* what;
    std::function<void(Printer&)> setup;  // after the coupon and its item
    uint8_t opcode;
    std::string params;
    int32_t code;
  };
  auto none = [](Printer&) {};
  auto totalled = [](Printer& p) { ASSERT_EQ(p.Send(32, "A0000"), 0); };
  auto subtotal = [](Printer& p) { ASSERT_EQ(p.Send(103, ""), 0); };
  auto issForbidden = [](Printer& p) {
    ASSERT_EQ(p.Send(9, Printer::Sale("2", "CORTE", "03", "0001", "00000200", "0000")), 0);
    p.state.Set(ecf::kIssDiscountForbidden, uint8_t{1});
  };
  const Case cases[] = {
      // Start of closing (32 -> 177).
      {"a closing of length 8", none, 32, "A00001", 3},
      {"a percentage with a small letter", none, 32, "a1000", 113},
      {"a value with a capital letter", none, 32, "D00000000000100", 113},
      {"letters in the percentage", none, 32, "D10X0", 98},
      {"a discount of the whole subtotal", none, 32, "d00000000000538", 16},
      {"a surcharge of the whole subtotal", none, 32, "a00000000000538", 16},
      {"a discount reaching the ICMS part", issForbidden, 32, "d00000000000538", 69},
      {"a closing without items", [](Printer& p) { p.state.Set(ecf::kItemCount, uint16_t{0}); }, 177,
       std::string(48, '\0'), 17},
      // The extended closing.
      {"a subtotal of length 3", none, 103, "X", 3},
      {"a second subtotal", subtotal, 103, "", 170},
      {"an item in the subtotal phase", subtotal, 9, Printer::Sale("1", "ARROZ", "01", "0001", "00000199", "0000"), 170},
      {"a surcharge outside the subtotal phase", none, 104, "A1000", 171},
      {"neither A nor D", subtotal, 104, "X1000", 113},
      {"letters in the value", subtotal, 104, "a000000000001X0", 98},
      {"a second surcharge", [&](Printer& p) { subtotal(p); ASSERT_EQ(p.Send(104, "A0100"), 0); }, 104, "a00000000000010",
       172},
      {"a second discount", [&](Printer& p) { subtotal(p); ASSERT_EQ(p.Send(104, "D0100"), 0); }, 104, "D0200", 173},
      {"a zero surcharge", subtotal, 104, "A0000", 174},
      {"a zero discount", subtotal, 104, "d00000000000000", 175},
      {"a discount of the whole subtotal", subtotal, 104, "d00000000000538", 16},
      {"a cancellation outside the subtotal phase", none, 105, "A", 171},
      {"a cancellation of length 4", subtotal, 105, "AA", 3},
      {"a cancellation of neither", subtotal, 105, "X", 4},
      {"no surcharge to cancel", subtotal, 105, "a", 176},
      {"a totalling outside the subtotal phase", none, 106, "", 171},
      // Payments (72, 90 -> 178).
      {"a payment before the totalling", none, 72, Payment("01", "100"), 23},
      {"a payment of length 17", totalled, 72, "010000000000010", 3},
      {"letters in the amount", totalled, 72, Payment("01", "1X0"), 98},
      {"payment method 0", totalled, 72, Payment("00", "100"), 162},
      {"a control character in the text", totalled, 72, Payment("01", "100") + "OK\x01", 97},
      {"an amount beyond the totalizers", totalled, 72, Payment("01", "10000000000001"), 148},
      {"method 21", totalled, 90, Payment("21", "100") + "01", 21},
      {"an unprogrammed method", totalled, 72, Payment("05", "100"), 20},
      {"a zero payment", totalled, 72, Payment("01", "0"), 90},
      {"a payment after the whole amount", [&](Printer& p) { totalled(p); ASSERT_EQ(p.Send(72, Payment("01", "538")), 0); },
       72, Payment("02", "100"), 22},
      // End of coupon (34).
      {"an end in the subtotal phase", subtotal, 34, "", 23},
      {"an end with no document open", [](Printer& p) { p.state.Set(ecf::kCouponOpen, uint8_t{0}); }, 34, "", 8},
      {"an end without items", [](Printer& p) { p.state.Set(ecf::kItemCount, uint16_t{0}); }, 34, "", 17},
      {"a message of 493 bytes", totalled, 34, std::string(493, 'A'), 3},
      {"a message with ESC x", totalled, 34, "OBRIGADO\x1Bx", 83},
      {"a message ending in ESC", totalled, 34, "OBRIGADO\x1B", 84},
      // Coupon cancellation (14).
      {"a cancellation of length 142", none, 14, std::string(140, 'A'), 3},
      {"a cancellation after another document",
       [](Printer& p) {
         p.state.Set(ecf::kCouponOpen, uint8_t{0});
         p.state.Set(ecf::kCoo, p.state.Get(ecf::kCoo) + 1);
       },
       14, "", 26},
      {"a cancellation of a coupon worth nothing",
       [](Printer& p) {
         p.state.Set(ecf::kCouponOpen, uint8_t{0});
         p.state.Set(ecf::kDocSubtotal, Cents(59));  // less its 0.59 discount: nothing
       },
       14, "", 27},
  };
  for (const Case& c : cases) {
    Printer p;
    ASSERT_EQ(p.state.Get(ecf::kItemCount), 1) << c.what;
    c.setup(p);
    const CEcfState before = p.state;
    EXPECT_EQ(p.Send(c.opcode, c.params), c.code) << c.what;
    EXPECT_TRUE(std::equal(p.state.Bytes().begin(), p.state.Bytes().end(), before.Bytes().begin())) << c.what;
  }
}

// A closing with nothing left to pay cancels the coupon, and the record says so.
TEST(Closing, AClosingOverNothingBecomesTheCouponsCancellation) {
  Printer p;
  ASSERT_EQ(p.Send(31, "0001"), 0);
  MfdCommand c;
  c.Clear();
  c.raw[1] = 32;
  std::memcpy(c.raw.data() + 2, "D1000", 5);
  c.length = 7;
  c.startTime = Printer::kTime;
  ASSERT_TRUE(p.emulator.Dispatch(c, p.state));
  EXPECT_EQ(c.opcode(), 14);
  EXPECT_EQ(c.length, 2);
  EXPECT_EQ(p.state.Get(ecf::kCouponOpen), 0);
  EXPECT_EQ(p.state.Get(ecf::kCfc), 1);
}

}  // namespace

namespace {

// From the printer to Sintegra: the day of the four closings replayed into a database, and the
// item registers written from it.
TEST(Closing, ADayReplayedIntoTheDatabaseFeedsSintegrasItemRegisters) {
  tvtest::TempDir dir;
  const std::string mfd = dir.File("day.mfd");
  const std::string mdb = dir.File("day.mdb");
  const std::string out = dir.File("sintegra.txt");
  tvtest::WriteMfdFromScript(std::string(tvtest::kShopSetup) + kFourClosings, mfd);
  tvtest::ScriptedMessages messages;
  ASSERT_EQ(GeraMdbTotal(mfd.c_str(), mdb.c_str()), 0);
  ASSERT_EQ(GeraRelatorioSintegra(mdb.c_str(), out.c_str(), "MERCADO EXEMPLO LTDA", "RUA DAS FLORES", 123, "",
                                  "CENTRO", "01311-000", "SAO PAULO", "11 3333-4444", "", "JOSE", 2003, 12,
                                  0x04 | 0x08 | 0x20),
            0);
  EXPECT_TRUE(messages.messages().empty());
  EXPECT_EQ(tvtest::SintegraViolations(out), "");
  std::ifstream in(out, std::ios::binary);
  std::vector<std::string> items, day, products;
  for (std::string line; std::getline(in, line);) {
    // 60I: COO, item, code, base, rate, ICMS.
    if (line.rfind("60I", 0) == 0) {
      items.push_back(line.substr(33, 6) + " " + line.substr(39, 3) + " " + line.substr(42, 2) + " " +
                      line.substr(82, 12) + " " + line.substr(94, 4) + " " + line.substr(98, 12));
    }
    if (line.rfind("60D", 0) == 0) day.push_back(line.substr(31, 76));
    if (line.rfind("75", 0) == 0) products.push_back(line.substr(18, 2));
  }
  // The item bases are the partials as the printer spread the subtotal discounts and surcharges.
  EXPECT_EQ(items, (std::vector<std::string>{
                       "000001 001 1  000000000901 1800 000000000162",  // 9.01 × 18 %
                       "000001 002 2  000000001799 1200 000000000215",
                       "000001 003 3  000000000300 ISS  000000000000",
                       "000002 001 1  000000001575 1800 000000000283",
                       "000002 002 4  000000000525 F    000000000000",
                       "000003 001 1  000000000949 1800 000000000170",
                       "000003 002 3  000000000951 ISS  000000000000",
                       "000004 001 2  000000000700 1200 000000000084",  // the cancelled coupon's item
                   }));
  // ARROZ: three sold, 35.00 gross, 9.01 + 15.75 + 9.49 = 34.25 of base, 6.16 of ICMS; the
  // cancelled coupon's FEIJAO is not counted.
  ASSERT_EQ(day.size(), 4u);
  EXPECT_EQ(day[0], "1             " "0000000003000" "0000000000003500" "0000000000003425" "1800" "0000000000616");
  EXPECT_EQ(day[1], "2             " "0000000001000" "0000000000002000" "0000000000001799" "1200" "0000000000215");
  EXPECT_EQ(products, (std::vector<std::string>{"1 ", "2 ", "3 ", "4 "}));
}

}  // namespace
