#include "output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace inv {
namespace {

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

// A temporary name stays within the system's limit on a name (255 bytes).
constexpr size_t kMaxNameKept = 200;

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The temporary files being written, one slot per writing thread at most (a batch writes on every
// core). A slot is taken by a compare-and-swap and holds its path in a fixed buffer, so a signal
// handler reads no memory that could be freed or half written under it.
constexpr int kWritingSlots = 64;
constexpr size_t kWritingPathMax = 4096;
enum : int { kSlotFree, kSlotTaking, kSlotReady };
struct WritingSlot {
  std::atomic<int> state{kSlotFree};
  char path[kWritingPathMax];
};
WritingSlot g_writing[kWritingSlots];

// Registers `path` before the file exists (a signal is delivered as a system call returns, so a
// file registered after open() could be left by one that arrived during the call); -1 when no slot
// is free or the path is too long.
int RegisterWriting(const std::string& path) {
  if (path.size() >= kWritingPathMax) return -1;
  for (int i = 0; i < kWritingSlots; ++i) {
    int expected = kSlotFree;
    if (!g_writing[i].state.compare_exchange_strong(expected, kSlotTaking)) continue;
    path.copy(g_writing[i].path, path.size());
    g_writing[i].path[path.size()] = '\0';
    g_writing[i].state.store(kSlotReady);
    return i;
  }
  return -1;
}

void UnregisterWriting(int slot) {
  if (slot >= 0) g_writing[slot].state.store(kSlotFree);
}

}  // namespace

void RemoveFileBeingWritten() {
  for (WritingSlot& slot : g_writing) {
    if (slot.state.load() == kSlotReady) ::unlink(slot.path);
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

bool ReplaceFileContents(const std::string& path, std::string_view bytes, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    return fail("not a regular file");
  }
  std::string folder, name;
  SplitPath(path, &folder, &name);
  if (name.empty()) return fail(std::strerror(EISDIR));
  if (name.size() > kMaxNameKept) name.resize(kMaxNameKept);
  const size_t slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? name : path.substr(0, slash + 1) + name;

  std::string temp;
  int fd = -1;
  int slot = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = base + ".tmp-" + RandomSuffix();
    slot = RegisterWriting(temp);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      const int e = errno;
      UnregisterWriting(slot);
      if (e != EEXIST) return fail(std::strerror(e));
    }
  }
  if (fd < 0) return fail(std::strerror(EEXIST));
  // Whatever way this ends, the temporary name is no longer the one to remove on a signal.
  struct Unregister {
    int slot;
    ~Unregister() { UnregisterWriting(slot); }
  } const unregister{slot};
  int e = 0;
  if (!WriteAll(fd, bytes)) e = errno;
  if (e == 0 && ::fsync(fd) != 0 && errno != EINVAL) e = errno;
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e == 0 && ::rename(temp.c_str(), path.c_str()) != 0) e = errno;
  if (e != 0) {
    ::unlink(temp.c_str());
    return fail(std::strerror(e));
  }
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace inv
