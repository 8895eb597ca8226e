// Building MFD images for the tests with the writer (never by hand): a device in memory, a
// writer over it, and the open file over the finished device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mfd/mfd_device.h"
#include "mfd/mfd_file.h"
#include "mfd/mfd_writer.h"

namespace tvtest {

// A device in memory with identification ("PDF-417" unless told) and header sectors written.
class MfdImage {
 public:
  explicit MfdImage(uint32_t sectors, const char* identification = "PDF-417")
      : device_(tv::CMfdDevice::InMemory(sectors * tv::mfd::kUnitsPerSector)),
        writer_(std::make_unique<tv::MfdWriter>(*device_)) {
    if (identification != nullptr) {
      writer_->WriteIdentification(identification);
      writer_->WriteHeaderSectors(nullptr, 0);
    }
  }

  tv::MfdWriter& writer() { return *writer_; }
  tv::CMfdDevice& device() { return *device_; }

  // A section of one record of `bytes` filler bytes after its header (no snapshot: the sector
  // code does not care what the records hold).
  void Section(uint32_t coo, uint32_t time, uint8_t series, size_t bytes = 8) {
    writer_->BeginSection(coo, time, series);
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(i * 37 + coo);
    writer_->WriteRecordBytes(data.data(), data.size());
    writer_->EndRecord();
  }

  // Ends the writing and hands the device to an open file; returns the file status.
  int OpenAs(tv::CMfdFile& file, bool finish = true) {
    if (finish) writer_->Finish();
    writer_.reset();
    return file.Attach(std::move(device_));
  }

 private:
  std::unique_ptr<tv::CMfdDevice> device_;
  std::unique_ptr<tv::MfdWriter> writer_;
};

}  // namespace tvtest
