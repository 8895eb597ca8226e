#include "sintegra/sintegra_r60.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "common/civil_time.h"
#include "common/message.h"
#include "common/output_file.h"
#include "database/dao_error.h"
#include "database/db_logger_doc.h"
#include "database/sqlite_util.h"
#include "sintegra/sintegra_messages.h"
#include "sintegra/sintegra_run.h"

namespace tv {

using db::Database;
using db::SqliteError;
using db::Statement;
using namespace sintegra;

namespace sintegra {

std::string Period::DayStart(int day) const {
  int y = year, m = month, d = day;
  if (d > lastDay) {
    d = 1;
    if (++m > 12) m = 1, ++y;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d 00:00:00", y, m, d);
  return buf;
}

std::string Period::DayDigits(int day) const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", year, month, day);
  return buf;
}

Output::~Output() {
  if (file_ != nullptr) std::fclose(file_);
}

int Output::Create(const std::string& path) {
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) return errno != 0 ? errno : EIO;
  error_ = 0;
  std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
  return 0;
}

void Output::Write(const Line& line) {
  if (file_ == nullptr || error_ != 0) return;
  const std::string bytes = line.Bytes();
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) error_ = errno != 0 ? errno : EIO;
}

int Output::Close() {
  if (file_ == nullptr) return error_;
  if (std::fflush(file_) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
  if (::fsync(::fileno(file_)) != 0 && error_ == 0 && errno != EINVAL) error_ = errno;
  if (std::fclose(file_) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
  file_ = nullptr;
  return error_;
}

void ReportWriterFailure(const SqliteError& e, int line) {
  if (!db::ReportEngineFailure(true, e, text::kModule, line)) throw ReportStopped{};
}

void ReportWriterOutOfMemory(int line) {
  db::ReportOutOfMemory(text::kModule, line);
  throw ReportStopped{};
}

std::string DateDigits(const std::string& t) {
  if (t.size() < 10) return std::string();
  return t.substr(0, 4) + t.substr(5, 2) + t.substr(8, 2);
}

}  // namespace sintegra

namespace {

// Copies src to dst in blocks of 1 MiB. Answers 0 or the errno of the failure (dst removed then).
int CopyFile(const std::string& src, const std::string& dst) {
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  const int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    const int e = errno;
    ::close(in);
    return e;
  }
  std::vector<char> block(1 << 20);
  int error = 0;
  for (;;) {
    const ssize_t n = ::read(in, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, block.data() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        error = errno;
        break;
      }
      done += w;
    }
    if (error != 0) break;
  }
  ::close(in);
  if (::close(out) != 0 && error == 0) error = errno;
  if (error != 0) ::unlink(dst.c_str());
  return error;
}

// The working copy and its side files are removed whatever way the run ends.
class WorkingCopy {
 public:
  explicit WorkingCopy(std::string path) : path_(std::move(path)) {
    Remove();
    cleanupSlot_ = RegisterFileLeftBehind(path_);
  }
  ~WorkingCopy() {
    UnregisterFileLeftBehind(cleanupSlot_);
    Remove();
  }
  WorkingCopy(const WorkingCopy&) = delete;
  WorkingCopy& operator=(const WorkingCopy&) = delete;
  const std::string& path() const { return path_; }

 private:
  void Remove() {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) ::unlink((path_ + suffix).c_str());
  }
  std::string path_;
  int cleanupSlot_ = -1;
};

// Columns of the taxpayer that registers 10 and 90 write.
struct Taxpayer {
  std::string cnpj, ie, uf;
};

}  // namespace

// One run of the report: the working copy, the open database, the output and the counts.
class CSintegraR60::Run {
 public:
  Run(const SintegraSettings& s, SintegraObserver* observer, SintegraCounts& counts)
      : s_(s), observer_(observer), counts_(counts) {}

  int Go();

 private:
  void Stage(const char* name) {
    if (observer_ != nullptr) observer_->OnStage(name, ++step_, steps_);
  }
  // Stops the run: no output is left behind.
  void DiscardOutput() {
    out_.Close();
    staged_.Discard();
  }
  Taxpayer FindTaxpayer(Database& db);
  int GeraRegistro10(Database& db);
  int GeraRegistro11();
  int GeraRegistro60M(Database& db);
  int GeraRegistro60A(Database& db);
  int GeraRegistro90(int count60, int count75);

  const SintegraSettings& s_;
  SintegraObserver* observer_;
  SintegraCounts& counts_;
  Period period_;
  StagedFile staged_;  // the file being written, renamed to outFile when complete
  Output out_;
  Taxpayer taxpayer_;
  int step_ = 0;
  int steps_ = 0;
};

Taxpayer CSintegraR60::Run::FindTaxpayer(Database& db) {
  // The taxpayer of the month's documents; failing that, of any document.
  Statement inPeriod(db,
                     "SELECT c.CNPJ, c.InscEstadual, c.UF FROM Documentos d JOIN Contribuintes c "
                     "ON d.CodContribuinte = c.IDCodContribuinte "
                     "WHERE d.HoraInicio >= ?1 AND d.HoraInicio < ?2 ORDER BY d.rowid LIMIT 1");
  inPeriod.BindText(1, period_.MonthStart()).BindText(2, period_.MonthEnd());
  Statement any(db,
                "SELECT c.CNPJ, c.InscEstadual, c.UF FROM Documentos d JOIN Contribuintes c "
                "ON d.CodContribuinte = c.IDCodContribuinte ORDER BY d.rowid LIMIT 1");
  for (Statement* st : {&inPeriod, &any}) {
    if (st->Step()) {
      return {RemoveChars(st->Text(0), kIdSet), RemoveChars(st->Text(1), kIdSet),
              RemoveChars(st->Text(2), kIdSet)};
    }
  }
  return {};  // no taxpayer: CNPJ, IE and UF stay blank
}

int CSintegraR60::Run::GeraRegistro10(Database& db) {
  try {
    taxpayer_ = FindTaxpayer(db);
  } catch (const SqliteError& e) {
    ReportWriterFailure(e, __LINE__);
  }
  Line l;
  l.Put(1, 2, "10");
  l.PutText(3, 14, taxpayer_.cnpj);
  l.PutText(17, 14, taxpayer_.ie);
  l.Put(31, 35, s_.companyName);
  l.Put(66, 30, s_.city);
  l.PutText(96, 2, taxpayer_.uf);
  l.Put(98, 10, RightAlignedDigits(s_.fax, 10));
  l.Put(108, 8, period_.DayDigits(1));
  l.Put(116, 8, period_.DayDigits(period_.lastDay));
  l.Put(124, 1, "2");
  l.Put(125, 1, "2");
  l.Put(126, 1, "1");
  out_.Write(l);
  return 1;
}

int CSintegraR60::Run::GeraRegistro11() {
  Line l;
  l.Put(1, 2, "11");
  l.Put(3, 34, s_.street);
  l.Put(37, 5, Counter(s_.number, 5));
  l.Put(42, 22, s_.complement);
  l.Put(64, 15, s_.district);
  l.Put(79, 8, RightAlignedDigits(s_.postalCode, 8));
  l.Put(87, 28, s_.contact);
  l.Put(115, 12, RightAlignedDigits(s_.phone, 12));
  out_.Write(l);
  return 1;
}

int CSintegraR60::Run::GeraRegistro60M(Database& db) {
  int lines = 0;
  Statement docs(db,
                 "SELECT d.HoraInicio, d.NumSerieECF, s.Sequencial, d.contCOO "
                 "FROM Documentos d JOIN SeqLojaECF s ON d.CodECFLoja = s.IDCodECFLoja "
                 "WHERE d.HoraInicio >= ?1 AND d.HoraInicio < ?2 ORDER BY d.rowid");
  Statement reductions(db,
                       "SELECT contCRZ, contCRO, totalVB, totalGT, contCOO, HoraInicio "
                       "FROM LeiturasX_ReducoesZ WHERE DataReferencia = ?1 ORDER BY rowid");
  Statement ownDoc(db,
                   "SELECT d.NumSerieECF, s.Sequencial FROM Documentos d JOIN SeqLojaECF s "
                   "ON d.CodECFLoja = s.IDCodECFLoja WHERE d.contCOO = ?1 AND d.HoraInicio = ?2 "
                   "ORDER BY d.rowid LIMIT 1");
  for (int day = 1; day <= period_.lastDay; ++day) {
    GuardWriterStep(__LINE__, [&] {
      docs.Reset();
      docs.BindText(1, period_.DayStart(day)).BindText(2, period_.DayStart(day + 1));
      reductions.Reset();
      reductions.BindText(1, period_.DayStart(day));
      bool anyReduction = false;
      int64_t crz = 0, cro = 0, gross = 0, gt = 0, zCoo = 0;
      std::string zStart;
      while (reductions.Step()) {
        anyReduction = true;
        crz = reductions.Int(0);
        cro = reductions.Int(1);
        gross = SatAdd(gross, reductions.Int(2));
        gt = reductions.Int(3);
        zCoo = reductions.Int(4);
        zStart = reductions.Text(5);
      }
      if (!anyReduction) return;  // a day without a reduction gives no 60M line

      std::string date = period_.DayDigits(day), serial;
      int64_t order = 0, firstCoo = 0, lastCoo = 0;
      bool anyDocument = false;
      while (docs.Step()) {
        if (!anyDocument) {
          anyDocument = true;
          date = DateDigits(docs.Text(0));
          serial = docs.Text(1);
          order = docs.Int(2);
          firstCoo = docs.Int(3);
        }
        lastCoo = docs.Int(3);
      }
      if (!anyDocument) {
        // The reduction's own document stands for the day.
        ownDoc.Reset();
        ownDoc.BindInt(1, zCoo).BindText(2, zStart);
        if (ownDoc.Step()) {
          serial = ownDoc.Text(0);
          order = ownDoc.Int(1);
        }
        firstCoo = lastCoo = zCoo;
      }
      Line l;
      l.Put(1, 2, "60");
      l.Put(3, 1, "M");
      l.Put(4, 8, date);
      l.PutText(12, 20, RemoveChars(serial, kBlankSet));
      l.Put(32, 3, Counter(order, 3));
      l.Put(35, 2, "2D");
      l.Put(37, 6, Counter(firstCoo, 6));
      l.Put(43, 6, Counter(lastCoo, 6));
      l.Put(49, 6, Counter(crz, 6));
      l.Put(55, 3, Counter(cro, 3));
      l.Put(58, 16, Amount2(gross, 16, "60M venda bruta"));
      l.Put(74, 16, Amount2(gt, 16, "60M GT"));
      out_.Write(l);
      ++lines;
    });
  }
  return lines;
}

int CSintegraR60::Run::GeraRegistro60A(Database& db) {
  int lines = 0;
  // Every reduction of the day once, by its document key: its totaliser codes count once.
  Statement reductions(
      db,
      "SELECT z.contCOO, z.HoraInicio, d.NumSerieECF, z.totalSubstTributariaICMS, "
      "z.totalIsencaoICMS, z.totalNaoIncidenciaICMS, z.totalCancICMS, z.totalDescICMS, "
      "z.totalISSQN, z.totalCancISSQN, z.totalDescISSQN "
      "FROM LeiturasX_ReducoesZ z LEFT JOIN Documentos d "
      "ON d.contCOO = z.contCOO AND d.HoraInicio = z.HoraInicio "
      "WHERE z.DataReferencia = ?1 ORDER BY z.rowid, d.rowid");
  // The ICMS rates of the day's reductions.
  Statement rates(db,
                  "SELECT a.Aliquota, r.Valor FROM LeiturasX_ReducoesZ z "
                  "JOIN AliqPorReducao r ON r.contCOOReducao = z.contCOO "
                  "AND r.HoraInicioReducao = z.HoraInicio "
                  "JOIN Aliquotas a ON r.CodAliquota = a.IDCodAliquota "
                  "JOIN Documentos d ON d.contCOO = z.contCOO AND d.HoraInicio = z.HoraInicio "
                  "WHERE z.DataReferencia = ?1 AND a.Tipo = 84 ORDER BY a.Aliquota COLLATE GENERAL, r.rowid");
  for (int day = 1; day <= period_.lastDay; ++day) {
    GuardWriterStep(__LINE__, [&] {
      const std::string date = period_.DayDigits(day);
      reductions.Reset();
      reductions.BindText(1, period_.DayStart(day));
      std::set<std::pair<int64_t, std::string>> seen;
      int64_t totals[8] = {};
      std::string serial;
      bool haveSerial = false;
      while (reductions.Step()) {
        if (!seen.insert({reductions.Int(0), reductions.Text(1)}).second) continue;
        if (!haveSerial && !reductions.IsNull(2)) {
          serial = reductions.Text(2);
          haveSerial = true;
        }
        for (int i = 0; i < 8; ++i) totals[i] = SatAdd(totals[i], reductions.Int(3 + i));
      }
      if (seen.empty()) return;  // no reduction on this day

      auto write = [&](const std::string& code, int64_t value, const char* field) {
        const std::string amount = Amount2(value, 12, field);
        if (amount == "000000000000") return;
        Line l;
        l.Put(1, 2, "60");
        l.Put(3, 1, "A");
        l.Put(4, 8, date);
        l.PutText(12, 20, RemoveChars(serial, kBlankSet));
        l.PutText(32, 4, code);
        l.Put(36, 12, amount);
        out_.Write(l);
        ++lines;
      };

      rates.Reset();
      rates.BindText(1, period_.DayStart(day));
      bool inGroup = false;
      std::string group;
      int64_t value = 0;
      while (rates.Step()) {
        const std::string rate = rates.Text(0);
        if (inGroup && rate != group) {
          write(RemoveChars(group, kRateSet), value, "60A aliquota");
          value = 0;
        }
        inGroup = true;
        group = rate;
        value = SatAdd(value, rates.Int(1));
      }
      if (inGroup) write(RemoveChars(group, kRateSet), value, "60A aliquota");

      write("F   ", totals[0], "60A F");
      write("I   ", totals[1], "60A I");
      write("N   ", totals[2], "60A N");
      write("CANC", totals[3], "60A CANC");
      write("DESC", totals[4], "60A DESC");
      write("ISS ", SatAdd(SatAdd(totals[5], totals[6]), totals[7]), "60A ISS");
    });
  }
  return lines;
}

int CSintegraR60::Run::GeraRegistro90(int count60, int count75) {
  const std::pair<const char*, int> totals[] = {
      {"60", count60}, {"75", count75}, {"99", count60 + count75 + 5}};
  for (const auto& [type, count] : totals) {
    Line l;
    l.Put(1, 2, "90");
    l.PutText(3, 14, taxpayer_.cnpj);
    l.PutText(17, 14, taxpayer_.ie);
    l.Put(31, 2, type);
    l.Put(33, 8, Counter(count, 8));
    l.Put(126, 1, "3");
    out_.Write(l);
  }
  return 3;
}

int CSintegraR60::Run::Go() {
  // Nothing is deleted when the output is the database, its working copy (or a side file of the
  // copy), or no file at all.
  const std::string copyPath = WorkingCopyPath(s_.mdbFile);
  const std::string copyNames[] = {copyPath, copyPath + "-journal", copyPath + "-wal",
                                   copyPath + "-shm"};
  const OutputProblem problem = CheckOutput(
      s_.outFile, {s_.mdbFile, copyNames[0], copyNames[1], copyNames[2], copyNames[3]});
  if (problem != OutputProblem::kNone) {
    ReportOutputProblem(s_.outFile, problem);
    return 0;
  }
  for (const std::string& name : copyNames) {  // the working copy's names are deleted too
    if (CheckOutput(name, {}) != OutputProblem::kNone) {
      ReportOutputProblem(name, OutputProblem::kNotAFile);
      return 0;
    }
  }
  // 1. An earlier output of that name goes first.
  ::unlink(s_.outFile.c_str());

  if (s_.month < 1 || s_.month > 12 || s_.year < 1 || s_.year > 9999) {
    char buf[200];
    std::snprintf(buf, sizeof buf, text::kBadPeriodFormat, s_.month, s_.year);
    ShowMessage(buf, text::kTitleError, kMbOk | kMbIconError);
    return 0;
  }
  period_ = {s_.year, s_.month, DaysInMonth(s_.year, s_.month)};
  const int options = s_.options & 0xFF;
  steps_ = 5;
  for (int bit : {kOption60M, kOption60A, kOption60D, kOption60I, kOption60R, kOption75}) {
    if (options & bit) ++steps_;
  }

  // 2.-3. The working copy: the database itself is never opened for writing.
  Stage("cópia");
  WorkingCopy copy(WorkingCopyPath(s_.mdbFile));
  if (const int e = CopyFile(s_.mdbFile, copy.path()); e != 0) {
    ReportFileError(copy.path(), e);
    return 0;
  }

  try {
    Database db = Database::Open(copy.path(), SQLITE_OPEN_READWRITE);
    db.Exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA temp_store = MEMORY");

    // 5. The work table. A database that cannot be read through (not a fiscal database, a
    // damaged file) stops the report here, before any output exists.
    Stage("itens");
    try {
      CriaRegistrosTipoI(db);
    } catch (const SqliteError& e) {
      db::ReportEngineFailure(false, e, text::kModule, __LINE__);
      ShowMessage(text::kReportStopped, text::kTitleError, kMbOk | kMbIconError);
      return 0;
    }
    std::vector<DayRows> days;
    try {
      days = PreencheRegistrosTipoI(db, period_);
      Stage("rateio");
      RateiaDescontos(db);
    } catch (const SqliteError& e) {
      db::ReportEngineFailure(true, e, text::kModule, __LINE__);
      ShowMessage(text::kReportStopped, text::kTitleError, kMbOk | kMbIconError);
      return 0;
    }

    // 6. Registers 10 and 11 (this creates the output, under a temporary name until it is
    // complete).
    int e = staged_.Begin(s_.outFile);
    if (e == 0) e = out_.Create(staged_.path());
    if (e != 0) {
      staged_.Discard();
      ReportFileError(s_.outFile, e);
      return 0;
    }
    Context c{db, period_, out_, days};
    try {
      counts_.r10 = GeraRegistro10(db);
      counts_.r11 = GeraRegistro11();
      // 7. The selected registers, each over the whole month.
      if (options & kOption60M) Stage("60M"), counts_.r60M = GeraRegistro60M(db);
      if (options & kOption60A) Stage("60A"), counts_.r60A = GeraRegistro60A(db);
      if (options & kOption60D) Stage("60D"), counts_.r60D = GeraRegistro60D(c);
      if (options & kOption60I) Stage("60I"), counts_.r60I = GeraRegistro60I(c);
      if (options & kOption60R) Stage("60R"), counts_.r60R = GeraRegistro60R(c);
      if (options & kOption75) Stage("75"), counts_.r75 = GeraRegistro75(c);
    } catch (const ReportStopped&) {
      DiscardOutput();
      return 0;
    } catch (const FieldOverflow& e) {
      DiscardOutput();
      char buf[400];
      std::snprintf(buf, sizeof buf, text::kFieldOverflowFormat, e.field().c_str(), e.value().c_str());
      ShowMessage(buf, text::kTitleError, kMbOk | kMbIconError);
      return 0;
    }
    // 8. The totals.
    Stage("90");
    counts_.r90 = GeraRegistro90(counts_.Register60(), counts_.r75);
    e = out_.Close();
    if (e == 0) e = staged_.Publish();
    if (e != 0) {
      staged_.Discard();
      ReportFileError(s_.outFile, e);
      return 0;
    }
  } catch (const SqliteError& e) {  // opening the working copy
    DiscardOutput();
    db::ReportEngineFailure(false, e, text::kModule, __LINE__);
    return 0;
  } catch (...) {
    DiscardOutput();
    throw;
  }
  // 9. The working copy goes when `copy` does.
  return 1;
}

CSintegraR60::CSintegraR60(SintegraSettings settings, SintegraObserver* observer)
    : settings_(std::move(settings)), observer_(observer) {}

CSintegraR60::~CSintegraR60() = default;

int CSintegraR60::Gera() {
  counts_ = {};
  Run run(settings_, observer_, counts_);
  return run.Go();
}

}  // namespace tv
