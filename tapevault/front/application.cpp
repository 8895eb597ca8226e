#include "front/application.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tv {

Application& App() {
  static Application app;
  return app;
}

bool CanOpenForReading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // a FIFO must not block
  if (fd < 0) return false;
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return regular;
}

}  // namespace tv
