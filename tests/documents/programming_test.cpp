// Programming and service events: what each command sets in the printer's memory and prints, the
// printer's refusals, a user change in the middle of a section, and the rows the database keeps.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "emulator/ecf_emulator.h"
#include "emulator/ecf_state.h"
#include "emulator/programming_literals.h"
#include "mfd/mf_image.h"
#include "mfd/mfd_format.h"
#include "document_printer.h"
#include "printed_day.h"
#include "sql_rows.h"
#include "scripted_messages.h"
#include "tapevault.h"
#include "temp_dir.h"

namespace {

using namespace tv;
using tvtest::PrintedDay;

// The printer's own mode over sound memories, with the shop's three rates, in an intervention
// (where every programming command is allowed), its text kept.
class Printer : public tvtest::DocumentPrinter {
 public:
  Printer() {
    UseThreeRates();
    state.SetText(ecf::kUserCnpj, "12345678000190", ' ');
    state.SetText(ecf::kUserIe, "123456789012", ' ');
    state.SetText(ecf::kUserIm, "", ' ');
    state.SetText(ecf::kUserUf, "SP", ' ');
    state.SetText(ecf::kPaymentMethodName, 1, "Cheque", ' ');
    state.Set(ecf::kInterventionMode, uint8_t{1});
    emulator.SetTextSink([](std::string_view b, void* t) { static_cast<std::string*>(t)->append(b); }, &text);
  }

  // Sends, then prints: the printed text in UTF-8.
  std::string Print(uint8_t opcode, const std::string& params) {
    text.clear();
    MfdCommand c = Command(opcode, params);
    if (!emulator.Dispatch(c, state)) return "refused " + std::to_string(c.result);
    emulator.EmitCommand(c, state);
    last = c;
    return Cp850ToUtf8(text);
  }

  std::string text;
};

std::string Pad(std::string s, size_t n, char with = ' ') { return s.append(n - s.size(), with); }
std::string Method(const std::string& name, char tef) { return Pad(name, 16) + tef; }
const std::string kUser = Pad("11222333000181", 20) + Pad("110042490114", 20) + Pad("", 20) + "QWERTYUIOP" + "C" +
                          "RJ" + Pad("", 10);

TEST(Programming, EveryLiteralReadsBackAsItsText) {
  for (const lit::LiteralPair& l : lit::kProgrammingLiterals) EXPECT_EQ(Cp850ToUtf8(l.cp850), l.utf8);
}

TEST(Programming, EachCommandSetsWhatItProgramsAndPrintsItsLine) {
  struct Case {
    uint8_t opcode;
    std::string params;
    std::string printed;
    std::function<void(const Printer&)> expect;
  };
  const Case cases[] = {
      {1, "US", "ALTERAÇÃO DA MOEDA US$\n\n",
       [](const Printer& p) { EXPECT_EQ(p.state.Text(ecf::kCurrencySymbol), "US"); }},
      {2, "011203113000" "1", "Data e Hora: 01/12/2003 11:30:00V\n\n\n\n",
       [](const Printer& p) {
         EXPECT_EQ(p.state.Get(ecf::kDstMark), 'V');
         EXPECT_EQ(p.last.startTime, Printer::kTime + 5400);  // the new clock, not the command's time
       }},
      {7, "18001", "PROGRAMADO TOTALIZADOR S18,00%\n\n",
       [](const Printer& p) {
         EXPECT_EQ(p.state.Get(ecf::kRateCount), 4);
         EXPECT_EQ(p.state.Get(ecf::kRateValue, 3), 1800);
         EXPECT_EQ(p.state.Get(ecf::kRateIsIss, 3), 1);
       }},
      {36, std::string(1, '\x02') + "1700" + "0400" + std::string(56, '0'), "",
       [](const Printer& p) {
         EXPECT_EQ(p.state.Get(ecf::kRateCount), 2);
         EXPECT_EQ(p.state.Get(ecf::kRateValue, 0), 1700);
         EXPECT_EQ(p.state.Get(ecf::kRateValue, 1), 400);
         EXPECT_EQ(p.state.Get(ecf::kRateValue, 2), 0);
         EXPECT_EQ(p.state.Get(ecf::kRateIsIss, 2), 0);  // the rate that went takes its kind along
       }},
      {38, "100" + std::string(13, '0'), "T12,00% T05,00% \nS18,00% \n\n",
       [](const Printer& p) {
         EXPECT_EQ(p.state.Get(ecf::kRateIsIss, 0), 1);
         EXPECT_EQ(p.state.Get(ecf::kRateIsIss, 2), 0);
       }},
      {40, "#1" + Pad("CONTA DE LUZ", 19), "PROGRAMADO TOTALIZADOR #1 - CONTA DE LUZ       \n\n",
       [](const Printer& p) { EXPECT_EQ(p.state.Text(ecf::kNonFiscalNames, 0), Pad("CONTA DE LUZ", 19)); }},
      {82, "30" + Pad("FECHAMENTO", 17), "PROGRAMADO RELATÓRIO 30 - FECHAMENTO       \n\n",
       [](const Printer& p) { EXPECT_EQ(p.state.Text(ecf::kReportNames, 29), Pad("FECHAMENTO", 17)); }},
      {71, Pad("Vale", 16), "",  // no TEF byte: no TEF
       [](const Printer& p) {
         EXPECT_EQ(p.state.Text(ecf::kPaymentMethodName, 2), Pad("Vale", 16));
         EXPECT_EQ(p.state.Get(ecf::kPaymentMethodTef, 2), 0);
       }},
      {71, Method("Vale", '1'), "",
       [](const Printer& p) { EXPECT_EQ(p.state.Get(ecf::kPaymentMethodTef, 2), 1); }},
      {73, Method("Cheque", '0') + Method("Ticket", '2') + Method("Credito", '3'), "",  // 17-byte records
       [](const Printer& p) {
         EXPECT_EQ(p.state.Text(ecf::kPaymentMethodName, 3), Pad("Credito", 16));
         EXPECT_EQ(p.state.Get(ecf::kPaymentMethodTef, 1), 0);
         EXPECT_EQ(p.state.Get(ecf::kPaymentMethodTef, 2), 0);
         EXPECT_EQ(p.state.Get(ecf::kPaymentMethodTef, 3), 1);
         EXPECT_EQ(p.state.Text(ecf::kPaymentMethodName, 0), ecf::kDefaultPaymentMethod0);
       }},
      {73, Pad("Ticket", 16) + Pad("Credito", 16), "",  // 16-byte records: every method TEF
       [](const Printer& p) {
         EXPECT_EQ(p.state.Text(ecf::kPaymentMethodName, 1), Pad("Ticket", 16));
         EXPECT_EQ(p.state.Get(ecf::kPaymentMethodTef, 1), 1);
         EXPECT_EQ(p.state.Get(ecf::kPaymentMethodTef, 2), 1);
         EXPECT_EQ(p.state.Text(ecf::kPaymentMethodName, 3)[0], 0);  // cleared
       }},
      {17, "0020015", "Programado ECF:002 e LOJA:0015\n",
       [](const Printer& p) {
         EXPECT_EQ(p.state.Get(ecf::kEcfNumber), 2);
         EXPECT_EQ(p.state.Get(ecf::kStoreNumber), 15);
       }},
      {60, "\x05", "ESPAÇAMENTO ENTRE LINHAS 05 dots\n\n",
       [](const Printer& p) { EXPECT_EQ(p.state.Get(ecf::kLineSpacing), 23); }},
      {61, "\x03", "ESPAÇAMENTO ENTRE CUPONS 03 linhas\n\n",
       [](const Printer& p) { EXPECT_EQ(p.state.Get(ecf::kLinesBetweenCoupons), 3); }},
      {84, "1", "Redução Z Automática Desabilitada\n",
       [](const Printer& p) { EXPECT_EQ(p.state.Get(ecf::kAutoZDisabled), 1); }},
      {121, "0", "Corte Parcial Habilitado\n", [](const Printer& p) { EXPECT_EQ(p.state.Get(ecf::kPartialCut), 1); }},
      {123, "0", "DESCONTO EM ISS NÃO PERMITIDO\n\n",
       [](const Printer& p) { EXPECT_EQ(p.state.Get(ecf::kIssDiscountForbidden), 1); }},
      {99, "D011203021203", "Impressão da Fita Detalhe\nComandada de 01/12/2003 até 02/12/2003\n",
       [](const Printer& p) { EXPECT_EQ(p.state.Get(ecf::kCfd), 1u); }},
      {99, "C000010000020" "000", "Impressão da Fita Detalhe\nComandada do COO 000010 até COO 000020\n",
       [](const Printer& p) { EXPECT_EQ(p.state.Get(ecf::kCfd), 1u); }},
      {89, std::string("\x02", 1) + "ABC", "\x1D" "F\u00A0" "2\x02" "ABC\n", nullptr},
      {184, "", "ECF Aguardando Redução Z\n", [](const Printer& p) { EXPECT_EQ(p.state.Get(ecf::kWaitingZ), 1); }},
      {180, "", "",
       [](const Printer& p) { EXPECT_EQ(p.state.Get(ecf::kLastServiceTime), Printer::kTime); }},
      {189, "", "\x0E**SAÍDA DE INTERVENÇÃO**\n\n\n\n",
       [](const Printer& p) {
         EXPECT_EQ(p.state.Get(ecf::kInterventionMode), 0);
         EXPECT_EQ(p.state.Get(ecf::kCro), 1);
       }},
      {187, "C000001000002", "",
       [](const Printer& p) {
         // The printer appends its fiscal-memory status to what it records.
         EXPECT_EQ(p.last.length, 15 + 22);
         EXPECT_EQ(p.state.Get(ecf::kTapeEventCount), 1);
         EXPECT_EQ(p.state.Get(ecf::kCfd), 0u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("command " + std::to_string(c.opcode));
    Printer p;
    EXPECT_EQ(p.Print(c.opcode, c.params), c.printed);
    if (c.expect) c.expect(p);
  }
}

TEST(Programming, AConfigurationResetKeepsTheUserAndCountersAndRestoresTheDefaults) {
  Printer p;
  p.state.Set(ecf::kCoo, 41u);
  p.state.SetCell(0, Money96::FromInt64(10000));
  p.state.SetText(ecf::kCliche, "LOJA\n", '\0');
  const std::string printed = p.Print(101, "");
  EXPECT_EQ(printed, "\x0E*Configurações Zeradas**\n\n\n\n");
  EXPECT_EQ(p.state.Get(ecf::kCoo), 41u);
  EXPECT_EQ(p.state.Cell(0), Money96::FromInt64(10000));
  EXPECT_EQ(p.state.Text(ecf::kUserCnpj).substr(0, 14), "12345678000190");
  EXPECT_EQ(p.state.Get(ecf::kRateCount), 0);
  EXPECT_EQ(p.state.Text(ecf::kPaymentMethodName, 0), ecf::kDefaultPaymentMethod0);
  EXPECT_EQ(p.state.Text(ecf::kPaymentMethodName, 1)[0], 0);
  EXPECT_EQ(p.state.Text(ecf::kReportNames, 0), ecf::kDefaultReportName0);
  EXPECT_EQ(p.state.Text(ecf::kCliche).substr(0, ecf::kDefaultCliche.size()), ecf::kDefaultCliche);
  EXPECT_EQ(p.state.Get(ecf::kEcfNumber), 1);
}

TEST(Programming, AFullClicheFillsItsFieldAndNothingBeyond) {
  Printer p;
  p.state.Set(ecf::kEcfNumber, uint16_t{7});
  const std::string cliche = Pad("MERCADO DO ZE", 47) + "\n" + Pad("RUA 1", 47) + "\n" + std::string(90, 'C');
  ASSERT_EQ(cliche.size(), 186u);
  ASSERT_EQ(p.Send(3, cliche), 0);
  EXPECT_EQ(p.state.Text(ecf::kCliche), cliche);
  EXPECT_EQ(p.state.Get(ecf::kEcfNumber), 7);
  // A byte 255 ends the text; the rest of the field is zero.
  ASSERT_EQ(p.Send(3, "A\nB\nC\n\xFFXYZ"), 0);
  EXPECT_EQ(p.state.Text(ecf::kCliche).substr(0, 7), std::string("A\nB\nC\n\0", 7));
}

TEST(Programming, ChecksRefuseWithThePrintersCodes) {
  struct Case {
    const char* what;
    std::function<void(Printer&)> setup;
    uint8_t opcode;
    std::string params;
    int32_t code;
  };
  auto none = [](Printer&) {};
  auto outside = [](Printer& p) { p.state.Set(ecf::kInterventionMode, uint8_t{0}); };
  auto sixteenRates = [](Printer& p) { p.state.Set(ecf::kRateCount, uint8_t{16}); };
  const Case cases[] = {
      {"a currency of three bytes", none, 1, "US$", 3},
      {"the currency in force", none, 1, " R", 18},
      {"a control character in the currency", none, 1, "U\x01", 97},
      {"a clock with letters", none, 2, "0112031130AA0", 98},
      {"the 31st of November", none, 2, "311103113000" "0", 100},
      {"a clock at its floor", none, 2, "011203095900" "0", 75},
      {"a cliché of 187 bytes", none, 3, std::string(187, 'A'), 3},
      {"a cliché whose second line is blank", none, 3, "LOJA\n   \nRUA\n", 150},
      {"a cliché of two lines", none, 3, "LOJA\nRUA\n", 151},
      {"a user change outside an intervention", outside, 4, kUser, 59},
      {"a user of another length", none, 4, kUser + "X", 3},
      {"a blank CNPJ", none, 4, Pad("", 20) + kUser.substr(20), 167},
      {"a blank UF", none, 4, kUser.substr(0, 71) + "  " + Pad("", 10), 168},
      {"the user in force", none, 4,
       Pad("12345678000190", 20) + Pad("123456789012", 20) + Pad("", 20) + "QWERTYUIOP" + "C" + "SP" + Pad("", 10), 153},
      {"the 17th rate", sixteenRates, 7, "18000", 5},
      {"a rate with letters", none, 7, "18A00", 98},
      {"a rate table of 17 rates", none, 36, std::string(1, '\x11') + std::string(64, '0'), 98},
      {"totalizer 29", none, 40, "29" + Pad("AGUA", 19), 102},
      {"a totalizer named again outside an intervention",
       [](Printer& p) {
         p.Send(40, "01" + Pad("LUZ", 19));
         p.state.Set(ecf::kInterventionMode, uint8_t{0});
       },
       40, "01" + Pad("AGUA", 19), 142},
      {"a totalizer name another one has", [](Printer& p) { p.Send(40, "01" + Pad("LUZ", 19)); }, 40,
       "02" + Pad("LUZ", 19), 6},
      {"a blank totalizer name", none, 40, "01" + Pad("", 19), 111},
      {"report 1", none, 82, "01" + Pad("GERAL", 17), 105},
      {"a payment method that exists", none, 71, Pad("Cheque", 16), 18},
      {"a 21st payment method",
       [](Printer& p) {
         for (size_t i = 2; i < ecf::kPaymentMethodCount; ++i) p.state.SetText(ecf::kPaymentMethodName, i, "M" + std::to_string(i), ' ');
       },
       71, Pad("Vale", 16), 19},
      {"a list of 33 bytes", none, 73, std::string(33, 'A'), 3},
      {"Dinheiro in the list", none, 73, Method("Dinheiro", '0'), 78},
      {"a repeated name in the list", none, 73, Method("Vale", '0') + Method("Vale", '0'), 155},
      {"the list changing a method outside an intervention", outside, 73, Method("Cheque", '1'), 142},
      {"ECF 000", none, 17, "0000001", 67},
      {"a daylight-saving change not after a Reduction Z", none, 18, "", 156},
      {"the line spacing in force", [](Printer& p) { p.state.Set(ecf::kLineSpacing, uint8_t{23}); }, 60, "\x05", 18},
      {"an option of length 4", none, 84, "11", 3},
      {"a header already printed",
       [](Printer& p) {
         p.state.Set(ecf::kInterventionMode, uint8_t{0});
         p.state.Set(ecf::kHeaderDone, uint8_t{1});
       },
       119, "", 188},
      {"a bar code of the wrong length", none, 89, std::string("\x03", 1) + "AB", 3},
      {"a fifth bar code for the document",
       [](Printer& p) {
         for (int i = 0; i < 4; ++i) p.Send(89, std::string("\x01", 1) + "AB");
       },
       89, std::string("\x01", 1) + "AB", 79},
      {"a detail-tape print after two tape events", [](Printer& p) { p.state.Set(ecf::kTapeEventCount, uint8_t{2}); },
       99, "D011203021203", 169},
      {"a detail-tape print from 32/12", none, 99, "D321203021203", 52},
      {"a detail-tape print up to 31/02", none, 99, "D011203310203", 53},
      {"a detail-tape print when the fiscal memory holds 1,000",
       [](Printer& p) { p.state.Set(ecf::kMfPrintings, uint16_t{1000}); }, 99, "D011203021203", 76},
      {"an MFD download by COO of 17 bytes", none, 97, "C00000100000200", 3},
      {"an intervention the fiscal memory has no room for",
       [](Printer& p) { p.state.Set(ecf::kMfReductions, uint16_t{300}); }, 181, "", 157},
  };
  for (const Case& c : cases) {
    Printer p;
    c.setup(p);
    const CEcfState before = p.state;
    EXPECT_EQ(p.Send(c.opcode, c.params), c.code) << c.what;
    EXPECT_TRUE(std::equal(p.state.Bytes().begin(), p.state.Bytes().end(), before.Bytes().begin())) << c.what;
  }
}

TEST(Programming, AnInterventionWithSalesWaitsForTheReductionAndPrintsNothing) {
  Printer p;
  p.state.Set(ecf::kInterventionMode, uint8_t{0});
  p.state.Set(ecf::kDailyGross, Money96::FromInt64(10000));
  EXPECT_EQ(p.Print(181, ""), "");
  EXPECT_EQ(p.state.Get(ecf::kInterventionAwaitingZ), 1);
  EXPECT_EQ(p.state.Get(ecf::kInterventionMode), 0);
  EXPECT_EQ(p.state.Get(ecf::kCoo), 0u);

  Printer q;  // no sales: the entry issues its Reading X
  q.state.Set(ecf::kInterventionMode, uint8_t{0});
  const std::string printed = q.Print(181, "");
  EXPECT_EQ(q.state.Get(ecf::kCoo), 1u);
  EXPECT_EQ(q.state.Get(ecf::kInterventionMode), 1);
  EXPECT_NE(printed.find("01/12/2003 10:00:00                   \x1B" "ECOO:000001"), std::string::npos) << printed;
  EXPECT_NE(printed.find("LEITURA X"), std::string::npos);
  EXPECT_NE(printed.find("\x0E*ENTRADA EM INTERVENÇÃO*\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("FAB:"), std::string::npos);  // the footer

  Printer r;  // the memory says the printer entered without reading
  r.state.Set(ecf::kInterventionMode, uint8_t{0});
  r.state.Set(ecf::kInterventionWithoutReading, uint8_t{1});
  EXPECT_EQ(r.Print(181, ""), "\x0E*ENTRADA EM INTERVENÇÃO*\n01/12/2003 10:00:00 \n\n\n");
  EXPECT_EQ(r.state.Get(ecf::kCoo), 0u);
}

// ---- A user change in printer mode, replayed --------------------------------------------------

// The printer memories of a printer mode day and of its replay agree, the fiscal-memory status
// block (which the replay copies from the recorded commands) included; the replay mode and the
// clock floor (the decoder's time) differ by nature.
void ExpectSameMemory(const CEcfState& printer, const CEcfState& replayed) {
  auto p = printer.Bytes();
  auto r = replayed.Bytes();
  for (size_t i = ecf::kCrcCovered.offset; i < CEcfState::kSize; ++i) {
    if (i >= ecf::kReplayMode.offset && i < ecf::kReplayMode.offset + 2) continue;
    if (i >= ecf::kClockFloor.offset && i < ecf::kClockFloor.offset + 4) continue;
    ASSERT_EQ(p[i], r[i]) << "byte " << i;
  }
  for (size_t i = ecf::kMfStatusBlock.offset; i < ecf::kCrcCovered.offset; ++i) ASSERT_EQ(p[i], r[i]) << "byte " << i;
}

// In an intervention: the user change (which clears the programming), the rates, methods and
// names programmed again by plain commands, then out of the intervention and a sale.
const std::string kUserChangeDay = std::string(tvtest::kShopSetup) +
                                   "section\n"
                                   "command 181\n"
                                   "command 4 text=\"" + kUser + "\"\n"
                                   "command 3 text=\"MERCADO DO ZÉ\\nRUA 1\\nSÃO PAULO\\n\"\n"
                                   "command 17 n3=2 n4=15\n"
                                   "command 1 text=\"US\"\n"
                                   "command 7 n4=1800 n1=0\n"
                                   "command 7 n4=500 n1=1\n"
                                   "command 38 text=\"10\" n14=0\n"
                                   "command 36 hex=02 n4=1700 n4=400 n56=0\n"
                                   "command 40 n2=1 a19=\"CONTA DE LUZ\"\n"
                                   "command 82 n2=2 a17=\"FECHAMENTO\"\n"
                                   "command 71 a16=\"Cheque\" n1=0\n"
                                   "command 73 a16=\"Cheque\" n1=0 a16=\"Cartão\" n1=1\n"
                                   "command 73 a16=\"Cheque\" a16=\"Cartão\" a16=\"Vale\"\n"
                                   "command 2 n12=011203110000 n1=0\n"
                                   "command 60 hex=05\n"
                                   "command 84 n1=1\n"
                                   "command 99 text=\"D\" n6=011203 n6=011203\n"
                                   "command 97 text=\"C\" n6=1 n6=2 n3=0\n"
                                   "command 182\n"
                                   "command 180\n"
                                   "command 0\n"
                                   "command 9 a13=\"1\" a29=\"ARROZ\" a2=\"02\" n4=2 n8=199 n4=0\n";

TEST(Programming, AUserChangeFollowedByItemsReplaysIntoThePrintersMemoryAndText) {
  PrintedDay day;
  tvtest::RunDay(kUserChangeDay, day);
  ASSERT_TRUE(day.printed.ok) << day.printed.error;
  EXPECT_EQ(day.replay.Stats().recoveries, 0u);
  const CEcfState& s = day.replay.last;
  EXPECT_EQ(day.replay.opcodes.back(), 176);
  EXPECT_EQ(s.Text(ecf::kUserCnpj), Pad("11222333000181", 20));
  EXPECT_EQ(s.Get(ecf::kVariant), 'C');
  EXPECT_EQ(s.Get(ecf::kMfLastUser), 1);  // the record the user change added
  EXPECT_EQ(s.Get(ecf::kCoo), 2u);        // the reset zeroed it; the exit and the coupon advanced it
  EXPECT_EQ(s.Get(ecf::kCro), 1);
  EXPECT_EQ(s.Get(ecf::kRateValue, 1), 400);
  EXPECT_EQ(s.Cell(1), Money96::FromInt64(39800));  // the item at the reprogrammed rate 02
  EXPECT_EQ(s.Text(ecf::kPaymentMethodName, 3), Pad("Vale", 16));
  ExpectSameMemory(day.printerState, s);
  // The printer cuts the paper after each document; a replay writes no cut.
  std::string printed = day.printed.text;
  for (size_t at; (at = printed.find("\x1Bi")) != std::string::npos;) printed.erase(at, 2);
  EXPECT_EQ(day.replay.text, printed);

  const std::string text = Cp850ToUtf8(day.replay.text);
  EXPECT_NE(text.find("ALTERAÇÃO DE USUÁRIO\nCNPJ:" + Pad("11222333000181", 20) + "\nIE:  " + Pad("110042490114", 20) +
                      "\nIM:  " + Pad("", 20) + "\nUF:  RJ\nCodificação GT:QWERTYUIOP\nEmite CUPOM FISCAL\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Clichê:\nMERCADO DO ZÉ\nRUA 1\nSÃO PAULO\n"), std::string::npos);
  EXPECT_NE(text.find("Data e Hora: 01/12/2003 11:00:00 \n"), std::string::npos);
  // The coupon's header carries the new user and cliché.
  const size_t coupon = text.rfind("CUPOM FISCAL ");
  ASSERT_NE(coupon, std::string::npos);
  EXPECT_NE(text.rfind("SÃO PAULO\n\x1B@", coupon), std::string::npos);
  EXPECT_NE(text.rfind("CNPJ:11222333000181", coupon), std::string::npos);
}

TEST(Programming, AReplaySelectedAfterAUserChangeInItsSectionLosesNoCommand) {
  tvtest::TempDir dir;
  const std::string path = dir.File("day.mfd");
  tvtest::SimulateScript(kUserChangeDay, path);
  tvtest::ScriptedMessages messages;
  CMfdFile file;
  CMfImage image;
  ASSERT_GE(file.Open(path, true), mfd::kFileUsable);
  tvtest::TextReplay replay;
  replay.AttachMfd(file, image);
  // From the clock command on: everything between the user change and it runs before the
  // selection, in the replay's mode.
  replay.ReplayByDate(1070276400, 4102444798u);  // 2003-12-01 11:00:00
  EXPECT_EQ(replay.Stats().recoveries, 0u);
  EXPECT_TRUE(messages.messages().empty());
  EXPECT_EQ(replay.opcodes, (std::vector<uint8_t>{2, 60, 84, 99, 97, 182, 180, 0, 176}));
  EXPECT_EQ(replay.last.Cell(1), Money96::FromInt64(39800));
}

// ---- The database ------------------------------------------------------------------------------

using tvtest::Rows;

TEST(Programming, TheDatabaseAppendsTheProgrammingAndItsServiceEvents) {
  tvtest::TempDir dir;
  const std::string mfd = dir.File("day.mfd");
  tvtest::SimulateScript(kUserChangeDay, mfd);
  const std::string mdb = dir.File("day.mdb");
  tvtest::ScriptedMessages messages;
  ASSERT_EQ(GeraMdbTotal(mfd.c_str(), mdb.c_str()), 0);
  EXPECT_TRUE(messages.messages().empty());

  // The first user from the fiscal memory's first record, the new one from the record it added.
  EXPECT_EQ(Rows(mdb, "SELECT * FROM Contribuintes ORDER BY 1"),
            "1|12345678000190|123456789012|NULL|ABCDEFGHIJ|NULL|SP;"
            "2|11222333000181      |110042490114        |" + Pad("", 20) + "|QWERTYUIOP|C|RJ");
  EXPECT_EQ(Rows(mdb, "SELECT Sequencial, Loja FROM SeqLojaECF ORDER BY 1"), "1|1;1|1;2|15");
  EXPECT_EQ(Rows(mdb, "SELECT Simbolo FROM MoedaCorrente ORDER BY 1"), " R; R;US");
  EXPECT_EQ(Rows(mdb, "SELECT count(*), max(Texto) FROM Cliches"), "3|MERCADO DO ZÉ\nRUA 1\nSÃO PAULO\n");
  // Rates: the configuration's three, then 7, 7, 38 (ISSQN first, ICMS second) and 36.
  EXPECT_EQ(Rows(mdb, "SELECT char(Tipo) || Aliquota || ' ' || Indice FROM Aliquotas WHERE IDCodAliquota > 6 "
                      "ORDER BY 1 = 1, IDCodAliquota"),
            "T18,00% 0;T12,00% 1;S05,00% 2;T18,00% 0;S05,00% 1;S18,00% 0;T05,00% 1;S17,00% 0;T04,00% 1");
  // Payment methods as history: the configuration's card, then 71, then the 17-byte list and the
  // 16-byte list (every method TEF). Register 02 now names its newest row.
  EXPECT_EQ(Rows(mdb, "SELECT Tipo, trim(Descricao), TEF FROM MeiosPgto ORDER BY IDRegMeioPgto"),
            "01|Dinheiro|0;02|Cartão|1;02|Cheque|0;02|Cheque|0;03|Cartão|1;02|Cheque|1;03|Cartão|1;04|Vale|1");
  EXPECT_EQ(Rows(mdb, "SELECT Tipo, trim(Descricao) FROM OperacoesNF WHERE Tipo = '01'"), "01|CONTA DE LUZ");
  EXPECT_EQ(Rows(mdb, "SELECT Tipo, trim(Nome) FROM TiposRelGerenciais WHERE Tipo = '02'"), "02|FECHAMENTO");

  EXPECT_EQ(Rows(mdb, "SELECT COO, Evento, Detalhes FROM InicializacaoIntervencao ORDER BY rowid"),
            "1|ENTRADA EM INTERVENÇÃO TÉCNICA|(vazio);"
            "0|Alteração de usuário|CNPJ: 11222333000181      \nIE: 110042490114        \nIM: " + Pad("", 20) +
                "\nCodificação GT: QWERTYUIOP\nTipo (CF/BP): CF\nUF: RJ;"
                "0|Clichê|MERCADO DO ZÉ\nRUA 1\nSÃO PAULO\n;"
                "0|Programação de loja e caixa (ECF)|Loja: 0015; ECF: 002;"
                "0|Alteração da moeda|Moeda corrente: US$;"
                "0|Programado totalizador T|Alíquota: T18,00%;"
                "0|Programado totalizador S|Alíquota: S05,00%;"
                "0|Novas vinculações ao ISSQN|(vazio);"
                "0|Troca de situação tributária|2 alíquotas substituídas;"
                "0|Programado totalizador NF|01 - CONTA DE LUZ       ;"
                "0|Programado relatório|02 - FECHAMENTO       ;"
                "0|Programada forma de pagamento|02 - Cheque          \nTEF? N;"
                "0|Nova programação das formas de pagamento|(vazio);"
                "0|Nova programação das formas de pagamento|(vazio);"
                "0|Data e Hora|Dia: 01 Mês: 12 Ano:03\nHora: 11 Minuto: 00 Segundo: 00\nHorário de verão? N;"
                "0|Espaçamento entre linhas|Espaço programado: 5;"
                "0|Redução Z automática desabilitada|(vazio);"
                "0|Impressão da Fita-Detalhe|Documentos emitidos:\nData inicial: 01/12/03; Data final: 01/12/03;"
                "0|Download de conteúdo da MFD|Documentos obtidos:\nCOO inicial: 000001; COO final: 000002;"
                "1|SAÍDA DE INTERVENÇÃO TÉCNICA|(vazio);"
                "1|ECF liberado para uso; contando tempo operacional|(vazio)");
  // The Reading X of the entry (a day without sales) and of the exit are documents; the coupon
  // after them points to the user, cliché and store/ECF rows in force.
  EXPECT_EQ(Rows(mdb, "SELECT contCOO, TipoDocumento, CodContribuinte, CodCliche, CodECFLoja FROM Documentos "
                      "ORDER BY rowid"),
            "1|6|1|2|2;1|6|2|3|3;2|0|2|3|3");
}

}  // namespace
