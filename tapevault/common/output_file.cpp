#include "common/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace tv {
namespace {

// The folder part of a path ("." for a bare name) and its last component.
void SplitPath(const std::string& path, std::string* folder, std::string* name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    *folder = ".";
    *name = path;
  } else {
    *folder = slash == 0 ? "/" : path.substr(0, slash);
    *name = path.substr(slash + 1);
  }
}

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Six characters for a temporary name, different on every call.
std::string RandomSuffix() {
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    static uint64_t counter = 0;
    bits = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (static_cast<uint64_t>(::getpid()) << 32) ^ (++counter * 0x9E3779B97F4A7C15ull);
  }
  std::string out;
  for (int i = 0; i < 6; ++i) {
    out += kDigits[bits % (sizeof kDigits - 1)];
    bits /= sizeof kDigits - 1;
  }
  return out;
}

// A temporary file name stays within the system's limit on a name (255 bytes) whatever the
// target's name.
constexpr size_t kMaxNameKept = 200;

// The files to remove on a stopping signal. A slot is taken by a compare-and-swap on its state and
// holds the path in a fixed buffer, so the signal handler reads no memory that could be freed or be
// half written under it.
constexpr int kLeftBehindSlots = 16;
constexpr size_t kLeftBehindPathMax = 4096;
enum SlotState : int { kSlotFree, kSlotWriting, kSlotReady };
struct LeftBehindSlot {
  std::atomic<int> state{kSlotFree};
  char path[kLeftBehindPathMax + 16];  // room for the longest side-file suffix
};
LeftBehindSlot g_leftBehind[kLeftBehindSlots];

const char* const kSideSuffixes[] = {"-wal", "-shm", "-journal"};

}  // namespace

int RegisterFileLeftBehind(const std::string& path) {
  if (path.empty() || path.size() >= kLeftBehindPathMax) return -1;
  for (int i = 0; i < kLeftBehindSlots; ++i) {
    int expected = kSlotFree;
    if (!g_leftBehind[i].state.compare_exchange_strong(expected, kSlotWriting)) continue;
    path.copy(g_leftBehind[i].path, path.size());
    g_leftBehind[i].path[path.size()] = '\0';
    g_leftBehind[i].state.store(kSlotReady);
    return i;
  }
  return -1;
}

void UnregisterFileLeftBehind(int slot) {
  if (slot >= 0 && slot < kLeftBehindSlots) g_leftBehind[slot].state.store(kSlotFree);
}

void RemoveFilesLeftBehind() {
  for (LeftBehindSlot& slot : g_leftBehind) {
    if (slot.state.load() != kSlotReady) continue;
    char* end = slot.path;
    while (*end != '\0') ++end;
    ::unlink(slot.path);
    for (const char* suffix : kSideSuffixes) {
      char* p = end;
      for (const char* q = suffix; *q != '\0'; ++q) *p++ = *q;
      *p = '\0';
      ::unlink(slot.path);
    }
    *end = '\0';
  }
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && SameInode(sa, sb)) return true;
  if (::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && SameInode(sa, sb)) return true;
  std::string folderA, nameA, folderB, nameB;
  SplitPath(a, &folderA, &nameA);
  SplitPath(b, &folderB, &nameB);
  if (nameA.empty() || nameA != nameB) return false;
  return ::stat(folderA.c_str(), &sa) == 0 && ::stat(folderB.c_str(), &sb) == 0 && SameInode(sa, sb);
}

OutputProblem CheckOutput(const std::string& output, std::initializer_list<std::string_view> inputs) {
  for (std::string_view input : inputs) {
    if (!input.empty() && SameFile(output, std::string(input))) return OutputProblem::kSameAsInput;
  }
  struct stat st {};
  if (::lstat(output.c_str(), &st) != 0) return OutputProblem::kNone;
  if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return OutputProblem::kNone;
  return OutputProblem::kNotAFile;
}

StagedFile::~StagedFile() { Discard(); }

StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)),
      path_(std::exchange(other.path_, std::string())),
      cleanupSlot_(std::exchange(other.cleanupSlot_, -1)) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    Discard();
    target_ = std::move(other.target_);
    path_ = std::exchange(other.path_, std::string());
    cleanupSlot_ = std::exchange(other.cleanupSlot_, -1);
  }
  return *this;
}

int StagedFile::Begin(const std::string& target, bool create) {
  Discard();
  std::string folder, name;
  SplitPath(target, &folder, &name);
  if (name.size() > kMaxNameKept) name.resize(kMaxNameKept);
  const std::string prefix = target.find('/') == std::string::npos
                                 ? name
                                 : target.substr(0, target.rfind('/') + 1) + name;
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    const std::string candidate = prefix + ".tmp-" + RandomSuffix();
    // Registered before it exists: a stopping signal is delivered as a system call returns, so a
    // file registered only after open() could be left by a signal that arrived during the call.
    const int slot = RegisterFileLeftBehind(candidate);
    if (create) {
      const int fd = ::open(candidate.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0) {
        error = errno;
        UnregisterFileLeftBehind(slot);
        continue;
      }
      ::close(fd);
    } else {
      struct stat st {};
      const bool taken = ::lstat(candidate.c_str(), &st) == 0;
      if (taken || errno != ENOENT) {
        if (!taken) error = errno;
        UnregisterFileLeftBehind(slot);
        continue;
      }
    }
    target_ = target;
    path_ = candidate;
    cleanupSlot_ = slot;
    return 0;
  }
  return error;
}

int StagedFile::Publish() {
  if (path_.empty()) return ENOENT;
  int error = 0;
  const int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
  } else {
    if (::fsync(fd) != 0 && errno != EINVAL) error = errno;
    ::close(fd);
  }
  if (error == 0 && ::rename(path_.c_str(), target_.c_str()) != 0) error = errno;
  if (error != 0) {
    Discard();
    return error;
  }
  path_.clear();
  UnregisterFileLeftBehind(std::exchange(cleanupSlot_, -1));
  // The rename itself reaches the disk with the folder.
  std::string folder, name;
  SplitPath(target_, &folder, &name);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return 0;
}

void StagedFile::Discard(std::initializer_list<const char*> suffixes) {
  if (path_.empty()) return;
  UnregisterFileLeftBehind(std::exchange(cleanupSlot_, -1));
  ::unlink(path_.c_str());
  for (const char* suffix : suffixes) ::unlink((path_ + suffix).c_str());
  path_.clear();
}

}  // namespace tv
