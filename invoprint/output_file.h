// Writing a finished file over its path without ever leaving part of it there.
#pragma once

#include <string>
#include <string_view>

namespace inv {

// Replaces the file at `path` with `bytes`: they are written to a temporary file in the same
// folder, flushed to disk and renamed over `path`, so the path holds either its former file or the
// whole new one, also after a full disk, a file-size limit or a killed process. A symbolic link at
// `path` is replaced, never followed; a folder, device, FIFO or socket there is left alone and
// refused. On failure answers false with the reason in *error (the system's words, or "not a
// regular file") and removes the temporary file.
bool ReplaceFileContents(const std::string& path, std::string_view bytes, std::string* error);

// The temporary file being written, removed by RemoveFileBeingWritten() from a stopping signal's
// handler that a program installs (the library installs none: signal dispositions are the host's).
// Async-signal-safe: one unlink() of a fixed buffer.
void RemoveFileBeingWritten();

// True when a and b name the same file: the files they lead to have the same device and inode
// (through any link), or both name the same entry of the same folder.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace inv
