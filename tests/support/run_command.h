// Running the command lines of the build from a test: the exit status and what the command
// printed, standard error joined to standard output.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace tvtest {

struct CommandOutput {
  int exitCode = -1;  // -1 when the command could not run or was killed
  std::string text;
};

inline CommandOutput RunCommand(const std::string& commandLine) {
  CommandOutput out;
  FILE* pipe = ::popen((commandLine + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.text.append(buf, n);
  const int status = ::pclose(pipe);
  out.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// The same under a file-size limit (RLIMIT_FSIZE) of `bytes`: a write past it fails (or kills a
// process that does not ignore SIGXFSZ). The limit is set around the fork only, so the test
// itself is not held to it.
inline CommandOutput RunCommandWithFileLimit(const std::string& commandLine, rlim_t bytes) {
  CommandOutput out;
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit limited = old;
  limited.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &limited);
  FILE* pipe = ::popen((commandLine + " 2>&1").c_str(), "r");
  ::setrlimit(RLIMIT_FSIZE, &old);
  if (pipe == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.text.append(buf, n);
  const int status = ::pclose(pipe);
  out.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// `tapevault ARGUMENTS` from the build's bin folder; the arguments are shell words.
inline CommandOutput RunTapevault(const std::string& arguments) {
  return RunCommand(std::string(TEST_BINARY_DIR) + "/bin/tapevault " + arguments);
}

}  // namespace tvtest
