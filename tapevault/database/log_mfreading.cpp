// The logger's operation for the fiscal-memory reading (command 8). Its records come from the
// fiscal-memory image of the .mfd file, limited to what the state's fiscal-memory status block
// says existed when the command ran; mf_reading.h walks the image exactly as the printed reading
// does, so the rows and the document list the same records with the same figures.
//
// Steps, each stopping the operation when it fails (a No to the database error, or an error kept
// with Yes that leaves nothing to go on with): the reading's row; the restarts, detail-tape
// printings, software versions and MFDs; the users with the grand total each left at the change;
// the reductions of the range from the newest back to the oldest, with a monthly summary for each
// month and a general one for each user, and the partial totalizers of each.
#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "common/civil_time.h"
#include "common/message.h"
#include "database/db_logger.h"
#include "emulator/ecf_state.h"
#include "emulator/mf_reading.h"
#include "mfd/mf_image.h"
#include "mfd/mfd_command.h"

namespace tv {
namespace {

using mfreading::MainRecord;
using mfreading::Totals;

// Shown when writing the restarts raises anything other than a database error.
constexpr char kExceptionText[] = "ERRO NA EXCEÇÃO";
constexpr char kExceptionTitle[] = "ATENÇÃO";

constexpr const char* kSpecialNames[6] = {"F", "I", "N", "FS", "IS", "NS"};

// A record's daylight-saving byte as stored: a zero byte is a blank.
int64_t DstByte(uint8_t dst) { return dst == 0 ? ' ' : dst; }

template <size_t N>
std::string_view TextOf(const MfText<N>& text) {
  return CDBLogger::FixedText(std::string_view(text.data(), N));
}

std::string VersionText(const MfVersion& v) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d.%02d.%02d", v.numbers[0], v.numbers[1], v.numbers[2]);
  return text;
}

// Writes the rows of one reading; the image and the walks are read once.
class MfReadingLog {
 public:
  MfReadingLog(CDBLogger& logger, const CMfImage& image, const MfdCommand& command, const CEcfState& state)
      : db_(logger), image_(image), command_(command), state_(state),
        reading_(mfreading::ReadMain(image, state, command)), coo_(state.Get(ecf::kCoo)) {}

  bool Run() {
    return Step([&] { return Reading(); }) && Restarts() && Step([&] { return Printings(); }) &&
           Step([&] { return Versions(); }) && Step([&] { return Mfds(); }) && Step([&] { return Users(); }) &&
           Step([&] { return Reductions(); });
  }

 private:
  template <typename Work>
  bool Step(Work&& work) {
    return db_.Guard(__LINE__, work);
  }

  // Child rows name their reading by its COO and the start time its Documentos row keeps.
  CDBLogger::Row Child() const {
    CDBLogger::Row row;
    row.Int("contCOOLeitMF", coo_).DateText("HoraInicioLeitMF", parentStart_);
    return row;
  }

  bool Reading() {
    CDBLogger::Row row;
    row.Int("contCOO", coo_)
        .Date("HoraInicio", command_.startTime)
        .Int("contGNF", state_.Get(ecf::kGnf))
        .Int("contCRO", state_.Get(ecf::kCro))
        .Int("contCRZ", state_.Get(ecf::kCrz))
        .Int("contCFD", state_.Get(ecf::kCfd))
        .Int("RedZRestantes", ecf::kMaxReductionRecords - reading_.limits.reductions);
    MfVersion first;
    row.Text("VersaoSBInicial", image_.ReadVersion(0, &first) == kMfRecordValid ? VersionText(first) : "??.??.??");
    MfRecord user;
    if (image_.ReadMain(reading_.limits.lastUser, &user) == kMfRecordValid && user.header.kind == kMfKindUser) {
      const MfUser u = user.User();
      row.Date("DataProgGT", u.time).Int("HorarioVerao", DstByte(u.dst)).Text("CodificacaoGT", TextOf(u.gtCode));
    } else {
      row.Text("CodificacaoGT", "??????????");
    }
    db_.InsertRow("LeiturasMemoriaFiscal", row);
    parentStart_ = db_.ParentStartTime(coo_);
    return true;
  }

  // Anything but a database error while the restarts are written ends the reading with a notice.
  bool Restarts() {
    try {
      return Step([&] {
        for (const MainRecord& m : reading_.main) {
          if (m.index > reading_.limits.lastRestart || !m.valid || m.kind != kMfKindRestart) continue;
          const MfRestart r = m.record.Restart();
          CDBLogger::Row row = Child();
          row.Int("contCRO", r.cro).Date("DataHora", r.time).Int("HorarioVerao", DstByte(r.dst)).Bool("ErroMemTrabalho", r.memoryError != 0);
          db_.InsertRow("ReinicioPorLeitMF", row);
        }
        return true;
      });
    } catch (const std::exception&) {
      ShowMessage(kExceptionText, kExceptionTitle, kMbOk);
      return false;
    }
  }

  bool Printings() {
    for (const int n : mfreading::WalkArea(reading_.limits.lastPrinting, [&](int i) { return image_.ReadPrinting(i, nullptr); })) {
      MfPrinting p;
      if (image_.ReadPrinting(n, &p) != kMfRecordValid) continue;
      CDBLogger::Row row = Child();
      row.Date("DataHora", p.time).Int("HorarioVerao", DstByte(p.dst)).Int("contCOOi", p.firstCoo).Int("contCOOf", p.lastCoo);
      db_.InsertRow("ImpressaoMFDPorLeitMF", row);
    }
    return true;
  }

  bool Versions() {
    for (const int n : mfreading::WalkArea(reading_.limits.lastVersion, [&](int i) { return image_.ReadVersion(i, nullptr); })) {
      MfVersion v;
      if (image_.ReadVersion(n, &v) != kMfRecordValid) continue;
      CDBLogger::Row row = Child();
      row.Text("VersaoSB", VersionText(v)).Date("DataHora", v.time).Int("HorarioVerao", DstByte(v.dst));
      db_.InsertRow("VersoesSBPorLeitMF", row);
    }
    return true;
  }

  bool Mfds() {
    for (const int n : mfreading::WalkArea(reading_.limits.lastMfd, [&](int i) { return image_.ReadMfd(i, nullptr); })) {
      MfMfdRecord m;
      if (image_.ReadMfd(n, &m) != kMfRecordValid) continue;
      CDBLogger::Row row = Child();
      row.Text("mfdNumSerie", TextOf(m.serial)).Date("DataHora", m.time).Int("HorarioVerao", DstByte(m.dst));
      db_.InsertRow("NSMFDsPorLeitMF", row);
    }
    return true;
  }

  // Every user up to the status block's last one, with the grand total at the next change (the
  // last user's is the printer's grand total now).
  bool Users() {
    for (const MainRecord& m : reading_.main) {
      if (!m.countedUser) continue;
      const MfUser u = m.record.User();
      CDBLogger::Row row = Child();
      row.Int("Ordem", m.user)
          .Text("CNPJ", TextOf(u.cnpj))
          .Text("InscEstadual", TextOf(u.ie))
          .Text("InscMunicipal", TextOf(u.im))
          .Text("CodificacaoGT", TextOf(u.gtCode))
          .Text("TipoImpressora", CDBLogger::FixedText(std::string_view(&u.typeLetter, 1)))
          .Text("UF", TextOf(u.uf))
          .Int("contCRO", u.cro)
          .Date("DataHoraProg", u.time)
          .Int("HorarioVerao", DstByte(u.dst))
          .Money("ValorGT", reading_.userGrandTotal[static_cast<size_t>(m.user)]);
      db_.InsertRow("ContribuintesPorLeitMF", row);
    }
    return true;
  }

  void PartialTotalizer(char type, int64_t parent, const std::string& name, const Money96& amount) {
    if (amount.IsZero()) return;
    CDBLogger::Row row;
    row.Text("TipoTotal", std::string(1, type)).Int("CodTotalizador", parent).Text("Aliquota", name).Money("ValorTotal", amount);
    db_.InsertRow("TotalizacaoAliquotas", row);
  }

  static std::string RateName(uint16_t rate, bool issqn) { return (issqn ? "S" : "T") + CDBLogger::RateText(rate); }

  CDBLogger::Row SummaryRow(int user, const Totals& s) const {
    CDBLogger::Row row = Child();
    row.Int("OrdemContribuinte", user)
        .Money("DescontosICMS", s.discountIcms)
        .Money("DescontosISSQN", s.discountIssqn)
        .Money("AcrescimosICMS", s.surchargeIcms)
        .Money("AcrescimosISSQN", s.surchargeIssqn)
        .Money("CancelamentosICMS", s.cancelIcms)
        .Money("CancelamentosISSQN", s.cancelIssqn)
        .Money("OperacoesNF", s.nonFiscal)
        .Money("VendaBruta", s.dailyGross);
    return row;
  }

  void SummaryTotalizers(char type, int64_t parent, const Totals& s) {
    for (size_t i = 0; i < 6; ++i) PartialTotalizer(type, parent, kSpecialNames[i], s.special[i]);
    for (const mfreading::RateAmount& e : s.rates) PartialTotalizer(type, parent, RateName(e.rate, e.issqn), e.amount);
  }

  // A month's summary; none for a month whose reductions were already summed up.
  void Monthly(int user, const Totals& s, uint32_t monthTime) {
    if (s.empty()) return;
    const CivilTime c = CivilFromMfdTime(monthTime);
    CDBLogger::Row row = SummaryRow(user, s);
    row.Int("Mes", c.month).Int("Ano", c.year);
    SummaryTotalizers('M', db_.InsertRow("ResumoMensalRedZ", row), s);
  }

  void General(int user, const Totals& s) {
    SummaryTotalizers('G', db_.InsertRow("ResumoGeralRedZ", SummaryRow(user, s)), s);
  }

  void Reduction(const MainRecord& m, int user) {
    using mfreading::AmountOf;
    const MfReduction& z = m.reduction;
    CDBLogger::Row row = Child();
    row.Int("OrdemContribuinte", user)
        .Int("contCRZ", z.crz)
        .Int("contCOORedZ", z.coo)
        .Int("contCRO", z.cro)
        .Money("DescontosICMS", AmountOf(z, kMfAmountDiscountIcms))
        .Money("DescontosISSQN", AmountOf(z, kMfAmountDiscountIssqn))
        .Money("AcrescimosICMS", AmountOf(z, kMfAmountSurchargeIcms))
        .Money("AcrescimosISSQN", AmountOf(z, kMfAmountSurchargeIssqn))
        .Money("CancelamentosICMS", AmountOf(z, kMfAmountCancelIcms))
        .Money("CancelamentosISSQN", AmountOf(z, kMfAmountCancelIssqn))
        .Money("OperacoesNF", AmountOf(z, kMfAmountNonFiscal))
        .Money("VendaBruta", m.dailyGross)
        .Date("DataHora", z.time)
        .Int("HorarioVerao", DstByte(static_cast<uint8_t>(z.dst)));
    const int64_t id = db_.InsertRow("ReducoesPorLeitMF", row);
    for (size_t i = 0; i < kMfRateCount; ++i) {
      PartialTotalizer('Z', id, RateName(z.rates[i].hundredths, z.rates[i].issqn), AmountOf(z, i));
    }
    for (size_t i = 0; i < 6; ++i) PartialTotalizer('Z', id, kSpecialNames[i], AmountOf(z, kMfAmountF + i));
  }

  static int MonthKey(uint32_t time) {
    const CivilTime c = CivilFromMfdTime(time);
    return c.year * 12 + c.month - 1;
  }

  // From the range's last record back to its first: a month is summed up at its first reduction
  // (the one whose predecessor lies in an earlier month), a user at its own record.
  bool Reductions() {
    if (!reading_.hasRange()) return true;  // nothing opened the range: no reduction, no summary
    int user = reading_.main[static_cast<size_t>(reading_.last)].user;
    Totals month, general;
    for (int p = reading_.last; p >= reading_.first; --p) {
      const MainRecord& m = reading_.main[static_cast<size_t>(p)];
      if (!m.valid) continue;
      if (m.kind == kMfKindReduction) {
        Reduction(m, user);
        month.Add(m);
        const uint32_t time = m.record.header.time;
        if (m.predecessorTime != 0 && MonthKey(m.predecessorTime) < MonthKey(time)) {
          general.Add(month);
          Monthly(user, month, time);
          month = Totals{};
        }
      } else if (m.countedUser && user > 1) {
        // The user just passed is finished; the first user's summaries come after the walk.
        general.Add(month);
        Monthly(user, month, m.record.header.time);
        General(user, general);
        month = Totals{};
        general = Totals{};
        --user;
      }
    }
    general.Add(month);
    Monthly(user, month, month.oldestTime);
    General(user, general);
    return true;
  }

  CDBLogger& db_;
  const CMfImage& image_;
  const MfdCommand& command_;
  const CEcfState& state_;
  const mfreading::Reading reading_;
  const uint32_t coo_;
  std::string parentStart_;
};

}  // namespace

bool CDBLogger::LogMfReading(const MfdCommand& command, const CEcfState& state) {
  if (!WriteDocumentRow(command, state, command.opcode())) return false;
  // Without the printer's own fiscal memory there is nothing of it to list.
  if (!FiscalMemoryAvailable()) return true;
  MfReadingLog log(*this, *FiscalMemory(), command, state);
  return log.Run();
}

}  // namespace tv
