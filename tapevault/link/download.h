// The printer's download: two exchanges on one serial port, first the fiscal memory ('b'), then
// the detail-tape memory ('a') for the selection, written into one .mfd file (fiscal memory from
// offset 0, at most 524,288 bytes; the MFD from offset 524,288).
//
// One exchange: open the port at 9,600 baud, send the request, wait for the answer (sending the
// request again after every 100 empty polls, at most 10 times), close, reopen at 115,200 baud and
// take numbered blocks, each acknowledged, until a block shorter than 4,096 bytes. Time-outs and
// counters come from Link().timings; progress goes to Link().observer.
#pragma once

#include <cstdint>
#include <string>

#include "common/reporter.h"
#include "link/serial_port.h"

namespace tv {

// Result of one exchange and of the whole download.
enum FetchResult : int {
  kFetchDone = 0,
  kFetchPortOpen = 50,        // a port could not be opened (after the user's Cancel)
  kFetchPortClose = 51,       // a port could not be closed (after the user's Cancel)
  kFetchTimeout = 52,         // no complete transfer in time (also a wrong size, endless NAKs)
  kFetchRefused = 53,         // refused, not executed, never answered, or a send failed
  kFetchOutOfSequence = 54,
  kFetchCancelled = 100,
  kFetchCancelReset = 101,
  kFetchFileWrite = 102,      // the output file could not be written
};

// "%ld bytes (%d%%)", safe for any total (0 included) and any count.
std::string FormatProgressText(uint64_t bytesWritten, uint32_t total);

class CMfdDownload {
 public:
  // fd: the output file, open for writing (the caller closes it). path: for the texts only.
  CMfdDownload(int fd, std::string path, std::string portName);

  // Both exchanges; parameters are those of the 'a' request.
  int Download(const std::string& parameters);
  // Where both ports report their failures and questions.
  void SetReporter(Reporter& reporter) {
    commandPort_.SetReporter(reporter);
    dataPort_.SetReporter(reporter);
  }
  int Fetch(char letter, const std::string& parameters);

 private:
  int ReceiveBlocks(char letter);
  int FinishReceive(int result);
  bool WriteOutput(const uint8_t* bytes, size_t size);
  void ReportProgress(char letter);

  int fd_;
  std::string path_;
  std::string portName_;
  CCommandPort commandPort_;
  CDataPort dataPort_;

  // Where this exchange writes and how much it may write there.
  uint64_t position_ = 0;
  uint64_t limit_ = UINT64_MAX;
  // The transfer state.
  uint8_t expected_ = 0;
  bool blockZeroSeen_ = false;
  uint32_t total_ = 0;
  uint64_t written_ = 0;
  int writeError_ = 0;
};

}  // namespace tv
