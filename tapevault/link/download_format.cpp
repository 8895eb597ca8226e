#include "link/download_format.h"

#include <cstdio>

#include "common/crc16.h"

namespace tv {
namespace {

void PutLe16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

int TwoDigits(int v) {
  const int r = v % 100;
  return r < 0 ? r + 100 : r;
}

}  // namespace

std::string RequestParametersAll() { return "F"; }

std::string RequestParametersByDate(int dayFrom, int monthFrom, int yearFrom, int dayTo,
                                    int monthTo, int yearTo) {
  char text[32];
  std::snprintf(text, sizeof text, "D%02d%02d%02d%02d%02d%02d", TwoDigits(dayFrom),
                TwoDigits(monthFrom), TwoDigits(yearFrom), TwoDigits(dayTo), TwoDigits(monthTo),
                TwoDigits(yearTo));
  return text;
}

bool CooFitsRequest(int64_t coo) { return coo >= 0 && coo <= 999999; }

std::string RequestParametersByCoo(uint32_t cooFrom, uint32_t cooTo, uint8_t cooSeries) {
  char text[48];
  std::snprintf(text, sizeof text, "C%06lu%06lu%03d", static_cast<unsigned long>(cooFrom),
                static_cast<unsigned long>(cooTo), static_cast<int>(cooSeries));
  return text;
}

std::vector<uint8_t> BuildRequestFrame(char letter, const std::string& parameters) {
  const auto n = static_cast<uint16_t>(parameters.size() + 4);
  std::vector<uint8_t> frame{kStx};
  PutLe16(frame, n);
  frame.push_back(kFieldSeparator);
  frame.push_back(static_cast<uint8_t>(letter));
  frame.insert(frame.end(), parameters.begin(), parameters.end());
  uint16_t sum = 0;
  for (size_t i = 3; i < frame.size(); ++i) sum = static_cast<uint16_t>(sum + frame[i]);
  PutLe16(frame, sum);
  return frame;
}

FrameScan ScanRequestFrame(const uint8_t* bytes, size_t size, RequestFrame* request, size_t* used) {
  if (size < 3) return FrameScan::kIncomplete;
  const uint16_t n = ReadLe16(bytes + 1);
  // The separator, the letter and the checksum at least; a frame never carries long parameters.
  if (n < 4 || n > 64) {
    *used = 1;
    return FrameScan::kDamaged;
  }
  const size_t total = 3 + static_cast<size_t>(n);
  if (size < total) return FrameScan::kIncomplete;
  uint16_t sum = 0;
  for (size_t i = 3; i < total - 2; ++i) sum = static_cast<uint16_t>(sum + bytes[i]);
  if (bytes[3] != kFieldSeparator || ReadLe16(bytes + total - 2) != sum) {
    *used = total;
    return FrameScan::kDamaged;
  }
  request->letter = static_cast<char>(bytes[4]);
  request->parameters.assign(reinterpret_cast<const char*>(bytes + 5), total - 7);
  *used = total;
  return FrameScan::kComplete;
}

std::vector<uint8_t> BuildAckFrame(uint8_t sequence, uint8_t code) {
  std::vector<uint8_t> frame{kStx, sequence, code};
  PutLe16(frame, Crc16(frame.data(), frame.size()));
  return frame;
}

std::optional<AckFrame> ParseAckFrame(const uint8_t* bytes) {
  if (bytes[0] != kStx || (bytes[2] != kAck && bytes[2] != kNak)) return std::nullopt;
  if (ReadLe16(bytes + 3) != Crc16(bytes, 3)) return std::nullopt;
  return AckFrame{bytes[1], bytes[2]};
}

std::vector<uint8_t> BuildBlockFrame(uint8_t sequence, const uint8_t* data, size_t size) {
  std::vector<uint8_t> frame{kStx, sequence};
  PutLe16(frame, static_cast<uint16_t>(size));
  frame.insert(frame.end(), data, data + size);
  PutLe16(frame, Crc16(frame.data(), frame.size()));
  return frame;
}

uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace tv
