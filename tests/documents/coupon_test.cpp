// The sale coupon and the passenger ticket, first half: a coupon written in plain commands by the
// virtual printer replays into the printer's own memory and text; the checks refuse what the
// printer refuses, with its codes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "emulator/coupon_literals.h"
#include "emulator/ecf_emulator.h"
#include "emulator/ecf_state.h"
#include "common/codepage.h"
#include "mfd/mf_image.h"
#include "mfd/mfd_format.h"
#include "mfd/section_format.h"
#include "document_printer.h"
#include "printed_day.h"

namespace {

using namespace tv;
using tvtest::PrintedDay;

using tvtest::Cents;

// Six items in every form: 9 by percentage and by value, 56 with three-decimal quantities by
// percentage and by value, 63 with an extra description (132) and a surcharge, 63 with a control
// character for a unit.
constexpr char kItems[] =
    "section\n"
    "command 0\n"
    "command 9 a13=\"7891000100103\" a29=\"ARROZ TIPO 1\" a2=\"01\" n4=3 n8=199 n4=1000\n"
    "command 9 a13=\"22\" a29=\"CAFE 500G\" a2=\"02\" n4=2 n8=1000 n8=150\n"
    "command 56 a13=\"33\" a29=\"BANANA\" a2=\"F \" n7=1500 n8=990 n4=0\n"
    "command 56 a13=\"44\" a29=\"TAXA DE ENTREGA\" a2=\"SI\" n7=250 n8=12000 n8=10\n"
    "command 132 text=\" QUEIJO MINAS FRESCAL PECA INTEIRA DE APROXIMADAMENTE 2KG\"\n"
    "command 63 a2=\"03\" n9=4500 n7=2000 n10=0 n10=50 a22=\"\" a2=\"KG\" text=\"QJ-01'X\" hex=00 text=\"QUEIJO\" hex=00\n"
    "command 63 a2=\"N \" n9=1000 n7=1000 n10=0 n10=0 a22=\"\" hex=0100 hex=00 text=\"SACOLA\" hex=00\n";

using tvtest::ExpectSameMemory;

TEST(Coupon, ItemsInEveryFormReplayIntoThePrintersMemoryAndText) {
  PrintedDay day;
  tvtest::RunDay(std::string(tvtest::kShopSetup) + kItems, day);
  ASSERT_TRUE(day.printed.ok) << day.printed.error;
  const CEcfState& s = day.replay.last;
  EXPECT_EQ(day.replay.opcodes, (std::vector<uint8_t>{0, 176, 176, 176, 176, 132, 176, 176}));
  EXPECT_EQ(s.Get(ecf::kCoo), 1u);
  EXPECT_EQ(s.Get(ecf::kCcf), 1u);
  EXPECT_EQ(s.Get(ecf::kItemCount), 6);
  EXPECT_EQ(s.Get(ecf::kCouponOpen), 1);
  EXPECT_EQ(s.Get(ecf::kMovementDate), 1070236800u);  // 2003-12-01 00:00:00
  EXPECT_EQ(s.Get(ecf::kDocOpenTime), 1070272800u);
  struct Cell {
    int index;
    int64_t cents;
  };
  const Cell cells[] = {
      {0, 538},    // 3 × 1.99 = 5.97, less 10 % (0.59, truncated)
      {1, 1850},   // 2 × 10.00 less 1.50
      {2, 950},    // 2.000 × 4.500 plus a 0.50 surcharge, at the ISSQN rate
      {16, 148},   // 1.500 × 0.990 = 1.485, truncated
      {18, 100},   // the bag
      {20, 290},   // 0.250 × 12.000 less 0.10
      {22, 209},   // ICMS discounts
      {23, 10},    // ISSQN discounts
      {24, 0},     // ICMS surcharges
      {25, 50},    // ISSQN surcharges
  };
  for (const Cell& c : cells) {
    EXPECT_EQ(s.Cell(c.index), Cents(c.cents)) << "cell " << c.index;
    EXPECT_EQ(s.Get(ecf::kDocFiscal, static_cast<size_t>(c.index)), Cents(c.cents)) << "mirror " << c.index;
  }
  EXPECT_EQ(s.Get(ecf::kGrandTotal), Cents(4095));
  EXPECT_EQ(s.Get(ecf::kDailyGross), Cents(4095));
  EXPECT_EQ(s.NetSubtotal(), Cents(3876));
  EXPECT_EQ(s.Text(ecf::kPendingItemText)[0], 0);  // taken by the item

  ExpectSameMemory(day.printerState, s);
  EXPECT_EQ(day.replay.text, day.printed.text);

  // The item lines as the printer printed them (code page 850 back to UTF-8 for reading).
  const std::string text = Cp850ToUtf8(day.replay.text);
  const size_t items = text.find("\n001 ");
  ASSERT_NE(items, std::string::npos);
  EXPECT_EQ(text.substr(items + 1),
            "001 7891000100103  ARROZ TIPO 1                 "
            "         3 X 1,99       desconto       -0,59G\n"
            "                        T18,00%            5,38G\n"
            "002 22             CAFE 500G                    "
            "         2 X 10,00      desconto       -1,50G\n"
            "                        T12,00%           18,50G\n"
            "003 33             BANANA                       "
            "       1,5 X 0,99          F1              1,48G\n"
            "004 44             TAXA DE ENTREGA              "
            "      0,25 X 12,00      desconto       -0,10G\n"
            "                           IS1             2,90G\n"
            "005 QJ-01'X QUEIJO MINAS FRESCAL PECA INTEIRA DE APROXIMADAMENTE 2KG\n"
            "       2KG X 4,50       acréscimo        0,50\n"
            "                        S05,00%            9,50G\n"
            "006                                       SACOLA"  // no code: the description keeps its column
            "         1 X 1,00          N1              1,00G\n");
}

TEST(Coupon, CancellationsAndPosteriorAdjustmentsMoveTheCellsAsThePrinterDoes) {
  PrintedDay day;
  tvtest::RunDay(std::string(tvtest::kShopSetup) + kItems +
                     "command 13\n"                      // the bag: 1.00 to the ICMS cancellations
                     "command 31 n4=2\n"                 // the coffee: 18.50 + 1.50 discount
                     "command 93 text=\"A\" n3=3 n4=1000\n"  // 10 % on the bananas: 0.14
                     "command 93 text=\"D\" n3=5 n8=100\n"   // 1.00 off the cheese
                     "command 114 text=\"a\" n3=5\n"         // the cheese's 0.50 surcharge goes
                     "command 114 text=\"D\" n3=5\n",        // and its posterior discount
                 day);
  ASSERT_TRUE(day.printed.ok) << day.printed.error;
  const CEcfState& s = day.replay.last;
  EXPECT_EQ(day.replay.opcodes.back(), 114);
  EXPECT_EQ(day.replay.opcodes[day.replay.opcodes.size() - 6], 31);  // 13 became 31
  struct Cell {
    int index;
    int64_t cents;
  };
  const Cell cells[] = {
      {0, 538},  {1, 0},   {2, 900}, {16, 162}, {18, 0},  {20, 290},
      {22, 59},  {23, 10}, {24, 14}, {25, 0},   {26, 2100}, {27, 50},
  };
  for (const Cell& c : cells) {
    EXPECT_EQ(s.Cell(c.index), Cents(c.cents)) << "cell " << c.index;
    EXPECT_EQ(s.Get(ecf::kDocFiscal, static_cast<size_t>(c.index)), Cents(c.cents)) << "mirror " << c.index;
  }
  EXPECT_EQ(s.Get(ecf::kGrandTotal), Cents(4109));  // 40.95 and the 0.14 surcharge
  EXPECT_EQ(s.NetSubtotal(), Cents(538 + 900 + 162 + 290));
  ExpectSameMemory(day.printerState, s);
  EXPECT_EQ(day.replay.text, day.printed.text);

  const std::string text = Cp850ToUtf8(day.replay.text);
  const size_t from = text.find("Item Cancelado:006");
  ASSERT_NE(from, std::string::npos);
  EXPECT_EQ(text.substr(from),
            "Item Cancelado:006                        -1,00\n"
            "Item Cancelado:002                       -20,00\n"
            "Acréscimo item 003  10,00%                +0,14G\n"
            "Desconto item 005                         -1,00\n"
            "Cancelamento Acréscimo item 005           -0,50\n"
            "Cancelamento Desconto item 005             1,00\n");
}

TEST(Coupon, APassengerTicketReplaysIntoThePrintersMemoryAndText) {
  PrintedDay day;
  tvtest::RunDay(std::string(tvtest::kShopSetup) +
                     "printer variant=ticket\n"
                     "section\n"
                     "command 37 a3=\"\" a40=\"SAO PAULO\" a40=\"CURITIBA\" a120=\"SAO PAULO - CURITIBA\" "
                     "a40=\"AGENCIA CENTRAL\" n12=011203153000 a2=\"12\" a3=\"B7\" a1=\"3\" a2=\"PR\" "
                     "a29=\"12.345.678-9\" a30=\"MARIA\"\n"
                     "command 9 a13=\"1\" a29=\"tarifa normal\" a2=\"F \" n4=1 n8=8750 n4=0\n"
                     "command 9 a13=\"2\" a29=\"SEGURO\" a2=\"I \" n4=1 n8=250 n4=0\n",
                 day);
  ASSERT_TRUE(day.printed.ok) << day.printed.error;
  ExpectSameMemory(day.printerState, day.replay.last);
  EXPECT_EQ(day.replay.text, day.printed.text);
  const std::string text = Cp850ToUtf8(day.replay.text);
  const size_t from = text.find("BILHETE DE PASSAGEM");
  ASSERT_NE(from, std::string::npos);
  EXPECT_EQ(text.substr(from),
            "BILHETE DE PASSAGEM   \n"
            "            Rodoviário Interestadual            \n"
            "PERCURSO:SAO PAULO - CURITIBA                   \n"
            "ORIGEM:SAO PAULO                           UF:SP\n"
            "DESTINO:CURITIBA                           UF:PR\n"
            "AGÊNCIA:AGENCIA CENTRAL                         \n"
            "DATA DE EMBARQUE:01/12/03  HORA:\x1bW115:30:00\x1bW0\n"
            "POLTRONA:\x1bW112\x1bW0                     PLATAFORMA:B7 \n"
            "001 TARIFA                 F1             87,50G\n"
            // The sale's 29-column description is printed as received, so it takes a line.
            "002 SEGURO                       \n"
            "                           I1              2,50G\n");
}

TEST(Coupon, EveryLiteralReadsBackAsItsText) {
  for (const lit::LiteralPair& l : lit::kCouponLiterals) EXPECT_EQ(Cp850ToUtf8(l.cp850), l.utf8);
}

// ---- Refusals ----------------------------------------------------------------------------------

// The printer's own mode (replayMode 0) over sound memories, with the shop's three rates and an
// open coupon holding one item, unless a case changes it.
class Printer : public tvtest::DocumentPrinter {
 public:
  Printer() {
    UseThreeRates();
    state.SetText(ecf::kUserUf, "SP", '\0');
  }
};

std::string Sale(const std::string& code, const std::string& text, const std::string& tax, const std::string& qty,
                 const std::string& price, const std::string& third) {
  auto pad = [](std::string s, size_t n) { return s.append(n - s.size(), ' '); };
  return pad(code, 13) + pad(text, 29) + tax + qty + price + third;
}

const std::string kRice = Sale("1", "ARROZ", "01", "0003", "00000199", "0000");

TEST(Coupon, ChecksRefuseWithThePrintersCodes) {
  struct Case {
    const char* what;
    std::function<void(Printer&)> setup;  // after the coupon and its item
    uint8_t opcode;
    std::string params;
    int32_t code;
  };
  auto none = [](Printer&) {};
  const Case cases[] = {
      {"a second coupon", none, 0, "", 7},
      {"an item of another length", none, 9, kRice + "0", 3},
      {"an unprogrammed rate", none, 9, Sale("1", "ARROZ", "04", "0003", "00000199", "0000"), 14},
      {"no such tax code", none, 9, Sale("1", "ARROZ", "XX", "0003", "00000199", "0000"), 14},
      {"a control character in the text", none, 9, Sale("1", "ARR\x01OZ", "01", "0003", "00000199", "0000"), 97},
      {"letters in the quantity", none, 9, Sale("1", "ARROZ", "01", "000A", "00000199", "0000"), 98},
      {"letters in the 69-byte form", none, 56, Sale("1", "ARROZ", "01", "000000A", "00000199", "00000000"), 4},
      {"a zero value", none, 9, Sale("1", "ARROZ", "01", "0003", "00000000", "0000"), 85},
      {"no letter in the description", none, 9, Sale("1", "1234", "01", "0003", "00000199", "0000"), 117},
      {"a blank code on an ICMS item", none, 9, Sale(" ", "ARROZ", "01", "0001", "00000199", "0000"), 116},
      {"a discount of the whole value", none, 9, Sale("1", "ARROZ", "01", "0001", "00000199", "00000199"), 119},
      {"a code of 49 characters", none, 63, "01000000199000100000000000000000000000000" + std::string(22, ' ') + "UN" +
                                                std::string(49, 'C') + std::string(1, '\0') + "X" + std::string(1, '\0'),
       15},
      {"the thousandth item", [](Printer& p) { p.state.Set(ecf::kItemCount, uint16_t{999}); }, 9, kRice, 183},
      {"an ISSQN discount while forbidden", [](Printer& p) { p.state.Set(ecf::kIssDiscountForbidden, uint8_t{1}); },
       9, Sale("1", "CORTE", "03", "0001", "00002500", "1000"), 120},
      {"an item in the subtotal phase", [](Printer& p) { p.state.Set(ecf::kSubtotalPhase, uint8_t{1}); }, 9, kRice, 170},
      {"item 2 of 1", none, 31, "0002", 114},
      {"an item cancelled twice", [](Printer& p) { p.Send(31, "0001"); }, 31, "0001", 115},
      {"a cancellation in the subtotal phase", [](Printer& p) { p.state.Set(ecf::kSubtotalPhase, uint8_t{1}); }, 31,
       "0001", 170},
      {"a posterior adjustment of length 11", none, 93, "A0011000X", 3},
      {"neither A nor D", none, 93, "X0011000", 113},
      {"letters in the item number", none, 93, "A0X11000", 98},
      {"a second discount on the item", [](Printer& p) { p.Send(93, "D0010100"); }, 93, "D0010100", 122},
      {"a surcharge of the whole value", none, 93, "A00100000597", 91},
      {"no surcharge to cancel", none, 114, "A001", 181},
      {"no discount to cancel", none, 114, "d001", 182},
      {"an additional coupon with the coupon open", none, 85, "", 7},
      {"an additional coupon after no coupon end", [](Printer& p) { p.state.Set(ecf::kCouponOpen, uint8_t{0}); }, 85,
       "", 68},
      {"a ticket on a coupon printer", none, 37, std::string(300, ' '), 95},
  };
  for (const Case& c : cases) {
    Printer p;
    ASSERT_EQ(p.Send(0, ""), 0);
    ASSERT_EQ(p.Send(9, kRice), 0);
    c.setup(p);
    const CEcfState before = p.state;
    EXPECT_EQ(p.Send(c.opcode, c.params), c.code) << c.what;
    EXPECT_TRUE(std::equal(p.state.Bytes().begin(), p.state.Bytes().end(), before.Bytes().begin())) << c.what;
  }
}

TEST(Coupon, OpeningChecksComeBeforeTheGeneralOnes) {
  Printer p;
  EXPECT_EQ(p.Send(0, std::string(140, 'A')), 3);
  EXPECT_EQ(p.Send(0, "CPF\x1F"), 97);
  EXPECT_EQ(p.Send(13, ""), 17);  // no coupon, no item
  p.state.Set(ecf::kVariant, ecf::kVariantTicket);
  EXPECT_EQ(p.Send(0, ""), 94);
}

TEST(Coupon, AnAdditionalCouponFollowsTheCouponJustClosed) {
  Printer p;
  std::string text;
  p.emulator.SetTextSink([](std::string_view b, void* t) { static_cast<std::string*>(t)->append(b); }, &text);
  ASSERT_EQ(p.Send(0, ""), 0);
  ASSERT_EQ(p.Send(9, kRice), 0);
  // The coupon's end is the next family's; here the printer's memory says it just ended.
  p.state.Set(ecf::kCouponOpen, uint8_t{0});
  p.state.Set(ecf::kCouponJustClosed, uint8_t{1});
  MfdCommand c = Printer::Command(85, "");
  ASSERT_TRUE(p.emulator.Dispatch(c, p.state));
  EXPECT_EQ(p.state.Get(ecf::kCouponJustClosed), 0);
  EXPECT_EQ(p.state.Get(ecf::kCoo), 1u);  // no document of its own
  text.clear();
  p.emulator.EmitCommand(c, p.state);
  const std::string printed = Cp850ToUtf8(text);
  EXPECT_NE(printed.find("CUPOM ADICIONAL"), std::string::npos);
  EXPECT_NE(printed.find("Número do Cupom Fiscal(CCF):              000001\n"
                         "COO do Cupom Fiscal(COO):                 000001\n"
                         "Valor Total da Operação  R$                 5,97\n"),
            std::string::npos)
      << printed;
  EXPECT_EQ(Printer::Command(85, "").result, 0);
  EXPECT_EQ(p.Send(85, ""), 68);  // once only
}

}  // namespace
