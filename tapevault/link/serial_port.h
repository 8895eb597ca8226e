// The serial port on POSIX termios, and the two roles the download gives it: the command port
// (9,600 baud: request and answer) and the data port (115,200 baud: blocks and acknowledgements).
//
// Port names. A name of the form "COMn" (any case, n from 1) stands for the n-th on-board serial
// device, /dev/ttyS<n-1>: COM1 is /dev/ttyS0. Any other name is used as the device path itself, so
// a USB adapter is "/dev/ttyUSB0" and the printer simulator's pseudo-terminal "/dev/pts/N".
//
// Line settings. Raw mode, 8 data bits, no parity, two stop bits, receiver on, modem status lines
// not waited for (CLOCAL). The printer's flow control is CTS and DSR on output with DTR and RTS
// in handshake mode; termios has one hardware handshake, CRTSCTS: RTS is raised while the host
// can take bytes and output waits for CTS. DSR has no termios flow control and is not watched;
// DTR is raised while the port is open and dropped at close (HUPCL). A pseudo-terminal ignores
// all of this and moves bytes as fast as both sides take them.
//
// Waits. The port is non-blocking; every wait is a poll() that returns as soon as bytes arrive.
// Writes and reads are bounded by the time-outs of LinkTimings. A port is opened exclusively
// (TIOCEXCL) and restored to the settings found at open when it is closed.
//
// Every failing operation reports its message (the system's text under "Erro na porta " + name)
// to the port's reporter before it answers false.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/reporter.h"
#include "link/block_assembler.h"
#include "link/download_format.h"

namespace tv {

std::string DevicePathForPort(const std::string& name);

class CSerialPort {
 public:
  explicit CSerialPort(int baud) : baud_(baud) {}
  virtual ~CSerialPort();
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;

  bool Open(const std::string& name, int baud);
  bool Close();
  bool Write(const uint8_t* bytes, size_t n);
  // Reads n bytes; *got tells how many arrived before the time-out.
  bool Read(uint8_t* bytes, size_t n, size_t* got);

  struct Waiting {
    size_t count = 0;
    bool error = false;
  };
  Waiting Available();
  // Discards both queues.
  bool Purge();

  // Open and Close with the Retry/Cancel question of a failure.
  bool OpenWithRetry(const std::string& name);
  bool CloseWithRetry();

  // Waits up to ms for input; returns at once when bytes are waiting.
  void WaitForInput(int ms);

  bool IsOpen() const { return fd_ >= 0; }
  // Where failures and the Retry/Cancel questions go; the message boxes unless set.
  void SetReporter(Reporter& reporter) { reporter_ = &reporter; }
  const std::string& name() const { return name_; }

 protected:
  int baud() const { return baud_; }

 private:
  void ReportSystemError(int error) const;
  void ReportTimeout(const char* text) const;
  void DrainOutput();

  int baud_;
  Reporter* reporter_ = &MessageBoxReporter();
  int fd_ = -1;
  std::string name_;         // kept while open, for the messages
  std::string failingName_;  // the name of the last Open, for its messages
  termios saved_{};
};

// The 9,600-baud role: the request frame and the printer's answer.
class CCommandPort : public CSerialPort {
 public:
  CCommandPort() : CSerialPort(kCommandBaud) {}

  void SetFrame(std::vector<uint8_t> frame) { frame_ = std::move(frame); }
  // Writes the whole frame and starts a new answer; success sets the poll counter.
  bool Send();
  // Collects answer bytes. Bytes before an ACK or NAK are skipped. True when the answer is
  // complete: a NAK alone, or ACK and its four status bytes.
  bool PollAnswer();
  bool PollsExhausted() const { return pollCounter_ <= 0; }

  const uint8_t* answer() const { return answer_; }
  size_t answerSize() const { return answerCount_; }

 private:
  std::vector<uint8_t> frame_;
  uint8_t answer_[kAnswerSize] = {};
  size_t answerCount_ = 0;
  int pollCounter_ = 0;
};

// The 115,200-baud role: blocks in, acknowledgements out.
class CDataPort : public CSerialPort {
 public:
  CDataPort() : CSerialPort(kDataBaud) {}

  // Takes the bytes waiting into the block buffer and says what the buffer now holds.
  BlockState ReceiveBlock();
  // The first complete block; empties the buffer.
  Block TakeBlock() { return assembler_.Take(); }
  // Purges the port and empties the block buffer (a partial block is dropped).
  bool ResetBlock();
  // Empties the block buffer without touching the port.
  void ClearBuffer() { assembler_.Clear(); }
  // The 5-byte acknowledgement, one byte per tick.
  bool SendAcknowledge(uint8_t code, uint8_t sequence);

  // Silence accounting of the receive loop: counts one empty wait; after silenceWaits of them the
  // partial block is dropped and a silent period counted. False when the periods are used up.
  // *dropped tells whether a partial block was dropped by this call.
  bool CountSilence(bool* dropped);
  void ResetCounters();

 private:
  BlockAssembler assembler_;
  int silence_ = 0;
  int periods_ = 0;
};

}  // namespace tv
