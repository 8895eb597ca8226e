// The printer's side of the section grammar (section_format.h): writes a section's header and
// snapshot and then its commands as single records or packages, with the same dictionary,
// histories and Huffman model as the decoder keeps, so that CSectionDecoder reads back exactly
// what was written. Each record method also answers the MfdCommand the decoder will deliver.
//
// Failures (a value the grammar cannot carry, a text too long, the MFD full) answer false and
// leave a reason in error(); the section should then be abandoned.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mfd/adaptive_huffman.h"
#include "mfd/field_reader.h"
#include "mfd/item_dictionary.h"
#include "mfd/lzw.h"
#include "mfd/mfd_command.h"
#include "mfd/mfd_writer.h"
#include "mfd/section_format.h"
#include "mfd/text_history.h"

namespace tv {

class CEcfState;  // the emulator's state: its snapshot bytes and its clock floor

// Amounts, quantities and prices are Money96 values with four implied decimals, here as int64.
struct ItemSale {
  std::string code;       // digits (sent as digits) or any bytes but zero; at most 48
  std::string text;       // no zero byte; at most 200 bytes
  uint8_t taxCode = 0;    // 5 bits
  int64_t unitPrice = 0;  // a multiple of 10, below 2^32 * 10
  std::optional<int64_t> quantity;   // sent when given (a multiple of 10, below 2^24 * 10); else 1.0000
  std::optional<std::array<uint8_t, 2>> unit;
  std::optional<int64_t> surcharge;  // a multiple of 100
  std::optional<int64_t> discount;   // a multiple of 100
};

enum class ItemMode { kAuto, kNew, kDictionary };
enum class TextMode { kAuto, kNew, kRepeat, kChanged };
enum class TextKind { kReport, kDocument, kEnd };

class CSectionEncoder {
 public:
  explicit CSectionEncoder(MfdWriter& writer);
  CSectionEncoder(const CSectionEncoder&) = delete;
  CSectionEncoder& operator=(const CSectionEncoder&) = delete;

  // Starts a section in a new sector: header, then the snapshot of `state` (taken as it is: seal
  // it first). The section's time starts at the state's clockFloor.
  bool BeginSection(uint32_t cooStart, uint32_t timeStart, uint8_t seriesByte, const CEcfState& state);
  // Ends the section so that a following one can be read: the empty package, unless the last
  // command filled its sector to the end (the reader then meets the next section right after it).
  bool EndSection();

  // Records. Outside a package each one is a slot of its own; between BeginPackage and
  // EndPackage they are collected into one package.
  // A command given as raw[1..] (opcode and parameters); start and end times choose the token.
  bool Command(const uint8_t* bytes, size_t size, std::optional<uint32_t> start, std::optional<uint32_t> end,
               MfdCommand* out);
  bool Item(const ItemSale& item, ItemMode mode, MfdCommand* out);
  // `at` is the start time of a report text, the end time of an end text; a document text takes
  // the current time (`at` must be empty).
  bool Text(TextKind kind, const std::string& text, std::optional<uint32_t> at, TextMode mode, MfdCommand* out);
  bool EndMark(std::optional<uint32_t> end, MfdCommand* out);
  bool Nothing(MfdCommand* out);
  bool Payment(uint8_t method, int64_t amount, uint8_t instalments, const std::optional<std::string>& text,
               MfdCommand* out);
  bool Closing(const std::array<std::optional<int64_t>, 4>& amounts, MfdCommand* out);
  // A slot of raw fields (width 1..32, value), written as given: damaged data for tests.
  bool RawSlot(const std::vector<std::pair<unsigned, uint32_t>>& fields);

  bool BeginPackage();
  // Writes the package; `cutBits` leaves that many of its last bits out of its length (tests: a
  // package that ends inside its last record).
  bool EndPackage(size_t cutBits = 0);

  uint32_t now() const { return now_; }
  const std::string& error() const { return error_; }
  MfdWriter& writer() { return writer_; }

 private:
  bool Fail(std::string why);
  CFieldWriter& Target() { return inPackage_ ? package_ : record_; }
  bool BeginRecord();
  bool EndRecord();
  bool Delta(std::optional<uint32_t> at, uint32_t* delta, uint32_t* time);
  void WriteDelta(uint32_t delta);
  bool WriteSmallLength(uint64_t value);
  bool WriteAmount(int64_t value, uint8_t* money);
  bool WriteQuantity(int64_t value, uint8_t* money);
  bool WriteCode(const std::string& code);
  bool WriteText(int history, const std::string& text, TextMode mode);
  bool WriteLzwRle(const uint8_t* text, size_t size, bool bytesFirst);

  MfdWriter& writer_;
  CFieldWriter record_;   // the slot being written outside a package
  CFieldWriter package_;  // the records of the open package
  bool inPackage_ = false;
  bool commands_ = false;        // the section holds a command slot
  bool lastFilledSector_ = false;  // the last slot ended in the last unit of its sector
  uint32_t now_ = 0;
  CItemDictionary dictionary_;
  CAdaptiveHuffman huffman_;
  CLzwCoder lzw_;
  CTextHistory histories_[section::kHistoryCount];
  std::string error_;
};

}  // namespace tv
