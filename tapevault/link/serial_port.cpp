#include "link/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>

#include "common/message.h"
#include "link/link_messages.h"
#include "link/link_settings.h"

namespace tv {
namespace {

speed_t SpeedFor(int baud) {
  switch (baud) {
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    default:
      return B115200;
  }
}

std::string SystemText(int error) { return std::error_code(error, std::generic_category()).message(); }

void SleepMs(int ms) {
  if (ms > 0) ::poll(nullptr, 0, ms);
}

}  // namespace

std::string DevicePathForPort(const std::string& name) {
  if (name.size() > 3 && std::toupper(static_cast<unsigned char>(name[0])) == 'C' &&
      std::toupper(static_cast<unsigned char>(name[1])) == 'O' &&
      std::toupper(static_cast<unsigned char>(name[2])) == 'M' &&
      std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
      name.size() <= 6) {
    const int n = std::stoi(name.substr(3));
    if (n >= 1) return "/dev/ttyS" + std::to_string(n - 1);
  }
  return name;
}

CSerialPort::~CSerialPort() {
  if (fd_ >= 0) {
    ::ioctl(fd_, TIOCNXCL);
    ::tcsetattr(fd_, TCSANOW, &saved_);
    ::close(fd_);
  }
}

void CSerialPort::ReportSystemError(int error) const {
  const std::string& name = fd_ >= 0 ? name_ : failingName_;
  reporter_->Report(SystemText(error), std::string(link_text::kPortErrorTitlePrefix) + name,
                    kMbOk | kMbIconWarning);
}

void CSerialPort::ReportTimeout(const char* text) const {
  reporter_->Report(text, std::string(link_text::kPortErrorTitlePrefix) + name_, kMbOk | kMbIconWarning);
}

bool CSerialPort::Open(const std::string& name, int baud) {
  failingName_ = name;
  if (fd_ >= 0) Close();
  const std::string path = DevicePathForPort(name);
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    ReportSystemError(errno);
    return false;
  }
  auto fail = [&](int error) {
    ::close(fd);  // so that a retry can open the device again
    ReportSystemError(error);
    return false;
  };
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) return fail(errno);
  if (::ioctl(fd, TIOCEXCL) != 0) return fail(errno);
  termios t = saved;
  ::cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD);
  t.c_cflag |= CS8 | CSTOPB | CREAD | CLOCAL | HUPCL | CRTSCTS;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  const speed_t speed = SpeedFor(baud);
  if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0) return fail(errno);
  if (::tcsetattr(fd, TCSANOW, &t) != 0) {
    const int error = errno;
    ::ioctl(fd, TIOCNXCL);
    return fail(error);
  }
  if (::tcflush(fd, TCIOFLUSH) != 0) {
    const int error = errno;
    ::tcsetattr(fd, TCSANOW, &saved);
    ::ioctl(fd, TIOCNXCL);
    return fail(error);
  }
  fd_ = fd;
  saved_ = saved;
  name_ = name;
  return true;
}

void CSerialPort::DrainOutput() {
  // Bytes still queued go out first, within the write time-out for their number; what is left
  // after that (a line held by flow control) is discarded.
  int queued = 0;
  if (::ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) return;
  const LinkTimings& t = Link().timings;
  const int64_t deadline = TickMs() + static_cast<int64_t>(queued) * t.writeMsPerByte + t.writeConstantMs;
  while (::ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0 && TickMs() < deadline) SleepMs(1);
  if (queued > 0) ::tcflush(fd_, TCOFLUSH);
}

bool CSerialPort::Close() {
  if (fd_ < 0) return true;
  DrainOutput();
  // Restoring the settings found at open is best effort: a device that went away cannot take
  // them, and the descriptor must be released all the same.
  ::tcsetattr(fd_, TCSANOW, &saved_);
  ::ioctl(fd_, TIOCNXCL);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) {
    failingName_ = name_;
    ReportSystemError(errno);
    name_.clear();
    return false;
  }
  name_.clear();
  return true;
}

bool CSerialPort::Write(const uint8_t* bytes, size_t n) {
  if (fd_ < 0) {
    ReportSystemError(EBADF);
    return false;
  }
  const LinkTimings& t = Link().timings;
  const int64_t deadline = TickMs() + static_cast<int64_t>(n) * t.writeMsPerByte + t.writeConstantMs;
  size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(fd_, bytes + done, n - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN) {
      ReportSystemError(errno);
      return false;
    }
    const int64_t left = deadline - TickMs();
    if (left <= 0) break;
    pollfd p{fd_, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000)));
  }
  if (done < n) {
    ReportTimeout(link_text::kWriteTimeout);
    return false;
  }
  return true;
}

bool CSerialPort::Read(uint8_t* bytes, size_t n, size_t* got) {
  *got = 0;
  if (fd_ < 0) {
    ReportSystemError(EBADF);
    return false;
  }
  const LinkTimings& t = Link().timings;
  const int64_t deadline = TickMs() + static_cast<int64_t>(n) * t.readMsPerByte + t.readConstantMs;
  int64_t lastByte = 0;
  while (*got < n) {
    const ssize_t r = ::read(fd_, bytes + *got, n - *got);
    if (r > 0) {
      *got += static_cast<size_t>(r);
      lastByte = TickMs();
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno != EAGAIN) {
      ReportSystemError(errno);
      return false;
    }
    const int64_t now = TickMs();
    int64_t left = deadline - now;
    if (*got > 0) left = std::min<int64_t>(left, lastByte + t.readIntervalMs - now);
    if (left <= 0) break;
    WaitForInput(static_cast<int>(std::min<int64_t>(left, 1000)));
  }
  if (*got < n) {
    ReportTimeout(link_text::kReadTimeout);
    return false;
  }
  return true;
}

CSerialPort::Waiting CSerialPort::Available() {
  int count = 0;
  if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &count) != 0) return {0, true};
  return {static_cast<size_t>(std::max(count, 0)), false};
}

bool CSerialPort::Purge() {
  if (fd_ < 0 || ::tcflush(fd_, TCIOFLUSH) != 0) {
    ReportSystemError(fd_ < 0 ? EBADF : errno);
    return false;
  }
  return true;
}

void CSerialPort::WaitForInput(int ms) {
  if (fd_ < 0 || ms <= 0) {
    SleepMs(ms);
    return;
  }
  const int64_t start = TickMs();
  pollfd p{fd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, ms);
  if (ready > 0 && (p.revents & POLLIN) != 0) return;
  // A hung-up or failing device reports at once without bytes: sleep out the wait instead.
  if (ready != 0) SleepMs(static_cast<int>(ms - (TickMs() - start)));
}

bool CSerialPort::OpenWithRetry(const std::string& name) {
  for (;;) {
    if (Open(name, baud_)) return true;
    const std::string question =
        std::string(link_text::kPortPrefix) + name + link_text::kOpenQuestionSuffix;
    if (reporter_->Report(question, link_text::kTitleAttention, kMbRetryCancel | kMbIconQuestion) != kIdRetry) {
      return false;
    }
  }
}

bool CSerialPort::CloseWithRetry() {
  const std::string name = name_;
  for (;;) {
    if (Close()) return true;
    const std::string question =
        std::string(link_text::kPortPrefix) + name + link_text::kCloseQuestionSuffix;
    if (reporter_->Report(question, link_text::kTitleAttention, kMbRetryCancel | kMbIconQuestion) != kIdRetry) {
      return false;
    }
  }
}

bool CCommandPort::Send() {
  answerCount_ = 0;  // an answer starts afresh with every request
  if (!Write(frame_.data(), frame_.size())) return false;
  pollCounter_ = Link().timings.answerPollsPerSend;
  return true;
}

bool CCommandPort::PollAnswer() {
  // A few reads per poll: enough to pass over a burst of noise, bounded against an endless one.
  for (int reads = 0; reads < 16; ++reads) {
    const Waiting waiting = Available();
    if (waiting.error) return false;
    if (waiting.count == 0) {
      --pollCounter_;
      return false;
    }
    uint8_t bytes[kAnswerSize];
    const size_t want = std::min(waiting.count, kAnswerSize - answerCount_);
    size_t got = 0;
    Read(bytes, want, &got);
    if (got == 0) return false;
    for (size_t i = 0; i < got && answerCount_ < kAnswerSize; ++i) {
      // Noise before the answer is passed over: an answer begins with ACK or NAK.
      if (answerCount_ == 0 && bytes[i] != kAck && bytes[i] != kNak) continue;
      answer_[answerCount_++] = bytes[i];
    }
    if (answerCount_ >= 1 && answer_[0] == kNak) return true;
    if (answerCount_ == kAnswerSize) return true;
  }
  return false;
}

BlockState CDataPort::ReceiveBlock() {
  const Waiting waiting = Available();
  if (!waiting.error && waiting.count > 0 && assembler_.Room() > 0) {
    uint8_t bytes[kBlockMaxSize];
    const size_t want = std::min(waiting.count, assembler_.Room());
    size_t got = 0;
    const bool ok = Read(bytes, want, &got);
    if (got > 0) {
      assembler_.Append(bytes, got);
      ResetCounters();
    } else if (!ok) {
      ResetBlock();
    }
  }
  return assembler_.State();
}

bool CDataPort::ResetBlock() {
  const bool purged = Purge();
  assembler_.Clear();
  return purged;
}

bool CDataPort::SendAcknowledge(uint8_t code, uint8_t sequence) {
  const std::vector<uint8_t> frame = BuildAckFrame(sequence, code);
  for (uint8_t byte : frame) {
    if (!Write(&byte, 1)) return false;
    if (Link().timings.ackByteTick) WaitForNextTick();
  }
  return true;
}

bool CDataPort::CountSilence(bool* dropped) {
  *dropped = false;
  if (--silence_ > 0) return true;
  *dropped = assembler_.size() > 0;
  ResetBlock();
  silence_ = Link().timings.silenceWaits;
  return --periods_ > 0;
}

void CDataPort::ResetCounters() {
  silence_ = Link().timings.silenceWaits;
  periods_ = Link().timings.silentPeriods;
}

}  // namespace tv
