// What a folder holds, for tests that must show a run deleted, added or changed nothing: every
// entry under it with its kind and, for a file, its bytes; for a link, where it points.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace tvtest {

using DirSnapshot = std::map<std::string, std::string>;

inline DirSnapshot Snapshot(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  DirSnapshot out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(e.path(), dir).string();
    const fs::file_status st = e.symlink_status();
    if (fs::is_symlink(st)) {
      out[name] = "link to " + fs::read_symlink(e.path()).string();
    } else if (fs::is_regular_file(st)) {
      std::ifstream in(e.path(), std::ios::binary);
      out[name] = "file " + std::string(std::istreambuf_iterator<char>(in), {});
    } else if (fs::is_directory(st)) {
      out[name] = "folder";
    } else if (fs::is_fifo(st)) {
      out[name] = "fifo";
    } else if (fs::is_character_file(st)) {
      out[name] = "device";
    } else {
      out[name] = "other";
    }
  }
  return out;
}

// The names of a snapshot, for a readable failure.
inline std::string Names(const DirSnapshot& snapshot) {
  std::string out;
  for (const auto& [name, what] : snapshot) out += name + " ";
  return out;
}

}  // namespace tvtest
