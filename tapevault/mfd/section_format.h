// The grammar of a section's command stream, shared by the section decoder (the replay's side)
// and the section encoder (the printer's side). Everything both must agree on lives here.
//
// After the snapshot a section is a sequence of slots, each starting at a unit boundary, read
// with the field reader (least significant bit first):
//   1, record                 a single record
//   0, N (15 bits), package   N > 0: a package of N bits; N = 0: the section is closed
// A package's first N / 8 bytes are run-length coded; its last partial byte (N mod 8 bits) follows
// them as it is. The expanded package holds records back to back.
//
// A record starts with a 3-bit token (see Token). Times are deltas added to the section's
// current time, which the section keeps in CEcfState.clockFloor.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv::section {

// Slots.
inline constexpr unsigned kSlotKindBits = 1;  // 1 = single record, 0 = package
inline constexpr unsigned kPackageBitsWidth = 15;
inline constexpr size_t kPackageDecodedCapacity = 2047;  // bytes of an expanded package
// The package's run-length coded part (its whole bytes) may not exceed 32,752 bits.
inline constexpr size_t kPackageMaxCodedBytes = 4094;

// Tokens (3 bits).
enum Token : uint8_t {
  kTokenItem = 0,          // item sale, internal command 0xB0
  kTokenPlain = 1,         // length, bytes; startTime = current time
  kTokenStart = 2,         // length, bytes, delta; startTime = current + delta
  kTokenEnd = 3,           // length, bytes, delta; endTime = current + delta
  kTokenStartEnd = 4,      // length, bytes, delta 1, delta 2
  kTokenText = 5,          // a 4-bit sub-token follows
  kTokenClosing = 6,       // closing amounts, internal command 0xB1
  kTokenInvalid = 7,
};
inline constexpr unsigned kTokenBits = 3;

// Text sub-tokens (4 bits).
enum SubToken : uint8_t {
  kSubReportText = 0,   // opcode 20, delta -> startTime, history 0
  kSubDocumentText = 2,  // opcode 67, startTime = current time, history 1
  kSubNothing = 3,       // a record with length 0 and opcode 0
  kSubPayment = 4,       // internal command 0xB2
  kSubEndText = 5,       // opcode 34, delta -> endTime, history 2
  kSubEndMark = 6,       // opcode 34 without text, length 2
};
inline constexpr unsigned kSubTokenBits = 4;

inline constexpr uint8_t kOpcodeReportText = 20;
inline constexpr uint8_t kOpcodeDocumentText = 67;
inline constexpr uint8_t kOpcodeEndText = 34;
// Histories: one per kind of free text.
inline constexpr int kHistoryReport = 0;
inline constexpr int kHistoryDocument = 1;
inline constexpr int kHistoryEnd = 2;
inline constexpr int kHistoryCount = 3;

// Variable-width codes: a 2-bit selector, then a field of the selected width.
inline constexpr unsigned kSelectorBits = 2;
// Length code: selector 0 means length 2 and no field.
inline constexpr unsigned kLengthWidths[4] = {0, 6, 8, 10};
inline constexpr uint16_t kLengthImplied = 2;
inline constexpr unsigned kTimeWidths[4] = {6, 11, 16, 32};
inline constexpr unsigned kSmallLengthWidths[4] = {2, 6, 8, 16};
inline constexpr unsigned kQuantityWidths[4] = {10, 14, 17, 24};
// Amount code: 3 bits k, then (k + 1) * 12 bits.
inline constexpr unsigned kAmountSelectorBits = 3;
inline constexpr unsigned kAmountChunkBits = 12;
inline constexpr unsigned kAmountMaxBits = 96;
// A quantity v stands for v * 10 (four implied decimals); so does a unit price.
inline constexpr uint32_t kQuantityScale = 10;
inline constexpr int32_t kQuantityOne = 10000;  // 1.0000

// Item sale (token 0).
inline constexpr unsigned kDictionaryIndexBits = 14;
inline constexpr unsigned kCodeFormBits = 2;
enum CodeForm : uint8_t {
  kCodeForm13Digits = 0,
  kCodeForm8Digits = 1,
  kCodeFormDigitBits = 2,  // 8 bits b, then the digits that b bits hold
  kCodeFormBytes = 3,      // bytes up to and including a zero byte
};
inline constexpr size_t kCodeFormBytesMax = 50;   // form 3: at most this many bytes, zero included
inline constexpr size_t kItemTextCodedMax = 606;  // Huffman-coded item text, bytes
inline constexpr unsigned kTaxCodeMask = 0x1F;
inline constexpr unsigned kPriceBytesShift = 5;   // the tail byte's top 3 bits: price bytes
inline constexpr unsigned kFiveBits = 5;          // tax code, payment method, instalments

// Texts.
inline constexpr unsigned kTextRepeatedOrChanged = 1;  // first bit; 0 = a new text
inline constexpr size_t kTextCapacity = 2048;          // run-length output of a new text
inline constexpr size_t kChangedTextMaxData = 2048;
inline constexpr uint32_t kPlainTextReference = 65535;  // "no entry": a plain run-length text

// Internal commands as they are laid out in MfdCommand::raw.
inline constexpr uint8_t kOpcodeItemSale = 0xB0;
inline constexpr uint16_t kItemSaleLength = 303;
inline constexpr size_t kItemCode = 2;           // zero-terminated, at most 48 bytes
inline constexpr size_t kItemCodeMax = 48;
inline constexpr size_t kItemText = 51;          // zero-terminated, at most 200 bytes
inline constexpr size_t kItemTextMax = 200;
inline constexpr size_t kItemTaxCode = 252;
inline constexpr size_t kItemUnitPrice = 253;    // Money96
inline constexpr size_t kItemQuantity = 265;     // Money96
inline constexpr size_t kItemUnit = 277;         // 2 characters
inline constexpr size_t kItemSurcharge = 279;    // Money96
inline constexpr size_t kItemDiscount = 291;     // Money96

inline constexpr uint8_t kOpcodeClosing = 0xB1;
inline constexpr uint16_t kClosingLength = 50;
inline constexpr size_t kClosingAmounts = 2;  // four Money96 from here
inline constexpr int kClosingAmountCount = 4;

inline constexpr uint8_t kOpcodePayment = 0xB2;
inline constexpr uint16_t kPaymentLength = 96;
inline constexpr size_t kPaymentMethod = 2;
inline constexpr size_t kPaymentAmount = 3;       // Money96
inline constexpr size_t kPaymentInstalments = 15;
inline constexpr size_t kPaymentText = 16;        // up to the end of the record
inline constexpr size_t kPaymentTextMax = kPaymentLength - kPaymentText;  // 80

// The snapshot: the Huffman expansion of its bytes is a run-length code of the state.
inline constexpr size_t kSnapshotWorkSize = 29224;

}  // namespace tv::section
