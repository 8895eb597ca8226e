// What several tapevault commands share: the selection arguments of the download and replay
// commands, and answering the library's questions on a terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tvcli {

// --all (the default), --dates DDMMAAAA DDMMAAAA or --coo SERIES FROM TO. The date texts are kept
// as given: the library checks them and answers its own result code.
struct Selection {
  enum Mode { kAll, kDates, kCoo } mode = kAll;
  std::string dateFrom, dateTo;
  long cooSeries = 0, cooFrom = 0, cooTo = 0;
};

enum class Parsed { kNotMine, kTaken, kError };
// Takes the selection argument at argv[*i] with its values and advances *i past them. A COO value
// that is no 32-bit number is reported on stderr as "tapevault COMMAND: not a 32-bit number: X"
// (kError).
Parsed ParseSelection(const char* command, int argc, char** argv, int* i, Selection* selection);

// Blanks (spaces, tabs, line ends) trimmed from both ends.
std::string Trim(const std::string& s);

// "MM/AAAA": month 1 to 12 and a year from 1.
bool ParseMonth(const std::string& text, int* month, int* year);

// Reads a file of key=value lines (blank lines and lines starting with # skipped, blanks around
// the key and the value trimmed) and hands each line to `take`, with a null value for a line
// without "=". `take` answers "" to accept it or the reason it is refused. An unreadable file is
// reported on stderr as "tapevault COMMAND: cannot read PATH", a refused line as "tapevault
// COMMAND: PATH:LINE: REASON"; either answers false.
bool ReadKeyValueFile(const char* command, const std::string& path,
                      const std::function<std::string(const std::string& key, const std::string* value)>& take);

// Prints a message of the library on stderr ("title: text"). A question (Yes/No or
// Retry/Cancel) is asked on a terminal; without one, `proceed` chooses Yes or Retry, otherwise No
// or Cancel. Answers the MessageBox value.
int32_t AnswerOnTerminal(const char* text, const char* title, uint32_t style, bool proceed);

}  // namespace tvcli
