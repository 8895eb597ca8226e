// User-visible texts of the fiscal database, exactly as the user sees them (UTF-8; the message
// hook receives UTF-8). Formats take their arguments in the order of their conversions.
#pragma once

namespace tv::db::text {

inline constexpr char kTitleError[] = "Erro";
inline constexpr char kTitleDao[] = "Erro em DAO";
inline constexpr char kTitleOutOfMemory[] = "Error";

// A file that cannot be deleted (an existing output file, a side file of an earlier job), created,
// written or copied: the system's description of the failure, then the path.
inline constexpr char kFileErrorFormat[] = "%s\nArquivo: %s";
// Descriptions shown in that format for an output path the job refuses before it deletes
// anything: the output is one of the job's own inputs, or no file at all (a folder, a device, a
// FIFO, a socket).
inline constexpr char kOutputIsInput[] =
    "O arquivo de destino é o próprio arquivo de origem e não será substituído.";
inline constexpr char kOutputNotAFile[] =
    "O destino não é um arquivo comum e não será substituído.";
// The source file's copy in the database differs from the file.
inline constexpr char kStoreFailed[] =
    "Arquivo não pôde ser armazenado com sucesso no banco de dados.";
// Out of memory: source module name, line number.
inline constexpr char kOutOfMemoryFormat[] = "Out of memory\n\nFile: %s\nLine: %d";

// The database error report: OLE part, DAO part, error part, source module, line.
inline constexpr char kDaoReportFormat[] = "%s%s%sArquivo-fonte: %s\nLinha: %d";
inline constexpr char kOleHeader[] = "Status OLE/COM:\n";
inline constexpr char kDaoHeader[] = "Status DAO/MFC:\n";
inline constexpr char kUnknownException[] =
    "Exceção desconhecida ao tentar executar operação no banco de dados.\n"
    "Verifique sua instalação e as bibliotecas DAO presentes no sistema.\n\n";
inline constexpr char kEngineErrorFormat[] = "Erro: %d\nOrigem: %s\nDescrição: %s\n\n";
inline constexpr char kContinueQuestion[] = "\n\nCONTINUA MESMO APÓS O ERRO?";

// The batch of logged commands was lost by the engine (a full disk, an I/O error, no memory):
// the commands logged since the last commit are not in the database.
inline constexpr char kBatchLostFormat[] =
    "O banco de dados desfez as últimas operações gravadas (%llu comando(s)) após o erro.\n"
    "Operação cancelada.";

// The modality of a passenger ticket as stored, by the code digit '0' to '8' of the ticket (any
// other code is stored as the first).
inline constexpr const char* kTicketModality[] = {
    "Rodoviário Intermunicipal",  "Ferroviário Intermunicipal", "Aquaviário Intermunicipal",
    "Rodoviário Interestadual",   "Ferroviário Interestadual",  "Aquaviário Interestadual",
    "Rodoviário Internacional",   "Ferroviário Internacional",  "Aquaviário Internacional",
};

// Source module names shown in the reports.
inline constexpr char kModuleLogger[] = "DBLogger";
inline constexpr char kModuleDoc[] = "DBLoggerDoc";
inline constexpr char kModuleJob[] = "Tapevault";

}  // namespace tv::db::text
