// The database error report ("Erro em DAO") and the out-of-memory box of the database code.
//
// A report is made of an OLE status part, a DAO status part, an error part and the place of the
// failure. An engine error (SqliteError) is an exception with no OLE status and no DAO code: both
// parts keep their bare headers, and the error part carries the engine's error number, origin
// and description.
#pragma once

#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "database/sqlite_util.h"

namespace tv::db {

// What a caught database exception carries.
struct DaoException {
  std::optional<uint32_t> oleStatus;  // an OLE status code, when the exception has one
  std::optional<int32_t> daoCode;     // a framework (DAO/MFC) error code, when it has one
  struct EngineError {
    int32_t number;
    std::string origin;
    std::string description;
  };
  std::optional<EngineError> engine;  // the engine's error information, when it has it

  static DaoException FromSqlite(const SqliteError& e);
};

// The whole text of a report (the interactive form with the closing question).
std::string FormatDaoError(bool interactive, const DaoException* exception,
                           std::string_view module, int line);

// Shows the report. Non-interactive: title "Erro em DAO", error icon, returns false.
// Interactive: the question, warning icon, Yes/No; returns true for Yes.
bool ReportDaoError(bool interactive, const DaoException* exception, std::string_view module,
                    int line);
bool ReportDaoError(bool interactive, const SqliteError& error, std::string_view module, int line);

// "Out of memory\n\nFile: %s\nLine: %d", title "Error", error icon.
void ReportOutOfMemory(std::string_view module, int line);

// Reports the failure that an engine error stands for: the out-of-memory box for SQLITE_NOMEM
// (answering false), else the database error report (answering its result).
bool ReportEngineFailure(bool interactive, const SqliteError& error, std::string_view module,
                         int line);

// Runs work() (which answers success) and turns a thrown database failure into its report:
// an engine error → ReportEngineFailure, std::bad_alloc → the out-of-memory box (false).
template <typename Work>
bool GuardDatabase(bool interactive, std::string_view module, int line, Work&& work) {
  try {
    return work();
  } catch (const SqliteError& e) {
    return ReportEngineFailure(interactive, e, module, line);
  } catch (const std::bad_alloc&) {
    ReportOutOfMemory(module, line);
    return false;
  }
}

}  // namespace tv::db
