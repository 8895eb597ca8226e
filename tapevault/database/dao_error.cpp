#include "database/dao_error.h"

#include <cstdio>
#include <string>

#include "common/format.h"
#include "common/message.h"
#include "database/db_messages.h"

namespace tv::db {
namespace {

struct CodeText {
  uint32_t code;
  const char* text;
};

constexpr CodeText kOleTexts[] = {
    {0x80004001u, "A rotina não possui implementação OLE.\n\n"},
    {0x80004002u, "A interface OLE não é suportada.\n\n"},
    {0x80004003u, "Ponteiro inválido.\n\n"},
    {0x80004004u, "Operação abortada.\n\n"},
    {0x80004005u, "Uma falha não especificada ocorreu em módulo OLE.\n\n"},
    {0x8000FFFFu, "Erro irrecuperável ocorreu em módulo OLE.\n\n"},
    {0x80070006u, "Handle inválido.\n\n"},
    {0x8007000Eu, "Erro de alocação de memória.\n\n"},
    {0x80070057u, "Um ou mais argumentos inválidos.\n\n"},
};

constexpr CodeText kDaoTexts[] = {
    {0, "Não há erros.\n\n"},
    {2000, "Insucesso ao inicializar DAOEngine.\n\n"},
    {2001, "Erro na transferência de valores para campos no DAO.\n\n"},
    {2002, "Objeto DAO não está aberto.\n\n"},
};

// A part: its header alone when there is no code; header and text for a known code; empty for
// an unknown one.
template <size_t N>
std::string Part(const char* header, const CodeText (&table)[N], std::optional<uint32_t> code) {
  if (!code) return header;
  for (const CodeText& e : table) {
    if (e.code == *code) return std::string(header) + e.text;
  }
  return {};
}

}  // namespace

DaoException DaoException::FromSqlite(const SqliteError& e) {
  DaoException d;
  d.engine = EngineError{e.code(), e.origin(), e.description()};
  return d;
}

std::string FormatDaoError(bool interactive, const DaoException* e, std::string_view module,
                           int line) {
  std::string ole = text::kOleHeader;
  std::string dao = text::kDaoHeader;
  std::string error = text::kUnknownException;
  if (e != nullptr) {
    ole = Part(text::kOleHeader, kOleTexts, e->oleStatus);
    std::optional<uint32_t> daoCode;
    if (e->daoCode) daoCode = static_cast<uint32_t>(*e->daoCode);
    dao = Part(text::kDaoHeader, kDaoTexts, daoCode);
    if (e->engine) {
      error = FormatString(text::kEngineErrorFormat, e->engine->number, e->engine->origin.c_str(),
                     e->engine->description.c_str());
    }
  }
  const std::string mod(module);
  std::string message =
      FormatString(text::kDaoReportFormat, ole.c_str(), dao.c_str(), error.c_str(), mod.c_str(), line);
  if (interactive) message += text::kContinueQuestion;
  return message;
}

bool ReportDaoError(bool interactive, const DaoException* e, std::string_view module, int line) {
  const std::string message = FormatDaoError(interactive, e, module, line);
  if (!interactive) {
    ShowMessage(message, text::kTitleDao, kMbOk | kMbIconError);
    return false;
  }
  return ShowMessage(message, text::kTitleDao, kMbYesNo | kMbIconWarning) == kIdYes;
}

bool ReportDaoError(bool interactive, const SqliteError& error, std::string_view module, int line) {
  const DaoException e = DaoException::FromSqlite(error);
  return ReportDaoError(interactive, &e, module, line);
}

void ReportOutOfMemory(std::string_view module, int line) {
  const std::string mod(module);
  ShowMessage(FormatString(text::kOutOfMemoryFormat, mod.c_str(), line), text::kTitleOutOfMemory,
              kMbOk | kMbIconError);
}

bool ReportEngineFailure(bool interactive, const SqliteError& error, std::string_view module,
                         int line) {
  if (error.primaryCode() == SQLITE_NOMEM) {
    ReportOutOfMemory(module, line);
    return false;
  }
  return ReportDaoError(interactive, error, module, line);
}

}  // namespace tv::db
