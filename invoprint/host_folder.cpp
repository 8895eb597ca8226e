#include "host_folder.h"

#include <unistd.h>

#include <mutex>

namespace inv {
namespace {

struct Slot {
  std::mutex mutex;
  std::string folder;
};

Slot& HostSlot() {
  static Slot slot;
  return slot;
}

}  // namespace

std::string ExecutableFolder() {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return "./";
  buf.resize(static_cast<size_t>(n));
  const size_t slash = buf.rfind('/');
  return slash == std::string::npos ? "./" : buf.substr(0, slash + 1);
}

std::string HostFolder() {
  std::lock_guard lock(HostSlot().mutex);
  if (!HostSlot().folder.empty()) return HostSlot().folder;
  return ExecutableFolder();
}

void SetHostFolder(std::string folder) {
  std::lock_guard lock(HostSlot().mutex);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  HostSlot().folder = std::move(folder);
}

}  // namespace inv
