// The non-fiscal receipt, the withdrawal and float entry, the one-command receipt and the reversal
// of a payment method: days written in plain commands by the virtual printer replay into the
// printer's own memory and text, and a database job on the same file writes their rows. The
// figures are worked out by hand in the comments; the checks refuse what the printer refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "emulator/ecf_emulator.h"
#include "emulator/ecf_state.h"
#include "emulator/nonfiscal_literals.h"
#include "emulator/share_spreading.h"
#include "mfd/mf_image.h"
#include "mfd/mfd_format.h"
#include "document_printer.h"
#include "printed_day.h"
#include "scripted_messages.h"
#include "sql_rows.h"
#include "tapevault.h"
#include "temp_dir.h"

namespace {

using tvtest::WithoutCuts;

using namespace tv;
using tvtest::ExpectSameMemory;
using tvtest::PrintedDay;
using tvtest::Rows;

using tvtest::Cents;

using tvtest::Cell;
using tvtest::ExpectCells;

constexpr char kTotalizers[] =
    "totalizer 1 \"CONTA DE LUZ\"\n"
    "totalizer 2 \"RECARGA CELULAR\"\n"
    "totalizer 3 \"ESTACIONAMENTO\"\n";

// Four receipts and a reversal.
//  1: a withdrawal of 50.00, paid in cash: the payment is not booked.
//  2: a float entry of 100.00 in cash.
//  3: 30.00 on totalizer 1, 20.00 and 5.00 on 2, 10.00 on 3; the 5.00 cancelled; 10 % on the
//     first item (3.00) and its cancellation; 1.00 off the third. Net 59.00; 1.00 off the total:
//     ratio 1.00 / 59.00 = 0.0169 gives 0.50, 0.33, 0.15, and the 0.02 short goes to the largest
//     share (29.50): 29.48, 19.67, 8.85. Paid 30.00 by card and 30.00 in cash: 2.00 change.
//  4: 15.00 on 1, 25.00 on 3; extended closing: 10 % surcharge (4.00) cancelled, 3.00 off:
//     ratio 0.0750 gives 1.12 and 1.87, the 0.01 short to 23.13: 13.88 and 23.12. 37.00 by card.
//  5: the card payment of receipt 4 reversed into cash.
constexpr char kReceipts[] =
    "section\n"
    "command 77\n"
    "command 78 n2=29 n14=5000\n"
    "command 79 text=\"A\" n4=0\n"
    "command 72 n2=1 n14=5000\n"
    "command 34\n"
    "command 77\n"
    "command 78 n2=30 n14=10000\n"
    "command 79 text=\"D\" n4=0\n"
    "command 72 n2=1 n14=10000\n"
    "command 34\n"
    "command 77 a29=\"123.456.789-09\" a30=\"CONDOMINIO\"\n"
    "command 78 n2=1 n14=3000\n"
    "command 78 n2=2 n14=2000\n"
    "command 78 n2=3 n14=1000\n"
    "command 78 n2=2 n14=500\n"
    "command 116 n4=4\n"
    "command 117 text=\"A\" n3=1 n4=1000\n"
    "command 118 text=\"a\" n3=1\n"
    "command 117 text=\"D\" n3=3 n8=100\n"
    "command 79 text=\"d\" n14=100\n"
    "command 72 n2=2 n14=3000\n"
    "command 72 n2=1 n14=3000\n"
    "command 34\n"
    "command 77\n"
    "command 78 n2=1 n14=1500\n"
    "command 78 n2=3 n14=2500\n"
    "command 107\n"
    "command 108 text=\"A\" n4=1000\n"
    "command 109 text=\"A\"\n"
    "command 108 text=\"d\" n14=300\n"
    "command 110\n"
    "command 72 n2=2 n14=3700\n"
    "command 34\n"
    "command 74 a16=\"Cartão\" a16=\"Dinheiro\" n14=3700\n";

TEST(NonFiscal, ReceiptsWithdrawalFloatEntryAndAReversalReplayIntoThePrintersMemoryTextAndRows) {
  tvtest::TempDir dir;
  const std::string mfd = dir.File("day.mfd");
  PrintedDay day;
  tvtest::RunDay(std::string(tvtest::kShopSetup) + kTotalizers + kReceipts, day, mfd);
  ASSERT_TRUE(day.printed.ok) << day.printed.error;
  const CEcfState& s = day.replay.last;
  // The start of closing arrives as the printer's internal record, payments as theirs.
  EXPECT_EQ(day.replay.opcodes, (std::vector<uint8_t>{77, 78, 185, 178, 34, 77, 78, 185, 178, 34,
                                                      77, 78, 78, 78, 78, 116, 117, 118, 117, 185, 178, 178, 34,
                                                      77, 78, 78, 107, 108, 109, 108, 110, 178, 34, 74}));
  ExpectSameMemory(day.printerState, s);
  EXPECT_EQ(day.replay.text, WithoutCuts(day.printed.text));

  ExpectCells(s, {
      {28, 2948 + 1388}, {29, 1967}, {30, 885 + 2312}, {31, 0},
      {56, 5000}, {57, 10000},
      {58, 500 + 300 + 400},  // the cancelled item, the cancelled item surcharge, the cancelled subtotal surcharge
      {59, 100 + 100 + 300},  // the item discount and the two closing discounts
      {60, 0},
      // Cash: the float entry, 30.00 and the reversed 37.00; card: 30.00 (37.00 moved away).
      {62, 10000 + 3000 + 3700}, {63, 3000}, {82, 10000 + 6000 + 3700}, {83, 200},
      {85, 3700}, {86, 0}, {105, 3700}, {106, 0}, {107, 3700},
  });
  EXPECT_EQ(s.Get(ecf::kDocNonFiscal, 0), Cents(1388));
  EXPECT_EQ(s.Get(ecf::kDocNonFiscal, 2), Cents(2312));
  EXPECT_EQ(s.Get(ecf::kDocNonFiscal, 30), Cents(400));
  EXPECT_EQ(s.Get(ecf::kDocNonFiscal, 31), Cents(300));
  EXPECT_EQ(s.Get(ecf::kDocNonFiscal, 33), Cents(3700));
  EXPECT_TRUE(s.Get(ecf::kGrandTotal).IsZero());
  EXPECT_TRUE(s.Get(ecf::kDailyGross).IsZero());
  EXPECT_EQ(s.Get(ecf::kCoo), 5u);
  EXPECT_EQ(s.Get(ecf::kGnf), 5u);
  EXPECT_EQ(s.Get(ecf::kLastCnfCoo), 4u);
  EXPECT_EQ(s.Get(ecf::kLastCouponCoo), 0u);
  EXPECT_EQ(s.Get(ecf::kSangriaCount), 1);
  EXPECT_EQ(s.Get(ecf::kSuprimentoCount), 1);
  EXPECT_EQ(s.Get(ecf::kCon, 0), 2);
  EXPECT_EQ(s.Get(ecf::kCon, 1), 2);  // a cancelled item keeps its count
  EXPECT_EQ(s.Get(ecf::kCon, 2), 2);
  EXPECT_EQ(s.Get(ecf::kCnfItemCount), 2);
  EXPECT_EQ(s.Get(ecf::kCnfTotalizerItems, 2), 1);
  EXPECT_EQ(s.Get(ecf::kCne), 1);  // two card payments, one reversed into cash
  EXPECT_EQ(s.Get(ecf::kCnfOpen), 0);
  EXPECT_EQ(s.Get(ecf::kCouponTotalling), 0);
  EXPECT_EQ(s.Get(ecf::kMovementDate), 1070236800u);  // 2003-12-01
  // The reversed payment owes nothing more; cash owes for the document now.
  const std::vector<size_t> links = s.LinkOrder();
  ASSERT_GE(links.size(), 2u);
  const PaymentLink reversed = s.Link(links[links.size() - 2]);
  EXPECT_EQ(reversed.method, 1);
  EXPECT_EQ(reversed.toIssue, 0);
  const PaymentLink taking = s.Link(links.back());
  EXPECT_EQ(taking.method, 0);
  EXPECT_EQ(taking.coo, 4u);
  EXPECT_EQ(taking.paid, Cents(3700));
  EXPECT_EQ(taking.due, Cents(3700));

  const std::string& text = day.replay.text;
  EXPECT_NE(Cp850ToUtf8(text).find("\x0E COMPROVANTE NÃO-FISCAL \n"), std::string::npos);
  EXPECT_PRINTED(text,
                 "001  SANGRIA             0001              50,00\n"
                 "                              ------------------\n"
                 "\x1B" "ETOTAL  R$                                 50,00\x1B" "F\n"
                 "Dinheiro                                  50,00\n"
                 "\x1B@");
  EXPECT_PRINTED(text, "001  SUPRIMENTO          0001             100,00\n");
  EXPECT_PRINTED(text,
                 "001  CONTA DE LUZ        0001              30,00\n"
                 "002  RECARGA CELULAR     0001              20,00\n"
                 "003  ESTACIONAMENTO      0001              10,00\n"
                 "004  RECARGA CELULAR     0002               5,00\n"
                 "Item Cancelado:004                         -5,00\n"
                 "Acréscimo item 001  10,00%                 +3,00\n"
                 "Cancelamento Acréscimo item 001            -3,00\n"
                 "Desconto item 003                          -1,00\n"
                 "                              ------------------\n"
                 "Subtotal  R$                              59,00\n"
                 "desconto                                  -1,00\n"
                 "\x1B" "ETOTAL  R$                                 58,00\x1B" "F\n"
                 "Cartão                                    30,00\n"
                 "Dinheiro                                  30,00\n"
                 "SOMA                                      60,00\n"
                 "TROCO  R$                                  2,00\n"
                 "\x1B@");
  EXPECT_PRINTED(text,
                 "002  ESTACIONAMENTO      0002              25,00\n"
                 "                              ------------------\n"
                 "Subtotal  R$                              40,00\n"
                 "acréscimo 10,00%                          +4,00G\n"
                 "cancelamento de acréscimo                 -4,00\n"
                 "desconto                                  -3,00\n"
                 "\x1B" "ETOTAL  R$                                 37,00\x1B" "F\n"
                 "Cartão                                    37,00\n"
                 "\x1B@");
  EXPECT_PRINTED(text,
                 "           ESTORNO MEIO DE PAGAMENTO            \n"
                 "Cartão           estornado                 37,00\n"
                 "Dinheiro         efetivado                 37,00\n"
                 "COO do documento:                         000004\n"
                 "\x1B@");

  // The database job on the same file.
  tvtest::ScriptedMessages messages;
  const std::string mdb = dir.File("day.mdb");
  ASSERT_EQ(GeraMdbTotal(mfd.c_str(), mdb.c_str()), 0);
  EXPECT_TRUE(messages.messages().empty());
  EXPECT_EQ(Rows(mdb, "SELECT contCOO, TipoDocumento FROM Documentos ORDER BY contCOO"),
            "1|240;2|240;3|240;4|240;5|74");
  // The extended closing is logged as a closing: no surcharge in force, the discount of 3.00.
  EXPECT_EQ(Rows(mdb, "SELECT contCOO, contGNF, CNPJ_CPFConsumidor, rtrim(Nome), SubTotal, ValorAcrescimo, "
                      "ValorDesconto, Total, SomaPgto, Troco, Cancelado FROM ComprovantesNF ORDER BY contCOO"),
            "1|1|NULL|NULL|NULL|NULL|NULL|500000|0|0|0;"
            "2|2|NULL|NULL|NULL|NULL|NULL|1000000|1000000|0|0;"
            "3|3|123.456.789-09               |CONDOMINIO|590000|NULL|10000|580000|600000|20000|0;"
            "4|4|NULL|NULL|400000|NULL|30000|370000|370000|0|0");
  EXPECT_EQ(Rows(mdb, "SELECT o.contCOODoc, rtrim(t.Descricao), o.contCON, o.Valor, o.HoraInicioDoc = d.HoraInicio "
                      "FROM OperNFPorDocumento o JOIN OperacoesNF t ON t.IDRegOperacaoNF = o.IDTipo "
                      "JOIN Documentos d ON d.contCOO = o.contCOODoc ORDER BY o.rowid"),
            "1|Sangria|1|500000|1;2|Suprimento|1|1000000|1;"
            "3|CONTA DE LUZ|1|300000|1;3|RECARGA CELULAR|1|200000|1;3|ESTACIONAMENTO|1|100000|1;"
            "3|RECARGA CELULAR|2|50000|1;4|CONTA DE LUZ|2|150000|1;4|ESTACIONAMENTO|2|250000|1");
  // The withdrawal (1) books no payment, in its rows as in its SomaPgto.
  EXPECT_EQ(Rows(mdb, "SELECT p.contCOODoc, rtrim(m.Descricao), p.Valor FROM PgtosPorDocumento p "
                      "JOIN MeiosPgto m ON m.IDRegMeioPgto = p.IDTipo ORDER BY p.rowid"),
            "2|Dinheiro|1000000;3|Cartão|300000;3|Dinheiro|300000;4|Cartão|370000");
  EXPECT_EQ(Rows(mdb, "SELECT e.contCOO, e.contGNF, rtrim(o.Descricao), rtrim(t.Descricao), e.Valor, e.COODoDocumento "
                      "FROM Estornos e JOIN MeiosPgto o ON o.IDRegMeioPgto = e.TipoOrigem "
                      "JOIN MeiosPgto t ON t.IDRegMeioPgto = e.TipoDestino"),
            "5|5|Cartão|Dinheiro|370000|4");
}

// One-command receipts in each form, a closed receipt cancelled by a document of its own, and a
// receipt cancelled while open. GNF starts at 100,000, beyond what 16 bits hold.
//  1: 12.34 on totalizer 1, paid in cash without a payment given (length 18).
//  2: 5.00 on 2, the card named without an amount (length 34).
//  3: 20.00 on 3 ('#3'), 15.00 in cash and 5.00 by card.
//  4: a withdrawal of 25.00 (length 18): nothing booked to cash.
//  5: a float entry of 40.00 in cash.
//  6: 10.00 on 1, 1.00 off, 9.00 by card; cancelled by 81 as document 7.
//  8: 7.00 on 2, cancelled while open.
constexpr char kOneCommandAndCancelled[] =
    "section\n"
    "state offset=224 hex=A0860100\n"
    "command 25 text=\"01\" n14=1234\n"
    "command 25 text=\"02\" n14=500 a16=\"Cartão\"\n"
    "command 25 text=\"#3\" n14=2000 a16=\"Dinheiro\" n14=1500 a16=\"Cartão\" n14=500\n"
    "command 25 text=\"SA\" n14=2500\n"
    "command 25 text=\"SU\" n14=4000 a16=\"Dinheiro\" n14=4000\n"
    "command 77\n"
    "command 78 n2=1 n14=1000\n"
    "command 79 text=\"d\" n14=100\n"
    "command 72 n2=2 n14=900\n"
    "command 34\n"
    "command 81\n"
    "command 77\n"
    "command 78 n2=2 n14=700\n"
    "command 81\n";

TEST(NonFiscal, OneCommandReceiptsAndCancellationsReplayIntoThePrintersMemoryTextAndRows) {
  tvtest::TempDir dir;
  const std::string mfd = dir.File("day.mfd");
  PrintedDay day;
  tvtest::RunDay(std::string(tvtest::kShopSetup) + kTotalizers + kOneCommandAndCancelled, day, mfd);
  ASSERT_TRUE(day.printed.ok) << day.printed.error;
  const CEcfState& s = day.replay.last;
  EXPECT_EQ(day.replay.opcodes, (std::vector<uint8_t>{25, 25, 25, 25, 25, 77, 78, 185, 178, 34, 81, 77, 78, 81}));
  ExpectSameMemory(day.printerState, s);
  EXPECT_EQ(day.replay.text, WithoutCuts(day.printed.text));

  ExpectCells(s, {
      {28, 1234}, {29, 500}, {30, 2000},  // the cancelled receipts' shares left the day
      {56, 2500}, {57, 4000},
      {58, 1000 + 700},  // the closed receipt's 9.00 with its 1.00 discount; the open one's 7.00
      {59, 0}, {60, 0},
      {62, 1234 + 1500 + 4000}, {63, 500 + 500}, {82, 1234 + 500 + 2000 + 4000}, {83, 0},
      {105, 0}, {107, 0},
  });
  EXPECT_EQ(s.Get(ecf::kCoo), 8u);
  EXPECT_EQ(s.Get(ecf::kGnf), 100008u);
  EXPECT_EQ(s.Get(ecf::kLastCnfGnf), 100008u);
  EXPECT_EQ(s.Get(ecf::kNfc), 2);
  EXPECT_EQ(s.Get(ecf::kCne), 2);  // three card payments, the cancelled receipt's taken off
  EXPECT_EQ(s.Get(ecf::kCon, 0), 2);
  EXPECT_EQ(s.Get(ecf::kSangriaCount), 1);
  EXPECT_EQ(s.Get(ecf::kSuprimentoCount), 1);
  EXPECT_EQ(s.Get(ecf::kCnfOpen), 0);
  for (size_t i = 0; i < 34; ++i) {
    if (i != 30) {
      EXPECT_TRUE(s.Get(ecf::kDocNonFiscal, i).IsZero()) << "share " << i;
    }
  }

  const std::string& text = day.replay.text;
  EXPECT_PRINTED(text,
                 "001  CONTA DE LUZ        0001              12,34\n"
                 "                              ------------------\n"
                 "\x1B" "ETOTAL  R$                                 12,34\x1B" "F\n"
                 "Dinheiro                                  12,34\n"
                 "\x1B@");
  EXPECT_PRINTED(text,
                 "001  ESTACIONAMENTO      0001              20,00\n"
                 "                              ------------------\n"
                 "\x1B" "ETOTAL  R$                                 20,00\x1B" "F\n"
                 "Dinheiro                                  15,00\n"
                 "Cartão                                     5,00\n"
                 "SOMA                                      20,00\n"
                 "\x1B@");
  EXPECT_PRINTED(text, "001  SANGRIA             0001              25,00\n");
  EXPECT_PRINTED(text,
                 "      COMPROVANTE NÃO-FISCAL CANCELAMENTO       \n"
                 "\x1B@\x1B" "3");
  EXPECT_PRINTED(text,
                 "GNF do Comprovante Cancelado:             100006\n"
                 "COO do Comprovante Cancelado:             000006\n"
                 "Valor da Operação  R$                       9,00\n"
                 "Valor do desconto cancelado  R$             1,00\n"
                 "Quantidade de CCD cancelados:               0000\n"
                 "\x1B@");
  EXPECT_PRINTED(text,
                 "001  RECARGA CELULAR     0002               7,00\n"
                 "\x1B" "E--------COMPROVANTE NÃO-FISCAL CANCELADO--------\n\x1B" "F\x1B@");

  tvtest::ScriptedMessages messages;
  const std::string mdb = dir.File("day.mdb");
  ASSERT_EQ(GeraMdbTotal(mfd.c_str(), mdb.c_str()), 0);
  EXPECT_TRUE(messages.messages().empty());
  EXPECT_EQ(Rows(mdb, "SELECT contCOO, TipoDocumento FROM Documentos ORDER BY contCOO"),
            "1|240;2|240;3|240;4|240;5|240;6|240;7|81;8|240");
  EXPECT_EQ(Rows(mdb, "SELECT contCOO, contGNF, SubTotal, ValorDesconto, Total, SomaPgto, Troco, Cancelado "
                      "FROM ComprovantesNF ORDER BY contCOO"),
            "1|100001|NULL|NULL|123400|123400|0|0;"
            "2|100002|NULL|NULL|50000|50000|0|0;"
            "3|100003|NULL|NULL|200000|200000|0|0;"
            "4|100004|NULL|NULL|250000|0|0|0;"
            "5|100005|NULL|NULL|400000|400000|0|0;"
            "6|100006|100000|10000|90000|90000|0|1;"
            "8|100008|NULL|NULL|NULL|NULL|NULL|1");
  // Every payment the receipts carried, the short forms' among them, under its receipt's start; the
  // withdrawal (COO 4) books none, as its receipt's SomaPgto says.
  EXPECT_EQ(Rows(mdb, "SELECT p.contCOODoc, rtrim(m.Descricao), p.Valor, p.HoraInicioDoc = d.HoraInicio "
                      "FROM PgtosPorDocumento p JOIN MeiosPgto m ON m.IDRegMeioPgto = p.IDTipo "
                      "JOIN Documentos d ON d.contCOO = p.contCOODoc ORDER BY p.rowid"),
            "1|Dinheiro|123400|1;2|Cartão|50000|1;3|Dinheiro|150000|1;3|Cartão|50000|1;"
            "5|Dinheiro|400000|1;6|Cartão|90000|1");
  EXPECT_EQ(Rows(mdb, "SELECT o.contCOODoc, rtrim(t.Descricao), o.contCON, o.Valor FROM OperNFPorDocumento o "
                      "JOIN OperacoesNF t ON t.IDRegOperacaoNF = o.IDTipo ORDER BY o.rowid"),
            "1|CONTA DE LUZ|1|123400;2|RECARGA CELULAR|1|50000;3|ESTACIONAMENTO|1|200000;4|Sangria|1|250000;"
            "5|Suprimento|1|400000;6|CONTA DE LUZ|2|100000;8|RECARGA CELULAR|2|70000");
  EXPECT_EQ(Rows(mdb, "SELECT contCOO, contGNF, contCOOCancelado, contGNFCancelado, CDCsCancelados, TotalOperacao, "
                      "DescNFCanc FROM CNFCanceladosAPosteriori"),
            "7|100007|6|100006|0|90000|10000");
  // The receipt cancelled while open ends its own document with the cancellation.
  EXPECT_EQ(Rows(mdb, "SELECT d.HoraTermino = (SELECT end FROM AppTableA WHERE id = 81 ORDER BY rowid DESC LIMIT 1) "
                      "FROM Documentos d WHERE d.contCOO = 8"),
            "1");
}

TEST(NonFiscal, EveryLiteralReadsBackAsItsText) {
  for (const lit::NonFiscalLiteral& l : lit::kNonFiscalLiterals) EXPECT_EQ(Cp850ToUtf8(l.cp850), l.utf8);
}

TEST(NonFiscal, ShareSpreadingGivesTheRemainderToTheLargestShare) {
  struct Case {
    const char* what;
    std::vector<int64_t> shares;  // cents
    int64_t amount;
    SpreadKind kind;
    std::vector<int64_t> expected;
  };
  const Case cases[] = {
      {"an exact ratio", {3000, 2000, 0, 900}, 590, SpreadKind::Discount, {2700, 1800, 0, 810}},
      // 1.00 / 59.00 = 0.0169: 0.50, 0.33, 0.15; the 0.02 short goes to the largest.
      {"a remainder", {3000, 2000, 900}, 100, SpreadKind::Discount, {2948, 1967, 885}},
      {"a tie goes to the later share", {1000, 1000}, 1, SpreadKind::Surcharge, {1000, 1001}},
      // 0.05 / 1,000.00 is below 0.0010: taken a hundred times larger, 0.0050 gives 0.03 and 0.02.
      {"a small ratio", {60000, 40000}, 5, SpreadKind::Surcharge, {60003, 40002}},
      // 0.02 off three cents: no share takes a whole cent; the last empties, the next takes the rest.
      {"a remainder larger than the largest share", {1, 1, 1}, 2, SpreadKind::Discount, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<Money96> shares;
    for (int64_t v : c.shares) shares.push_back(Cents(v));
    const std::vector<Money96> out = SpreadOverShares(shares, Cents(c.amount), c.kind);
    ASSERT_EQ(out.size(), c.expected.size()) << c.what;
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], Cents(c.expected[i])) << c.what << ", share " << i;
  }
}

// ---- Refusals ----------------------------------------------------------------------------------

// The printer's own mode over sound memories: three named totalizers, a card method with TEF, and
// an open receipt holding one item of 10.00 on totalizer 1.
class Printer : public tvtest::DocumentPrinter {
 public:
  Printer() {
    state.SetText(ecf::kNonFiscalNames, 0, "CONTA DE LUZ", ' ');
    state.SetText(ecf::kNonFiscalNames, 1, "RECARGA", ' ');
    state.SetText(ecf::kNonFiscalNames, 2, "ESTACIONAMENTO", ' ');
    state.SetText(ecf::kPaymentMethodName, 1, "Cart\x86o", ' ');
    state.Set(ecf::kPaymentMethodTef, 1, uint8_t{1});
    Send(77, "");
    Send(78, "01" + Amount(1000));
  }

  static std::string Amount(int64_t cents) {
    const std::string digits = std::to_string(cents);
    return std::string(14 - digits.size(), '0') + digits;
  }
  static std::string Method(const std::string& name) { return name + std::string(16 - name.size(), ' '); }

  // Ends the open receipt: totalled, paid in full by card, ended.
  void PayByCard() {
    Send(79, "A0000");
    Send(72, "02" + Amount(1000));
    Send(34, "");
  }
};

TEST(NonFiscal, ChecksRefuseWithThePrintersCodes) {
  struct Case {
    const char* what;
    std::function<void(Printer&)> setup;  // after the receipt and its item
    uint8_t opcode;
    std::string params;
    int32_t code;
  };
  auto none = [](Printer&) {};
  auto phase = [](Printer& p) { p.Send(107, ""); };
  auto withdrawal = [](Printer& p) {
    p.Send(81, "");
    p.Send(77, "");
    p.Send(78, "29" + Printer::Amount(500));
  };
  auto empty = [](Printer& p) {
    p.Send(81, "");
    p.Send(77, "");
  };
  auto ended = [](Printer& p) { p.PayByCard(); };
  const std::string amount = Printer::Amount(1000);
  const Case cases[] = {
      {"a second receipt", none, 77, "", 33},
      {"consumer data too long", ended, 77, std::string(140, 'A'), 3},
      {"an item in the subtotal phase", phase, 78, "01" + amount, 170},
      {"an item of another length", none, 78, "01" + amount + "0", 3},
      {"letters in the value", none, 78, "01" + std::string(13, '0') + "X", 98},
      {"totalizer 00", none, 78, "00" + amount, 102},
      {"totalizer 31", none, 78, "31" + amount, 102},
      {"a withdrawal after an item", none, 78, "29" + amount, 161},
      {"an item after a withdrawal", withdrawal, 78, "01" + amount, 161},
      {"an unnamed totalizer", none, 78, "05" + amount, 34},
      {"a zero value", none, 78, "02" + Printer::Amount(0), 70},
      {"a closing without items", empty, 79, "A0000", 35},
      {"a closing letter", none, 79, "X1000", 103},
      {"letters in a closing percentage", none, 79, "A10X0", 98},
      {"a closing of length 8", none, 79, "A10000", 3},
      {"a discount on a withdrawal", withdrawal, 79, "D1000", 104},
      {"a discount of the whole net total", none, 79, "d" + amount, 71},
      {"a subtotal of length 3", none, 107, "X", 3},
      {"a second subtotal", phase, 107, "", 170},
      {"a subtotal without items", empty, 107, "", 35},
      {"a surcharge outside the subtotal phase", none, 108, "A1000", 171},
      {"a subtotal letter", phase, 108, "a1000", 103},
      {"letters in a subtotal value", phase, 108, "d" + std::string(13, '0') + "X", 98},
      {"a subtotal discount on a withdrawal", [](Printer& p) { p.Send(81, ""); p.Send(77, ""); p.Send(78, "30" + Printer::Amount(500)); p.Send(107, ""); }, 108, "D1000", 104},
      {"a second subtotal surcharge", [](Printer& p) { p.Send(107, ""); p.Send(108, "A0100"); }, 108, "a" + Printer::Amount(10), 172},
      {"a second subtotal discount", [](Printer& p) { p.Send(107, ""); p.Send(108, "D0100"); }, 108, "D0100", 173},
      {"a zero subtotal surcharge", phase, 108, "A0000", 174},
      {"a zero subtotal discount", phase, 108, "d" + Printer::Amount(0), 175},
      {"a subtotal discount of the whole total", phase, 108, "d" + amount, 16},
      {"a cancellation of length 4", phase, 109, "AA", 3},
      {"a cancellation outside the subtotal phase", none, 109, "A", 171},
      {"a cancellation letter", phase, 109, "X", 103},
      {"nothing to cancel", phase, 109, "d", 176},
      {"a totalling outside the subtotal phase", none, 110, "", 171},
      {"letters in an item number", none, 116, "00X1", 98},
      {"an item cancelled in the subtotal phase", phase, 116, "0001", 170},
      {"item 2 of 1", none, 116, "0002", 114},
      {"an item cancelled twice", [](Printer& p) { p.Send(116, "0001"); }, 116, "0001", 115},
      {"an item adjustment of length 11", none, 117, "A0011000X", 3},
      {"neither A nor D", none, 117, "X0011000", 113},
      {"letters in an adjustment", none, 117, "A0011X00", 98},
      {"an adjustment of item 2", none, 117, "A0021000", 114},
      {"an adjustment of a withdrawal", withdrawal, 117, "D0010100", 186},
      {"a second surcharge on the item", [](Printer& p) { p.Send(117, "A0010100"); }, 117, "A0010100", 121},
      {"a discount of the whole item", none, 117, "D001" + std::string("00001000"), 91},
      {"an adjustment cancellation of length 5", none, 118, "A01", 3},
      {"an adjustment cancelled in the subtotal phase", phase, 118, "A001", 170},
      {"an adjustment cancellation letter", none, 118, "X001", 113},
      {"letters in the item of a cancellation", none, 118, "A0X1", 98},
      {"an adjustment cancelled without items", empty, 118, "A001", 184},
      {"an adjustment cancelled on item 2", none, 118, "A002", 114},
      {"an adjustment cancelled on a withdrawal", withdrawal, 118, "A001", 187},
      {"no surcharge to cancel", none, 118, "a001", 181},
      {"no discount to cancel", none, 118, "D001", 182},
      {"a cancellation with consumer data too long", none, 81, std::string(140, 'A'), 3},
      {"a cancellation after another document", [](Printer& p) { p.PayByCard(); p.state.Set(ecf::kLastCnfCoo, 0u); }, 81, "", 26},
      {"a closed receipt of no value", [](Printer& p) { p.PayByCard(); p.state.Set(ecf::kDocNonFiscal, 33, Money96()); }, 81, "", 27},
      {"a one-command receipt of length 19", ended, 25, "01" + amount + "0", 3},
      {"letters for a totalizer", ended, 25, "XY" + amount, 98},
      {"totalizer 31 in one command", ended, 25, "31" + amount, 102},
      {"an unnamed totalizer in one command", ended, 25, "05" + amount, 34},
      {"a zero one-command receipt", ended, 25, "01" + Printer::Amount(0), 70},
      {"a control character in a method", ended, 25, "01" + amount + "Dinheir\x01        " + amount, 97},
      {"letters in a payment", ended, 25, "01" + amount + Printer::Method("Dinheiro") + "0000000000100X", 98},
      {"an unknown method", ended, 25, "01" + amount + Printer::Method("Cheque") + amount, 20},
      {"payments short of the value", ended, 25, "01" + amount + Printer::Method("Dinheiro") + Printer::Amount(900), 38},
      {"a reversal of length 47", ended, 74, Printer::Method("Cart\x86o") + Printer::Method("Dinheiro") + "0000000001000", 3},
      {"letters in a reversal", ended, 74, Printer::Method("Cart\x86o") + Printer::Method("Dinheiro") + "00000000001X00", 98},
      {"an unknown method reversed", ended, 74, Printer::Method("Cheque") + Printer::Method("Dinheiro") + amount, 106},
      {"an unknown method taking over", ended, 74, Printer::Method("Cart\x86o") + Printer::Method("Cheque") + amount, 107},
      {"a zero reversal", ended, 74, Printer::Method("Cart\x86o") + Printer::Method("Dinheiro") + Printer::Amount(0), 86},
      {"no such payment", ended, 74, Printer::Method("Cart\x86o") + Printer::Method("Dinheiro") + Printer::Amount(999), 154},
      {"no payment in cash", ended, 74, Printer::Method("Dinheiro") + Printer::Method("Cart\x86o") + amount, 154},
  };
  for (const Case& c : cases) {
    Printer p;
    c.setup(p);
    const CEcfState before = p.state;
    EXPECT_EQ(p.Send(c.opcode, c.params), c.code) << c.what;
    EXPECT_TRUE(std::equal(p.state.Bytes().begin(), p.state.Bytes().end(), before.Bytes().begin())) << c.what;
  }
}

// The two forms of the closing not in the days above: both percentages, and both values. 10.00 and
// 5.00: a surcharge of 1.50 (10 %) is spread 1.00 and 0.50; a discount of 0.75 (5 %) over 16.50,
// ratio 0.0454, takes 0.49 and 0.24, and the 0.02 short goes to the larger share: 10.49 and 5.26.
TEST(NonFiscal, ClosingsWithBothASurchargeAndADiscountSpreadTheSurchargeFirst) {
  for (const std::string& closing : {std::string(" 10000500"), " " + Printer::Amount(150) + Printer::Amount(75)}) {
    Printer p;
    ASSERT_EQ(p.Send(78, "02" + Printer::Amount(500)), 0);
    ASSERT_EQ(p.Send(79, closing), 0) << closing;
    EXPECT_EQ(p.state.Get(ecf::kDocNonFiscal, 0), Cents(1049)) << closing;
    EXPECT_EQ(p.state.Get(ecf::kDocNonFiscal, 1), Cents(526)) << closing;
    EXPECT_EQ(p.state.Cell(28), Cents(1049));
    EXPECT_EQ(p.state.Cell(29), Cents(526));
    EXPECT_EQ(p.state.Cell(ecf::kCellNonFiscalDiscount), Cents(75));
    EXPECT_EQ(p.state.Cell(ecf::kCellNonFiscalSurcharge), Cents(150));
    EXPECT_EQ(p.state.Cell(ecf::kCellDocAmountDue), Cents(1575));
    EXPECT_EQ(p.state.Get(ecf::kDocNonFiscal, 33), Cents(1575));
    EXPECT_EQ(p.state.Get(ecf::kCouponTotalling), 1);
  }
}

TEST(NonFiscal, ReversingACardPaymentIntoCashTakesItsReceiptOffTheCountAndWrapsFromZero) {
  Printer p;
  p.PayByCard();
  EXPECT_EQ(p.state.Get(ecf::kCne), 1);
  ASSERT_EQ(p.Send(74, Printer::Method("Cart\x86o") + Printer::Method("Dinheiro") + Printer::Amount(1000)), 0);
  EXPECT_EQ(p.state.Get(ecf::kCne), 0);
  EXPECT_EQ(p.state.Cell(ecf::kCellPaymentFirst), Cents(1000));
  EXPECT_TRUE(p.state.Cell(ecf::kCellPaymentFirst + 1).IsZero());
  EXPECT_EQ(p.state.Get(ecf::kCoo), 2u);
  EXPECT_EQ(p.state.Get(ecf::kGnf), 2u);

  // The card's receipt already issued (CNE back at 0): reversing the card again wraps the count.
  Printer q;
  q.PayByCard();
  q.state.Set(ecf::kCne, uint16_t{0});
  ASSERT_EQ(q.Send(74, Printer::Method("Cart\x86o") + Printer::Method("Dinheiro") + Printer::Amount(1000)), 0);
  EXPECT_EQ(q.state.Get(ecf::kCne), 9999);
  // And back into the card: the count goes up again, from 9,999 to 0.
  ASSERT_EQ(q.Send(74, Printer::Method("Dinheiro") + Printer::Method("Cart\x86o") + Printer::Amount(1000)), 0);
  EXPECT_EQ(q.state.Get(ecf::kCne), 0);
}

}  // namespace
