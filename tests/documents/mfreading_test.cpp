// The fiscal-memory reading: a fiscal memory of four months and two users written by the virtual
// printer replays into the printer's own reading text and into the rows of the database, with the
// monthly and general sums worked out by hand; the range rules; damaged, missing, foreign and
// later records.
#include <gtest/gtest.h>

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
  const size_t cut = printed.rfind("\x1Bi");
  if (cut != std::string::npos) printed.erase(cut, 2);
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
[[maybe_unused]] std::string Logged(tvtest::TempDir& dir, const std::string& script) {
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
}  // namespace
