// Credit/debit receipts and management reports: a day written in plain commands replays into the
// printer's memory, text and rows; the checks refuse what the printer refuses, with its codes; a
// Reduction Z copies the fiscal-memory status block only when the command carries one.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "emulator/ecf_emulator.h"
#include "emulator/ecf_state.h"
#include "emulator/linked_literals.h"
#include "mfd/mf_image.h"
#include "mfd/mfd_format.h"
#include "document_printer.h"
#include "printed_day.h"
#include "scripted_messages.h"
#include "sql_rows.h"
#include "tapevault.h"
#include "temp_dir.h"

namespace {

using namespace tv;
using tvtest::ExpectSameMemory;
using tvtest::PrintedDay;
using tvtest::Rows;

std::string WithoutCuts(std::string text) {
  for (const char* cut : {"\x1Bi", "\x1Bm"}) {
    for (size_t at = text.find(cut); at != std::string::npos; at = text.find(cut, at)) text.erase(at, 2);
  }
  return text;
}

// A coupon of 25.00 paid by card in two instalments (COO 1); its two receipts (2, 3), a second copy
// and a reprint of the last one and its reversal (4); a report with two lines (5); a report in one
// command (6), whose second command is taken as its next line.
constexpr char kLinkedDay[] =
    "section\n"
    "command 0\n"
    "command 9 a13=\"1\" a29=\"ARROZ\" a2=\"01\" n4=2 n8=1250 n4=0\n"
    "command 32 text=\"D\" n4=0\n"
    "command 90 n2=2 n14=2500 n2=2\n"
    "command 34\n"
    "command 66 a16=\"Cartão\" n14=2500 n6=1 a29=\"123.456.789-00\" a30=\"MARIA\"\n"
    "command 67 text=\"AUTORIZACAO 123456\\n\"\n"
    "command 67 text=\"VIA DO CLIENTE\\n\"\n"
    "command 21\n"
    "command 66 a16=\"Cartão\" n14=2500 n6=1\n"
    "command 67 text=\"AUTORIZACAO 654321\\n\"\n"
    "command 21\n"
    "command 91\n"
    "command 92\n"
    "command 102\n"
    "command 21\n"
    "command 83 n2=1\n"
    "command 67 text=\"LINHA 1\\n\"\n"
    "command 67 text=\"LINHA 2\\n\"\n"
    "command 21\n"
    "command 20 text=\"UNICA\\n\"\n"
    "command 20 text=\"MAIS\\n\"\n"
    "command 21\n";

TEST(Linked, ReceiptsAndReportsReplayIntoThePrintersMemoryTextAndRows) {
  tvtest::TempDir dir;
  const std::string mfd = dir.File("day.mfd");
  PrintedDay day;
  tvtest::RunDay(std::string(tvtest::kShopSetup) + kLinkedDay, day, mfd);
  ASSERT_TRUE(day.printed.ok) << day.printed.error;
  // Receipts and reversals arrive as the internal receipt; the second report command as a text.
  EXPECT_EQ(day.replay.opcodes, (std::vector<uint8_t>{0, 176, 177, 178, 34, 179, 67, 67, 21, 179, 67, 21, 91, 92,
                                                      179, 21, 83, 67, 67, 21, 20, 67, 21}));
  ExpectSameMemory(day.printerState, day.replay.last);
  EXPECT_EQ(day.replay.text, WithoutCuts(day.printed.text));

  const CEcfState& s = day.replay.last;
  EXPECT_EQ(s.Get(ecf::kCoo), 6u);
  EXPECT_EQ(s.Get(ecf::kCdc), 3);
  EXPECT_EQ(s.Get(ecf::kGnf), 5u);
  EXPECT_EQ(s.Get(ecf::kGrg), 2u);
  EXPECT_EQ(s.Get(ecf::kCer, 0), 2);
  EXPECT_EQ(s.Get(ecf::kCne), 1);          // two announced and issued, one more owed by the reversal
  EXPECT_EQ(s.Get(ecf::kCcdOfCoupon), 2);  // the reversal of a receipt of the last coupon

  // The second copy and the reprint of the second receipt, from its stored text.
  const std::string text = Cp850ToUtf8(day.replay.text);
  const size_t copy = text.find("2ªVIA");
  ASSERT_NE(copy, std::string::npos);
  EXPECT_EQ(text.substr(copy, text.find("\x1B@", copy) - copy),
            "2ªVIA                      \n"
            "COO do documento vinculado:               000001\n"
            "Valor da compra  R$                        25,00\n"
            "Valor do pagamento  R$                     25,00\n"
            "Número de Parcelas 02/02\n"
            "AUTORIZACAO 654321\n\n");
  EXPECT_NE(text.find("                  REIMPRESSÃO                   \n"
                      "                     2ªVIA                      \n"),
            std::string::npos);
  EXPECT_NE(text.find("                    ESTORNO                     \n"
                      "                     1ªVIA                      \n"
                      "COO do documento vinculado:               000003\n"
                      "Valor estornado     R$                     25,00\n"),
            std::string::npos);
  // A report's lines follow the line that opens its text block.
  EXPECT_NE(text.find("\x1D" "F\xC2\xA0" "1\n             NÃO É DOCUMENTO FISCAL\n" + std::string(1, '\0') + "LINHA 1\n"),
            std::string::npos);

  tvtest::ScriptedMessages messages;
  const std::string mdb = dir.File("day.mdb");
  ASSERT_EQ(GeraMdbTotal(mfd.c_str(), mdb.c_str()), 0);
  EXPECT_TRUE(messages.messages().empty());
  EXPECT_EQ(Rows(mdb, "SELECT contCOO, contCOOVinculado, contCDC, contGNF, rtrim(CNPJ_CPFConsumidor), rtrim(Nome), "
                      "NumeroVia, "
                      "m.Tipo, ValorCompra, ValorPgto, ParcelaAtual, NumeroParcelas, TextoAdministradora, Estorno, "
                      "ValorEstorno FROM DebitoCredito JOIN MeiosPgto m ON m.IDRegMeioPgto = FormaPgto "
                      "ORDER BY contCOO"),
            "2|1|1|1|123.456.789-00|MARIA|1|02|250000|250000|1|2|AUTORIZACAO 123456\nVIA DO CLIENTE\n|0|NULL;"
            "3|1|2|2|NULL|NULL|1|02|250000|250000|2|2|AUTORIZACAO 654321\n|0|NULL;"
            "4|3|3|3|NULL|NULL|1|02|NULL|NULL|NULL|NULL|NULL|1|250000");
  EXPECT_EQ(Rows(mdb, "SELECT r.contCOO, r.contGNF, r.contGRG, r.contCER, t.Tipo, r.TextoRelatorio, "
                      "d.TipoDocumento, d.HoraTermino > d.HoraInicio FROM RelatoriosGerenciais r "
                      "JOIN TiposRelGerenciais t ON t.IDRegRelGerencial = r.IDTipo "
                      "JOIN Documentos d ON d.contCOO = r.contCOO ORDER BY r.contCOO"),
            "5|4|1|1|01|LINHA 1\nLINHA 2\n|83|1;"
            "6|5|2|2|01|UNICA\nMAIS\n|83|1");
  EXPECT_EQ(Rows(mdb, "SELECT contCOO, TipoDocumento FROM Documentos WHERE TipoDocumento = 179 ORDER BY contCOO"),
            "2|179;3|179;4|179");
}

// Two coupons paid by card, each with its credit/debit receipt and the receipt's reversal, in one
// section: the second coupon's cancellation expects the COO after its own reversal, not one that
// counts the first coupon's as well.
TEST(Linked, ACouponsCancellationCountsOnlyItsOwnReversedReceipts) {
  std::string day;
  for (const char* coo : {"1", "4"}) {
    day += std::string("command 0\n"
                       "command 9 a13=\"1\" a29=\"ARROZ\" a2=\"01\" n4=2 n8=1250 n4=0\n"
                       "command 32 text=\"D\" n4=0\n"
                       "command 90 n2=2 n14=2500 n2=1\n"
                       "command 34\n"
                       "command 66 a16=\"Cartão\" n14=2500 n6=") +
           coo +
           "\n"
           "command 67 text=\"AUTORIZACAO\\n\"\n"
           "command 21\n"
           "command 102\n"
           "command 21\n";
  }
  tvtest::TempDir dir;
  const std::string mfd = dir.File("day.mfd");
  PrintedDay printed;
  tvtest::RunDay(std::string(tvtest::kShopSetup) + "section\n" + day + "command 14\n", printed, mfd);
  ASSERT_TRUE(printed.printed.ok) << printed.printed.error;
  ExpectSameMemory(printed.printerState, printed.replay.last);
  EXPECT_EQ(printed.replay.opcodes.back(), 14);
  EXPECT_EQ(printed.replay.last.Get(ecf::kCcdOfCoupon), 2);

  tvtest::ScriptedMessages messages;
  const std::string mdb = dir.File("day.mdb");
  ASSERT_EQ(GeraMdbTotal(mfd.c_str(), mdb.c_str()), 0);
  EXPECT_TRUE(messages.messages().empty());
  EXPECT_EQ(Rows(mdb, "SELECT contCOO, contCOOCancelado, CDCsCancelados, TotalOperacao FROM CF_BP_CanceladosAPosteriori"),
            "7|4|1|250000");
  EXPECT_EQ(Rows(mdb, "SELECT contCOO, Cancelado FROM CuponsFiscais ORDER BY contCOO"), "1|0;4|1");
}

TEST(Linked, EveryLiteralReadsBackAsItsText) {
  for (const lit::LiteralPair& l : lit::linked::kLinkedLiterals) EXPECT_EQ(Cp850ToUtf8(l.cp850), l.utf8);
}

// ---- Refusals ----------------------------------------------------------------------------------

// The printer's own mode over sound memories, with the shop's rates and methods (2 is a card) and
// a closed coupon of 25.00 paid by card in two instalments (COO 1).
class Printer : public tvtest::DocumentPrinter {
 public:
  Printer() {
    state.Set(ecf::kRateCount, uint8_t{1});
    state.Set(ecf::kRateValue, 0, uint16_t{1800});
    state.SetText(ecf::kPaymentMethodName, 1, "Cart\xC6o", ' ');
    state.Set(ecf::kPaymentMethodTef, 1, uint8_t{1});
    state.SetText(ecf::kUserUf, "SP", '\0');
  }

  void SellByCard() {
    ASSERT_EQ(Send(0, ""), 0);
    ASSERT_EQ(Send(9, std::string("1            ARROZ                        01") + "0002" + "00001250" + "0000"), 0);
    ASSERT_EQ(Send(32, "D0000"), 0);
    ASSERT_EQ(Send(90, "02" "00000000002500" "02"), 0);
    ASSERT_EQ(Send(34, ""), 0);
  }
};

const std::string kCard = "Cart\xC6o          ";  // 16 bytes
const std::string kCash = "Dinheiro        ";
std::string Receipt(const std::string& method, const std::string& amount, const std::string& coo) {
  return method + amount + coo;
}

TEST(Linked, ChecksRefuseWithThePrintersCodes) {
  struct Case {
    const char* what;
    std::function<void(Printer&)> setup;  // after the coupon paid by card
    uint8_t opcode;
    std::string params;
    int32_t code;
  };
  auto none = [](Printer&) {};
  auto receiptOpen = [](Printer& p) { p.Send(66, Receipt(kCard, "00000000002500", "000001")); };
  auto receiptDone = [](Printer& p) {
    p.Send(66, Receipt(kCard, "00000000002500", "000001"));
    p.Send(21, "");
  };
  auto reportOpen = [](Printer& p) { p.Send(83, "01"); };
  const Case cases[] = {
      {"a receipt too long", none, 66, std::string(176, 'X'), 3},
      {"a method not programmed", none, 66, Receipt("Cheque          ", "00000000002500", "000001"), 20},
      {"the short form after another document", [](Printer& p) { p.Send(83, "01"); p.Send(21, ""); }, 66, kCard, 3},
      {"letters in the amount", none, 66, Receipt(kCard, "0000000000250X", "000001"), 98},
      {"a method without TEF", none, 66, Receipt(kCash, "00000000002500", "000001"), 29},
      {"no payment of that amount", none, 66, Receipt(kCard, "00000000002400", "000001"), 28},
      {"no payment in that document", none, 66, Receipt(kCard, "00000000002500", "000002"), 28},
      {"the next instalment after another document",
       [](Printer& p) { p.Send(66, Receipt(kCard, "00000000002500", "000001")); p.Send(21, ""); p.Send(83, "01"); p.Send(21, ""); },
       66, Receipt(kCard, "00000000002500", "000001"), 81},
      {"a text with nothing open", none, 67, "TEXTO\n", 101},
      {"a text with ESC x", reportOpen, 67, "TEXTO\x1Bx\n", 83},
      {"a text ending inside a sequence", reportOpen, 67, "TEXTO\x1B", 84},
      {"an end with nothing open", none, 21, "", 101},
      {"a second copy of no receipt", none, 91, "", 80},
      {"a second copy of the receipt still open", receiptOpen, 91, "", 82},
      {"a second copy twice", [&](Printer& p) { receiptDone(p); p.Send(91, ""); }, 91, "", 80},
      {"a reprint of no receipt", none, 92, "", 32},
      {"a reprint twice", [&](Printer& p) { receiptDone(p); p.Send(92, ""); }, 92, "", 32},
      {"a reversal of no receipt", none, 102, "", 152},
      {"a reversal of a reversal", [&](Printer& p) { receiptDone(p); p.Send(102, ""); p.Send(21, ""); }, 102, "", 152},
      {"a reversal too long", receiptDone, 102, std::string(140, ' '), 3},
      {"a report of length 5", none, 83, "001", 3},
      {"a report number with a letter", none, 83, "0A", 98},
      {"report 00", none, 83, "00", 105},
      {"report 31", none, 83, "31", 105},
      {"an unnamed report", none, 83, "02", 41},
      {"a report in one command ending in ESC", none, 20, "TEXTO\x1B", 84},
      {"a report in one command too long", none, 20, std::string(1023, 'X'), 3},
      {"a text longer than the room left in the receipt's second store",
       [&](Printer& p) {
         receiptOpen(p);
         p.Send(67, std::string(1024, 'X'));  // fills the text area and takes 3 of the store's 2,043
         p.Send(67, std::string(1020, 'X'));  // 1,020 left
       },
       67, std::string(1020, 'X'), 192},
      {"a Z too long", none, 5, std::string(35, '0'), 3},
      {"a Z with letters in its date", none, 5, "0112031O0000", 98},
      {"a Z on 31 February", none, 5, "310203100000", 100},
      {"a Z before the clock's floor", none, 5, "011203090000", 100},
      {"a Z in an intervention not awaiting it", [](Printer& p) { p.state.Set(ecf::kInterventionMode, uint8_t{1}); },
       5, "", 88},
  };
  for (const Case& c : cases) {
    Printer p;
    p.SellByCard();
    c.setup(p);
    const CEcfState before = p.state;
    EXPECT_EQ(p.Send(c.opcode, c.params), c.code) << c.what;
    EXPECT_TRUE(std::equal(p.state.Bytes().begin(), p.state.Bytes().end(), before.Bytes().begin())) << c.what;
  }
}

// A Z in a replay takes the fiscal-memory status block from its own last 22 bytes only when it
// carries one (24 or 36 bytes); a shorter Z would read its date, or bytes before the command.
TEST(Linked, AZCopiesTheStatusBlockOnlyWhenItCarriesOne) {
  struct Case {
    std::string params;
    bool copied;
    bool clockLine;
  };
  const std::string status = std::string("\x07\x00", 2) + std::string(12, '\0') + std::string("\x2A\x00", 2) +
                             std::string(6, '\0');  // the last MFD record 7, 42 reductions written
  const Case cases[] = {
      {"", false, false},
      {"011203100500", false, false},
      {status, true, false},
      {"011203100500" + status, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params.size());
    Printer p;
    p.state.Set(ecf::kReplayMode, uint16_t{2});
    p.state.Set(ecf::kMfReductions, uint16_t{3});
    std::string text;
    p.emulator.SetTextSink([](std::string_view b, void* t) { static_cast<std::string*>(t)->append(b); }, &text);
    MfdCommand z = Printer::Command(5, c.params);
    ASSERT_TRUE(p.emulator.Dispatch(z, p.state));
    EXPECT_EQ(p.state.Get(ecf::kMfReductions), c.copied ? 42 : 3);
    EXPECT_EQ(p.state.Get(ecf::kMfLastMfdRecord), c.copied ? 7 : 0);
    EXPECT_EQ(z.startTime, Printer::kTime);  // a replay never moves the clock
    p.emulator.EmitCommand(z, p.state);
    EXPECT_EQ(text.find("Alterado Data e Hora: 01/12/2003 10:00:00 \n\n") == 0, c.clockLine);
    EXPECT_EQ(p.state.Get(ecf::kCrz), 1);
  }
}

// In the printer's own mode a Z that finds no room in the fiscal memory still closes the day, flags
// the memory as full and prints the write error after its body.
TEST(Linked, AZWhoseRecordFindsNoRoomFlagsTheFiscalMemory) {
  Printer p;
  std::string text;
  p.emulator.SetTextSink([](std::string_view b, void* t) { static_cast<std::string*>(t)->append(b); }, &text);
  MfdCommand z = Printer::Command(5, "011203100400");
  ASSERT_TRUE(p.emulator.Dispatch(z, p.state));
  EXPECT_EQ(z.startTime, Printer::kTime + 240);  // the clock moved to the date given
  EXPECT_EQ(p.state.Get(ecf::kMfFull), 1);
  EXPECT_EQ(p.state.Get(ecf::kMfReductions), 0);
  p.emulator.EmitCommand(z, p.state);
  EXPECT_NE(Cp850ToUtf8(text).find("Alterado Data e Hora: 01/12/2003 10:04:00 \n\n"), std::string::npos);
  EXPECT_NE(text.find("Erro durante a escrita na M.F."), std::string::npos);
}

}  // namespace
