// The application object: one per loaded library, carrying the parameters of the job in progress.
// A call overwrites the members it uses; members it does not set keep the previous call's values.
#pragma once

#include <cstdint>
#include <string>

#include "common/civil_time.h"
#include "sintegra/sintegra_settings.h"

namespace tv {

class LoggerObserver;
class SintegraObserver;

enum class SelectionMode : int32_t { ByCoo = 0, ByDate = 1, Everything = 2 };

struct ReplayJob {
  int32_t valid = 0;
  uint8_t cooSeries = 0;
  CivilTime dateFrom{};
  CivilTime dateTo{};
  uint32_t cooTo = 0;
  uint32_t cooFrom = 0;
  SelectionMode mode = SelectionMode::ByCoo;
};

struct DownloadJob {
  CivilTime dateFrom{};
  CivilTime dateTo{};
  uint32_t cooTo = 0;
  uint32_t cooFrom = 0;
  SelectionMode mode = SelectionMode::ByCoo;
  uint8_t cooSeries = 0;
};

struct Application {
  std::string mdbPath;
  std::string portName;
  std::string mfdPath;
  ReplayJob replay;
  DownloadJob download;
  SintegraSettings sintegra;
  // Told of the stages of a Sintegra run (a command line's progress bar); none by default.
  SintegraObserver* sintegraObserver = nullptr;
  bool mfdReadOnly = false;
  // Set from the .mfd's identification text ("PDF-417") for the job in progress: the replay then
  // asks before it rebuilds a document whose time was not recorded.
  bool missingTimePrompt = false;
  // Told of every command the database job logs (a progress display); may be null.
  LoggerObserver* loggerObserver = nullptr;
  // Commands the last database job logged and kept.
  uint64_t commandsLogged = 0;
  // Sections whose snapshot the last database job's replay read, and sections it left early
  // after damaged data or a refused command.
  uint32_t sectionsReplayed = 0;
  uint32_t sectionsRecovered = 0;
  // Whether the last database job left its database at the output path (the export answers 0
  // either way; the messages said why not).
  bool databaseWritten = false;
  // How the last database job ended. The export answers 0 in every one of these cases; a command
  // line tells them apart in its exit status.
  enum class DatabaseJobEnd {
    kComplete,    // the selection was replayed and the source file stored
    kNoDatabase,  // no database could be made or completed; nothing is left at the output path
    kNoLogs,      // the .mfd holds no usable logs (the user was told): the database has no command
    kStopped,     // a database error, or a configuration that could not be written, stopped the
                  // job before its end: the database holds what was stored up to then
  };
  DatabaseJobEnd databaseJobEnd = DatabaseJobEnd::kComplete;
  // Whether the last Sintegra run wrote its complete file (the export answers 0 either way).
  bool reportWritten = false;
};

// The library's one application object.
Application& App();

// The export result codes.
enum ExportResult : int32_t {
  kResultOk = 0,
  kResultMfdNotReadable = 1,
  kResultMdbNotReadable = 2,
  kResultCannotCreateFile = 3,
  kResultBadDate = 4,
  kResultPortSetup = 5,
  kResultPortClose = 6,
  kResultTimeout = 7,
  kResultRequestFailed = 8,
  kResultOutOfSequence = 9,
  kResultCancelReset = 10,
  kResultCancelled = 11,
};

// True when path names a regular file that this process can open for reading (a directory, a
// missing file or an unreadable one is false).
bool CanOpenForReading(const std::string& path);

}  // namespace tv
