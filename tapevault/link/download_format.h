// The printer's download protocol on the line: what the host (download.h) and the printer
// simulator (printer_simulator.h) both build and parse. All integers are little-endian.
//
//   request   STX, n (2 bytes: bytes that follow, = parameters + 4), 0x1C, letter, parameters,
//             checksum (2 bytes: 16-bit sum of the bytes from 0x1C to the last parameter)
//   answer    NAK alone, or ACK ST1 ST2 ST3 ST4 (bit 0 of ST2: the command was not executed)
//   block     STX, sequence (mod 256), L (2 bytes, at most 4,096), L data bytes, CRC-16 of all
//             bytes before it (2 bytes). Block 0's first four data bytes announce the decoded size
//             of the transfer; every later block is a run-length code of its own. A block with
//             L below 4,096 is the last one.
//   ack       STX, sequence, ACK or NAK, CRC-16 of those three bytes (2 bytes). An ACK carries the
//             next sequence expected, a NAK the sequence wanted again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tv {

inline constexpr uint8_t kStx = 0x02;
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kNak = 0x15;
inline constexpr uint8_t kFieldSeparator = 0x1C;

inline constexpr char kLetterMfd = 'a';           // the detail-tape memory
inline constexpr char kLetterFiscalMemory = 'b';  // the fiscal memory

inline constexpr int kCommandBaud = 9600;
inline constexpr int kDataBaud = 115200;

inline constexpr size_t kAnswerSize = 5;
inline constexpr size_t kBlockHeaderSize = 4;     // STX, sequence, length
inline constexpr size_t kBlockTrailerSize = 2;    // CRC
inline constexpr size_t kBlockMaxData = 4096;
inline constexpr size_t kBlockMaxSize = kBlockHeaderSize + kBlockMaxData + kBlockTrailerSize;  // 4,102
inline constexpr size_t kAckFrameSize = 5;
inline constexpr size_t kSizeFieldBytes = 4;      // block 0's announced size

// The fiscal memory fills the first 524,288 bytes of a .mfd file; the MFD follows.
inline constexpr uint32_t kFiscalMemorySize = 0x80000;

// Request parameters of the three selections ("F", "Dddmmyyddmmyy", "Cffffffttttttsss").
std::string RequestParametersAll();
std::string RequestParametersByDate(int dayFrom, int monthFrom, int yearFrom, int dayTo,
                                    int monthTo, int yearTo);  // years taken modulo 100
std::string RequestParametersByCoo(uint32_t cooFrom, uint32_t cooTo, uint8_t cooSeries);
// True when a COO fits the six digits of a request.
bool CooFitsRequest(int64_t coo);

std::vector<uint8_t> BuildRequestFrame(char letter, const std::string& parameters);

struct RequestFrame {
  char letter = 0;
  std::string parameters;
};
enum class FrameScan { kIncomplete, kComplete, kDamaged };
// Looks for one request at the start of bytes (which must begin with STX). kComplete fills
// request and used; kDamaged (bad separator or checksum) sets used to the bytes to drop.
FrameScan ScanRequestFrame(const uint8_t* bytes, size_t size, RequestFrame* request, size_t* used);

std::vector<uint8_t> BuildAckFrame(uint8_t sequence, uint8_t code);
struct AckFrame {
  uint8_t sequence = 0;
  uint8_t code = 0;
};
// A 5-byte acknowledgement with a good CRC and an ACK or NAK code, or nothing.
std::optional<AckFrame> ParseAckFrame(const uint8_t* bytes);

// One complete block with its CRC checked by nobody yet.
struct Block {
  uint8_t sequence = 0;
  std::vector<uint8_t> data;
  uint16_t receivedCrc = 0;
  uint16_t computedCrc = 0;
  bool CrcMatches() const { return receivedCrc == computedCrc; }
  bool IsLast() const { return data.size() < kBlockMaxData; }
};

std::vector<uint8_t> BuildBlockFrame(uint8_t sequence, const uint8_t* data, size_t size);
uint32_t ReadLe32(const uint8_t* p);

}  // namespace tv
