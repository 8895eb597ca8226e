// The files a job writes: which paths it may delete or replace, and how a new file reaches its
// path only when it is whole.
//
// A job refuses, before it deletes anything, an output that is one of its own inputs (the same file
// through any path, hard link or symbolic link) and an output that is no file at all (a directory,
// a device, a FIFO, a socket): only a regular file or a symbolic link may be deleted or replaced,
// and a symbolic link is replaced itself, never followed.
//
// The new file is written under a temporary name in the target's folder and renamed over the
// target once it is complete and on disk (StagedFile). A job that fails, runs out of disk or is
// killed therefore never leaves part of a file at the target; a failed job removes its temporary
// file.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace tv {

enum class OutputProblem {
  kNone,         // nothing at the path, a regular file or a symbolic link: it may be replaced
  kSameAsInput,  // the path names one of the job's inputs
  kNotAFile,     // a directory, device, FIFO or socket stands at the path
};

// What stands in the way of deleting or replacing `output` in a job that reads `inputs`.
OutputProblem CheckOutput(const std::string& output, std::initializer_list<std::string_view> inputs);

// True when a and b name the same file: the files they lead to have the same device and inode
// (through any link), or both name the same entry of the same folder (so also for a file that does
// not exist yet).
bool SameFile(const std::string& a, const std::string& b);

// A new file for `target`, written beside it under a temporary name and renamed over it at the
// end. Destroyed unpublished, it removes its temporary file.
class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&& other) noexcept;

  // Picks a free temporary name in the target's folder ("NAME.tmp-XXXXXX") and, with `create`,
  // creates the empty file there (exclusively, mode 0666 less the umask). Without `create` the
  // caller creates it (a database engine that makes its own file). Answers 0 or an errno value.
  int Begin(const std::string& target, bool create = true);

  const std::string& path() const { return path_; }
  const std::string& target() const { return target_; }
  bool active() const { return !path_.empty(); }

  // Flushes the temporary file to disk and renames it over the target (a symbolic link there is
  // replaced, not followed). Answers 0 or an errno value; the temporary file is removed on failure.
  int Publish();
  // Removes the temporary file, and the same name with each of `suffixes` (a database engine's side
  // files), when they are there.
  void Discard(std::initializer_list<const char*> suffixes = {});

 private:
  std::string target_;
  std::string path_;
  int cleanupSlot_ = -1;  // its entry among the files removed on a stopping signal
};

// Files to remove when a stopping signal ends the process: temporary files, working copies. A
// program that wants them gone on SIGINT, SIGTERM or SIGHUP installs its handlers (the library
// leaves signal dispositions to its host) and calls RemoveFilesLeftBehind() from them.
//
// Registers `path` (and the same name with the database engine's side files "-wal", "-shm",
// "-journal") and answers its slot, or -1 when the table is full or the path too long (the file is
// then only removed the ordinary way).
int RegisterFileLeftBehind(const std::string& path);
void UnregisterFileLeftBehind(int slot);
// Removes every registered file. Async-signal-safe: only unlink() on fixed buffers.
void RemoveFilesLeftBehind();

}  // namespace tv
