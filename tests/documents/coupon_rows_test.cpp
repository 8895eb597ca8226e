// The rows a database job writes for the coupon's first half and the passenger ticket, from files
// the virtual printer wrote in plain commands.
#include <gtest/gtest.h>

#include <string>

#include "emulator/ecf_state.h"
#include "mfd_script.h"
#include "printed_day.h"
#include "scripted_messages.h"
#include "sql_rows.h"
#include "tapevault.h"
#include "temp_dir.h"

namespace {

using tvtest::Rows;

// Writes the script with the virtual printer and logs the whole file into a new database.
std::string LoggedDay(tvtest::TempDir& dir, const std::string& script) {
  const std::string mfd = tvtest::WriteMfdFromScript(script, dir.File("day.mfd"));
  const std::string mdb = dir.File("day.mdb");
  EXPECT_EQ(GeraMdbTotal(mfd.c_str(), mdb.c_str()), 0);
  return mdb;
}

TEST(CouponRows, ACouponWithItemsCorrectionsAndACatalogue) {
  tvtest::ScriptedMessages messages;
  tvtest::TempDir dir;
  const std::string mdb = LoggedDay(
      dir, std::string(tvtest::kShopSetup) +
               "section\n"
               "command 0 a29=\"123.456.789-09\" a30=\"JOSÉ DA SILVA\"\n"
               "command 9 a13=\"7891000100103\" a29=\"ARROZ TIPO 1\" a2=\"01\" n4=3 n8=199 n4=1000\n"
               "command 9 a13=\"22\" a29=\"CAFÉ & LEITE\" a2=\"02\" n4=2 n8=1000 n8=150\n"
               "command 56 a13=\"7891000100103\" a29=\"ARROZ TIPO 1\" a2=\"01\" n7=1500 n8=1990 n4=0\n"
               "command 132 text=\" QUEIJO MINAS FRESCAL PECA INTEIRA DE APROXIMADAMENTE 2KG\"\n"
               "command 63 a2=\"03\" n9=4500 n7=2000 n10=0 n10=50 a22=\"\" a2=\"KG\" text=\"QJ-01'X\" hex=00 "
               "text=\"QUEIJO\" hex=00\n"
               "command 13\n"
               "command 93 text=\"A\" n3=3 n8=100\n");
  EXPECT_TRUE(messages.messages().empty()) << messages.messages()[0].text;

  EXPECT_EQ(Rows(mdb, "SELECT contCOO, HoraInicio, TipoDocumento, TotalizadorGeral FROM Documentos"),
            "1|2003-12-01 10:00:00|0|AAAAAAAAAAAAAAAAAA");
  // Fixed-width consumer fields are kept over their width, as the printer received them.
  EXPECT_EQ(Rows(mdb, "SELECT contCOO, contCCF, HoraInicio, CNPJ_CPFConsumidor, Nome, Endereco, "
                      "DescontoISSDesabilitado FROM CuponsFiscais"),
            "1|1|2003-12-01 10:00:00|123.456.789-09               |JOSÉ DA SILVA                 |NULL|0");
  // The same code and description share one catalogue row; '&' is blanked; the long description
  // announced before the cheese is the one kept.
  EXPECT_EQ(Rows(mdb, "SELECT IDCodigoItem, Codigo, Descricao, UnidMedida FROM ItensCadastrados ORDER BY 1"),
            "1|7891000100103|ARROZ TIPO 1|NULL;2|22|CAFÉ   LEITE|NULL;"
            "3|QJ-01'X|QUEIJO MINAS FRESCAL PECA INTEIRA DE APROXIMADAMENTE 2KG|KG");
  EXPECT_EQ(Rows(mdb, "SELECT i.Ordem, i.CodigoItem, i.Quantidade, i.ValorUnitario, i.ValorAcrescimo, "
                      "i.ValorDesconto, char(a.Tipo) || a.Aliquota, i.ValorTotal, i.Cancelado, i.AcresDescPosterior, "
                      "i.ValorPosterior, i.HoraInicioCupom "
                      "FROM ItensPorCupom i LEFT JOIN Aliquotas a ON a.IDCodAliquota = i.SituacaoTributaria "
                      "ORDER BY i.Ordem"),
            "1|1|3.0|19900|NULL|5900|T18,00%|53800|0|NULL|NULL|2003-12-01 10:00:00;"
            "2|2|2.0|100000|NULL|15000|T12,00%|185000|0|NULL|NULL|2003-12-01 10:00:00;"
            "3|1|1.5|19900|NULL|NULL|T18,00%|29800|0|65|10000|2003-12-01 10:00:00;"  // 65: 'A'
            "4|3|2.0|45000|5000|NULL|S05,00%|95000|1|NULL|NULL|2003-12-01 10:00:00");
}

TEST(CouponRows, APassengerTicket) {
  tvtest::ScriptedMessages messages;
  tvtest::TempDir dir;
  const std::string mdb = LoggedDay(
      dir, std::string(tvtest::kShopSetup) +
               "printer variant=ticket\n"
               "section\n"
               "command 37 a3=\"\" a40=\"SAO PAULO\" a40=\"RIO DE JANEIRO\" a120=\"SAO PAULO - RIO DE JANEIRO VIA "
               "DUTRA\" a40=\"AGENCIA CENTRAL\" n12=011203153000 a2=\"12\" a3=\"B7\" a1=\"3\" a2=\"RJ\" "
               "a29=\"12.345.678-9\" a30=\"MARIA\" a80=\"RUA A, 1\"\n"
               "command 9 a13=\"1\" a29=\"TARIFA\" a2=\"F \" n4=1 n8=8750 n4=0\n"
               "command 9 a13=\"2\" a29=\"SEGURO\" a2=\"I \" n4=1 n8=250 n4=0\n");
  EXPECT_TRUE(messages.messages().empty()) << messages.messages()[0].text;
  EXPECT_EQ(Rows(mdb, "SELECT contCOO, contCBP, RG_Passageiro, Nome, Endereco, Modalidade_Categoria, Percurso, "
                      "Origem, Destino, Agente, Embarque, Poltrona, Plataforma FROM BilhetesPassagem"),
            "1|1|12.345.678-9" + std::string(17, ' ') + "|MARIA" + std::string(25, ' ') + "|RUA A, 1" +
                std::string(72, ' ') + "|Rodoviário Interestadual|SAO PAULO - RIO DE JANEIRO VIA DUTRA    "
                "|SAO PAULO/SP|RIO DE JANEIRO/RJ|AGENCIA CENTRAL" + std::string(25, ' ') + "|2003-12-01 15:30:00|12|B7 ");
  EXPECT_EQ(Rows(mdb, "SELECT count(*) FROM CuponsFiscais"), "0");
  EXPECT_EQ(Rows(mdb, "SELECT Ordem, ValorTotal FROM ItensPorCupom ORDER BY Ordem"), "1|875000;2|25000");
}

TEST(CouponRows, ACouponOpenedByARecordWithoutTimeTakesTheDecodersTime) {
  // A record with no time of its own (the empty record is an opening without consumer data) opens
  // its coupon at the section's current time, not on 1970-01-01.
  tvtest::ScriptedMessages messages;
  tvtest::TempDir dir;
  const std::string mdb = LoggedDay(dir,
                                    "mfd identification=\"TESTE\"\n"
                                    "printer serial=\"QV0000000001\" mfd-serial=\"MFD0000001\"\n"
                                    "section coo=7 time=2003-12-05T09:30:00\n"
                                    "command 22 start=+5\n"
                                    "nothing\n");
  EXPECT_EQ(Rows(mdb, "SELECT contCOO, HoraInicio FROM Documentos"), "8|2003-12-05 09:30:05");
  EXPECT_EQ(Rows(mdb, "SELECT id, start FROM AppTableA"), "22|2003-12-05 09:30:05;0|2003-12-05 09:30:05");
}

}  // namespace
