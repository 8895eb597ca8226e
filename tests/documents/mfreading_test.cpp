// The fiscal-memory reading: a fiscal memory of four months and two users written by the virtual
// printer replays into the printer's own reading text and into the rows of the database, with the
// monthly and general sums worked out by hand; the range rules; damaged, missing, foreign and
// later records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/civil_time.h"
#include "common/codepage.h"
#include "emulator/ecf_emulator.h"
#include "emulator/ecf_state.h"
#include "emulator/mf_reading.h"
#include "emulator/mfreading_literals.h"
#include "mfd/mf_image.h"
#include "mfd/mf_image_writer.h"
#include "mfd/mfd_format.h"
#include "printed_day.h"
#include "scripted_messages.h"
#include "sql_rows.h"
#include "tapevault.h"
#include "temp_dir.h"

namespace {

using namespace tv;
using tvtest::PrintedDay;
using tvtest::Rows;

// Two users over four months. User 1 (from November 2003): Z1 and Z2 in November, a restart with a
// working-memory error, Z3 stamped 23:59:59 on 1 December, a detail-tape printing. User 2 (from
// 10 December, whose grand total starts again): Z4 in December, Z5 and Z6 in January, Z7 in March.
//   Z   COO  time              GT       daily  T18    T12/T07  S05    others
//   1   10   2003-11-28 22:00   100.00  100.00  60.00  30.00   10.00
//   2   20   2003-11-29 22:00   250.00  150.00 100.00  40.00   10.00  DT 5.00 CT 2.50 F 5.00
//   3   30   2003-12-01 23:59:59 300.00  50.00  50.00
//   4   40   2003-12-15 22:00  1000.00 1000.00 800.00 200.00  300.00  DS 4.00 CS 1.00
//   5   50   2004-01-10 22:00  1200.00  200.00 150.00  50.00          ON 20.00
//   6   60   2004-01-20 22:00  1300.00  100.00 100.00                 I 10.00 FS 2.00
//   7   70   2004-03-05 22:00  1350.00   50.00  50.00
constexpr char kFiscalMemory[] =
    "clock 2004-03-10T10:00:00\n"
    "mf-version time=2003-11-01T08:00:00 version=01.00.00\n"
    "mf-mfd time=2003-11-01T08:00:00 serial=MFD0000001\n"
    "mf-user time=2003-11-01T09:00:00 cro=1 cnpj=11111111000111 ie=111111111111 im=555 gt-code=KLMNOPQRST uf=SP\n"
    "mf-reduction crz=1 coo=10 cro=1 time=2003-11-28T22:00:00 gt=100.00 rates=T18.00,T12.00,S5.00 "
    "r1=60 r2=30 r3=10\n"
    "mf-reduction crz=2 coo=20 cro=1 time=2003-11-29T22:00:00 gt=250.00 rates=T18.00,T12.00,S5.00 "
    "r1=100 r2=40 r3=10 dt=5 ct=2.50 f=5\n"
    "mf-restart time=2003-12-01T08:00:00 cro=2 memory-error=1\n"
    "mf-reduction crz=3 coo=30 cro=2 time=2003-12-01T23:59:59 gt=300.00 rates=T18.00,T12.00,S5.00 r1=50\n"
    "mf-printing time=2003-12-02T10:00:00 first=1 last=30\n"
    "mf-user time=2003-12-10T09:00:00 crz=3 cro=2 cnpj=12345678000190 ie=123456789012 gt-code=ABCDEFGHIJ uf=SP\n"
    "mf-version time=2003-12-10T09:00:00 version=01.00.01\n"
    "mf-reduction crz=4 coo=40 cro=2 time=2003-12-15T22:00:00 gt=1000.00 rates=T18.00,T07.00,S5.00 "
    "r1=800 r2=200 r3=300 ds=4 cs=1\n"
    "mf-reduction crz=5 coo=50 cro=2 time=2004-01-10T22:00:00 gt=1200.00 rates=T18.00,T07.00,S5.00 "
    "r1=150 r2=50 on=20\n"
    "mf-reduction crz=6 coo=60 cro=2 time=2004-01-20T22:00:00 gt=1300.00 rates=T18.00,T07.00,S5.00 "
    "r1=100 i=10 fs=2\n"
    "mf-reduction crz=7 coo=70 cro=2 time=2004-03-05T22:00:00 gt=1350.00 rates=T18.00,T07.00,S5.00 r1=50\n";

// A reading command: raw[2..7] and raw[8..13] (dates DDMMAA, or "00" and a CRZ), then the kind.
std::string Reading(const char* from, const char* to, char kind) {
  return std::string("command 8 n6=") + from + " n6=" + to + " text=\"" + kind + "\"\n";
}

std::string Script(const std::string& more) {
  return std::string(tvtest::kShopSetup) + kFiscalMemory + "section\n" + more;
}

// The reading as the replay printed it, after checking that the printer printed the same.
std::string ReplayedText(const std::string& script) {
  PrintedDay day;
  tvtest::RunDay(script, day);
  EXPECT_TRUE(day.printed.ok) << day.printed.error;
  // The printer cuts the paper after the document; a replay never does.
  std::string printed = day.printed.text;
  for (size_t cut; (cut = printed.find("\x1Bi")) != std::string::npos;) printed.erase(cut, 2);
  EXPECT_EQ(day.replay.text, printed);
  return Cp850ToUtf8(day.replay.text);
}

// The part of a text from the first line that starts with `from` (to the end, or up to `to`).
std::string Part(const std::string& text, const std::string& from, const std::string& to = {}) {
  const size_t begin = text.find(from);
  if (begin == std::string::npos) return "(no " + from + ")";
  const size_t end = to.empty() ? std::string::npos : text.find(to, begin);
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Writes the script with the virtual printer and logs the whole file into a new database.
std::string Logged(tvtest::TempDir& dir, const std::string& script) {
  const std::string mfd = tvtest::WriteMfdFromScript(script, dir.File("mf.mfd"));
  const std::string mdb = dir.File("mf.mdb");
  EXPECT_EQ(GeraMdbTotal(mfd.c_str(), mdb.c_str()), 0);
  return mdb;
}

TEST(MfReading, CompleteByDateListsEveryRecordAsThePrinterPrintedIt) {
  const std::string text = ReplayedText(Script(Reading("011103", "310304", 'I')));
  // Every part of the layout, up to the footer.
  EXPECT_EQ(Part(text, "Contador de Reduções", "\x1B@"),
            "Contador de Reduções Z:                     0007\n"
            "Contador de Reinício de Operação:            002\n"
            "Contador de Fita Detalhe:                 000000\n"
            "\x0E" "---REINÍCIO OPERAÇÃO----\n"
            "CRO                       Data       Hora     MT\n"
            "0002                    01/12/2003 08:00:00   # \n"
            "\x0E" "-IMPRESSÃO FITA DETALHE-\n"
            "   DATA      HORA            COOi          COOf\n"
            "02/12/2003 10:00:00         000001        000030\n"
            "\x0E" "--------USUÁRIOS--------\n"
            "Usuário:0001    CRO:0001    01/11/2003 09:00:00 \n"
            "CNPJ: 11111111000111\n"
            "IE: 111111111111\n"
            "IM: 555\n"
            "GT:                                       300,00\n"
            "Usuário:0002    CRO:0002    10/12/2003 09:00:00 \n"
            "CNPJ: 12345678000190\n"
            "IE: 123456789012\n"
            "IM: \n"
            "GT:                                     1.350,00\n"
            "\x0E" "----REDUÇõES DIÁRIAS----\n"
            "                  Usuário:0001\n"
            "CRZ   CRO   COO                 DATA     HORA\n"
            "VENDA BRUTA DIÁRIA  R$\n"
            "DT=desconto ICMS           DS= desconto ISSQN\n"
            "CT=cancelamento ICMS       CS=cancelamento ISSQN\n"
            "ON=operação não fiscal\n"
            "------------------------------------------------\n"
            "0001  0001  000010          28/11/2003 22:00:00 \n"
            " R$                                       100,00\n"
            "T18,00%=60,00 T12,00%=30,00 S05,00%=10,00 \n"
            "0002  0001  000020          29/11/2003 22:00:00 \n"
            " R$                                       150,00\n"
            "DT=5,00 CT=2,50 T18,00%=100,00 T12,00%=40,00 F=5,00 S05,00%=10,00 \n"
            "------------------------------------------------\n"
            "Total do mês 11 de 2003\n"
            "Venda Bruta ( R$)                         250,00\n"
            "DT=5,00 CT=2,50 T12,00%=70,00 T18,00%=160,00 F=5,00 S05,00%=20,00 \n"
            "0003  0002  000030          01/12/2003 23:59:59 \n"
            " R$                                        50,00\n"
            "T18,00%=50,00 \n"
            "------------------------------------------------\n"
            "Total do mês 12 de 2003\n"
            "Venda Bruta ( R$)                          50,00\n"
            "T18,00%=50,00 \n"
            "                  Usuário:0002\n"
            "CRZ   CRO   COO                 DATA     HORA\n"
            "VENDA BRUTA DIÁRIA  R$\n"
            "DT=desconto ICMS           DS= desconto ISSQN\n"
            "CT=cancelamento ICMS       CS=cancelamento ISSQN\n"
            "ON=operação não fiscal\n"
            "------------------------------------------------\n"
            "0004  0002  000040          15/12/2003 22:00:00 \n"
            " R$                                     1.000,00\n"
            "DS=4,00 CS=1,00 T18,00%=800,00 T07,00%=200,00 S05,00%=300,00 \n"
            "------------------------------------------------\n"
            "Total do mês 12 de 2003\n"
            "Venda Bruta ( R$)                       1.000,00\n"
            "DS=4,00 CS=1,00 T07,00%=200,00 T18,00%=800,00 S05,00%=300,00 \n"
            "0005  0002  000050          10/01/2004 22:00:00 \n"
            " R$                                       200,00\n"
            "T18,00%=150,00 T07,00%=50,00 ON=20,00 \n"
            "0006  0002  000060          20/01/2004 22:00:00 \n"
            " R$                                       100,00\n"
            "T18,00%=100,00 I=10,00 FS=2,00 \n"
            "------------------------------------------------\n"
            "Total do mês 01 de 2004\n"
            "Venda Bruta ( R$)                         300,00\n"
            "T07,00%=50,00 T18,00%=250,00 I=10,00 FS=2,00 ON=20,00 \n"
            "0007  0002  000070          05/03/2004 22:00:00 \n"
            " R$                                        50,00\n"
            "T18,00%=50,00 \n"
            "------------------------------------------------\n"
            "Total do mês 03 de 2004\n"
            "Venda Bruta ( R$)                          50,00\n"
            "T18,00%=50,00 \n"
            "------------------------------------------------\n"
            "Total do período:\n"
            "Venda Bruta ( R$)                       1.650,00\n"
            "DT=5,00 DS=4,00 CT=2,50 CS=1,00 T07,00%=250,00 T12,00%=70,00 T18,00%=1310,00 F=5,00 I=10,00 S05,00%=320,00 FS=2,00 ON=20,00 \n"
            "------------------------------------------------\n"
            "Número de Reduções Restantes:               2040\n"
            "Versão Software Básico inicial:         01.00.00\n"
            "Alteração Versão Software Básico:\n"
            "Versão                         Data      Hora\n"
            "01.00.00                    01/11/2003 08:00:00 \n"
            "01.00.01                    10/12/2003 09:00:00 \n"
            "------------------------------------------------\n"
            "MFD:                           Data      Hora\n"
            "MFD0000001        01/11/2003 08:00:00 \n"
            "Codificação GT a partir de: 10/12/2003 09:00:00 \n"
            "0=A, 1=B, 2=C, 3=D, 4=E, 5=F, 6=G, 7=H, 8=I, 9=J\n");
}

TEST(MfReading, SimplifiedByCrzListsOnlyTheTotals) {
  const std::string text = ReplayedText(Script(Reading("000002", "000005", 'i')));
  EXPECT_NE(text.find("SIMPLIFICADA"), std::string::npos);
  // CRZ 2 to 5: user 1's November (Z2 only) and December, user 2's December and January (Z5).
  EXPECT_EQ(Part(text, "\x0E--------USUÁRIOS", "Número de Reduções"),
            "\x0E" "--------USUÁRIOS--------\n"
            "Usuário:0001    CRO:0001    01/11/2003 09:00:00 \n"
            "CNPJ: 11111111000111\n"
            "IE: 111111111111\n"
            "IM: 555\n"
            "GT:                                       300,00\n"
            "Usuário:0002    CRO:0002    10/12/2003 09:00:00 \n"
            "CNPJ: 12345678000190\n"
            "IE: 123456789012\n"
            "IM: \n"
            "GT:                                     1.350,00\n"
            "\x0E" "----REDUÇõES DIÁRIAS----\n"
            "                  Usuário:0001\n"
            "CRZ   CRO   COO                 DATA     HORA\n"
            "VENDA BRUTA DIÁRIA  R$\n"
            "DT=desconto ICMS           DS= desconto ISSQN\n"
            "CT=cancelamento ICMS       CS=cancelamento ISSQN\n"
            "ON=operação não fiscal\n"
            "------------------------------------------------\n"
            "------------------------------------------------\n"
            "Total do mês 11 de 2003\n"
            "Venda Bruta ( R$)                         150,00\n"
            "DT=5,00 CT=2,50 T12,00%=40,00 T18,00%=100,00 F=5,00 S05,00%=10,00 \n"
            "------------------------------------------------\n"
            "Total do mês 12 de 2003\n"
            "Venda Bruta ( R$)                          50,00\n"
            "T18,00%=50,00 \n"
            "                  Usuário:0002\n"
            "CRZ   CRO   COO                 DATA     HORA\n"
            "VENDA BRUTA DIÁRIA  R$\n"
            "DT=desconto ICMS           DS= desconto ISSQN\n"
            "CT=cancelamento ICMS       CS=cancelamento ISSQN\n"
            "ON=operação não fiscal\n"
            "------------------------------------------------\n"
            "------------------------------------------------\n"
            "Total do mês 12 de 2003\n"
            "Venda Bruta ( R$)                       1.000,00\n"
            "DS=4,00 CS=1,00 T07,00%=200,00 T18,00%=800,00 S05,00%=300,00 \n"
            "------------------------------------------------\n"
            "Total do mês 01 de 2004\n"
            "Venda Bruta ( R$)                         200,00\n"
            "T07,00%=50,00 T18,00%=150,00 ON=20,00 \n"
            "------------------------------------------------\n"
            "Total do período:\n"
            "Venda Bruta ( R$)                       1.400,00\n"
            "DT=5,00 DS=4,00 CT=2,50 CS=1,00 T07,00%=250,00 T12,00%=40,00 T18,00%=1100,00 F=5,00 S05,00%=310,00 ON=20,00 \n"
            "------------------------------------------------\n");
}

TEST(MfReading, RowsCarryTheMonthlyAndGeneralSumsOfEachUser) {
  tvtest::ScriptedMessages messages;
  tvtest::TempDir dir;
  const std::string mdb = Logged(dir, Script(Reading("011103", "310304", 'I')));
  EXPECT_TRUE(messages.messages().empty()) << messages.messages()[0].text;

  EXPECT_EQ(Rows(mdb, "SELECT contCOO, HoraInicio, contGNF, contCRZ, contCRO, contCFD, RedZRestantes, VersaoSBInicial, "
                      "CodificacaoGT, DataProgGT, HorarioVerao FROM LeiturasMemoriaFiscal"),
            "1|2004-03-10 10:00:00|0|7|2|0|2040|01.00.00|ABCDEFGHIJ|2003-12-10 09:00:00|32");
  EXPECT_EQ(Rows(mdb, "SELECT contCOOLeitMF, HoraInicioLeitMF, contCRO, DataHora, HorarioVerao, ErroMemTrabalho "
                      "FROM ReinicioPorLeitMF"),
            "1|2004-03-10 10:00:00|2|2003-12-01 08:00:00|32|1");
  EXPECT_EQ(Rows(mdb, "SELECT contCOOi, contCOOf, DataHora FROM ImpressaoMFDPorLeitMF"), "1|30|2003-12-02 10:00:00");
  EXPECT_EQ(Rows(mdb, "SELECT VersaoSB, DataHora FROM VersoesSBPorLeitMF ORDER BY rowid"),
            "01.00.00|2003-11-01 08:00:00;01.00.01|2003-12-10 09:00:00");
  EXPECT_EQ(Rows(mdb, "SELECT mfdNumSerie FROM NSMFDsPorLeitMF"), "MFD0000001");
  // Each user with the grand total at the change: user 1's is Z3's, user 2's the printer's now.
  EXPECT_EQ(Rows(mdb, "SELECT Ordem, CNPJ, InscMunicipal, CodificacaoGT, TipoImpressora, UF, contCRO, DataHoraProg, "
                      "ValorGT FROM ContribuintesPorLeitMF ORDER BY Ordem"),
            "1|11111111000111|555|KLMNOPQRST|I|SP|1|2003-11-01 09:00:00|3000000;"
            "2|12345678000190|NULL|ABCDEFGHIJ|I|SP|2|2003-12-10 09:00:00|13500000");
  // Newest first; a user's first Z sells its whole grand total (Z4).
  EXPECT_EQ(Rows(mdb, "SELECT IDReducaoZ, OrdemContribuinte, contCRZ, contCOORedZ, contCRO, VendaBruta, DescontosICMS, "
                      "DescontosISSQN, CancelamentosICMS, CancelamentosISSQN, OperacoesNF, DataHora, HorarioVerao "
                      "FROM ReducoesPorLeitMF ORDER BY IDReducaoZ"),
            "1|2|7|70|2|500000|0|0|0|0|0|2004-03-05 22:00:00|32;"
            "2|2|6|60|2|1000000|0|0|0|0|0|2004-01-20 22:00:00|32;"
            "3|2|5|50|2|2000000|0|0|0|0|200000|2004-01-10 22:00:00|32;"
            "4|2|4|40|2|10000000|0|40000|0|10000|0|2003-12-15 22:00:00|32;"
            "5|1|3|30|2|500000|0|0|0|0|0|2003-12-01 23:59:59|32;"
            "6|1|2|20|1|1500000|50000|0|25000|0|0|2003-11-29 22:00:00|32;"
            "7|1|1|10|1|1000000|0|0|0|0|0|2003-11-28 22:00:00|32");
  // Months from the newest back: user 2's December carries the month of its own user record;
  // user 1's November is written after the walk, with its oldest reduction's month.
  EXPECT_EQ(Rows(mdb, "SELECT IDResumoMensal, OrdemContribuinte, Mes, Ano, VendaBruta, DescontosICMS, DescontosISSQN, "
                      "CancelamentosICMS, CancelamentosISSQN, OperacoesNF FROM ResumoMensalRedZ ORDER BY 1"),
            "1|2|3|2004|500000|0|0|0|0|0;"
            "2|2|1|2004|3000000|0|0|0|0|200000;"
            "3|2|12|2003|10000000|0|40000|0|10000|0;"
            "4|1|12|2003|500000|0|0|0|0|0;"
            "5|1|11|2003|2500000|50000|0|25000|0|0");
  EXPECT_EQ(Rows(mdb, "SELECT IDResumoGeral, OrdemContribuinte, VendaBruta, DescontosICMS, DescontosISSQN, "
                      "CancelamentosICMS, CancelamentosISSQN, OperacoesNF FROM ResumoGeralRedZ ORDER BY 1"),
            "1|2|13500000|0|40000|0|10000|200000;2|1|3000000|50000|0|25000|0|0");
  // A reduction's totalizers in record order; a summary's special ones first, then its rates by
  // rate (5 % before 7 %).
  EXPECT_EQ(Rows(mdb, "SELECT Aliquota, ValorTotal FROM TotalizacaoAliquotas WHERE TipoTotal = 'Z' AND "
                      "CodTotalizador = 4 ORDER BY rowid"),
            "T18,00%|8000000;T07,00%|2000000;S05,00%|3000000");
  EXPECT_EQ(Rows(mdb, "SELECT Aliquota, ValorTotal FROM TotalizacaoAliquotas WHERE TipoTotal = 'G' AND "
                      "CodTotalizador = 1 ORDER BY rowid"),
            "I|100000;FS|20000;S05,00%|3000000;T07,00%|2500000;T18,00%|11000000");
  EXPECT_EQ(Rows(mdb, "SELECT Aliquota, ValorTotal FROM TotalizacaoAliquotas WHERE TipoTotal = 'M' AND "
                      "CodTotalizador = 5 ORDER BY rowid"),
            "F|50000;S05,00%|200000;T12,00%|700000;T18,00%|1600000");
  // The sums agree: reductions, months and users each add up to the period's 1,650.00.
  EXPECT_EQ(Rows(mdb, "SELECT (SELECT SUM(VendaBruta) FROM ReducoesPorLeitMF), (SELECT SUM(VendaBruta) FROM "
                      "ResumoMensalRedZ), (SELECT SUM(VendaBruta) FROM ResumoGeralRedZ)"),
            "16500000|16500000|16500000");
}


// A fiscal memory whose Z2 is damaged, with three records that were never finished before it and
// eleven after Z3, which end the area: Z4 beyond them was never reached.
TEST(MfReading, UnreadableAndMissingRecords) {
  const std::string script = std::string(tvtest::kShopSetup) +
                             "clock 2004-03-10T10:00:00\n"
                             "mf-user time=2003-11-01T09:00:00 cro=1 cnpj=11111111000111 gt-code=KLMNOPQRST\n"
                             "mf-reduction crz=1 coo=10 time=2003-11-28T22:00:00 gt=100.00 rates=T18.00 r1=100\n"
                             "mf-gap count=3\n"
                             "mf-reduction crz=2 coo=20 time=2003-11-29T22:00:00 gt=250.00 rates=T18.00 r1=150\n"
                             "mf-damage index=5\n"
                             "mf-reduction crz=3 coo=30 time=2003-11-30T22:00:00 gt=400.00 rates=T18.00 r1=150\n"
                             "mf-gap count=11\n"
                             "mf-reduction crz=4 coo=40 time=2003-12-01T22:00:00 gt=500.00 rates=T18.00 r1=100\n"
                             "section\n" +
                             Reading("000001", "000004", 'I');
  const std::string text = ReplayedText(script);
  // Z3 sold what the grand total grew since Z1, the last reduction that can be read.
  EXPECT_EQ(Part(text, "0001  0000", "-----"),
            "0001  0000  000010          28/11/2003 22:00:00 \n"
            " R$                                       100,00\n"
            "T18,00%=100,00 \n"
            "               <CÉLULA INVÁLIDA>                \n"
            "0003  0000  000030          30/11/2003 22:00:00 \n"
            " R$                                       300,00\n"
            "T18,00%=150,00 \n");
  EXPECT_EQ(text.find("0004  0000"), std::string::npos);

  tvtest::ScriptedMessages messages;
  tvtest::TempDir dir;
  const std::string mdb = Logged(dir, script);
  EXPECT_EQ(Rows(mdb, "SELECT contCRZ, VendaBruta FROM ReducoesPorLeitMF ORDER BY IDReducaoZ"), "3|3000000;1|1000000");
  EXPECT_EQ(Rows(mdb, "SELECT Mes, Ano, VendaBruta FROM ResumoMensalRedZ"), "11|2003|4000000");
}

// The image of a file downloaded later holds records written after the reading: a Z and a third
// user. The reading lists what the fiscal memory held when it ran; the next reading lists them.
TEST(MfReading, RecordsWrittenAfterTheReadingAreNotListed) {
  const std::string script = Script(Reading("000001", "009999", 'I') +
                                    "section\n"
                                    "mf-reduction crz=8 coo=80 cro=2 time=2004-03-09T22:00:00 gt=1400.00 "
                                    "rates=T18.00 r1=50\n"
                                    "mf-user time=2004-03-09T23:00:00 crz=8 cro=2 cnpj=33333333000133\n" +
                                    Reading("000001", "009999", 'I'));
  ReplayedText(script);  // the printer printed the first reading without them, as the replay does
  tvtest::ScriptedMessages messages;
  tvtest::TempDir dir;
  const std::string mdb = Logged(dir, script);
  EXPECT_EQ(Rows(mdb, "SELECT contCOOLeitMF, MAX(contCRZ), COUNT(*) FROM ReducoesPorLeitMF GROUP BY 1"),
            "1|7|7;2|8|8");
  EXPECT_EQ(Rows(mdb, "SELECT contCOOLeitMF, COUNT(*), MAX(ValorGT) FROM ContribuintesPorLeitMF GROUP BY 1"),
            "1|2|13500000;2|3|14000000");
}

// February has no record: March's Z, after the range, does not open it (nor does anything
// else), so the reading lists no reduction, its period is empty, and no reduction or summary rows
// are written.
TEST(MfReading, ARangeWithoutRecordsListsNoReduction) {
  const std::string script = Script(Reading("010204", "290204", 'I'));
  const std::string text = ReplayedText(script);
  EXPECT_EQ(Part(text, "ON=operação", "Número"),
            "ON=operação não fiscal\n"
            "------------------------------------------------\n"
            "------------------------------------------------\n"
            "Total do período:\n"
            "Venda Bruta ( R$)                           0,00\n"
            "\n"
            "------------------------------------------------\n");
  tvtest::ScriptedMessages messages;
  tvtest::TempDir dir;
  const std::string mdb = Logged(dir, script);
  EXPECT_EQ(Rows(mdb, "SELECT (SELECT COUNT(*) FROM LeiturasMemoriaFiscal), (SELECT COUNT(*) FROM ContribuintesPorLeitMF), "
                      "(SELECT COUNT(*) FROM ReducoesPorLeitMF), (SELECT COUNT(*) FROM ResumoMensalRedZ), "
                      "(SELECT COUNT(*) FROM ResumoGeralRedZ)"),
            "1|2|0|0|0");
}

// A fiscal memory of another printer: the reading says it cannot be rebuilt, and only its document
// row is written.
TEST(MfReading, AForeignFiscalMemoryGivesTheWarningOnly) {
  const std::string script = std::string(tvtest::kShopSetup) + "printer mf-serial=\"QV9999999999\"\n" + kFiscalMemory +
                             "section\n" + Reading("011103", "310304", 'I');
  tvtest::ScriptedMessages messages;
  PrintedDay day;
  tvtest::RunDay(script, day);
  ASSERT_TRUE(day.printed.ok) << day.printed.error;
  const std::string text = Cp850ToUtf8(day.replay.text);
  EXPECT_EQ(Part(text, "\x0E********", "\x1B@"),
            "\x0E*********Aviso**********\n"
            "N.S. na emissão: QV0000000001\n"
            "N.S. da MF:      QV9999999999\n"
            "NÃO É POSSIVEL RECONSTITUIR ESTE DOCUMENTO.\n"
            "\x0E************************\n");
  EXPECT_EQ(text.find("Contador"), std::string::npos);

  tvtest::TempDir dir;
  const std::string mdb = Logged(dir, script);
  EXPECT_EQ(Rows(mdb, "SELECT contCOO, TipoDocumento FROM Documentos"), "1|8");
  EXPECT_EQ(Rows(mdb, "SELECT COUNT(*) FROM LeiturasMemoriaFiscal"), "0");
}

// The range: both bounds inclusive (a Z at 23:59:59 of the last day belongs to it), and a record
// outside the range, or beyond the status block's last main record, never opens it.
TEST(MfReading, RangeBounds) {
  MfImageWriter w;
  auto at = [](int y, int mo, int d, int h, int mi, int s) { return MfdTimeFromCivil(CivilTime{y, mo, d, h, mi, s}); };
  MfUser user;
  user.time = at(2003, 11, 1, 9, 0, 0);
  ASSERT_TRUE(w.AddUser(user));
  const uint32_t zTimes[] = {at(2003, 11, 28, 22, 0, 0), at(2003, 11, 30, 23, 59, 59), at(2004, 1, 5, 22, 0, 0)};
  for (uint16_t crz = 1; crz <= 3; ++crz) {
    MfReduction z;
    z.crz = crz;
    z.time = zTimes[crz - 1];
    ASSERT_TRUE(w.AddReduction(z));
  }
  CMfImage image;
  image.Attach(w.image());
  struct Case {
    const char* what;
    const char* range;  // raw[2..13]
    uint16_t mainLimit;
    int first, last;    // record indexes, -1 for none
  };
  const Case cases[] = {
      {"November, its last Z at 23:59:59", "011103301103", 3, 0, 2},
      {"one day", "281103281103", 3, 1, 1},
      {"a month without records: January's Z opens nothing", "011203311203", 3, -1, -1},
      {"CRZ 2 to 3", "000002000003", 3, 2, 3},
      {"CRZ after the last", "000004000009", 3, -1, -1},
      {"the range stops at the status block's limit", "000001000003", 2, 1, 2},
      {"an opener beyond that limit", "010104311204", 2, -1, -1},
      {"two-digit year 99 is 1999", "010199281103", 3, 0, 1},
  };
  for (const Case& c : cases) {
    CEcfState state;
    state.Set(ecf::kMfMainLimit, c.mainLimit);
    MfdCommand command;
    command.Clear();
    command.raw[1] = 8;
    std::memcpy(command.raw.data() + 2, c.range, 12);
    command.raw[14] = 'I';
    command.length = 15;
    const mfreading::Reading r = mfreading::ReadMain(image, state, command);
    EXPECT_EQ(r.hasRange() ? r.main[static_cast<size_t>(r.first)].index : -1, c.first) << c.what;
    EXPECT_EQ(r.hasRange() ? r.main[static_cast<size_t>(r.last)].index : -1, c.last) << c.what;
  }
}

TEST(MfReading, SummariesKeepAtMostEightyRates) {
  mfreading::Totals t;
  for (uint16_t rate = 81; rate >= 1; --rate) t.AddRate(rate, false, Money96(rate));
  t.AddRate(5, false, Money96(100));
  ASSERT_EQ(t.rates.size(), 80u);
  EXPECT_EQ(t.rates.front().rate, 2);  // 1 came 81st and found no room
  EXPECT_EQ(t.rates[3].amount, Money96(105));
  EXPECT_EQ(t.rates.back().rate, 81);
}

TEST(MfReading, ChecksRefuseWithThePrintersCodes) {
  struct Case {
    const char* what;
    std::string params;  // raw[2..]
    int32_t code;
  };
  const Case cases[] = {
      {"by date", "011103311203I", 0},
      {"by CRZ, simplified", "000001000009i", 0},
      {"through the serial port", "000001000009R", 0},
      {"an unknown kind", "011103311203X", 4},
      {"one byte too many", "011103311203I ", 3},
      {"not digits", "0111033112A3I", 98},
      {"no such start date", "310203311203I", 52},
      {"no such end date", "011103320103I", 53},
  };
  for (const Case& c : cases) {
    CEcfEmulator emulator;
    emulator.SetMfdStatus(mfd::kFileUsable);
    emulator.SetFiscalMemoryStatus(kMfUsable);
    CEcfState state;
    state.WorkingMemoryReset();
    MfdCommand command;
    command.Clear();
    command.raw[1] = 8;
    std::memcpy(command.raw.data() + 2, c.params.data(), c.params.size());
    command.length = static_cast<uint16_t>(c.params.size() + 2);
    command.startTime = command.endTime = 1070272800;
    const CEcfState before = state;
    emulator.Dispatch(command, state);
    EXPECT_EQ(command.result, c.code) << c.what;
    if (c.code != 0) {
      EXPECT_TRUE(std::equal(state.Bytes().begin(), state.Bytes().end(), before.Bytes().begin())) << c.what;
    }
  }
  // The printed kinds take a COO; those sent through the serial port do not.
  CEcfEmulator emulator;
  emulator.SetMfdStatus(mfd::kFileUsable);
  emulator.SetFiscalMemoryStatus(kMfUsable);
  CEcfState state;
  state.WorkingMemoryReset();
  for (const char* params : {"000001000009I", "000001000009r", "000001000009i"}) {
    MfdCommand command;
    command.Clear();
    command.raw[1] = 8;
    std::memcpy(command.raw.data() + 2, params, 13);
    command.length = 15;
    command.startTime = command.endTime = 1070272800;
    ASSERT_TRUE(emulator.Dispatch(command, state));
  }
  EXPECT_EQ(state.Get(ecf::kCoo), 2u);
}

TEST(MfReading, EveryLiteralReadsBackAsItsText) {
  for (const lit::LiteralPair& l : lit::kMfReadingLiterals) EXPECT_EQ(Cp850ToUtf8(l.cp850), l.utf8);
}

}  // namespace
