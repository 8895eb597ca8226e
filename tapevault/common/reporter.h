// Where the lower layers (the .mfd device and file, the serial port) send what the user must be
// told or asked: the text and its title (UTF-8) and the message-box style of a notice or question.
// A report answers as a message box does (kIdOk, kIdYes, kIdRetry, ...). The layers that report
// are handed a reporter and never show anything themselves; the front end decides how a report
// reaches the user.
#pragma once

#include <cstdint>
#include <string_view>

namespace tv {

class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual int32_t Report(std::string_view text, std::string_view title, uint32_t style) = 0;
};

// The reporter of the exports and the command lines: each report becomes a message box through
// the library's message hook (ShowMessage, common/message.h), word for word.
Reporter& MessageBoxReporter();

}  // namespace tv
