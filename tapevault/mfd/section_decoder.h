// The section decoder: turns the bit stream of one MFD section into its snapshot of the printer's
// working memory and then into one MfdCommand after another. The grammar is in section_format.h;
// the printer's side of it is section_encoder.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "mfd/adaptive_huffman.h"
#include "mfd/codec_status.h"
#include "mfd/field_reader.h"
#include "mfd/item_dictionary.h"
#include "mfd/lzw.h"
#include "mfd/mfd_command.h"
#include "mfd/mfd_file.h"
#include "mfd/mfd_format.h"
#include "mfd/section_format.h"
#include "mfd/text_history.h"

namespace tv {

class CEcfState;  // the emulator's state: its snapshot bytes and its clock floor

// Statuses of ReadSnapshot and NextCommand.
inline constexpr int kSectionCommand = 0;                  // a command was decoded
inline constexpr int kSectionEnd = mfd::kStreamEnd;        // 2: the written data ends here
inline constexpr int kSectionDamaged = mfd::kStreamDamaged;  // 3: a following sector has a CRC error
// ReadSnapshot only: the snapshot ends right before the next section (no slot follows).
inline constexpr int kSectionSnapshotThenNewSection = mfd::kStreamNewSection;  // 4
inline constexpr int kSectionNoMemory = 5;
inline constexpr int kSectionClosed = 6;                   // the empty package closed the section
inline constexpr int kSectionPastPackage = codec_status::kPastEnd;        // 7
inline constexpr int kSectionBadField = codec_status::kBadField;          // 8
inline constexpr int kSectionHuffmanFailed = codec_status::kHuffmanFailed;  // 9
inline constexpr int kSectionPackageFailed = codec_status::kPackageFailed;  // 10
inline constexpr int kSectionTextFailed = codec_status::kTextFailed;      // 11
inline constexpr int kSectionCommandThenNewSection = 12;   // a command; the next section follows

// The allocations a snapshot needs can fail; this seam lets a test make them fail.
using SectionAllocator = void* (*)(size_t bytes);

class CSectionDecoder {
 public:
  // One per section. `cursor` stands after the section header (at the snapshot); cursor and
  // state must outlive the decoder. NextCommand keeps the current time in state's clockFloor.
  CSectionDecoder(CMfdCursor& cursor, CEcfState& state);
  CSectionDecoder(const CSectionDecoder&) = delete;
  CSectionDecoder& operator=(const CSectionDecoder&) = delete;

  // Loads the section's snapshot into state (the same object as given to the constructor):
  // 0, 2 (the data ends), 3 (damaged or not a section), 5 (no memory), 9 (undecodable), or 4 when
  // the snapshot fills its sector and a new section follows at once.
  int ReadSnapshot(CEcfState& state);
  // Decodes the next command into `record` (cleared first): 0 or 12 with a valid record; 2, 3, 5,
  // 6, 7, 8, 9, 10, 11 without one (see the constants above). After a status other than 0 and 12
  // the section is done: further calls answer the same kind of failure or 2.
  int NextCommand(MfdCommand& record);

  // For tests: where ReadSnapshot takes its buffers from (null = the normal heap, without
  // throwing); a function that answers null makes ReadSnapshot answer 5.
  void SetAllocator(SectionAllocator allocator) { allocator_ = allocator; }

 private:
  int OpenPackage(uint32_t bits);
  int FinishSlot();
  int DecodeRecord(MfdCommand& record);
  int DecodeItem(MfdCommand& record);
  int DecodeDescription(MfdCommand& record);
  int FillDescription(const uint8_t* entry, size_t length, MfdCommand& record);
  int DecodeCode(uint8_t* out, size_t* length);
  int DecodeTextCommand(MfdCommand& record);
  int DecodePayment(MfdCommand& record);
  int DecodeText(int history, MfdCommand& record);
  int DecodeLzwRle(uint32_t byteCount, uint32_t bitCount, uint8_t* out, size_t capacity, size_t* length);
  int DecodeClosing(MfdCommand& record);
  int ReadLength(uint16_t* length);
  int ReadDelta(uint32_t* delta);
  int ReadSmallLength(uint32_t* value);
  int ReadAmount(uint8_t* money);
  int ReadQuantity(uint8_t* money);
  int ReadBitsInto(uint32_t bitCount, uint8_t* out);
  uint32_t Now() const;
  uint32_t Advance(uint32_t delta);  // current time + delta (saturating), which becomes current

  CMfdCursor& cursor_;
  CEcfState& state_;
  CFieldReader reader_;
  bool packageOpen_ = false;
  bool ended_ = false;  // the data ended after the last command: the next call answers 2
  SectionAllocator allocator_ = nullptr;
  CItemDictionary dictionary_;
  CAdaptiveHuffman huffman_;
  CLzwCoder lzw_;
  CTextHistory histories_[section::kHistoryCount];
  std::array<uint8_t, section::kPackageMaxCodedBytes + 1> packageCoded_{};
  std::array<uint8_t, section::kPackageDecodedCapacity + 1> package_{};
  // Work space of one record: coded bits of a text, expanded text, a description.
  std::array<uint8_t, 8192> scratch_{};  // up to 65,535 coded bits
  // The LZW output of a text: run-length codes take at most 5 bytes per output byte, so more than
  // this can never expand into kTextCapacity bytes.
  std::array<uint8_t, 5 * section::kTextCapacity + 4> lzwOut_{};
  std::array<uint8_t, section::kTextCapacity> text_{};
  // An item text: each Huffman symbol takes at least one bit.
  std::array<uint8_t, 8 * section::kItemTextCodedMax> itemText_{};
  // A description as the dictionary keeps it: code, 0, text, 0, tail byte, price bytes.
  std::array<uint8_t, section::kItemCodeMax + 2 + section::kItemTextMax + 1 + 8> description_{};
};

}  // namespace tv
