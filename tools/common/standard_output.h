// What both command lines do with their standard streams: a closed descriptor is never left for a
// later file to take, and a command whose output did not reach standard output whole (a full disk,
// a file-size limit, a closed descriptor) says so and fails instead of exiting 0 with a cut output.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace cli {

class StandardStreams {
 public:
  // Opens /dev/null in place of a closed standard input or error, and /dev/full in place of a
  // closed standard output, so that every write to it fails and is reported. Without this, the
  // first file a command opens would take descriptor 1 and receive the command's output.
  StandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
      if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
      if (fd == STDOUT_FILENO) outputClosed_ = true;
      const int opened = ::open(fd == STDOUT_FILENO ? "/dev/full" : "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
      }
    }
  }

  // The exit status once a command has answered `status`: standard output is flushed, and a write
  // that failed on the way is reported on standard error as "PROGRAM: cannot write the output: why";
  // the status is then 1 unless the command already failed.
  int Finish(const char* program, int status) const {
    errno = 0;
    const bool flushFailed = std::fflush(stdout) != 0;
    const int error = flushFailed ? errno : 0;
    if (!flushFailed && std::ferror(stdout) == 0) return status;
    std::fprintf(stderr, "%s: cannot write the output: %s\n", program,
                 outputClosed_ ? "standard output is closed"
                 : error != 0  ? std::strerror(error)
                               : "a write to standard output failed");
    return status == 0 ? 1 : status;
  }

 private:
  bool outputClosed_ = false;
};

}  // namespace cli
