/*
 * Checks that DocumentText writes cliché, header, footer and centred lines as exact byte strings,
 * and that the free functions CodedGrandTotal, CheckFreeText and the CP850 literals give the
 * expected results. The fixture routes the emulator's text sink into `out` and its clock to the
 * `now` member, so each test compares the whole printed output with a string built from the
 * constants below. The fixture also fills CEcfState with a fixed cliché and user block, and each
 * test changes only the fields it needs before building a DocumentText on that emulator and state.
 */
#include "emulator/document_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/civil_time.h"
#include "common/codepage.h"
#include "emulator/document_literals.h"
#include "emulator/ecf_emulator.h"
#include "emulator/ecf_state.h"
#include "mfd/mfd_command.h"

namespace tv {
namespace {

using namespace std::literals;
using namespace ecf;

// Line-spacing value stored in the state; the header and footer repeat it after ESC '3' in
// kSpacingSeq.
constexpr uint8_t kSpacing = 0x1E;
const std::string kReset = "\x1B@";
const std::string kSpacingSeq = "\x1B" "3" "\x1E";
// Separator line: 48 dashes, the paper width in columns used throughout these cases.
const std::string kSep = std::string(48, '-') + "\n";
const std::string kBoldOn = "\x1B" "E";
const std::string kBoldOff = "\x1B" "F";

std::string Blanks(size_t n) { return std::string(n, ' '); }

// The user block of the fixture's state: CNPJ and IE padded with spaces to 20.
const std::string kUserLines = "CNPJ:12345678000190" + Blanks(6) + "\n" + "IE:111222333" + Blanks(11) +
                               Blanks(20) + "UF:SP\n";

// Builds a clock value in the MFD time encoding from civil fields, so expected dates can be
// written as "05/03/2024 10:20:30".
uint32_t At(int year, int month, int day, int hour, int minute, int second) {
  return MfdTimeFromCivil(CivilTime{year, month, day, hour, minute, second});
}

// An emulator whose text lands in `out` and whose clock stands at `now`.
class DocumentTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Captureless lambdas decay to plain function pointers, so the target string travels through
    // the void* context; every byte the emulator prints is appended to `out`.
    emulator.SetTextSink([](std::string_view bytes, void* context) {
      static_cast<std::string*>(context)->append(bytes);
    }, &out);
    // The clock reads `now` at call time, so a test can change `now` and the next footer stamp
    // follows it.
    emulator.SetClock([](void* context) { return *static_cast<uint32_t*>(context); }, &now);
    state.Set(kLineSpacing, kSpacing);
    state.Set(kDstMark, ' ');
    // Padding with '\0' lets the cliché be printed byte for byte, including the '%' that must not
    // be treated as a format directive.
    state.SetText(kCliche, "LOJA 100% FELIZ\nRUA A, 1\n", '\0');
    state.SetText(kUserCnpj, "12345678000190", ' ');
    state.SetText(kUserIe, "111222333", ' ');
    // An IM made only of space padding makes the header skip the IM line; padding with '\0'
    // instead prints "IM:" (see the ticket test).
    state.SetText(kUserIm, "", ' ');
    state.SetText(kUserUf, "SP", ' ');
    state.Set(kVariant, ' ');
    command.Clear();
    command.raw[1] = 0;
    // Header dates come from command.startTime (10:20:30), while the footer uses the clock
    // (10:25:00); the two differ so each source can be told apart.
    command.startTime = At(2024, 3, 5, 10, 20, 30);
  }

  CEcfEmulator emulator;
  CEcfState state;
  MfdCommand command;
  std::string out;
  uint32_t now = At(2024, 3, 5, 10, 25, 0);
};

// ---- Centring ----------------------------------------------------------------------------------

TEST_F(DocumentTextTest, CenterLineAndCenterWidePutTheOddFillRightAndFallBackOnLongTexts) {
  struct Case {
    bool wide;
    std::string_view text;
    char fill;
    int width;
    std::string expected;
  };
  const std::string title24(24, 'T');
  const std::string title25(25, 'T');
  // Fill splits as left = fill / 2 and right = the rest: "AB" in 5 gives 3 fill, 1 left and 2
  // right. Wide text counts double, so width 48 holds 24 wide columns: "CUPOM FISCAL" leaves 12, 6
  // on each side. A title of 25 falls back to normal width, leaving 23 fill, 11 left and 12 right.
  const Case cases[] = {
      {false, "AB", '-', 5, "-AB--\n"},
      {false, "AB", '-', 6, "--AB--\n"},
      {false, "ABCD", '.', 4, "ABCD\n"},   // exact fit still ends the line
      {false, "ABC", ' ', 2, "ABC"},       // longer than the width: as it is, no line end
      {false, "AB", '*', 49, "AB"},        // wider than the paper: as it is
      {false, "", '=', 48, std::string(48, '=') + "\n"},
      {true, "CUPOM FISCAL", ' ', 48, "\x0E" + Blanks(6) + "CUPOM FISCAL" + Blanks(6) + "\n"},
      {true, "ABCD", '-', 11, "\x0E" "ABCD-\n"},  // five columns: the odd fill on the right
      {true, title24, ' ', 48, "\x0E" + title24 + "\n"},
      {true, title25, ' ', 48, Blanks(11) + title25 + Blanks(12) + "\n"},
      {true, "X", ' ', 50, "X"},
  };
  for (const Case& c : cases) {
    out.clear();
    // A fresh DocumentText per case, so no state from the previous case carries over.
    DocumentText text(emulator, state);
    if (c.wide) {
      text.CenterWide(c.text, c.fill, c.width);
    } else {
      text.CenterLine(c.text, c.fill, c.width);
    }
    EXPECT_EQ(out, c.expected) << (c.wide ? "CenterWide(" : "CenterLine(") << c.text << ", " << c.width << ")";
  }

  out.clear();
  DocumentText text(emulator, state);
  text.Separator();
  text.Spaces(3);
  text.Spaces(0);
  // Zero and negative counts write nothing, so only the three blanks of Spaces(3) follow the
  // separator.
  text.Spaces(-2);
  EXPECT_EQ(out, kSep + "   ");
}

TEST_F(DocumentTextTest, CurrencyDefaultsAndBlanksAControlCharacter) {
  struct Case {
    std::string_view symbol;
    std::string expected;
  } const cases[] = {{"\0\0"sv, " R"}, {"\0X"sv, " R"}, {"US"sv, "US"}, {"R\x01"sv, "R "}, {" R"sv, " R"}};
  for (const auto& c : cases) {
    state.SetText(kCurrencySymbol, c.symbol, '\0');
    EXPECT_EQ(DocumentText(emulator, state).Currency(), c.expected);
  }
}

// ---- Header ------------------------------------------------------------------------------------

TEST_F(DocumentTextTest, HeaderCouponFormWritesClicheLiterallyAndSkipsAnImOfSpaces) {
  HeaderCounters counters;
  counters.ccf = 42;
  HeaderConsumer consumer;
  consumer.given = true;
  // An id of 14 characters plus 14 blanks fills the 28 columns of the "%.28s" consumer literal.
  const std::string id = "123.456.789-09" + Blanks(14);  // cleaned, 28 columns, as the caller hands it
  consumer.id = id;
  consumer.nameGiven = true;
  consumer.name = "MARIA";
  consumer.address = "RUA B";  // not marked as given: no address line
  // The header sets kHeaderDone, so a later header in the same document starts at the date line
  // instead of the cliché.
  DocumentText(emulator, state).Header(command, "CUPOM FISCAL", 123, counters, consumer);

  const std::string expected =
      kReset + kSpacingSeq + "LOJA 100% FELIZ\nRUA A, 1\n" + kReset + kSpacingSeq +
      kUserLines +  // no IM line
      kSep +
      "05/03/2024 10:20:30 " + "  CCF:000042" + Blanks(6) + kBoldOn + "COO:000123" + kBoldOff + "\n" + kSep +
      "CNPJ/CPF consumidor:" + id + "\n" +
      "NOME:MARIA\n" +
      kSep + "\x1BV" + "\x0E" + Blanks(6) + "CUPOM FISCAL" + Blanks(6) + "\n" + kReset + kSpacingSeq;
  EXPECT_EQ(out, expected);
  EXPECT_EQ(state.Get(kHeaderDone), 1);
}

TEST_F(DocumentTextTest, HeaderNonFiscalFormOnATicketPrinter) {
  // With '\0' padding the IM field is not all spaces, so its line is printed with nothing after
  // "IM:".
  state.SetText(kUserIm, "", '\0');  // zero bytes: "IM:" and nothing
  state.Set(kVariant, kVariantTicket);
  state.Set(kDstMark, 'V');
  HeaderCounters counters;
  counters.gnf = 7;
  counters.cdc = 3;
  HeaderConsumer consumer;
  consumer.given = true;
  consumer.id = "RG 12.345";
  consumer.nameGiven = true;
  consumer.name = "JOSE";
  consumer.addressGiven = true;
  consumer.address = "AV. C, 10";
  // 32 columns, too long for the 24 wide columns, so it is centred at normal width: 16 fill, 8 on
  // each side.
  const std::string title = "COMPROVANTE DE CR\x90" "DITO OU D\x90" "BITO";  // longer than 24
  DocumentText(emulator, state).Header(command, title, 9, counters, consumer);

  const std::string expected =
      kReset + kSpacingSeq + "LOJA 100% FELIZ\nRUA A, 1\n" + kReset + kSpacingSeq +
      kUserLines + "IM:\n" +
      kSep +
      "05/03/2024 10:20:30V" + "  GNF:000007" + Blanks(6) + kBoldOn + "COO:000009" + kBoldOff + "\n" +
      "CDC:0003\n" + kSep +
      "RG usu\xA0rio:RG 12.345\n"
      "NOME:JOSE\n"
      "ENDERE\x80O:AV. C, 10\n" +
      kSep + Blanks(13) + "N\xC7O \x90 DOCUMENTO FISCAL" + Blanks(13) + "\n" +  // NÃO É
      "\x1BV" + Blanks(8) + title + Blanks(8) + "\n" + kReset + kSpacingSeq;
  EXPECT_EQ(out, expected);
}

TEST_F(DocumentTextTest, HeaderReportFormAfterAHeaderInAdvance) {
  state.Set(kHeaderDone, 1);  // cliché and user block already printed
  // A command byte of 8 selects the GNF counter line but still omits the non-fiscal banner.
  command.raw[1] = 8;         // the fiscal-memory reading shows GNF but is a fiscal document
  HeaderCounters counters;
  counters.gnf = 15;
  counters.cdc = 0;  // zero: no CDC line
  counters.grg = 4;
  counters.cer = 2;
  HeaderConsumer consumer;
  consumer.nameGiven = true;  // a name without identification is not written
  consumer.name = "NINGUEM";
  // "LEITURA" in 24 wide columns leaves 17 fill: 8 left, 9 right.
  DocumentText(emulator, state).Header(command, "LEITURA", 20, counters, consumer);

  const std::string expected =
      "05/03/2024 10:20:30 "s + "  GNF:000015" + Blanks(6) + kBoldOn + "COO:000020" + kBoldOff + "\n" +
      "GRG:000004  CER:0002\n" + kSep + "\x1BV" + "\x0E" + Blanks(8) + "LEITURA" + Blanks(9) + "\n" + kReset +
      kSpacingSeq;
  EXPECT_EQ(out, expected);
  EXPECT_EQ(state.Get(kHeaderDone), 1);
}

TEST_F(DocumentTextTest, HeaderWithoutCountersWritesThePlainCooLine) {
  state.Set(kHeaderDone, 1);
  DocumentText(emulator, state).Header(command, "X", 999998, HeaderCounters{});
  // 52 bytes: 20 for date, time and mark, 18 blanks, then COO between the two 2-byte bold codes.
  EXPECT_EQ(out.substr(0, 48 + 4), "05/03/2024 10:20:30 " + Blanks(18) + kBoldOn + "COO:999998" + kBoldOff);
}

// ---- Footer ------------------------------------------------------------------------------------

class DocumentTextFooter : public DocumentTextTest {
 protected:
  void SetUp() override {
    DocumentTextTest::SetUp();
    state.SetText(kBrand, "QUORVALI", '\0');
    state.SetText(kModel, "QV-100", '\0');
    state.SetText(kKind, "ECF-IF", '\0');
    state.SetText(kSerialNumber, "QV0123456789", '\0');
    // Only the six version digits are set; the footer prints them in pairs as 01.02.03.
    state.SetText(kSoftwareVersion, "010203", '0');
    state.Set(kEcfNumber, 3);
    state.Set(kStoreNumber, 12);
    state.Set(kLinesBetweenCoupons, 2);
    // A stored value of 12'345'600 is 1.234,56, which is consistent with four decimal places.
    state.Set(kGrandTotal, Money96(12'345'600));  // 1.234,56
    state.SetText(kGtCode, "ABCDEFGHIJ", '\0');
    state.Set(kCoo, 123);
    state.Set(kHeaderDone, 1);
  }

  // The footer's text up to the cut, for endTime `end` and the daylight-saving mark `dst`.
  std::string Body(const std::string& end, char dst) const {
    // After the separators come two blank lines, which match kLinesBetweenCoupons = 2.
    return kReset + kSpacingSeq + kSep + "QUORVALI QV-100 ECF-IF\n" +
           "ECF:003 LJ:0012" + Blanks(18) + "VERS\xC7O:01.02.03\n" + kBoldOn + "FAB:QV0123456789" +
           kBoldOff + "    " + end + std::string(1, dst) + "\n" + "AAAAAAAAAAAABCDEFG" +
           Blanks(26) + "\n" + kSep + "\n\n";
  }
};

TEST_F(DocumentTextFooter, StampsTheEndBooksTheOpenTimeAndCutsOnlyInThePrinter) {
  struct Case {
    uint16_t replayMode;
    uint8_t justClosed;
    uint32_t lastCouponCoo;
    uint8_t partialCut;
    std::string cut;
  } const cases[] = {
      {0, 1, 123, 1, "\x1Bm"},
      {0, 1, 123, 0, "\x1Bi"},
      {0, 1, 122, 1, "\x1Bi"},
      {0, 0, 123, 1, "\x1Bi"},
      {1, 1, 123, 1, ""},
      {2, 1, 123, 1, ""},
  };
  for (const Case& c : cases) {
    out.clear();
    state.Set(kReplayMode, c.replayMode);
    state.Set(kCouponJustClosed, c.justClosed);
    state.Set(kLastCouponCoo, c.lastCouponCoo);
    state.Set(kPartialCut, c.partialCut);
    state.Set(kHeaderDone, 1);
    state.Set(kFiscalDocSeconds, 1000);
    // Opened 300 s before `now`, so the footer books 1000 + 300 = 1300 seconds and then clears the
    // open time.
    state.Set(kDocOpenTime, now - 300);
    command.endTime = 0;
    DocumentText(emulator, state).Footer(command);

    // With command.endTime at zero, the footer stamps the clock time into it and prints that end
    // time.
    EXPECT_EQ(out, Body("05/03/2024 10:25:00", ' ') + c.cut + kSpacingSeq) << "replayMode " << c.replayMode;
    EXPECT_EQ(command.endTime, now);
    // The header flag is cleared too, so the next document prints its cliché again.
    EXPECT_EQ(state.Get(kFiscalDocSeconds), 1300u);
    EXPECT_EQ(state.Get(kDocOpenTime), 0u);
    EXPECT_EQ(state.Get(kHeaderDone), 0);
  }
}

TEST_F(DocumentTextFooter, KeepsARecordedEndAndNeverBooksNegativeTime) {
  state.Set(kReplayMode, 2);
  state.Set(kDstMark, 'V');
  command.endTime = At(2023, 12, 31, 23, 59, 59);
  // The open time is later than the end, so the elapsed time would be negative; nothing is added
  // to the 50 seconds already booked.
  state.Set(kDocOpenTime, command.endTime + 60);  // opened after it ended: books nothing
  state.Set(kFiscalDocSeconds, 50);
  DocumentText(emulator, state).Footer(command);
  EXPECT_EQ(out, Body("31/12/2023 23:59:59", 'V') + kSpacingSeq);
  EXPECT_EQ(command.endTime, At(2023, 12, 31, 23, 59, 59));
  EXPECT_EQ(state.Get(kFiscalDocSeconds), 50u);
  EXPECT_EQ(state.Get(kDocOpenTime), 0u);
}

TEST_F(DocumentTextFooter, EndsTheOpenCreditDebitReceiptOnce) {
  // The receipt's COO and end time live at fixed byte offsets inside the kCcd area of the state.
  const Field<uint32_t> receiptCoo{kCcd.offset + 175};
  const Field<uint32_t> receiptEnd{kCcd.offset + 183};
  state.Set(receiptCoo, 123);
  // The receipt's COO matches kCoo (123) and its end time is zero, so the footer stores the clock
  // time there.
  DocumentText(emulator, state).Footer(command);
  EXPECT_EQ(state.Get(receiptEnd), now);

  // A receipt already ended keeps its time; another COO's receipt is left alone.
  command.endTime = now + 100;
  // The end time is already set, so this later footer leaves it at `now`.
  DocumentText(emulator, state).Footer(command);
  EXPECT_EQ(state.Get(receiptEnd), now);
  state.Set(receiptEnd, 0);
  // With a COO other than kCoo, the footer does not touch this receipt.
  state.Set(receiptCoo, 122);
  DocumentText(emulator, state).Footer(command);
  EXPECT_EQ(state.Get(receiptEnd), 0u);
}

TEST(DocumentTextGrandTotal, CodesTheFirstEighteenDigitsAndKeepsZeroBytes) {
  CEcfState state;
  // The first 18 of the 20 digits are 000000000000123456; each digit d becomes byte d of the code
  // word, so twelve 'A's are followed by BCDEFG.
  state.Set(kGrandTotal, Money96(12'345'600));  // 1.234,56: twelve zeros, then 12345600
  state.SetText(kGtCode, "ABCDEFGHIJ", '\0');
  EXPECT_EQ(CodedGrandTotal(state), "AAAAAAAAAAAABCDEFG");

  state.SetText(kGtCode, "\0BCDEFGHIJ"sv, '\0');  // a code word with a zero byte
  EXPECT_EQ(CodedGrandTotal(state), std::string(12, '\0') + "BCDEFG");

  // Twenty nines, whose first eighteen digits each map to the tenth code byte, 'J'.
  state.Set(kGrandTotal, Money96::Parse("99999999999999999900", 20));  // the largest grand total
  EXPECT_EQ(CodedGrandTotal(state), std::string(18, 'J'));
}

// ---- Free text ---------------------------------------------------------------------------------

TEST(DocumentTextFreeText, ClassifiesControlSequences) {
  // With ESC '^', a = 0 and b = 1 need 0 + 512 * 1 = 512 data bytes; one byte short makes the
  // sequence incomplete.
  const std::string block512 = std::string(512, 'g');
  struct Case {
    std::string text;
    int32_t expected;
  };
  // Cases under the forbidden headings expect 83, while sequences cut off at the end of the text
  // expect 84. Allowed sequences and plain bytes, including bytes above 127, give 0.
  const Case cases[] = {
      {"", 0},
      {"Obrigado, volte sempre! 100% \x82\x87", 0},
      {"\x02\x03\x05", 0},
      // ESC sequences free text may hold.
      {"\x1B" "E" "negrito" "\x1B" "F", 0},
      {"\x1B" "|" "x", 0},        // '|' ends the sequence at once
      {"\x1B\x80" "x", 0},        // bytes from 128 end it too
      {"\x1B!" "\x1B", 0},        // the parameter byte may be anything
      {"\x1B" "3" "\x1E", 0},
      {"\x1B$" "\x01\x02" "ok", 0},
      {"\x1B!", 84},              // its parameter is missing
      {"\x1B$" "\x01", 84},
      {"ab\x1B", 84},             // ends in ESC
      // Forbidden ESC sequences.
      {"ab\x1Bx" "cd", 83},
      {"\x1Bx", 83},
      {"\x1By" "\x01", 83},
      {"\x1By", 84},
      {"\x1BK" "\x02\x00" "ab"s, 83},          // graphics: a + 256 b bytes
      {"\x1BK" "\x02\x00" "a"s, 84},
      {"\x1BK" "\x00\x00"s, 83},               // an empty block is still graphics
      {"\x1B*" "\x00\x01\x00" "abc"s, 83},     // 3 x (a + 256 b) bytes
      {"\x1B*" "\x00\x01\x00" "ab"s, 84},
      {"\x1B*" "\x21", 84},
      {"\x1B^" "\x00\x01"s + block512, 83},    // a + 512 b bytes
      {"\x1B^" "\x00\x01"s + block512.substr(1), 84},
      // GS sequences.
      {"\x1D" "H" "\x02" "x", 0},
      {"\x1D" "h", 84},
      {"\x1D" "Z" "x", 0},                     // any other byte ends it
      {"\x1D", 84},
      {"\x1Dk" "\x04" "123\x00"s + "x", 0},    // bar code up to a zero byte
      {"\x1Dk" "\x04" "123", 84},
      {"\x1Dk" "\x41\x03" "*" "123", 0},       // length, one more byte, then the data
      {"\x1Dk" "\x41\x03" "*" "12", 84},
      {"\x1Dk" "\x80" "abcd" "\x02\x00" "xy"s, 0},  // four bytes, two-byte length, data
      {"\x1Dk" "\x80" "abcd" "\x02\x00" "x"s, 84},
      {"\x1Dk" "\x84" "ab", 0},
      {"\x1Dk" "\x84" "a", 84},
      {"\x1Dk" "\x07" "x", 0},                 // an unknown data form ends the sequence
      // GS 'F' forms are forbidden.
      {"\x1D" "F" "\xFF" "0" "\x00"s, 83},
      {"\x1D" "F" "\xFF" "1" "abc\x00"s, 83},
      {"\x1D" "F" "\xFF" "1" "abc", 84},
      {"\x1D" "F" "\xFF" "2" "\x01" "ab", 83},  // count c, then c + 1 bytes
      {"\x1D" "F" "\xFF" "2" "\x01" "a", 84},
      {"\x1D" "F" "a", 83},                     // not followed by 0xFF: the sequence ends
      {"\x1D" "F", 84},
      {"\x1D" "F" "\xFF", 84},
  };
  // The text is passed as raw bytes plus a length, so embedded zero bytes stay part of the input.
  for (const Case& c : cases) {
    EXPECT_EQ(CheckFreeText(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()), c.expected)
        << "text of " << c.text.size() << " bytes: " << ::testing::PrintToString(c.text);
  }
}

// ---- Literals ----------------------------------------------------------------------------------

TEST(DocumentTextLiterals, ConvertBackToTheirText) {
  struct Case {
    std::string_view cp850;
    std::string_view utf8;
  } const cases[] = {
      {literal::kUserCnpj, "CNPJ:%.20s\n"},
      {literal::kUserIeUf, "IE:%.20s                    UF:%.2s\n"},
      {literal::kUserIm, "IM:%.20s\n"},
      {literal::kCooLinePlain, "%s%c                  "},
      {literal::kCooLineCcf, "%s%c  CCF:%06lu      "},
      {literal::kCooLineGnf, "%s%c  GNF:%06lu      "},
      {literal::kCooNumber, "COO:%06lu"},
      {literal::kCdcLine, "CDC:%04d\n"},
      {literal::kGrgCerLine, "GRG:%06lu  CER:%04d\n"},
      {literal::kConsumerId, "CNPJ/CPF consumidor:%.28s\n"},
      {literal::kTicketUserId, "RG usuário:%.29s\n"},
      {literal::kConsumerName, "NOME:%.30s\n"},
      {literal::kConsumerAddress, "ENDEREÇO:%.80s\n"},
      {literal::kNotFiscalDocument, "NÃO É DOCUMENTO FISCAL"},
      {literal::kMakeModelKind, "%.15s %.20s %.7s\n"},
      {literal::kEcfStoreVersion, "ECF:%03u LJ:%04u                  VERSÃO:%c%c.%c%c.%c%c\n"},
      {literal::kSerialNumber, "FAB:%.20s"},
      {literal::kEndTime, "    %s%c\n"},
  };
  // Each literal is stored in CP850 and turned into UTF-8 here, so accented letters can be
  // compared with readable text.
  for (const auto& c : cases) EXPECT_EQ(Cp850ToUtf8(c.cp850), c.utf8);
}

}  // namespace
}  // namespace tv
