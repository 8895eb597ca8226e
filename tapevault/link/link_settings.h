// The link's share of the application object: the time-outs and counters in force, the cancel
// event and the caller's progress observer. One per loaded library; a download runs on one thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace tv {

// Time-outs and counters of the exchange. The defaults are the printer's; tests shorten them.
struct LinkTimings {
  // The printer's answer: poll, wait, and send the request again after this many empty polls.
  int answerWaitMs = 30;
  int answerPollsPerSend = 100;
  int requestResends = 10;          // then the exchange fails (the printer never answered)
  // The blocks: each wait returns as soon as bytes arrive.
  int blockWaitMs = 10;
  int silenceWaits = 50;            // empty waits before a partial block is dropped (about 0.5 s)
  int silentPeriods = 240;          // such drops in a row before the time-out (about 120 s)
  int naksPerBlock = 10;            // NAKs (or dropped partial copies) of one block before the
                                    // exchange fails as on a time-out
  bool ackByteTick = true;          // between the bytes of an ACK or NAK, wait for the next 1 ms tick
  // Port time-outs (a total for n bytes is perByte × n + constant; a read also ends after the
  // interval without a new byte).
  int writeMsPerByte = 1000;
  int writeConstantMs = 1;
  int readIntervalMs = 10;
  int readMsPerByte = 1000;
  int readConstantMs = 5;
};

// Set by the caller (a signal handler may set it) to stop a download; reset at every exchange.
class CancelEvent {
 public:
  void Set() { set_.store(true, std::memory_order_relaxed); }
  bool Reset() {
    set_.store(false, std::memory_order_relaxed);
    return true;
  }
  bool IsSet() const { return set_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> set_{false};
};

// What a caller may show while a download runs. Nothing here is shown by the library itself.
struct DownloadProgress {
  char letter = 0;             // 'b' fiscal memory, 'a' MFD
  uint64_t bytesWritten = 0;   // decoded bytes of this exchange so far
  uint32_t total = 0;          // announced by the printer in block 0
  bool totalKnown = false;
  std::string text;            // "%ld bytes (%d%%)"
};

class DownloadObserver {
 public:
  virtual ~DownloadObserver() = default;
  virtual void OnProgress(const DownloadProgress& progress) = 0;
  virtual void OnDone(const std::string& text) { (void)text; }
};

struct LinkState {
  LinkTimings timings;
  CancelEvent cancel;
  DownloadObserver* observer = nullptr;  // borrowed; null when nobody watches
};

LinkState& Link();

// Monotonic milliseconds (the 1 ms tick).
int64_t TickMs();
// Sleeps until the tick has advanced at least once.
void WaitForNextTick();

}  // namespace tv
