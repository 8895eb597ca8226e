#include "mfd/mfd_device.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/message.h"
#include "common/reporter.h"
#include "mfd/mfd_messages.h"

namespace tv {
namespace {

using namespace mfd;

// At most this many units are addressed (a file beyond 32 GiB is cut there).
constexpr uint64_t kMaxUnits = 0xFFFFFFE0u;

void ReportSystemError(Reporter& reporter, const char* title, int error) {
  reporter.Report(std::strerror(error), title, kMbOk | kMbIconError);
}

void ReportMfdError(Reporter& reporter, const char* text, const std::string& path) {
  reporter.Report(std::string(text) + "\n" + PathForMessage(path), text::kTitleMfdError,
                  kMbOk | kMbIconError);
}

uint32_t UnitsIn(uint64_t mfdBytes) { return static_cast<uint32_t>(std::min(mfdBytes / kUnitSize, kMaxUnits)); }

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

CMfdDevice::~CMfdDevice() {
  if (map_ != nullptr) ::munmap(map_, mapSize_);
}

std::unique_ptr<CMfdDevice> CMfdDevice::Open(const std::string& path, bool readOnly, Reporter& reporter) {
  Fd file;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer; it has no effect
  // on a regular file.
  file.fd = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK);
  if (file.fd < 0) {
    ReportSystemError(reporter, text::kTitleOpenFile, errno);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) {
    ReportSystemError(reporter, text::kTitleOpenFile, errno);
    return nullptr;
  }
  // open() succeeds on a directory here; it is no file this reader can use.
  if (!S_ISREG(st.st_mode)) {
    ReportSystemError(reporter, text::kTitleOpenFile, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    return nullptr;
  }
  const auto size = static_cast<uint64_t>(st.st_size);
  if (size == 0) {
    reporter.Report(text::kEmptyFile, text::kTitleMfdError, kMbOk | kMbIconError);
    return nullptr;
  }
  // A file shorter than the fiscal-memory image would give a negative MFD size.
  if (size < kMfAreaSize) {
    ReportMfdError(reporter, text::kFileTooShort, path);
    return nullptr;
  }
  const int prot = readOnly ? PROT_READ : PROT_READ | PROT_WRITE;
  void* map = ::mmap(nullptr, size, prot, MAP_SHARED, file.fd, 0);
  if (map == MAP_FAILED) {
    ReportSystemError(reporter, text::kTitleMapFile, errno);
    return nullptr;
  }
  std::unique_ptr<CMfdDevice> device(new CMfdDevice);
  device->map_ = map;
  device->mapSize_ = size;
  device->mf_ = static_cast<const uint8_t*>(map);
  device->mfd_ = device->mf_ + kMfAreaSize;
  device->unitCount_ = UnitsIn(size - kMfAreaSize);
  device->readOnly_ = readOnly;
  return device;
}

std::unique_ptr<CMfdDevice> CMfdDevice::Create(const std::string& path, uint32_t unitCount,
                                               const uint8_t* mfImage, Reporter& reporter) {
  Fd file;
  file.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file.fd < 0) {
    ReportSystemError(reporter, text::kTitleOpenFile, errno);
    return nullptr;
  }
  const uint64_t size = kMfAreaSize + uint64_t{unitCount} * kUnitSize;
  if (::ftruncate(file.fd, static_cast<off_t>(size)) != 0) {
    ReportSystemError(reporter, text::kTitleOpenFile, errno);
    return nullptr;
  }
  // The file's blocks are reserved before it is written through the mapping: a disk without room
  // for them is an error here, not a SIGBUS at the first page the disk cannot take.
  if (const int e = ::posix_fallocate(file.fd, 0, static_cast<off_t>(size)); e != 0 && e != EOPNOTSUPP &&
                                                                              e != EINVAL) {
    ReportSystemError(reporter, text::kTitleOpenFile, e);
    return nullptr;
  }
  void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file.fd, 0);
  if (map == MAP_FAILED) {
    ReportSystemError(reporter, text::kTitleMapFile, errno);
    return nullptr;
  }
  auto* bytes = static_cast<uint8_t*>(map);
  if (mfImage != nullptr) {
    std::memcpy(bytes, mfImage, kMfAreaSize);
  } else {
    std::memset(bytes, kErasedByte, kMfAreaSize);
  }
  // The printer's memory is erased when the file is made.
  std::memset(bytes + kMfAreaSize, kErasedByte, size - kMfAreaSize);
  std::unique_ptr<CMfdDevice> device(new CMfdDevice);
  device->map_ = map;
  device->mapSize_ = size;
  device->mf_ = bytes;
  device->mfd_ = bytes + kMfAreaSize;
  device->unitCount_ = unitCount;
  device->readOnly_ = false;
  return device;
}

std::unique_ptr<CMfdDevice> CMfdDevice::OverMemory(const uint8_t* mfImage, const uint8_t* mfd,
                                                   size_t mfdSize) {
  std::unique_ptr<CMfdDevice> device(new CMfdDevice);
  device->mf_ = mfImage;
  device->mfd_ = mfd;
  device->unitCount_ = UnitsIn(mfdSize);
  device->readOnly_ = true;
  return device;
}

std::unique_ptr<CMfdDevice> CMfdDevice::InMemory(uint32_t unitCount) {
  std::unique_ptr<CMfdDevice> device(new CMfdDevice);
  device->own_.assign(kMfAreaSize + size_t{unitCount} * kUnitSize, kErasedByte);
  device->mf_ = device->own_.data();
  device->mfd_ = device->own_.data() + kMfAreaSize;
  device->unitCount_ = unitCount;
  device->readOnly_ = false;
  return device;
}

bool CMfdDevice::ReadUnits(uint32_t first, uint32_t n, uint8_t* out) const {
  if (first > unitCount_ || n > unitCount_ - first) return false;
  std::memcpy(out, Unit(first), size_t{n} * kUnitSize);
  return true;
}

bool CMfdDevice::WriteUnit(uint32_t unit, const uint8_t* bytes) {
  if (readOnly_ || unit >= unitCount_) return false;
  const uint8_t* current = Unit(unit);
  if (!std::all_of(current, current + kUnitSize, [](uint8_t b) { return b == kErasedByte; })) {
    return false;
  }
  uint8_t* target = writable() + size_t{unit} * kUnitSize;
  std::memcpy(target, bytes, kUnitSize);
  target[0] = static_cast<uint8_t>(bytes[0] & ~kErasedFlag);
  return true;
}

uint32_t CMfdDevice::WriteUnits(uint32_t first, uint32_t n, const uint8_t* bytes) {
  uint32_t written = 0;
  while (written < n && WriteUnit(first + written, bytes + size_t{written} * kUnitSize)) ++written;
  return written;
}

bool CMfdDevice::Erase(uint32_t first, uint32_t n) {
  if (readOnly_ || first > unitCount_ || n > unitCount_ - first) return false;
  std::memset(writable() + size_t{first} * kUnitSize, kErasedByte, size_t{n} * kUnitSize);
  return true;
}

bool CMfdDevice::WriteMfImage(const uint8_t* image) {
  if (readOnly_ || image == nullptr) return false;
  std::memcpy(const_cast<uint8_t*>(mf_), image, kMfAreaSize);
  return true;
}

bool CMfdDevice::PatchByte(size_t offset, uint8_t value) {
  if (readOnly_ || offset >= size_t{unitCount_} * kUnitSize) return false;
  writable()[offset] = value;
  return true;
}

}  // namespace tv
