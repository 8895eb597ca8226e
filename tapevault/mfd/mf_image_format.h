// Layout of the fiscal-memory image: the first 524,288 bytes of a .mfd file, as the printer's
// fiscal memory (MF) holds them. Shared by the reader (mf_image.h) and the writer
// (mf_image_writer.h); nothing here reads or writes.
//
// Every byte is stored inverted: the logical value is the complement of the stored byte, so
// never-written memory (stored 0xFF) reads as 0. Everything below speaks of logical values;
// integers are little-endian. A record's CRC-16 (common/crc16.h) covers its logical bytes from
// byte 2 to its end and is itself stored inverted like every other byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tv {

inline constexpr size_t kMfImageSize = 0x80000;  // 524,288 bytes

// One area of the image: `count` records of `recordSize` bytes from `offset` on.
struct MfArea {
  uint32_t offset;
  uint16_t count;
  uint16_t recordSize;
};

inline constexpr MfArea kMfIdentificationArea{0, 3, 241};  // three copies of the identification
inline constexpr MfArea kMfMfdArea{723, 26, 50};           // one per detail-tape memory installed
inline constexpr MfArea kMfMainArea{2048, 2047, 241};      // restarts, users, Reductions Z
inline constexpr MfArea kMfPrintingArea{500224, 1000, 23};  // detail-tape printings
inline constexpr MfArea kMfVersionArea{523264, 44, 23};     // software versions

constexpr uint32_t MfAreaEnd(const MfArea& a) { return a.offset + uint32_t{a.count} * a.recordSize; }
constexpr uint32_t MfRecordOffset(const MfArea& a, uint32_t n) { return a.offset + n * a.recordSize; }

static_assert(MfAreaEnd(kMfIdentificationArea) == kMfMfdArea.offset);
static_assert(MfAreaEnd(kMfMfdArea) <= kMfMainArea.offset);
static_assert(MfAreaEnd(kMfMainArea) <= kMfPrintingArea.offset);
static_assert(MfAreaEnd(kMfPrintingArea) <= kMfVersionArea.offset);
static_assert(MfAreaEnd(kMfVersionArea) <= kMfImageSize);

inline constexpr size_t kMfLargeRecordSize = 241;  // identification, main area
inline constexpr size_t kMfMfdRecordSize = 50;
inline constexpr size_t kMfSmallRecordSize = 23;  // printings, versions
static_assert(kMfMainArea.recordSize == kMfLargeRecordSize && kMfIdentificationArea.recordSize == kMfLargeRecordSize);
static_assert(kMfMfdArea.recordSize == kMfMfdRecordSize);
static_assert(kMfPrintingArea.recordSize == kMfSmallRecordSize && kMfVersionArea.recordSize == kMfSmallRecordSize);

// Common header of every record.
inline constexpr size_t kMfCrcOffset = 0;    // 2 bytes: CRC-16 of bytes 2 .. end of record
inline constexpr size_t kMfCrzOffset = 2;    // 2 bytes: the printer's CRZ when written
inline constexpr size_t kMfKindOffset = 4;   // 1 byte
inline constexpr size_t kMfTimeOffset = 5;   // 4 bytes: MFD time
inline constexpr size_t kMfHeaderSize = 9;   // the bytes that tell an empty main record
inline constexpr size_t kMfCrcCovered = 2;   // the CRC covers the record from this byte on

// Record kinds.
inline constexpr uint8_t kMfKindRestart = 3;
inline constexpr uint8_t kMfKindUser = 12;
inline constexpr uint8_t kMfKindReduction = 48;
inline constexpr uint8_t kMfKindIdentification = 64;
inline constexpr uint8_t kMfKindMfd = 80;
inline constexpr uint8_t kMfKindPrinting = 96;
inline constexpr uint8_t kMfKindVersion = 112;

// The daylight-saving mark of a record ('V' in summer time).
inline constexpr uint8_t kMfDstMark = 'V';

// Kind 3, restart of operation.
inline constexpr size_t kMfRestartDst = 9;
inline constexpr size_t kMfRestartCro = 10;          // 2 bytes
inline constexpr size_t kMfRestartMemoryError = 12;  // working-memory error flag
inline constexpr size_t kMfRestartPayloadSize = 4;   // bytes 9..12

// Kind 12, user (taxpayer).
inline constexpr size_t kMfUserDst = 9;
inline constexpr size_t kMfUserCro = 10;  // 2 bytes
inline constexpr size_t kMfUserCnpj = 12;
inline constexpr size_t kMfUserIe = 32;
inline constexpr size_t kMfUserIm = 52;
inline constexpr size_t kMfUserGtCode = 72;
inline constexpr size_t kMfUserType = 82;
inline constexpr size_t kMfUserUf = 83;
inline constexpr size_t kMfUserReserved = 85;
inline constexpr size_t kMfUserPayloadSize = 86;  // bytes 9..94
inline constexpr size_t kMfUserTextSize = 20;     // CNPJ, IE, IM
inline constexpr size_t kMfGtCodeSize = 10;
inline constexpr size_t kMfUfSize = 2;
inline constexpr size_t kMfUserReservedSize = 10;
static_assert(kMfUserCnpj + kMfUserTextSize == kMfUserIe && kMfUserIe + kMfUserTextSize == kMfUserIm);
static_assert(kMfUserIm + kMfUserTextSize == kMfUserGtCode && kMfUserGtCode + kMfGtCodeSize == kMfUserType);
static_assert(kMfUserUf + kMfUfSize == kMfUserReserved);
static_assert(kMfUserReserved + kMfUserReservedSize == kMfHeaderSize + kMfUserPayloadSize);

// Kind 64, identification.
inline constexpr size_t kMfIdentSerial = 9;           // 20 characters
inline constexpr size_t kMfSerialSize = 20;
inline constexpr size_t kMfIdentBytes = 89;           // bytes 9..97: serial and further bytes
inline constexpr size_t kMfIdentFurther = 29;         // bytes 29..97, carried unchanged
inline constexpr size_t kMfIdentFurtherSize = 69;
static_assert(kMfIdentSerial + kMfSerialSize == kMfIdentFurther);
static_assert(kMfSerialSize + kMfIdentFurtherSize == kMfIdentBytes);

// Kind 80, MFD record.
inline constexpr size_t kMfMfdDst = 9;
inline constexpr size_t kMfMfdSerial = 10;  // 20 characters
static_assert(kMfMfdSerial + kMfSerialSize <= kMfMfdRecordSize);

// Kind 96, detail-tape printing.
inline constexpr size_t kMfPrintingDst = 9;
inline constexpr size_t kMfPrintingFirstCoo = 10;  // 4 bytes
inline constexpr size_t kMfPrintingLastCoo = 14;   // 4 bytes
static_assert(kMfPrintingLastCoo + 4 <= kMfSmallRecordSize);

// Kind 112, software version: three numbers printed "%02d.%02d.%02d".
inline constexpr size_t kMfVersionDst = 9;
inline constexpr size_t kMfVersionNumbers = 10;  // 3 bytes
static_assert(kMfVersionNumbers + 3 <= kMfSmallRecordSize);

// Kind 48, Reduction Z. From byte 9 on, 1,614 bits packed least significant bit first (bit 0 of
// each byte first; a field's first bit is its bit 0), in this order: daylight saving (1 bit),
// COO, CRO, the 30 amounts in hundredths, then 16 rates, each 14 bits (hundredths of a percent)
// followed by the ISSQN flag (1 bit). Then 30 bytes carried unchanged.
inline constexpr size_t kMfReductionPacked = 9;
inline constexpr unsigned kMfReductionDstBits = 1;
inline constexpr unsigned kMfReductionCooBits = 20;
inline constexpr unsigned kMfReductionCroBits = 14;
inline constexpr size_t kMfAmountCount = 30;
inline constexpr size_t kMfRateCount = 16;
inline constexpr unsigned kMfRateBits = 14;
inline constexpr unsigned kMfRateIssqnBits = 1;
constexpr unsigned MfAmountBits(size_t i) { return i < 28 ? 44 : i == 28 ? 47 : 60; }
inline constexpr size_t kMfReductionBits = [] {
  size_t bits = kMfReductionDstBits + kMfReductionCooBits + kMfReductionCroBits;
  for (size_t i = 0; i < kMfAmountCount; ++i) bits += MfAmountBits(i);
  return bits + kMfRateCount * (kMfRateBits + kMfRateIssqnBits);
}();
static_assert(kMfReductionBits == 1614);
inline constexpr size_t kMfReductionPackedSize = (kMfReductionBits + 7) / 8;  // 202
inline constexpr size_t kMfReductionCarried = kMfReductionPacked + kMfReductionPackedSize;  // 211
inline constexpr size_t kMfReductionCarriedSize = 30;
static_assert(kMfReductionCarried == 211);
static_assert(kMfReductionCarried + kMfReductionCarriedSize == kMfLargeRecordSize);

// Indexes of the Reduction Z amounts: 0..15 the per-rate totals (rate number − 1), then the
// special totalizers, discounts, surcharges, cancellations, non-fiscal total and grand total.
enum MfAmount : size_t {
  kMfAmountF = 16,
  kMfAmountI = 17,
  kMfAmountN = 18,
  kMfAmountFs = 19,
  kMfAmountIs = 20,
  kMfAmountNs = 21,
  kMfAmountDiscountIcms = 22,
  kMfAmountDiscountIssqn = 23,
  kMfAmountSurchargeIcms = 24,
  kMfAmountSurchargeIssqn = 25,
  kMfAmountCancelIcms = 26,
  kMfAmountCancelIssqn = 27,
  kMfAmountNonFiscal = 28,
  kMfAmountGrandTotal = 29,
};

// ---- Records, as the reader delivers them and the writer takes them --------------------------
// Texts are the printer's bytes (code page 850), zero-padded to their width.

template <size_t N>
using MfText = std::array<char, N>;

// A zero-padded text of width N from the first N bytes of `s`.
template <size_t N>
constexpr MfText<N> MakeMfText(std::string_view s) {
  MfText<N> t{};
  for (size_t i = 0; i < N && i < s.size(); ++i) t[i] = s[i];
  return t;
}

struct MfRecordHeader {
  uint16_t crc = 0;  // as stored (logical)
  uint16_t crz = 0;
  uint8_t kind = 0;
  uint32_t time = 0;  // MFD time
};

struct MfIdentification {
  uint16_t crz = 0;
  uint32_t time = 0;
  MfText<kMfSerialSize> serial{};                       // the printer's serial number
  std::array<uint8_t, kMfIdentFurtherSize> further{};  // carried unchanged
};

struct MfRestart {
  uint16_t crz = 0;
  uint32_t time = 0;
  uint8_t dst = 0;  // daylight-saving mark
  uint16_t cro = 0;  // CRO after the restart
  uint8_t memoryError = 0;
};

struct MfUser {
  uint16_t crz = 0;
  uint32_t time = 0;
  uint8_t dst = 0;
  uint16_t cro = 0;
  MfText<kMfUserTextSize> cnpj{};
  MfText<kMfUserTextSize> ie{};
  MfText<kMfUserTextSize> im{};
  MfText<kMfGtCodeSize> gtCode{};  // the digit substitutes of the coded grand total
  char typeLetter = 0;
  MfText<kMfUfSize> uf{};
  std::array<uint8_t, kMfUserReservedSize> reserved{};  // carried unchanged
};

struct MfRate {
  uint16_t hundredths = 0;  // rate in hundredths of a percent (14 bits)
  bool issqn = false;       // ISSQN rate; ICMS otherwise
};

struct MfReduction {
  uint16_t crz = 0;
  uint32_t time = 0;
  char dst = ' ';   // 'V' or ' ' (one bit in the record)
  uint32_t coo = 0;  // 20 bits
  uint16_t cro = 0;  // 14 bits
  // In hundredths of the currency unit; amount i is MfAmountBits(i) wide. The Money96 value
  // (four implied decimals) is the amount × 100: see MfAmountWords.
  std::array<uint64_t, kMfAmountCount> amounts{};
  std::array<MfRate, kMfRateCount> rates{};
  std::array<uint8_t, kMfReductionCarriedSize> carried{};
};

struct MfMfdRecord {
  uint16_t crz = 0;
  uint32_t time = 0;
  uint8_t dst = 0;
  MfText<kMfSerialSize> serial{};  // the detail-tape memory's serial number
};

struct MfPrinting {
  uint16_t crz = 0;
  uint32_t time = 0;
  uint8_t dst = 0;
  uint32_t firstCoo = 0;
  uint32_t lastCoo = 0;
};

struct MfVersion {
  uint16_t crz = 0;
  uint32_t time = 0;
  uint8_t dst = 0;
  std::array<uint8_t, 3> numbers{};
};

// An amount in hundredths as the three 32-bit words of a Money96 with four implied decimals
// (least significant word first): hundredths × 100. Exact for every 60-bit amount.
constexpr std::array<uint32_t, 3> MfAmountWords(uint64_t hundredths) {
  const unsigned __int128 v = static_cast<unsigned __int128>(hundredths) * 100u;
  return {static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v >> 64)};
}

}  // namespace tv
