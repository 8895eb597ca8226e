// The printed text of the printer's documents: code page 850 bytes with the printer's control
// sequences, 48 columns per line, written fragment by fragment to the emulator's text output
// (CEcfEmulator::PrintText). The render steps of every command family build their documents from
// the routines here: centred lines and titles, separators, the common header with the cliché and
// the COO line, the common footer with the serial number and the coded grand total.
//
// Literals here and in the render steps are code page 850 bytes; each is written as an escape with
// the character in a comment next to it, and a test converts every one back to its UTF-8 text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tv {

class CEcfEmulator;
class CEcfState;
struct MfdCommand;

// ---- Control sequences -------------------------------------------------------------------------
namespace ctl {
inline constexpr std::string_view kReset = "\x1B@";        // ESC @: reset of the print modes
inline constexpr std::string_view kLineSpacing = "\x1B" "3";  // ESC 3 n (n follows)
inline constexpr std::string_view kBoldOn = "\x1B" "E";     // ESC E
inline constexpr std::string_view kBoldOff = "\x1B" "F";    // ESC F
inline constexpr std::string_view kWideOn = "\x1BW1";       // ESC W 1: double width inside a line
inline constexpr std::string_view kWideOff = "\x1BW0";      // ESC W 0
inline constexpr std::string_view kWideLine = "\x0E";       // SO: the rest of the line double width
inline constexpr std::string_view kTitle = "\x1BV";         // ESC V: before every document title
inline constexpr std::string_view kFullCut = "\x1Bi";       // ESC i
inline constexpr std::string_view kPartialCut = "\x1Bm";    // ESC m
}  // namespace ctl

inline constexpr int kLineWidth = 48;

// Counters of the COO line of a header; -1 = not shown. Three forms are used: coupon (ccf),
// non-fiscal (gnf and, when nonzero, cdc) and report (gnf, grg, cer).
struct HeaderCounters {
  long ccf = -1;
  long gnf = -1;
  long cdc = -1;
  long grg = -1;
  long cer = -1;
};

// The consumer block of a header. `given` = the command carries the identification field and its
// first byte is not zero; the fields are the cleaned texts (every byte below 32 a blank), written
// with their fixed widths.
struct HeaderConsumer {
  bool given = false;
  std::string_view id;
  bool nameGiven = false;
  std::string_view name;
  bool addressGiven = false;
  std::string_view address;
};

// Writes documents through one emulator's text output, with the emulator's state for the header
// and footer. Cheap to construct: render steps make one per command.
class DocumentText {
 public:
  DocumentText(CEcfEmulator& emulator, CEcfState& state) : emulator_(emulator), state_(state) {}

  void Write(std::string_view bytes);
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // `text` centred in `width` columns with `fill` on both sides (the odd one on the right) and
  // "\n"; a `width` above 48 or a text longer than `width` is written as it is, without "\n".
  void CenterLine(std::string_view text, char fill, int width);
  // A title: SO and the text centred in width/2 columns, one "\n"; a text longer than width/2 is
  // a plain CenterLine; a width above 48 writes the text as it is.
  void CenterWide(std::string_view text, char fill, int width);
  void Separator();  // 48 '-' and "\n"
  void Spaces(int n);
  // ESC 3 with the state's line spacing.
  void LineSpacing();
  // The two characters of the currency symbol, as the layouts print them before a '$'.
  std::string Currency() const;

  // The common header: cliché and user block (unless already written for this document), the
  // COO line with the command's start time, the consumer block, "NÃO É DOCUMENTO FISCAL" for a
  // non-fiscal form, and the title.
  // The header's first part, the cliché and the user block, written now whatever headerDone
  // says (the header printed in advance); sets headerDone.
  void HeaderOpening();
  void Header(const MfdCommand& command, std::string_view title, uint32_t coo, const HeaderCounters& counters,
              const HeaderConsumer& consumer = {});
  // The common footer. Sets the command's end time to the emulator's clock when it has none,
  // books the open document's time into fiscalDocSeconds, closes the credit/debit receipt's time,
  // writes the cut only in the printer's own mode, and clears headerDone.
  void Footer(MfdCommand& command);

 private:
  CEcfEmulator& emulator_;
  CEcfState& state_;
};

// The 18 coded characters of the grand total: the grand total as 20 zero-padded digits (four
// implied decimals), each of the first 18 replaced by the gtCode character standing for it. The
// footer prints them; the database keeps them (cut at a zero byte) as the GT code text.
std::string CodedGrandTotal(const CEcfState& state);

// The free-text check of closing messages, document texts and report lines: 0 when the text holds
// only what free text may hold, 83 when it holds a forbidden sequence and the recogniser ends in
// its initial state, 84 when the text ends inside a sequence.
int32_t CheckFreeText(const uint8_t* bytes, size_t n);

}  // namespace tv
