// Many DANFEs at once, on every core: each note is read, its status taken, loaded into its own
// job's tables and prepared on a worker thread; a note that fails has its reason and the others
// go on. The command line writes them as one PDF (each note from a new page, with its own sheet
// count) or one PDF per note.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "note_status.h"
#include "report/display_list.h"
#include "report/report_template.h"

namespace inv::report {

// How each note of a batch is made.
struct NoteJob {
  const ReportTemplate* portrait = nullptr;   // the template
  const ReportTemplate* landscape = nullptr;  // the same turned, for notes that ask for it (or null)
  bool forceLandscape = false;                // every note in `landscape`
  std::string logo;                           // a logo for every note ("" keeps the default)
  std::string protocol;                       // Windows-1252; "" takes the file's own
  bool protocolGiven = false;
  std::vector<std::string> events;            // event files applied to every note
  bool eventsOfOneNote = false;               // the event files are this note's: warn about others
  int copies = 1;
  bool acceptReceipt = false;  // an NFC-e (model 65) is printed on this A4 layout, not refused
};

struct PreparedNote {
  std::string xml;
  bool ok = false;
  std::string error;                  // why it failed (UTF-8)
  bool aboutFile = false;             // the error is about the note's file itself (name it)
  std::vector<std::string> warnings;  // what the user should know (no authorisation, ...)
  std::string written;                // where the caller wrote it, when it did
  bool statusKnown = false;
  NoteStatus status;
  PreparedReport report;
};

// NFC-e (model 65) notes print as a consumer receipt, a layout of their own; this A4 DANFE
// refuses them rather than print a wrong document. The reason, or "" for a note it prints.
std::string RefusedModel(const NoteStatus& status);

// One note, start to end, on the calling thread.
PreparedNote PrepareNote(const std::string& xml, const NoteJob& job);

// Every note, on `threads` workers (0: one per core). `done` runs on the worker that finished a
// note (with the note, which it may empty to free its pages), `progress` after each note with
// the counts; both may be called from several threads at once but never for the same note.
// Notes come back in the order given.
std::vector<PreparedNote> PrepareNotes(const std::vector<std::string>& files, const NoteJob& job,
                                       unsigned threads,
                                       const std::function<void(PreparedNote&)>& done = {},
                                       const std::function<void(size_t done, size_t total)>& progress = {});

// The notes' pages one after another in one report (fonts merged), in the order given.
PreparedReport JoinReports(const std::vector<const PreparedReport*>& reports);

}  // namespace inv::report
