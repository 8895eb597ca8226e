#include "front/jobs.h"

#include <fcntl.h>

#include <memory>
#include <unistd.h>

#include "common/message.h"
#include "front/application.h"
#include "front/messages.h"
#include "database/db_logger_doc.h"
#include "mfd/mfd_file.h"

namespace tv {
namespace {

std::string Text(const char* s) { return s != nullptr ? s : ""; }

// Identification text that enables the replay's prompt for a missing time.
constexpr char kPromptIdentification[] = "PDF-417";

// Steps 3 onwards of the database jobs, once the selection is recorded.
int32_t RunGeraMdb() {
  Application& app = App();
  ReplayJob job = app.replay;  // the driver works on its own copy
  (void)job;

  // The database first: an existing file of that name is replaced. Its failures are reported
  // by the document itself.
  std::unique_ptr<CDBLoggerDoc> doc = CDBLoggerDoc::Create(app.mdbPath);
  if (!doc) return kResultOk;

  // The replay maps the file read-only: it never writes into it.
  app.mfdReadOnly = true;
  CMfdFile mfd;
  const int status = mfd.Open(app.mfdPath, app.mfdReadOnly);
  doc->SetMfdFilePath(app.mfdPath);
  if (status == mfd::kFileNoIdentification || status == mfd::kFileNoHeader) {
    ShowMessage(text::kNoValidLogs, text::kTitleError, kMbOk | kMbIconError);
  } else if (status != mfd::kFileUnusable) {  // unusable: the reader has shown why
    app.missingTimePrompt = mfd.IdentificationString() == kPromptIdentification;
    ShowMessage(text::kReplayNotAvailable, text::kTitleWarning, kMbOk | kMbIconWarning);
  }

  // Closing the document stores the source file in the database; then the engine shuts down.
  doc->StoreSourceFile();
  doc->Shutdown();
  return kResultOk;
}

// Step 2 of the downloads: create (or truncate) the output file.
bool CreateOutputFile(const char* fileName) {
  const int fd = ::open(Text(fileName).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

int32_t RunDownload() {
  ShowMessage(text::kDownloadNotAvailable, text::kTitleError, kMbOk | kMbIconError);
  return kResultPortSetup;
}

}  // namespace

int32_t RunGeraMdbTotal(const char* mfdFile, const char* mdbFile) {
  if (!CanOpenForReading(Text(mfdFile))) return kResultMfdNotReadable;
  Application& app = App();
  app.replay.mode = SelectionMode::Everything;
  app.replay.valid = 1;
  app.mdbPath = Text(mdbFile);
  app.mfdPath = Text(mfdFile);
  return RunGeraMdb();
}

int32_t RunGeraMdbPorData(const char* mfdFile, const char* mdbFile, const char* dateFrom,
                          const char* dateTo) {
  if (!CanOpenForReading(Text(mfdFile))) return kResultMfdNotReadable;
  const auto from = ParseDateArgument(dateFrom);
  if (!from) return kResultBadDate;
  const auto to = ParseDateArgument(dateTo);
  if (!to) return kResultBadDate;
  Application& app = App();
  app.replay.mode = SelectionMode::ByDate;
  app.replay.dateFrom = *from;
  app.replay.dateTo = *to;
  app.replay.valid = 1;
  app.mdbPath = Text(mdbFile);
  app.mfdPath = Text(mfdFile);
  return RunGeraMdb();
}

int32_t RunGeraMdbPorCoo(const char* mfdFile, const char* mdbFile, int32_t cooSeries,
                         int32_t cooFrom, int32_t cooTo) {
  if (!CanOpenForReading(Text(mfdFile))) return kResultMfdNotReadable;
  Application& app = App();
  app.replay.mode = SelectionMode::ByCoo;
  app.replay.cooSeries = static_cast<uint8_t>(cooSeries & 0xFF);
  app.replay.cooFrom = static_cast<uint32_t>(cooFrom);
  app.replay.cooTo = static_cast<uint32_t>(cooTo);
  app.replay.valid = 1;
  app.mdbPath = Text(mdbFile);
  app.mfdPath = Text(mfdFile);
  return RunGeraMdb();
}

int32_t RunDownloadTotal(const char* fileName, const char* portName) {
  App().portName = Text(portName);
  if (!CreateOutputFile(fileName)) return kResultCannotCreateFile;
  App().download.mode = SelectionMode::Everything;
  return RunDownload();
}

int32_t RunDownloadPorData(const char* fileName, const char* portName, const char* dateFrom,
                           const char* dateTo) {
  App().portName = Text(portName);
  if (!CreateOutputFile(fileName)) return kResultCannotCreateFile;
  const auto from = ParseDateArgument(dateFrom);
  if (!from) return kResultBadDate;
  const auto to = ParseDateArgument(dateTo);
  if (!to) return kResultBadDate;
  DownloadJob& job = App().download;
  job.dateFrom = *from;
  job.dateTo = *to;
  job.mode = SelectionMode::ByDate;
  return RunDownload();
}

int32_t RunDownloadPorCoo(const char* fileName, const char* portName, int32_t cooSeries,
                          int32_t cooFrom, int32_t cooTo) {
  App().portName = Text(portName);
  if (!CreateOutputFile(fileName)) return kResultCannotCreateFile;
  DownloadJob& job = App().download;
  job.cooSeries = static_cast<uint8_t>(cooSeries & 0xFF);
  job.cooFrom = static_cast<uint32_t>(cooFrom);
  job.cooTo = static_cast<uint32_t>(cooTo);
  job.mode = SelectionMode::ByCoo;
  return RunDownload();
}

int32_t RunSintegra(const char* mdbFile, const char* outFile, const char* companyName,
                    const char* street, int32_t number, const char* complement,
                    const char* district, const char* postalCode, const char* city,
                    const char* phone, const char* fax, const char* contact, int32_t year,
                    int32_t month, int32_t options) {
  if (!CanOpenForReading(Text(mdbFile))) return kResultMdbNotReadable;
  SintegraSettings& s = App().sintegra;
  s = SintegraSettings{Text(mdbFile), Text(outFile),    Text(companyName), Text(street),
                       number,        Text(complement), Text(district),    Text(postalCode),
                       Text(city),    Text(phone),      Text(fax),         Text(contact),
                       year,          month,            options};
  ShowMessage(text::kSintegraNotAvailable, text::kTitleError, kMbOk | kMbIconError);
  return kResultOk;
}

}  // namespace tv
