// A printer of our own on a pseudo-terminal: the printer's side of the download protocol, serving
// one .mfd image. The host opens devicePath() as its serial port. Used by the tests (on a thread
// of the test) and by `tapevault serve`, so that a download can be tried without a printer.
//
// What it serves: 'b' sends the fiscal memory (the image's first 524,288 bytes); 'a' with "F" the
// whole MFD; 'a' with a date or COO range the identification and header sectors 0 to 5, the
// sectors of the selected sections and then four erased sectors, so that the result is a .mfd
// file of its own.
//
// Living with a pseudo-terminal. The host purges its port when it opens it, which would discard
// bytes the printer had already sent; the simulator runs the master side in packet mode, where
// every purge of the host side is reported, and sends block 0 only after the purge of the data
// port's opening (or after openGraceMs without one). It never purges its own side. A block not
// acknowledged in ackTimeoutMs is sent again, so a purge that swallowed an acknowledgement only
// costs time; but the last block of an exchange is not sent again while the host may be starting
// its next request (a purge was seen and a request may follow), so that no old block ever lands
// in the host's next exchange. While the host has the port closed the master side reads EIO: that means "no peer
// yet", and by default a descriptor of the terminal side is held open so that it does not happen.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/download_format.h"

namespace tv {

// Line faults the simulator can inject, each at one block of one exchange.
enum class FaultKind {
  kBadCrc,        // the block goes out with a damaged CRC
  kBadSequence,   // the block's sequence byte is damaged on the line (its CRC no longer matches)
  kLost,          // the block is not sent (the line drops it)
  kRepeat,        // the block is sent again after its ACK, as if the ACK had been lost
  kNoise,         // noise bytes before the block (block -1: before the answer)
  kNoiseAfter,    // noise bytes right after the block
  kSilence,       // from this block on nothing more is sent
  kTruncateLast,  // the last block goes out without its last bytes
  kWrongSize,     // block 0 announces a different size (value, or the true size + 1)
  kLongLength,    // the block's length field says more than 4,096
  kMute,          // requests are never answered
  kNakAnswer,     // requests are answered NAK
  kNotExecuted,   // requests are answered with ST2 bit 0 set
  kSkipSequence,  // the block goes out, with a good CRC, numbered two ahead
  kBabble,        // the block goes out damaged, then noise without end
};

struct Fault {
  FaultKind kind = FaultKind::kBadCrc;
  char letter = kLetterMfd;  // the exchange it hits
  int block = 1;             // block index in the exchange (0 = the size block)
  int times = 1;             // how many sends it spoils; 0 = every one
  std::optional<uint32_t> value;
};

// "[a:|b:]kind[@block][xtimes][=value]", kinds: bad-crc, bad-seq, lost, repeat, noise, noise-after,
// silence, truncate-last, wrong-size, long-length, mute, nak, not-executed, skip-seq, babble.
// Example: "bad-crc@3x2" spoils the first two sends of block 3 of the MFD exchange.
std::optional<Fault> ParseFault(const std::string& text);
// The accepted kinds, for usage texts.
const char* FaultKindsText();

struct SimulatorOptions {
  std::vector<Fault> faults;
  int ackTimeoutMs = 1000;   // resend a block when neither ACK nor NAK comes
  int maxSends = 40;         // sends of one block before the exchange is abandoned
  int openGraceMs = 500;     // wait for the host to reopen the port after the answer
  bool throttle = false;     // pace the line at 9,600 and 115,200 baud, 11 bits a byte
  bool holdSlave = true;     // hold the terminal side open between the host's opens
  uint8_t status[4] = {0, 0, 0, 0};  // ST1..ST4 of an accepted request
};

struct SimulatorStats {
  std::vector<RequestFrame> requests;
  int answers = 0;
  int exchangesDone = 0;      // exchanges whose last block was acknowledged
  int exchangesAbandoned = 0;
  int blocksSent = 0;         // every send, resends included
  int acks = 0;
  int naks = 0;
  std::vector<uint8_t> nakSequences;
  int ackTimeouts = 0;
  int purgesSeen = 0;         // purges of the host side reported by packet mode
  uint64_t lineBytes = 0;     // bytes the printer put on the line
};

class PrinterSimulator {
 public:
  // image: the .mfd file to serve. Null and *error set when no pseudo-terminal could be made.
  static std::unique_ptr<PrinterSimulator> Create(std::vector<uint8_t> image,
                                                  SimulatorOptions options, std::string* error);
  ~PrinterSimulator();
  PrinterSimulator(const PrinterSimulator&) = delete;
  PrinterSimulator& operator=(const PrinterSimulator&) = delete;

  // The device the host opens as its port.
  const std::string& devicePath() const { return devicePath_; }

  // Serves on a thread of its own until Stop().
  void Start();
  void Stop();
  // Serves on the caller's thread until Stop() is called from elsewhere (or a signal handler sets
  // the flag given to RequestStop).
  void Serve();
  // Safe from a signal handler.
  void RequestStop();

  SimulatorStats stats() const;

  // What the simulator sends for one request ('a' or 'b' with its parameters); nothing for a
  // request it does not understand. Exposed for tests.
  std::optional<std::vector<uint8_t>> PayloadFor(const RequestFrame& request) const;

 private:
  PrinterSimulator(std::vector<uint8_t> image, SimulatorOptions options);
  bool OpenTerminal(std::string* error);

  enum class AckWait { kAck, kNak, kTimeout, kRequest, kStopped };
  bool WaitRequest(RequestFrame* request);
  void AnswerAndServe(const RequestFrame& request);
  bool WaitHostReopen(int purgesBefore);
  // Block 0 (the announced size) and the data blocks of one exchange.
  std::vector<std::vector<uint8_t>> BuildBlocks(char letter, const std::vector<uint8_t>& payload);
  void SendExchange(char letter, const std::vector<std::vector<uint8_t>>& blocks);
  bool SendBlock(char letter, int index, uint8_t sequence, const std::vector<uint8_t>& data, bool last);
  AckWait WaitAck(uint8_t sequence, int timeoutMs);
  // Reads what is there (waiting up to timeoutMs for something); false when stopping.
  bool Pump(int timeoutMs);
  bool WriteLine(const uint8_t* bytes, size_t n, int baud);
  Fault* FaultAt(FaultKind kind, char letter, int block);
  bool Spend(Fault* fault);
  std::vector<uint8_t> Noise(size_t n);
  template <typename Fn>
  void Count(Fn&& fn) {
    std::lock_guard lock(statsMutex_);
    fn(stats_);
  }

  std::vector<uint8_t> image_;
  SimulatorOptions options_;
  std::vector<int> spent_;  // sends spoiled so far, per fault
  int master_ = -1;
  int slave_ = -1;
  int wake_[2] = {-1, -1};
  std::string devicePath_;
  std::vector<uint8_t> input_;
  int purges_ = 0;
  uint32_t noiseSeed_ = 0x1234567;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex statsMutex_;
  SimulatorStats stats_;
};

}  // namespace tv
