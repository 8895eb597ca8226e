#include "front/jobs.h"

#include <fcntl.h>

#include <memory>
#include <string>
#include <unistd.h>

#include "common/message.h"
#include "common/output_file.h"
#include "common/reporter.h"
#include "front/application.h"
#include "front/messages.h"
#include "database/db_logger.h"
#include "database/db_logger_doc.h"
#include "link/download.h"
#include "link/download_format.h"
#include "link/link_messages.h"
#include "mfd/mf_image.h"
#include "mfd/mfd_file.h"
#include "sintegra/sintegra_r60.h"

namespace tv {
namespace {

std::string Text(const char* s) { return s != nullptr ? s : ""; }

// Runs the replay entry point of the job's selection.
void Replay(CEcfEmulator& emulator, const ReplayJob& job) {
  switch (job.mode) {
    case SelectionMode::ByCoo:
      emulator.ReplayByCoo(job.cooSeries, job.cooFrom, job.cooTo);
      break;
    case SelectionMode::ByDate:
      emulator.ReplayByDate(MfdDayStart(job.dateFrom), MfdDayEnd(job.dateTo));
      break;
    case SelectionMode::Everything:
      emulator.ReplayAll();
      break;
  }
}

// The job's logger. A configuration that cannot be written ends the replay; the job notes it, so
// that a command line does not take the job for complete.
class JobLogger final : public CDBLogger {
 public:
  using CDBLogger::CDBLogger;
  bool WriteInitialConfiguration(const CEcfState& state) override {
    const bool written = CDBLogger::WriteInitialConfiguration(state);
    if (!written) configurationFailed_ = true;
    return written;
  }
  bool configurationFailed() const { return configurationFailed_; }

 private:
  bool configurationFailed_ = false;
};

// Steps 3 onwards of the database jobs, once the selection is recorded.
int32_t RunGeraMdb() {
  Application& app = App();
  const ReplayJob job = app.replay;  // the driver works on its own copy
  app.commandsLogged = 0;
  app.sectionsReplayed = 0;
  app.sectionsRecovered = 0;
  app.databaseWritten = false;
  app.databaseJobEnd = Application::DatabaseJobEnd::kNoDatabase;

  // The database first: an existing file of that name is replaced, unless it is the .mfd itself
  // or no file at all. Its failures are reported by the document itself.
  CDBLoggerDoc::Options options;
  options.sources = {app.mfdPath};
  std::unique_ptr<CDBLoggerDoc> doc = CDBLoggerDoc::Create(app.mdbPath, options);
  if (!doc) return kResultOk;

  Application::DatabaseJobEnd end = Application::DatabaseJobEnd::kComplete;
  {
    // The logger borrows the document's database; it goes before the document shuts down.
    JobLogger logger(*doc);
    doc->SetLogger(&logger);
    logger.SetObserver(app.loggerObserver);

    // The replay maps the file read-only: it never writes into it.
    app.mfdReadOnly = true;
    CMfdFile mfd;
    mfd.SetReporter(MessageBoxReporter());
    const int status = mfd.Open(app.mfdPath, app.mfdReadOnly);
    doc->SetMfdFilePath(app.mfdPath);
    CMfImage fiscalMemory;
    if (status == mfd::kFileNoIdentification || status == mfd::kFileNoHeader) {
      ShowMessage(text::kNoValidLogs, text::kTitleError, kMbOk | kMbIconError);
      end = Application::DatabaseJobEnd::kNoLogs;
    } else if (status == mfd::kFileUnusable) {  // the reader has shown why
      end = Application::DatabaseJobEnd::kNoLogs;
    } else {
      logger.AttachMfd(mfd, fiscalMemory);
      app.missingTimePrompt = logger.MissingTimePrompt();
      Replay(logger, job);
      logger.AttachFiles(nullptr, nullptr);
    }
    app.commandsLogged = logger.commandsLogged();
    app.sectionsReplayed = logger.Stats().sections;
    app.sectionsRecovered = logger.Stats().recoveries;

    // Closing the document stores the source file in the database; a file the reader could not
    // map has no contents to store.
    const bool stored = status == mfd::kFileUnusable || doc->StoreSourceFile();
    // The engine may have thrown away a batch of commands the logger had counted (on the way or
    // at the store's commit): the summary then counts what the database holds.
    if (logger.batchLost() || !doc->batch().Stands()) {
      app.commandsLogged = doc->CommandsStored().value_or(0);
    }
    if (end == Application::DatabaseJobEnd::kComplete &&
        (!stored || logger.batchLost() || !doc->batch().Stands() || logger.configurationFailed())) {
      end = Application::DatabaseJobEnd::kStopped;
    }
    doc->SetLogger(nullptr);
  }
  // The engine shuts down: one self-contained file, renamed to the output path.
  if (!doc->Shutdown()) {
    app.commandsLogged = 0;
    return kResultOk;
  }
  app.databaseWritten = true;
  app.databaseJobEnd = end;
  return kResultOk;
}

// Step 2 of the downloads: the output file. The memories are written beside the path under a
// temporary name and renamed over it only when the download is complete, so a failed, cancelled or
// killed download leaves no partial memory at the path and an earlier file there is kept. A path
// that is no file (a folder, a FIFO, a device) is refused before anything is written.
class OutputFile {
 public:
  explicit OutputFile(const char* fileName) : target_(Text(fileName)) {
    if (const OutputProblem problem = CheckOutput(target_, {}); problem != OutputProblem::kNone) {
      ReportOutputProblem(target_, problem);
      return;
    }
    if (staged_.Begin(target_) != 0) return;
    fd_ = ::open(staged_.path().c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) staged_.Discard();
  }
  ~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // The complete download takes the path: answers the export's result.
  int32_t Publish() {
    int error = ::close(fd_) != 0 ? errno : 0;
    fd_ = -1;
    if (error == 0) error = staged_.Publish();
    if (error == 0) return kResultOk;
    staged_.Discard();
    ReportFileError(target_, error);
    return kResultCannotCreateFile;
  }

 private:
  std::string target_;
  StagedFile staged_;
  int fd_ = -1;
};

// The export result of a download result.
int32_t ExportResultOfDownload(int result) {
  switch (result) {
    case kFetchPortOpen: return kResultPortSetup;
    case kFetchPortClose: return kResultPortClose;
    case kFetchTimeout: return kResultTimeout;
    case kFetchRefused: return kResultRequestFailed;
    case kFetchOutOfSequence: return kResultOutOfSequence;
    case kFetchCancelReset: return kResultCancelReset;
    case kFetchCancelled: return kResultCancelled;
    case kFetchFileWrite: return kResultCannotCreateFile;
    default: return kResultOk;
  }
}

// The parameters of the 'a' request for the selection of the download job.
std::string RequestParameters(const DownloadJob& job) {
  switch (job.mode) {
    case SelectionMode::Everything:
      return RequestParametersAll();
    case SelectionMode::ByDate:
      return RequestParametersByDate(job.dateFrom.day, job.dateFrom.month, job.dateFrom.year,
                                     job.dateTo.day, job.dateTo.month, job.dateTo.year);
    case SelectionMode::ByCoo:
      break;
  }
  return RequestParametersByCoo(job.cooFrom, job.cooTo, job.cooSeries);
}

// Step 4 of the downloads: both exchanges into the file, then the export's result.
int32_t RunDownload(OutputFile& file, const char* fileName) {
  CMfdDownload download(file.fd(), Text(fileName), App().portName);
  download.SetReporter(MessageBoxReporter());
  const int32_t result = ExportResultOfDownload(download.Download(RequestParameters(App().download)));
  return result == kResultOk ? file.Publish() : result;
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
  OutputFile file(fileName);
  if (!file.ok()) return kResultCannotCreateFile;
  App().download.mode = SelectionMode::Everything;
  return RunDownload(file, fileName);
}

int32_t RunDownloadPorData(const char* fileName, const char* portName, const char* dateFrom,
                           const char* dateTo) {
  App().portName = Text(portName);
  OutputFile file(fileName);
  if (!file.ok()) return kResultCannotCreateFile;
  const auto from = ParseDateArgument(dateFrom);
  if (!from) return kResultBadDate;
  const auto to = ParseDateArgument(dateTo);
  if (!to) return kResultBadDate;
  DownloadJob& job = App().download;
  job.dateFrom = *from;
  job.dateTo = *to;
  job.mode = SelectionMode::ByDate;
  return RunDownload(file, fileName);
}

int32_t RunDownloadPorCoo(const char* fileName, const char* portName, int32_t cooSeries,
                          int32_t cooFrom, int32_t cooTo) {
  App().portName = Text(portName);
  OutputFile file(fileName);
  if (!file.ok()) return kResultCannotCreateFile;
  // A request carries each COO in six digits: anything else is refused before a byte is sent,
  // and the file stays empty as for a bad date.
  if (!CooFitsRequest(cooFrom) || !CooFitsRequest(cooTo)) {
    ShowMessage(link_text::kCooOutOfRange, link_text::kTitleError, kMbOk | kMbIconError);
    return kResultRequestFailed;
  }
  DownloadJob& job = App().download;
  job.cooSeries = static_cast<uint8_t>(cooSeries & 0xFF);
  job.cooFrom = static_cast<uint32_t>(cooFrom);
  job.cooTo = static_cast<uint32_t>(cooTo);
  job.mode = SelectionMode::ByCoo;
  return RunDownload(file, fileName);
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
  // Whether the report ran or stopped after telling the user why, the export answers 0.
  App().reportWritten = false;
  CSintegraR60 report(s, App().sintegraObserver);
  App().reportWritten = report.Gera() == 1;
  return kResultOk;
}

}  // namespace tv
