// The Reading X and the Reduction Z: a shop's day written in plain commands by the virtual printer
// replays into the printer's own memory, text and fiscal memory; the daily reset after a Z happens
// once, whatever the sink, so a second Z in the same section counts its own day only.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "emulator/ecf_emulator.h"
#include "emulator/ecf_state.h"
#include "emulator/readings_literals.h"
#include "mfd/mf_image.h"
#include "mfd/mfd_file.h"
#include "mfd/mfd_format.h"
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

using tvtest::Cents;

std::string WithoutCuts(std::string text) {
  for (const char* cut : {"\x1Bi", "\x1Bm"}) {
    for (size_t at = text.find(cut); at != std::string::npos; at = text.find(cut, at)) text.erase(at, 2);
  }
  return text;
}

// A day of a shop: a coupon of 20.00 at 18 % and 5.00 of service (ISSQN 5 %) paid by card in two
// instalments, the two credit/debit receipts, a management report, a Reading X, and the Z the next
// morning. COO: coupon 1, receipts 2 and 3, report 4, X 5, Z 6.
constexpr char kDay[] =
    "section\n"
    "command 0\n"
    "command 9 a13=\"1\" a29=\"ARROZ\" a2=\"01\" n4=2 n8=1000 n4=0\n"
    "command 9 a13=\"3\" a29=\"SERVICO\" a2=\"03\" n4=1 n8=500 n4=0\n"
    "command 32 text=\"D\" n4=0\n"
    "command 90 n2=2 n14=2500 n2=2\n"
    "command 34\n"
    "command 66 a16=\"Cartão\" n14=2500 n6=1\n"
    "command 67 text=\"AUTORIZACAO 123456\\n\"\n"
    "command 21\n"
    "command 66 a16=\"Cartão\" n14=2500 n6=1\n"
    "command 21\n"
    "command 83 n2=1\n"
    "command 67 text=\"CAIXA ABERTO AS 08:00\\n\"\n"
    "command 21\n"
    "command 6\n"
    "clock 2003-12-02T08:00:00\n"
    "command 5\n"
    "command 19\n";

TEST(Readings, ADayClosedByAZReplaysIntoThePrintersMemoryTextAndFiscalMemory) {
  tvtest::TempDir dir;
  const std::string mfd = dir.File("day.mfd");
  PrintedDay day;
  tvtest::RunDay(std::string(tvtest::kShopSetup) + kDay, day, mfd);
  ASSERT_TRUE(day.printed.ok) << day.printed.error;
  // The Z ended the day's section; the next command opened another.
  ASSERT_EQ(day.printed.sections.size(), 2u);
  EXPECT_EQ(day.printed.sections[1].header.cooStart, 6u);
  ExpectSameMemory(day.printerState, day.replay.last);
  EXPECT_EQ(day.replay.text, WithoutCuts(day.printed.text));

  // After the Z: the day is gone, the counters of the printer's life stay.
  const CEcfState& s = day.replay.last;
  EXPECT_EQ(s.Get(ecf::kCoo), 6u);
  EXPECT_EQ(s.Get(ecf::kCrz), 1);
  EXPECT_EQ(s.Get(ecf::kGrg), 1u);
  EXPECT_EQ(s.Get(ecf::kGnf), 3u);
  EXPECT_EQ(s.Get(ecf::kGrandTotal), Cents(2500));
  EXPECT_EQ(s.Get(ecf::kDailyGross), Money96());
  EXPECT_EQ(s.Cell(0), Money96());
  EXPECT_EQ(s.Get(ecf::kCdc), 0);
  EXPECT_EQ(s.Get(ecf::kMovementDate), 0u);
  EXPECT_EQ(s.Get(ecf::kLastZTime), 1070352000u);  // 2003-12-02 08:00:00
  EXPECT_EQ(s.Get(ecf::kDayClosed), 0);             // the Z came after the day's last second
  EXPECT_EQ(s.Get(ecf::kMfReductions), 1);
  EXPECT_EQ(s.Get(ecf::kLastServiceTime), 1070352000u);

  // The Z as printed: the closed day's figures.
  const std::string text = Cp850ToUtf8(day.replay.text);
  const size_t from = text.find("MOVIMENTO DO DIA");
  ASSERT_NE(from, std::string::npos);
  const size_t to = text.find("\n", text.find("Número de Reduções Restantes", from));
  EXPECT_EQ(text.substr(from, to + 1 - from),
            "MOVIMENTO DO DIA: 01/12/2003\n"
            "\x0E-------CONTADORES-------\n"
            "Contador de Reduções Z:                     0001\n"
            "Contador de Reinício de Operação:            000\n"
            "Geral de Operação Não Fiscal:             000003\n"
            "Comprovante de Crédito ou Débito:           0002\n"
            "Geral de Operação Não-Fiscal Cancelada:     0000\n"
            "Geral de Relatório Gerencial:             000001\n"
            "Contador de Cupom Fiscal:                 000001\n"
            "Cupom Fiscal Cancelado:                     0000\n"
            "Contador de Fita Detalhe:                 000000\n"
            "\x0E-TOTALIZADORES FISCAIS--\n"
            "TOTALIZADOR GERAL:                         25,00\n"
            "VENDA BRUTA DIÁRIA:                        25,00\n"
            "CANCELAMENTO ICMS:                          0,00\n"
            "DESCONTO ICMS:                              0,00\n"
            "Total de ISSQN:                             5,00\n"
            "CANCELAMENTO ISSQN:                         0,00\n"
            "DESCONTO ISSQN:                             0,00\n"
            "                              ------------------\n"
            "VENDA LÍQUIDA:                             20,00\n"
            "ACRÉSCIMO ICMS:                             0,00\n"
            "ACRÉSCIMO ISS:                              0,00\n"
            "\x0E----------ICMS----------\n"
            "Totalizador Base Cálculo( R$)       Imposto( R$)\n"
            "T18,00%                20,00                3,60\n"
            "T12,00%                 0,00                0,00\n"
            "                              ------------------\n"
            "Total ICMS:            20,00                3,60\n"
            "\x0E---------ISSQN----------\n"
            "Totalizador Base Cálculo( R$)       Imposto( R$)\n"
            "S05,00%                 5,00                0,25\n"
            "                              ------------------\n"
            "Total ISSQN:            5,00                0,25\n"
            "\x0E-----Não Tributados-----\n"
            "Totalizador                 Valor Acumulado( R$)\n"
            "Substituição Tributária ICMS:               0,00\n"
            "Isento ICMS:                                0,00\n"
            "Não Incidência ICMS:                        0,00\n"
            "Substituição Tributária ISSQN:              0,00\n"
            "Isento ISSQN:                               0,00\n"
            "Não Incidência ISSQN:                       0,00\n"
            "-----------TOTALIZADORES NÃO FISCAIS------------\n"
            "CANC NÃO-FISC:                              0,00\n"
            "DESC NÃO-FISC:                              0,00\n"
            "ACRE NÃO-FISC:                              0,00\n"
            "Nº Operação             CON Valor Acumulado( R$)\n"
            "29 Sangria            : 0000                0,00\n"
            "30 Suprimento         : 0000                0,00\n"
            "                              ------------------\n"
            "Total Operações Não-Fiscais  R$            0,00\n"
            "\x0E--RELATÓRIO GERENCIAL---\n"
            "Nº Relatório                                CER\n"
            "01 Relatório Geral                         0001\n"
            "\x0E---MEIOS DE PAGAMENTO---\n"
            "No.  Meio Pagamento    TEF Valor Acumulado ( R$)\n"
            "01   Dinheiro           N                  0,00\n"
            "02   Cartão             S                 25,00\n"
            "------------------------------------------------\n"
            "Comprovante Não Emitido:                    0000\n"
            "Tempo Emitindo Doc. Fiscal:             00:00:11\n"
            "Tempo Operacional:                      00:00:00\n"
            "MFD:                        \n"
            "Número de Reduções Restantes:               2046\n");

  // The reduction record the printer wrote into its fiscal memory, where the status block points.
  CMfdFile file;
  ASSERT_GE(file.Open(mfd, true), mfd::kFileUsable);
  CMfImage image;
  image.Attach({file.device()->mfImage(), kMfImageSize});
  image.Scan();
  ASSERT_EQ(image.lastReduction(), s.Get(ecf::kMfMainLimit));
  MfRecord record;
  ASSERT_EQ(image.ReadMain(image.lastReduction(), &record), kMfRecordValid);
  const MfReduction z = record.Reduction();
  EXPECT_EQ(z.crz, 1);
  EXPECT_EQ(z.coo, 6u);
  EXPECT_EQ(z.time, 1070352000u);
  EXPECT_EQ(z.amounts[0], 2000u);  // hundredths
  EXPECT_EQ(z.amounts[2], 500u);
  EXPECT_EQ(z.amounts[kMfAmountGrandTotal], 2500u);
  EXPECT_EQ(z.rates[0].hundredths, 1800);
  EXPECT_TRUE(z.rates[2].issqn);

  // The database job on the same file.
  tvtest::ScriptedMessages messages;
  const std::string mdb = dir.File("day.mdb");
  ASSERT_EQ(GeraMdbTotal(mfd.c_str(), mdb.c_str()), 0);
  EXPECT_TRUE(messages.messages().empty());
  EXPECT_EQ(Rows(mdb, "SELECT contCOO, DataReferencia, contCRZ, contGNF, contCDC, contGRG, totalGT, totalVB, "
                      "totalParciaisICMS, totalImpostoICMS, totalParciaisISSQN, totalImpostoISSQN, totalISSQN, "
                      "totalVendaLiquida, indNCN, tempoEmitindoFiscal, mfdRestante FROM LeiturasX_ReducoesZ "
                      "ORDER BY contCOO"),
            "5|NULL|0|3|2|1|250000|250000|200000|36000|50000|2500|50000|200000|0|1970-01-01 00:00:11|2047;"
            "6|2003-12-01 00:00:00|1|3|2|1|250000|250000|200000|36000|50000|2500|50000|200000|0|"
            "1970-01-01 00:00:11|2046");
  EXPECT_EQ(Rows(mdb, "SELECT a.Tipo, a.Aliquota, r.Valor, r.Imposto FROM AliqPorReducao r "
                      "JOIN Aliquotas a ON a.IDCodAliquota = r.CodAliquota WHERE r.contCOOReducao = 6 "
                      "ORDER BY a.Indice"),
            "84|18,00%|200000|36000;84|12,00%|0|0;83|05,00%|50000|2500");
  EXPECT_EQ(Rows(mdb, "SELECT rtrim(m.Descricao), p.Valor FROM PgtosPorDocumento p "
                      "JOIN MeiosPgto m ON m.IDRegMeioPgto = p.IDTipo WHERE p.contCOODoc = 6 ORDER BY m.Tipo"),
            "Dinheiro|0;Cartão|250000");
  EXPECT_EQ(Rows(mdb, "SELECT o.Descricao, p.contCON, p.Valor FROM OperNFPorDocumento p "
                      "JOIN OperacoesNF o ON o.IDRegOperacaoNF = p.IDTipo WHERE p.contCOODoc = 6"),
            "Sangria|0|0;Suprimento|0|0");
  EXPECT_EQ(Rows(mdb, "SELECT r.contCER FROM RGPorReducao r WHERE r.contCOOReducao = 6"), "1");
  // Every child row carries its reading's start time as Documentos stores it.
  EXPECT_EQ(Rows(mdb, "SELECT count(*) FROM AliqPorReducao r JOIN Documentos d ON d.contCOO = r.contCOOReducao "
                      "AND d.HoraInicio = r.HoraInicioReducao"),
            "6");
}

// Two days in one section, each closed by a Z: the second Z counts its own day only, in the
// printed text and in the database, and the rows are those of two days in two sections.
TEST(Readings, TheSecondZOfASectionCountsOnlyItsDay) {
  auto script = [](const char* keep) {
    return std::string(tvtest::kShopSetup) +
           "section\n"
           "command 0\n"
           "command 9 a13=\"1\" a29=\"ARROZ\" a2=\"01\" n4=1 n8=1000 n4=0\n"
           "command 32 text=\"D\" n4=0\n"
           "command 72 n2=1 n14=1000\n"
           "command 34\n"
           "clock 2003-12-02T08:00:00\n"
           "command 5 " + keep + "\n"
           "command 0\n"
           "command 9 a13=\"2\" a29=\"FEIJAO\" a2=\"02\" n4=1 n8=700 n4=0\n"
           "command 32 text=\"D\" n4=0\n"
           "command 72 n2=1 n14=700\n"
           "command 34\n"
           "clock 2003-12-03T08:00:00\n"
           "command 5 " + keep + "\n";
  };
  std::string rows[2];
  for (int keep = 0; keep < 2; ++keep) {
    SCOPED_TRACE(keep ? "one section" : "a section per day");
    tvtest::TempDir dir;
    const std::string mfd = dir.File("days.mfd");
    PrintedDay day;
    tvtest::RunDay(script(keep ? "section=keep" : ""), day, mfd);
    ASSERT_TRUE(day.printed.ok) << day.printed.error;
    EXPECT_EQ(day.printed.sections.size(), keep ? 1u : 2u);
    EXPECT_EQ(day.replay.text, WithoutCuts(day.printed.text));
    const std::string text = Cp850ToUtf8(day.replay.text);
    const size_t second = text.find("MOVIMENTO DO DIA: 02/12/2003");
    ASSERT_NE(second, std::string::npos);
    EXPECT_NE(text.find("VENDA BRUTA DIÁRIA:                         7,00\n", second), std::string::npos);

    tvtest::ScriptedMessages messages;
    const std::string mdb = dir.File("days.mdb");
    ASSERT_EQ(GeraMdbTotal(mfd.c_str(), mdb.c_str()), 0);
    EXPECT_TRUE(messages.messages().empty());
    rows[keep] = Rows(mdb, "SELECT z.contCOO, z.DataReferencia, z.totalGT, z.totalVB, z.totalParciaisICMS, "
                           "a.Valor, a.Imposto, p.Valor FROM LeiturasX_ReducoesZ z "
                           "JOIN AliqPorReducao a ON a.contCOOReducao = z.contCOO "
                           "JOIN Aliquotas t ON t.IDCodAliquota = a.CodAliquota AND t.Indice = 1 "
                           "JOIN PgtosPorDocumento p ON p.contCOODoc = z.contCOO "
                           "JOIN MeiosPgto m ON m.IDRegMeioPgto = p.IDTipo AND m.Tipo = '01' ORDER BY z.contCOO");
  }
  EXPECT_EQ(rows[1], "2|2003-12-01 00:00:00|100000|100000|100000|0|0|100000;"
                     "4|2003-12-02 00:00:00|170000|70000|70000|70000|8400|70000");
  EXPECT_EQ(rows[0], rows[1]);
}

// Three days of a shop, each with a coupon in cash (10.00 at 18 % and 2.00 of service), a coupon by
// card (20.00 at 12 %) with its receipt, a report and a Reading X, closed by a Z the next morning:
// the database job and Sintegra's 60M and 60A registers of the month.
TEST(Readings, AMonthOfDaysFeedsSintegrasReductionRegisters) {
  std::string script = std::string(tvtest::kShopSetup) + "section\n";
  for (int day = 1; day <= 3; ++day) {
    char clock[64];
    std::snprintf(clock, sizeof clock, "clock 2003-12-%02dT10:00:00\n", day);
    if (day > 1) script += clock;
    script +=
        "command 0\n"
        "command 9 a13=\"1\" a29=\"ARROZ\" a2=\"01\" n4=1 n8=1000 n4=0\n"
        "command 9 a13=\"3\" a29=\"SERVICO\" a2=\"03\" n4=1 n8=200 n4=0\n"
        "command 32 text=\"D\" n4=0\n"
        "command 72 n2=1 n14=1200\n"
        "command 34\n"
        "command 0\n"
        "command 9 a13=\"2\" a29=\"FEIJAO\" a2=\"02\" n4=1 n8=2000 n4=0\n"
        "command 32 text=\"D\" n4=0\n"
        "command 72 n2=2 n14=2000\n"
        "command 34\n"
        "command 66 a16=\"Cartão\"\n"
        "command 21\n"
        "command 83 n2=1\n"
        "command 67 text=\"FECHAMENTO DE CAIXA\\n\"\n"
        "command 21\n"
        "command 6\n";
    std::snprintf(clock, sizeof clock, "clock 2003-12-%02dT08:00:00\n", day + 1);
    script += clock;
    script += "command 5\n";
  }
  tvtest::TempDir dir;
  const std::string mfd = dir.File("month.mfd");
  const std::string mdb = dir.File("month.mdb");
  const std::string out = dir.File("sintegra.txt");
  PrintedDay days;
  tvtest::RunDay(script, days, mfd);
  ASSERT_TRUE(days.printed.ok) << days.printed.error;
  EXPECT_EQ(days.printed.sections.size(), 3u);
  EXPECT_EQ(days.replay.text, WithoutCuts(days.printed.text));

  tvtest::ScriptedMessages messages;
  ASSERT_EQ(GeraMdbTotal(mfd.c_str(), mdb.c_str()), 0);
  ASSERT_EQ(GeraRelatorioSintegra(mdb.c_str(), out.c_str(), "MERCADO EXEMPLO LTDA", "RUA DAS FLORES", 123, "",
                                  "CENTRO", "01311-000", "SAO PAULO", "11 3333-4444", "", "JOSE", 2003, 12,
                                  0x01 | 0x02),
            0);
  EXPECT_TRUE(messages.messages().empty());
  EXPECT_EQ(tvtest::SintegraViolations(out), "");
  std::ifstream in(out, std::ios::binary);
  std::vector<std::string> m, a;
  for (std::string line; std::getline(in, line);) {
    ASSERT_EQ(line.size(), 127u);  // 126 and the CR
    // 60M: date, serial, order, model, first and last COO, CRZ, CRO, gross sale, GT.
    if (line.rfind("60M", 0) == 0) {
      m.push_back(line.substr(3, 8) + " " + line.substr(11, 20).substr(0, 12) + " " + line.substr(31, 3) + " " +
                  line.substr(34, 2) + " " + line.substr(36, 6) + " " + line.substr(42, 6) + " " +
                  line.substr(48, 6) + " " + line.substr(54, 3) + " " + line.substr(57, 16) + " " +
                  line.substr(73, 16));
    }
    // 60A: date, totaliser, amount.
    if (line.rfind("60A", 0) == 0) a.push_back(line.substr(3, 8) + " " + line.substr(31, 4) + " " + line.substr(35, 12));
  }
  EXPECT_EQ(m, (std::vector<std::string>{
                   "20031201 QV0000000001 001 2D 000001 000005 000001 000 0000000000003200 0000000000003200",
                   "20031202 QV0000000001 001 2D 000006 000011 000002 000 0000000000003200 0000000000006400",
                   "20031203 QV0000000001 001 2D 000012 000017 000003 000 0000000000003200 0000000000009600"}));
  EXPECT_EQ(a, (std::vector<std::string>{
                   "20031201 1200 000000002000", "20031201 1800 000000001000", "20031201 ISS  000000000200",
                   "20031202 1200 000000002000", "20031202 1800 000000001000", "20031202 ISS  000000000200",
                   "20031203 1200 000000002000", "20031203 1800 000000001000", "20031203 ISS  000000000200"}));
}

TEST(Readings, EveryLiteralReadsBackAsItsText) {
  for (const lit::LiteralPair& l : lit::reading::kReadingLiterals) EXPECT_EQ(Cp850ToUtf8(l.cp850), l.utf8);
}

}  // namespace
