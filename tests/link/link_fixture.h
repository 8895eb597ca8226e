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

#include "mfd/mfd_device.h"
#include "mfd/mfd_file.h"
#include "mfd/mfd_format.h"
#include "mfd/mfd_writer.h"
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

struct SectionSpec {
  uint32_t coo;
  uint32_t time;
  uint8_t series;
  size_t recordBytes;  // random record bytes after the header and snapshot
};

struct ServedImage {
  std::vector<uint8_t> bytes;        // the .mfd file
  std::vector<uint32_t> starts;      // first sector of each section
  uint32_t end = 0;                  // one past the last written sector
};

// A served image written by the .mfd writer: a fiscal memory with some records and much erased
// space, identification and header sectors, the sections given, then erasedSectors erased sectors.
inline ServedImage MakeImage(const std::vector<SectionSpec>& sections, int erasedSectors = 16,
                             uint32_t seed = 7) {
  ServedImage image;
  image.bytes.assign(tv::kFiscalMemorySize, 0xFF);
  for (size_t i = 0; i < 3000; ++i) image.bytes[i] = static_cast<uint8_t>(Lcg(seed));
  for (size_t i = 0x40000; i < 0x40000 + 700; ++i) image.bytes[i] = static_cast<uint8_t>(Lcg(seed) & 0x0F);
  auto device = tv::CMfdDevice::InMemory(4096 * tv::mfd::kUnitsPerSector);
  {
    tv::MfdWriter writer(*device);
    writer.WriteIdentification("PDF-417");
    writer.WriteHeaderSectors(nullptr, 0);
    for (const SectionSpec& spec : sections) {
      std::vector<uint8_t> random(spec.recordBytes + 40);
      for (auto& b : random) b = static_cast<uint8_t>(Lcg(seed));
      writer.BeginSection(spec.coo, spec.time, spec.series);
      image.starts.push_back(writer.sector());
      writer.WriteSnapshot(random.data(), 40);
      writer.WriteRecordBytes(random.data() + 40, spec.recordBytes);
      writer.EndRecord();
    }
    writer.Finish();
    EXPECT_TRUE(writer.ok());
  }
  image.end = tv::mfd::kFirstSectionSector;
  while (image.end < device->sectorCount() &&
         (device->Sector(image.end)[0] & tv::mfd::kErasedFlag) == 0) {
    ++image.end;
  }
  const size_t sectors = image.end + static_cast<size_t>(erasedSectors);
  const uint8_t* mfd = device->Unit(0);
  image.bytes.insert(image.bytes.end(), mfd, mfd + sectors * tv::mfd::kSectorSize);
  return image;
}

// The COO of every section of a .mfd file, read back with the .mfd reader, with the file status.
struct ReadBack {
  int status = 0;
  std::vector<uint32_t> coos;
};
inline ReadBack ReadSections(const std::string& path) {
  ReadBack r;
  tv::CMfdFile file;
  r.status = file.Open(path, true);
  if (r.status < tv::mfd::kFileUsable) return r;
  tv::CMfdCursor& cursor = file.reader();
  for (uint32_t s = tv::mfd::kFirstSectionSector; s < file.device()->sectorCount(); ++s) {
    if (cursor.StatusOf(s) != tv::mfd::kSectorSectionStart || !cursor.LoadSector(s)) continue;
    const tv::SectionHeaderRead h = cursor.ReadSectionHeader();
    if (h.status == tv::mfd::kStreamOk || h.status == tv::mfd::kStreamNewSection) {
      r.coos.push_back(h.header.cooStart);
    }
  }
  return r;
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
