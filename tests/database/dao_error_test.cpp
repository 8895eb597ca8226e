/*
 * Checks how database failures become message boxes. ReportDaoError formats an engine error and,
 * when asked to, lets the user choose whether to go on. FormatDaoError builds the OLE and DAO
 * status parts from whatever codes a DaoException carries. GuardDatabase runs a callable and sends
 * engine errors and memory failures to the matching box. ScriptedMessages records every box shown
 * and supplies queued answers, so each test compares the recorded text, title and style.
 */
#include "database/dao_error.h"

#include <gtest/gtest.h>

#include "database/db_messages.h"
#include "scripted_messages.h"
#include "temp_dir.h"

namespace tv::db {
namespace {

// A real engine error: a second document with the same COO and start time.
SqliteError DuplicateDocumentError(const std::string& path) {
  Database db = Database::Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  db.Exec("CREATE TABLE \"Documentos\" (\"contCOO\" INTEGER NOT NULL, \"HoraInicio\" TEXT NOT NULL);"
          "CREATE UNIQUE INDEX \"IndiceDocumentos\" ON \"Documentos\" (\"contCOO\", \"HoraInicio\")");
  Statement insert(db, "INSERT INTO \"Documentos\" VALUES (?1, ?2)");
  insert.BindInt(1, 42).BindText(2, "2004-01-02 10:11:12").Run();
  // Reset before rebinding so the same prepared insert runs again with identical values, which the
  // unique index over both columns must refuse.
  insert.Reset();
  insert.BindInt(1, 42).BindText(2, "2004-01-02 10:11:12");
  try {
    insert.Run();
  } catch (const SqliteError& e) {
    return e;
  }
  // Reached only if the duplicate insert succeeds; the returned error then differs from the
  // expected one, so the test fails.
  return SqliteError(0, "", "no error");
}

TEST(ReportDaoError, AnEngineErrorInBothForms) {
  tvtest::TempDir dir;
  const SqliteError error = DuplicateDocumentError(dir.File("x.mdb"));
  const std::string expected =
      "Status OLE/COM:\n"
      "Status DAO/MFC:\n"
      "Erro: 2067\n"
      "Origem: SQLite\n"
      "Descrição: UNIQUE constraint failed: Documentos.contCOO, Documentos.HoraInicio\n\n"
      "Arquivo-fonte: DBLogger\n"
      "Linha: 1234";

  tvtest::ScriptedMessages messages;
  // Answers are consumed in order: the OK box takes the first, then the two questions get Yes and
  // No.
  messages.Answer(kIdOk);
  messages.Answer(kIdYes);
  messages.Answer(kIdNo);
  // With false the box offers only OK and the call returns false; with true it asks and returns
  // true only for Yes.
  EXPECT_FALSE(ReportDaoError(false, error, text::kModuleLogger, 1234));
  EXPECT_TRUE(ReportDaoError(true, error, text::kModuleLogger, 1234));
  EXPECT_FALSE(ReportDaoError(true, error, text::kModuleLogger, 1234));

  ASSERT_EQ(messages.messages().size(), 3u);
  EXPECT_EQ(messages.messages()[0].text, expected);
  EXPECT_EQ(messages.messages()[0].title, "Erro em DAO");
  EXPECT_EQ(messages.messages()[0].style, kMbOk | kMbIconError);
  for (int i : {1, 2}) {
    EXPECT_EQ(messages.messages()[i].text, expected + "\n\nCONTINUA MESMO APÓS O ERRO?");
    EXPECT_EQ(messages.messages()[i].title, "Erro em DAO");
    EXPECT_EQ(messages.messages()[i].style, kMbYesNo | kMbIconWarning);
  }
}

TEST(ReportDaoError, PartsFollowTheCodesTheExceptionCarries) {
  const std::string unknown =
      "Exceção desconhecida ao tentar executar operação no banco de dados.\n"
      "Verifique sua instalação e as bibliotecas DAO presentes no sistema.\n\n";
  struct Case {
    std::optional<uint32_t> ole;
    std::optional<int32_t> dao;
    std::string prefix;
  };
  // A part appears only for a code its table knows: an unknown OLE status drops the OLE part, an
  // unknown DAO code drops the DAO part, and absent codes give the two bare headings.
  const Case cases[] = {
      {0x80004005u, 2002,
       "Status OLE/COM:\nUma falha não especificada ocorreu em módulo OLE.\n\n"
       "Status DAO/MFC:\nObjeto DAO não está aberto.\n\n"},
      {0x8007000Eu, 0, "Status OLE/COM:\nErro de alocação de memória.\n\nStatus DAO/MFC:\nNão há erros.\n\n"},
      {0x12345678u, 2000, "Status DAO/MFC:\nInsucesso ao inicializar DAOEngine.\n\n"},  // unknown OLE code
      {0x80070057u, 7, "Status OLE/COM:\nUm ou mais argumentos inválidos.\n\n"},       // unknown DAO code
      {std::nullopt, std::nullopt, "Status OLE/COM:\nStatus DAO/MFC:\n"},
  };
  for (const Case& c : cases) {
    DaoException e;
    e.oleStatus = c.ole;
    e.daoCode = c.dao;
    EXPECT_EQ(FormatDaoError(false, &e, "DBLoggerDoc", 7), c.prefix + unknown + "Arquivo-fonte: DBLoggerDoc\nLinha: 7");
  }
  // A null exception formats like one carrying neither code.
  EXPECT_EQ(FormatDaoError(false, nullptr, "Tapevault", 12),
            "Status OLE/COM:\nStatus DAO/MFC:\n" + unknown + "Arquivo-fonte: Tapevault\nLinha: 12");
}

TEST(ReportDaoError, OutOfMemoryHasItsOwnBox) {
  tvtest::ScriptedMessages messages;
  ReportOutOfMemory("DBLogger", 88);
  // No memory from the engine, or from the program, is the same box and a failure.
  EXPECT_FALSE(GuardDatabase(true, "DBLogger", 89, []() -> bool {
    throw SqliteError(SQLITE_NOMEM, kEngineOrigin, "out of memory");
  }));
  EXPECT_FALSE(GuardDatabase(true, "DBLogger", 90, []() -> bool { throw std::bad_alloc(); }));
  ASSERT_EQ(messages.messages().size(), 3u);
  int line = 88;
  for (const auto& m : messages.messages()) {
    EXPECT_EQ(m.text, "Out of memory\n\nFile: DBLogger\nLine: " + std::to_string(line++));
    EXPECT_EQ(m.title, "Error");
    EXPECT_EQ(m.style, kMbOk | kMbIconError);
  }
}

TEST(ReportDaoError, GuardAnswersTheUsersChoiceForAnEngineError) {
  tvtest::ScriptedMessages messages;
  messages.Answer(kIdYes);
  auto failing = []() -> bool { throw SqliteError(SQLITE_CONSTRAINT_CHECK, kEngineOrigin, "CHECK constraint failed"); };
  EXPECT_TRUE(GuardDatabase(true, "DBLogger", 1, failing));   // Yes
  // Only one Yes was queued, so this second question finds the queue empty.
  EXPECT_FALSE(GuardDatabase(true, "DBLogger", 2, failing));  // No (the safe default)
  // With asking disabled the error box offers only OK and the guard returns false; this is the
  // third box counted below, and the succeeding callable adds none.
  EXPECT_FALSE(GuardDatabase(false, "DBLogger", 3, failing));
  EXPECT_TRUE(GuardDatabase(false, "DBLogger", 4, [] { return true; }));
  EXPECT_EQ(messages.messages().size(), 3u);
}

}  // namespace
}  // namespace tv::db
