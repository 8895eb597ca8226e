// Fuzz target: any bytes as a note, as an event file and as a correction letter, through the
// status marks. Nothing may crash, leak or grow without bound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "note_status.h"
#include "report/correction_letter.h"
#include "report/status_marks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  std::string error;
  inv::NoteStatus status;
  if (inv::ReadNoteStatusBuffer(xml, &status, &error)) {
    inv::ApplyEventBuffer(xml, &status, &error);
    inv::report::PreparedReport report;
    report.pages.emplace_back();
    inv::report::AddStatusMarks(report, status);
  }
  inv::report::CorrectionLetter letter;
  inv::report::ReadCorrectionLetter(xml, &letter, &error);
  return 0;
}
