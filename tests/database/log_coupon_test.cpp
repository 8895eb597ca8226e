// The logger's rows for the first half of a coupon or ticket: opening, items and their catalogue,
// item cancellations and later adjustments, the additional coupon. Commands and states are built
// by hand as the check and apply steps would leave them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database/db_logger.h"
#include "database/db_logger_doc.h"
#include "emulator/ecf_state.h"
#include "mfd/mfd_command.h"
#include "scripted_messages.h"
#include "temp_dir.h"

namespace tv {
namespace {

using db::Statement;

constexpr uint32_t kT0 = 1070272800u;  // 2003-12-01 10:00:00

CEcfState Printer(char variant = 0) {
  CEcfState s;
  s.SetText(ecf::kSerialNumber, "QV0101SN000000012345", '\0');
  s.SetText(ecf::kGtCode, "ABCDEFGHIJ", '\0');
  s.SetText(ecf::kUserUf, "SP", '\0');
  s.Set(ecf::kVariant, variant);
  s.Set(ecf::kRateValue, 0, 1800);
  s.Set(ecf::kRateValue, 1, 700);
  s.Set(ecf::kRateIsIss, 1, 1);
  s.Set(ecf::kRateValue, 3, 50);  // index 2 left unprogrammed
  s.ApplyDefaults();
  return s;
}

// A command of `length` bytes whose record holds stale bytes beyond it, as a reused record does.
MfdCommand Command(uint8_t opcode, std::string_view params, uint32_t start, size_t length = 0) {
  MfdCommand c;
  c.Clear();
  std::fill(c.raw.begin() + 2, c.raw.end(), 'X');
  c.raw[1] = opcode;
  std::copy(params.begin(), params.end(), c.raw.begin() + 2);
  c.length = static_cast<uint16_t>(length != 0 ? length : params.size() + 2);
  c.startTime = start;
  c.endTime = start + 1;
  return c;
}

struct ItemRecord {
  std::string_view code;
  std::string_view description;
  uint8_t cell = 0;
  int64_t price = 10000;
  int64_t quantity = 10000;
  std::string_view unit = "";
  int64_t surcharge = 0;
  int64_t discount = 0;
};

// An item as the check step rewrites it into the internal command 176.
MfdCommand Item(const ItemRecord& item) {
  MfdCommand c;
  c.Clear();
  c.raw[1] = 176;
  std::copy(item.code.begin(), item.code.end(), c.raw.begin() + 2);
  std::copy(item.description.begin(), item.description.end(), c.raw.begin() + 51);
  c.raw[252] = item.cell;
  Money96::FromInt64(item.price).ToBytes(&c.raw[253]);
  Money96::FromInt64(item.quantity).ToBytes(&c.raw[265]);
  std::copy(item.unit.begin(), item.unit.end(), c.raw.begin() + 277);
  Money96::FromInt64(item.surcharge).ToBytes(&c.raw[279]);
  Money96::FromInt64(item.discount).ToBytes(&c.raw[291]);
  c.length = 303;
  return c;
}

class LogCouponTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doc_ = CDBLoggerDoc::Create(dir_.File("out.mdb"));
    ASSERT_NE(doc_, nullptr);
    logger_ = std::make_unique<CDBLogger>(*doc_);
    doc_->SetLogger(logger_.get());
    ASSERT_TRUE(logger_->WriteInitialConfiguration(state_));
  }

  // The opening of a coupon: the state as the apply step leaves it, then the logging.
  void OpenCoupon(uint32_t coo, uint32_t start, std::string_view consumer = "") {
    state_.Set(ecf::kCoo, coo);
    state_.Set(ecf::kCcf, coo + 1000);
    state_.Set(ecf::kLastCouponCoo, coo);
    state_.Set(ecf::kItemCount, 0);
    MfdCommand c = Command(0, consumer, start);
    ASSERT_TRUE(logger_->EmitCommand(c, state_));
  }
  // One item sold: its number and net value, then the logging.
  void Sell(const ItemRecord& item, int64_t net) {
    state_.Set(ecf::kItemCount, static_cast<uint16_t>(state_.Get(ecf::kItemCount) + 1));
    logger_->MutableHandOver().itemNet = Money96::FromInt64(net);
    MfdCommand c = Item(item);
    ASSERT_TRUE(logger_->EmitCommand(c, state_));
  }
  bool Emit(MfdCommand c) { return logger_->EmitCommand(c, state_); }

  // The rows of a query, fields joined by '|', rows by ';'.
  std::string Rows(const std::string& sql) {
    Statement st(doc_->database(), sql);
    std::string out;
    while (st.Step()) {
      if (!out.empty()) out += ';';
      for (int c = 0; c < st.ColumnCount(); ++c) {
        if (c != 0) out += '|';
        out += st.IsNull(c) ? "NULL" : st.Text(c);
      }
    }
    return out;
  }

  tvtest::TempDir dir_;
  tvtest::ScriptedMessages messages_;
  CEcfState state_ = Printer();
  std::unique_ptr<CDBLoggerDoc> doc_;
  std::unique_ptr<CDBLogger> logger_;
};

TEST_F(LogCouponTest, ACouponOpeningWritesItsDocumentAndConsumer) {
  OpenCoupon(100, kT0);  // no consumer data: the stale record bytes are not read
  // Identification with a control character, a name in code page 850 (0x80 is Ç) cut short by the
  // command's length, no address.
  const std::string consumer =
      std::string("123.456.789\x01") + std::string(17, '\0') + "JO\x80O  SILVA";
  state_.Set(ecf::kIssDiscountForbidden, 1);
  OpenCoupon(101, kT0 + 60, consumer);

  EXPECT_EQ(Rows("SELECT contCOO, HoraInicio, HoraTermino, TipoDocumento, TotalizadorGeral "
                 "FROM Documentos ORDER BY 1"),
            "100|2003-12-01 10:00:00|2003-12-01 10:00:01|0|AAAAAAAAAAAAAAAAAA;"
            "101|2003-12-01 10:01:00|2003-12-01 10:01:01|0|AAAAAAAAAAAAAAAAAA");
  EXPECT_EQ(Rows("SELECT * FROM CuponsFiscais ORDER BY contCOO"),
            "100|2003-12-01 10:00:00|1100|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|0|0|0;"
            "101|2003-12-01 10:01:00|1101|123.456.789" + std::string(18, ' ') + "|JOÇO  SILVA" +
                std::string(19, ' ') + "|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|0|0|1");
  EXPECT_TRUE(messages_.messages().empty());
}

// The catalogue holds one row per stored (code, description): trimmed, with '&' ''' '|' blanked
// and in Windows-1252; an empty value is a Null column. The values are bound, so a code with an
// apostrophe is just a code.
TEST_F(LogCouponTest, ItemsShareTheirCatalogueRowByTheStoredValues) {
  OpenCoupon(200, kT0);
  // 0x90 is É in code page 850.
  Sell({"7891000100103   ", "CAF\x90 & LEITE|  ", 0, 49900, 20000, "KG", 0, 5000}, 94800);
  Sell({"7891000100103", "CAF\x90 & LEITE|", 17, 1000, 15000, "UN", 200, 0}, 1700);
  Sell({"7891000100103", "CAFE", 0, 1000, 10000}, 1000);
  Sell({"AB'C", "X", 19, 2500, 1000}, 250);
  Sell({"   ", "PAO", 0, 50, 10000}, 50);
  Sell({"", "PAO   ", 0, 50, 10000}, 50);
  Sell({"7891000100103", "Cafe"}, 10000);  // letters compare by their case

  EXPECT_EQ(Rows("SELECT * FROM ItensCadastrados ORDER BY 1"),
            "1|7891000100103|CAFÉ   LEITE |KG;2|7891000100103|CAFE|NULL;3|AB'C|X|NULL;"
            "4|NULL|PAO|NULL;5|7891000100103|Cafe|NULL");
  EXPECT_EQ(Rows("SELECT contCOOCupom, HoraInicioCupom, Ordem, CodigoItem, Quantidade, "
                 "ValorUnitario, ValorAcrescimo, ValorDesconto, ValorTotal, Cancelado "
                 "FROM ItensPorCupom ORDER BY Ordem"),
            "200|2003-12-01 10:00:00|1|1|2.0|49900|NULL|5000|94800|0;"
            "200|2003-12-01 10:00:00|2|1|1.5|1000|200|NULL|1700|0;"
            "200|2003-12-01 10:00:00|3|2|1.0|1000|NULL|NULL|1000|0;"
            "200|2003-12-01 10:00:00|4|3|0.100000001490116|2500|NULL|NULL|250|0;"
            "200|2003-12-01 10:00:00|5|4|1.0|50|NULL|NULL|50|0;"
            "200|2003-12-01 10:00:00|6|4|1.0|50|NULL|NULL|50|0;"
            "200|2003-12-01 10:00:00|7|5|1.0|10000|NULL|NULL|10000|0");

  // A logger that starts on this file finds the rows already there.
  CDBLogger next(*doc_);
  state_.Set(ecf::kItemCount, 8);
  MfdCommand again = Item({"AB'C", "X"});
  ASSERT_TRUE(next.EmitCommand(again, state_));
  EXPECT_EQ(Rows("SELECT (SELECT count(*) FROM ItensCadastrados), CodigoItem FROM ItensPorCupom "
                 "WHERE Ordem = 8"),
            "5|3");
  EXPECT_TRUE(messages_.messages().empty());
}

TEST_F(LogCouponTest, TheTaxCellSelectsTheFirstAliquotasRowOfItsSituation) {
  // A reprogramming appends a second row for every rate: the first one stays the one used.
  ASSERT_TRUE(logger_->WriteInitialConfiguration(state_));
  struct Case {
    uint8_t cell;
    const char* situation;  // Tipo|Aliquota|IDCodAliquota of the row, or NULL
  };
  const Case cases[] = {
      {0, "84|18,00%|7"},  {1, "83|07,00%|8"},  {3, "84|00,50%|9"},
      {2, "NULL|NULL|NULL"},  // a rate not programmed has no row
      {16, "84|F1|1"},     {17, "84|I1|2"},     {18, "84|N1|3"},
      {19, "83|FS1|4"},    {20, "83|IS1|5"},    {21, "83|NS1|6"},
      {22, "NULL|NULL|NULL"}, {255, "NULL|NULL|NULL"},
  };
  OpenCoupon(300, kT0);
  for (const Case& c : cases) Sell({"1", "ITEM", c.cell}, 10000);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(Rows("SELECT a.Tipo, a.Aliquota, a.IDCodAliquota FROM ItensPorCupom i LEFT JOIN "
                   "Aliquotas a ON a.IDCodAliquota = i.SituacaoTributaria WHERE i.Ordem = " +
                   std::to_string(i + 1)),
              cases[i].situation)
        << "cell " << int(cases[i].cell);
  }
}

// After a memory reset two coupons share a COO: cancellations and later adjustments reach the
// items of the newer one.
TEST_F(LogCouponTest, ItemCorrectionsReachTheNewestCouponOfTheCoo) {
  for (uint32_t start : {kT0, kT0 + 3600}) {
    OpenCoupon(50, start);
    Sell({"1", "PRIMEIRO"}, 10000);
    Sell({"2", "SEGUNDO"}, 20000);
  }
  ASSERT_TRUE(Emit(Command(31, "0002", kT0 + 3700)));
  ASSERT_TRUE(Emit(Command(31, "0009", kT0 + 3701)));  // no such item: nothing to mark
  HandOver& held = logger_->MutableHandOver();
  held.itemAdjustKind = 'D';
  held.itemAdjustNumber = 1;
  held.itemAdjustAmount = Money96::FromInt64(3000);
  ASSERT_TRUE(Emit(Command(93, "D0010030", kT0 + 3702)));

  EXPECT_EQ(Rows("SELECT HoraInicioCupom, Ordem, Cancelado, AcresDescPosterior, ValorPosterior "
                 "FROM ItensPorCupom ORDER BY HoraInicioCupom, Ordem"),
            "2003-12-01 10:00:00|1|0|NULL|NULL;2003-12-01 10:00:00|2|0|NULL|NULL;"
            "2003-12-01 11:00:00|1|0|68|3000;2003-12-01 11:00:00|2|1|NULL|NULL");
  EXPECT_EQ(Rows("SELECT id FROM AppTableA WHERE id IN (31, 93) ORDER BY rowid"), "31;31;93");
  EXPECT_TRUE(messages_.messages().empty());
}

// A ticket: every column from its fixed fields; the modality by its code; the destination's UF
// only when it names another state; a column the printer left empty is Null, not a lost row.
TEST_F(LogCouponTest, ATicketStoresItsTripAndPassenger) {
  state_ = Printer('B');
  auto field = [](std::string_view text, size_t width) {
    std::string f(text);
    f.resize(width, ' ');
    return f;
  };
  std::string params = "123" + field("SAO PAULO", 40) + field("RIO DE JANEIRO", 40) +
                       field("SAO PAULO - RIO DE JANEIRO VIA DUTRA EXPRESSO", 120) +
                       field("AG\xD2NCIA TIET\x90", 40) + "241203143000" + "12" + "03A" + "3" +
                       "RJ" + field("RG 12.345.678-9", 29) + field("MARIA", 30) +
                       field("RUA DAS FLORES 10", 80);
  ASSERT_EQ(params.size(), 402u);
  state_.Set(ecf::kCoo, 700);
  state_.Set(ecf::kCcf, 70);
  ASSERT_TRUE(Emit(Command(37, params, kT0)));
  EXPECT_EQ(Rows("SELECT * FROM BilhetesPassagem"),
            "700|2003-12-01 10:00:00|70|RG 12.345.678-9" + std::string(14, ' ') + "|MARIA" +
                std::string(25, ' ') + "|RUA DAS FLORES 10" + std::string(63, ' ') +
                "|Rodoviário Interestadual|AGÊNCIA TIETÉ" + std::string(27, ' ') +
                "|SAO PAULO - RIO DE JANEIRO VIA DUTRA EXP|SAO PAULO/SP|RIO DE JANEIRO/RJ|"
                "2003-12-24 14:30:00|12|03A|NULL|NULL|NULL|NULL|NULL|NULL|NULL|0|0");
  EXPECT_EQ(Rows("SELECT TipoDocumento FROM Documentos"), "37");

  struct Case {
    char code;          // raw[262]
    const char* uf;     // raw[263..264]
    size_t length;      // the command's length
    const char* modality;
    const char* destination;
  };
  const Case cases[] = {
      {'0', "RJ", 265, "Rodoviário Intermunicipal", "B/RJ"},
      {'1', "SP", 265, "Ferroviário Intermunicipal", "B/SP"},  // the user's own UF
      {'2', "RJ", 263, "Aquaviário Intermunicipal", "B/SP"},   // no UF in the command
      {'4', "MG", 404, "Ferroviário Interestadual", "B/MG"},
      {'5', "MG", 404, "Aquaviário Interestadual", "B/MG"},
      {'6', "MG", 404, "Rodoviário Internacional", "B/MG"},
      {'7', "MG", 404, "Ferroviário Internacional", "B/MG"},
      {'8', "MG", 404, "Aquaviário Internacional", "B/MG"},
      {'9', "MG", 404, "Rodoviário Intermunicipal", "B/MG"},
      {'7', "MG", 262, "Rodoviário Intermunicipal", "B/SP"},   // no modality in the command
  };
  // Empty origin, agency, seat and platform, and a boarding time that is no date.
  std::string blank = std::string(3 + 40, '\0') + "B" + std::string(39 + 120, ' ') +
                      std::string(40, '\0') + "991399250000" + std::string(5, '\0') + "?" + "??";
  ASSERT_EQ(blank.size(), 265u - 2);
  for (size_t i = 0; i < std::size(cases); ++i) {
    blank[260] = cases[i].code;
    blank.replace(261, 2, cases[i].uf);
    state_.Set(ecf::kCoo, static_cast<uint32_t>(800 + i));
    ASSERT_TRUE(Emit(Command(37, blank, kT0, cases[i].length)));
    EXPECT_EQ(Rows("SELECT Modalidade_Categoria, Destino FROM BilhetesPassagem WHERE contCOO = " +
                   std::to_string(800 + i)),
              std::string(cases[i].modality) + "|" + cases[i].destination)
        << i;
  }
  EXPECT_EQ(Rows("SELECT Origem, Agente, Embarque, Poltrona, Plataforma, RG_Passageiro "
                 "FROM BilhetesPassagem WHERE contCOO = 800"),
            "/SP|NULL|NULL|NULL|NULL|NULL");
  EXPECT_EQ(Rows("SELECT Percurso FROM BilhetesPassagem WHERE contCOO = 809"), std::string(40, ' '));
  EXPECT_TRUE(messages_.messages().empty());
}

TEST_F(LogCouponTest, TheAdditionalCouponMarksTheNewestCouponOrTicketOfTheLastCoo) {
  OpenCoupon(60, kT0);
  OpenCoupon(60, kT0 + 10);
  OpenCoupon(61, kT0 + 20);
  state_.Set(ecf::kLastCouponCoo, 60);  // as the additional coupon's check requires, the COO
  state_.Set(ecf::kCoo, 60);            // of the coupon just closed
  ASSERT_TRUE(Emit(Command(85, "", kT0 + 30)));
  EXPECT_EQ(Rows("SELECT contCOO, HoraInicio, CupomAdicional FROM CuponsFiscais ORDER BY 2"),
            "60|2003-12-01 10:00:00|0;60|2003-12-01 10:00:10|1;61|2003-12-01 10:00:20|0");

  state_.Set(ecf::kVariant, 'B');
  state_.Set(ecf::kCoo, 62);
  ASSERT_TRUE(Emit(Command(37, std::string(402, 'A'), kT0 + 40)));
  state_.Set(ecf::kLastCouponCoo, 62);
  ASSERT_TRUE(Emit(Command(85, "", kT0 + 50)));
  EXPECT_EQ(Rows("SELECT contCOO, CupomAdicional FROM BilhetesPassagem"), "62|1");
  EXPECT_EQ(Rows("SELECT count(*) FROM CuponsFiscais WHERE CupomAdicional = 1"), "1");
}

// An item whose row the engine refuses: No undoes the whole command, its new catalogue row
// included, and the next item with those values adds the row again instead of pointing at the
// one undone; Yes keeps the catalogue row, which later items then share.
TEST_F(LogCouponTest, AnUndoneItemTakesItsCatalogueRowAlong) {
  OpenCoupon(400, kT0);
  doc_->database().Exec(
      "CREATE TEMP TRIGGER planted BEFORE INSERT ON ItensPorCupom WHEN NEW.Ordem = 1 "
      "BEGIN SELECT RAISE(ABORT, 'planted fault'); END");
  messages_.Answer(kIdNo);
  state_.Set(ecf::kItemCount, 1);
  EXPECT_FALSE(Emit(Item({"555", "NOVO"})));
  EXPECT_EQ(Rows("SELECT count(*) FROM ItensCadastrados"), "0");

  Sell({"555", "NOVO"}, 10000);  // item 2
  EXPECT_EQ(Rows("SELECT i.Ordem, c.Codigo FROM ItensPorCupom i JOIN ItensCadastrados c "
                 "ON c.IDCodigoItem = i.CodigoItem"),
            "2|555");

  messages_.Answer(kIdYes);
  state_.Set(ecf::kItemCount, 1);
  EXPECT_TRUE(Emit(Item({"666", "OUTRO"})));  // refused again, and kept on Yes
  Sell({"666", "OUTRO"}, 10000);
  EXPECT_EQ(Rows("SELECT IDCodigoItem, Codigo FROM ItensCadastrados ORDER BY 1"), "1|555;2|666");
  EXPECT_EQ(Rows("SELECT CodigoItem FROM ItensPorCupom ORDER BY rowid"), "1;2");
  EXPECT_EQ(messages_.messages().size(), 2u);
}

}  // namespace
}  // namespace tv
