// Internals of the Sintegra report shared by its two halves: the run with the header, reduction
// and totals registers (sintegra_r60.cpp) and the item work table with the item registers
// (registros_tipo_i.cpp).
#pragma once

#include <new>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "database/sqlite_util.h"
#include "sintegra/sintegra_line.h"

namespace tv::sintegra {

// The reporting month.
struct Period {
  int year = 0;
  int month = 0;
  int lastDay = 0;  // the month's last day

  // "YYYY-MM-DD 00:00:00" of a day of the month; day lastDay + 1 is the next month's first day.
  std::string DayStart(int day) const;
  // "YYYYMMDD" of a day of the month.
  std::string DayDigits(int day) const;
  std::string MonthStart() const { return DayStart(1); }
  std::string MonthEnd() const { return DayStart(lastDay + 1); }  // exclusive
};

// The output file, written line by line. Write failures are kept and surface at Close().
class Output {
 public:
  Output() = default;
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  // Creates (truncates) the file; answers errno on failure, 0 on success.
  int Create(const std::string& path);
  void Write(const Line& line);
  // Flushes and closes; answers errno of the first failure, 0 when every byte reached the file.
  int Close();
  bool isOpen() const { return file_ != nullptr; }

 private:
  FILE* file_ = nullptr;
  int error_ = 0;
};

// The work table's rows of one day: the fill stores them in time order, so a day's rows are one
// run of row ids.
struct DayRows {
  int day;
  int64_t firstRowId;
  int64_t lastRowId;
};

struct Context {
  db::Database& db;
  const Period& period;
  Output& out;
  const std::vector<DayRows>& days;
};

// The user chose to stop the report after a database error: no output is left.
struct ReportStopped {};

// Reports a database failure inside a writer (interactive form) or the out-of-memory box. On Yes
// the writer goes on with the next day (the file then lacks what failed, as the user was told);
// otherwise throws ReportStopped, so that no incomplete file is left as if it were complete.
void ReportWriterFailure(const db::SqliteError& e, int line);
void ReportWriterOutOfMemory(int line);

// Runs one step of a register writer (a day, or the whole register) and reports its database
// error or exhausted heap as above, with `line` as the place of the failure.
template <class Step>
void GuardWriterStep(int line, Step&& step) {
  try {
    step();
  } catch (const db::SqliteError& e) {
    ReportWriterFailure(e, line);
  } catch (const std::bad_alloc&) {
    ReportWriterOutOfMemory(line);
  }
}

// a + b, held at the ends of the 64-bit range: a damaged database with absurd amounts gives a sum
// that the field check refuses, never a wrapped one.
inline int64_t SatAdd(int64_t a, int64_t b) {
  int64_t r = 0;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? INT64_MAX : INT64_MIN;
}

// "YYYYMMDD" from a stored date text "YYYY-MM-DD HH:MM:SS".
std::string DateDigits(const std::string& dateText);

// The work table and the item registers.
void CriaRegistrosTipoI(db::Database& db);
// Fills the work table with the month's items; answers the row ids of each day that has items.
std::vector<DayRows> PreencheRegistrosTipoI(db::Database& db, const Period& period);
void RateiaDescontos(db::Database& db);
int GeraRegistro60D(Context& c);
int GeraRegistro60I(Context& c);
int GeraRegistro60R(Context& c);
int GeraRegistro75(Context& c);

// Rate codes: a rate text with ",. %" removed ("18,00%" → "1800"), except that the fixed cells
// ("F1", "FS1", "I1", "IS1", "N1", "NS1") become "F", "I", "N".
std::string RateCode(const std::string& rateText);
// The rate of a code in hundredths of a percent ("1800" → 1800); none for "F", "I", "N".
bool RateOfCode(const std::string& code, int64_t* hundredths);
// rate × base, rounded to the nearest 1/10,000 with ties to even (raw currency values).
int64_t TaxOf(int64_t hundredthsOfPercent, int64_t base);

}  // namespace tv::sintegra
