// Test helpers of the link: a served .mfd image made by hand, the simulator on a thread with
// short time-outs on both sides, and the file a download wrote.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/crc16.h"
#include "link/download_format.h"
#include "link/link_settings.h"
#include "link/printer_simulator.h"

namespace tvtest {

// Time-outs short enough for a test and still far above a loaded machine's scheduling delays.
class FastLink {
 public:
  FastLink() : saved_(tv::Link().timings) {
    tv::LinkTimings& t = tv::Link().timings;
    t.answerWaitMs = 5;
    t.answerPollsPerSend = 40;
    t.blockWaitMs = 5;
    t.silenceWaits = 6;     // a partial block is dropped after 30 ms of silence
    t.silentPeriods = 25;   // the time-out after 0.75 s
    t.ackByteTick = false;
  }
  ~FastLink() { tv::Link().timings = saved_; }
  FastLink(const FastLink&) = delete;
  FastLink& operator=(const FastLink&) = delete;

 private:
  tv::LinkTimings saved_;
};

inline tv::SimulatorOptions FastPrinter(std::vector<tv::Fault> faults = {}) {
  tv::SimulatorOptions o;
  o.faults = std::move(faults);
  o.ackTimeoutMs = 150;
  o.openGraceMs = 300;
  return o;
}

// The simulator serving an image on a thread for the life of the object.
class SimulatedPrinter {
 public:
  explicit SimulatedPrinter(std::vector<uint8_t> image, tv::SimulatorOptions options = FastPrinter()) {
    std::string error;
    sim_ = tv::PrinterSimulator::Create(std::move(image), std::move(options), &error);
    if (!sim_) {
      ADD_FAILURE() << "no pseudo-terminal: " << error;
      return;
    }
    sim_->Start();
  }
  ~SimulatedPrinter() {
    if (sim_) sim_->Stop();
  }
  std::string port() const { return sim_ ? sim_->devicePath() : "/nonexistent"; }
  tv::SimulatorStats stats() const { return sim_ ? sim_->stats() : tv::SimulatorStats{}; }
  tv::PrinterSimulator& sim() { return *sim_; }
  // The printer may read the host's last bytes just after the host has finished with the port.
  size_t WaitRequests(size_t n) const {
    for (int i = 0; i < 400 && stats().requests.size() < n; ++i) ::usleep(5000);
    return stats().requests.size();
  }

 private:
  std::unique_ptr<tv::PrinterSimulator> sim_;
};

inline uint32_t Lcg(uint32_t& seed) {
  seed = seed * 1664525u + 1013904223u;
  return seed >> 8;
}

// A section header as the first nine bytes of a sector's bit stream.
struct SectionHeader {
  uint32_t coo;
  uint32_t time;
  uint8_t series;
};

// One written sector: every unit marked written, kind in byte 0, an optional section header at
// the start of the bit stream, random data elsewhere, the CRC in bytes 254-255.
inline std::vector<uint8_t> MakeSector(uint8_t kind, const SectionHeader* header, uint32_t& seed) {
  std::vector<uint8_t> s(256);
  for (auto& b : s) b = static_cast<uint8_t>(Lcg(seed));
  for (size_t unit = 0; unit < 32; ++unit) s[unit * 8] &= 0x7F;
  s[0] = kind;
  if (header != nullptr) {
    uint8_t h[9];
    for (int i = 0; i < 4; ++i) {
      h[i] = static_cast<uint8_t>(header->coo >> (8 * i));
      h[4 + i] = static_cast<uint8_t>(header->time >> (8 * i));
    }
    h[8] = header->series;
    for (int i = 0; i < 7; ++i) s[1 + i] = h[i];
    s[8] = h[7] >> 1;
    s[9] = static_cast<uint8_t>(((h[7] & 1) << 7) | (h[8] >> 1));
    s[10] = static_cast<uint8_t>(((h[8] & 1) << 7) | (s[10] & 0x7F));
  }
  const uint16_t crc = tv::Crc16(s.data(), 254);
  s[254] = static_cast<uint8_t>(crc & 0xFF);
  s[255] = static_cast<uint8_t>(crc >> 8);
  return s;
}

struct SectionSpec {
  SectionHeader header;
  int continuationSectors;
};

// A served image: a fiscal memory with some records and much erased space, identification and
// header sectors, the sections given, then erasedSectors erased sectors.
inline std::vector<uint8_t> MakeImage(const std::vector<SectionSpec>& sections, int erasedSectors = 16,
                                      uint32_t seed = 7) {
  std::vector<uint8_t> image(tv::kFiscalMemorySize, 0xFF);
  for (size_t i = 0; i < 3000; ++i) image[i] = static_cast<uint8_t>(Lcg(seed));
  for (size_t i = 0x40000; i < 0x40000 + 700; ++i) image[i] = static_cast<uint8_t>(Lcg(seed) & 0x0F);
  auto add = [&](const std::vector<uint8_t>& sector) { image.insert(image.end(), sector.begin(), sector.end()); };
  for (int i = 0; i < 3; ++i) add(MakeSector(0, nullptr, seed));
  for (int i = 0; i < 3; ++i) add(MakeSector(1, nullptr, seed));
  for (const SectionSpec& s : sections) {
    add(MakeSector(3, &s.header, seed));
    for (int i = 0; i < s.continuationSectors; ++i) add(MakeSector(4, nullptr, seed));
  }
  image.resize(image.size() + static_cast<size_t>(erasedSectors) * 256, 0xFF);
  return image;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Compares without printing megabytes on a mismatch.
inline ::testing::AssertionResult SameBytes(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  if (got.size() != want.size()) {
    return ::testing::AssertionFailure() << "size " << got.size() << ", expected " << want.size();
  }
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] != want[i]) {
      return ::testing::AssertionFailure() << "first difference at byte " << i << ": " << int(got[i])
                                           << ", expected " << int(want[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace tvtest
