#include "link/download.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "common/message.h"
#include "link/block_expand.h"
#include "link/link_messages.h"
#include "link/link_settings.h"

namespace tv {
namespace {

template <typename... Args>
std::string Format(const char* format, Args... args) {
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

void ShowError(const std::string& text) { ShowMessage(text, link_text::kTitleError, kMbOk | kMbIconError); }

}  // namespace

std::string FormatProgressText(uint64_t bytesWritten, uint32_t total) {
  // 64-bit arithmetic: bytes × 100 overflows 32 bits past 42 MB; no percentage without a total.
  const uint64_t percent = total == 0 ? 0 : std::min<uint64_t>(bytesWritten * 100 / total, 999);
  return Format(link_text::kProgressFormat, static_cast<long>(bytesWritten), static_cast<int>(percent));
}

CMfdDownload::CMfdDownload(int fd, std::string path, std::string portName)
    : fd_(fd), path_(std::move(path)), portName_(std::move(portName)) {}

int CMfdDownload::Download(const std::string& parameters) {
  if (::ftruncate(fd_, kFiscalMemorySize) != 0) {
    ShowError(link_text::kFileWriteFailedPrefix + std::error_code(errno, std::generic_category()).message());
    return kFetchFileWrite;
  }
  position_ = 0;
  limit_ = kFiscalMemorySize;
  if (const int r = Fetch(kLetterFiscalMemory, ""); r != kFetchDone) return r;
  position_ = kFiscalMemorySize;
  limit_ = UINT64_MAX;
  const int r = Fetch(kLetterMfd, parameters);
  if (r == kFetchDone && Link().observer != nullptr) {
    Link().observer->OnDone(Format(link_text::kDoneFormat, PathForMessage(path_).c_str()));
  }
  return r;
}

int CMfdDownload::Fetch(char letter, const std::string& parameters) {
  LinkState& link = Link();
  expected_ = 0;
  blockZeroSeen_ = false;
  total_ = 0;
  written_ = 0;
  if (!commandPort_.OpenWithRetry(portName_)) return kFetchPortOpen;
  if (!link.cancel.Reset()) {
    commandPort_.Close();
    return kFetchCancelReset;
  }
  commandPort_.SetFrame(BuildRequestFrame(letter, parameters));
  if (!commandPort_.Send()) {
    commandPort_.Close();
    return kFetchRefused;
  }
  int resends = 0;
  while (!commandPort_.PollAnswer()) {
    if (link.cancel.IsSet()) {
      commandPort_.Close();
      return kFetchCancelled;
    }
    if (commandPort_.PollsExhausted()) {
      if (resends == link.timings.requestResends) {
        ShowError(link_text::kPrinterSilent);
        commandPort_.Close();
        return kFetchRefused;
      }
      ++resends;
      if (!commandPort_.Send()) {
        commandPort_.Close();
        return kFetchRefused;
      }
      continue;
    }
    commandPort_.WaitForInput(link.timings.answerWaitMs);
  }
  const uint8_t* answer = commandPort_.answer();
  if (answer[0] == kNak) {
    ShowError(link_text::kPrinterNak);
    commandPort_.Close();
    return kFetchRefused;
  }
  if ((answer[2] & 0x01) != 0) {
    ShowError(Format(link_text::kNotExecutedFormat, answer[1], answer[2], answer[3], answer[4]));
    commandPort_.Close();
    return kFetchRefused;
  }
  if (!commandPort_.CloseWithRetry()) return kFetchPortClose;
  dataPort_.ResetCounters();
  dataPort_.ClearBuffer();
  if (!dataPort_.OpenWithRetry(portName_)) return kFetchPortOpen;
  return ReceiveBlocks(letter);
}

int CMfdDownload::ReceiveBlocks(char letter) {
  LinkState& link = Link();
  const LinkTimings& t = link.timings;
  // Failed attempts at the block expected: NAKs sent for it and partial blocks dropped after a
  // silence. A printer that keeps sending a damaged or cut block would otherwise hold the host for
  // ever, since every byte it sends restarts the silence counts.
  int failures = 0;
  for (;;) {
    const BlockState state = dataPort_.ReceiveBlock();
    if (state == BlockState::kNone) {
      if (link.cancel.IsSet()) {
        dataPort_.Close();
        return kFetchCancelled;
      }
      bool dropped = false;
      if (!dataPort_.CountSilence(&dropped)) return FinishReceive(kFetchTimeout);
      if (dropped && ++failures > t.naksPerBlock) return FinishReceive(kFetchTimeout);
      dataPort_.WaitForInput(t.blockWaitMs);
      continue;
    }
    Block block;
    bool damaged = state == BlockState::kRejected;  // a length above 4,096 is no block at all
    if (!damaged) {
      block = dataPort_.TakeBlock();
      damaged = !block.CrcMatches();
    }
    if (damaged) {
      // The CRC is judged before the sequence number, which may be the damaged byte: let the
      // line fall quiet, then ask again for the block expected.
      // A line that never falls quiet ends like a silent one, after as many waits as the
      // time-out allows, and the cancel event is heard meanwhile.
      dataPort_.WaitForInput(t.blockWaitMs);
      for (int64_t waits = 0; dataPort_.Available().count > 0; ++waits) {
        if (link.cancel.IsSet()) {
          dataPort_.Close();
          return kFetchCancelled;
        }
        if (waits >= static_cast<int64_t>(t.silenceWaits) * t.silentPeriods) {
          return FinishReceive(kFetchTimeout);
        }
        dataPort_.ResetBlock();
        dataPort_.WaitForInput(t.blockWaitMs);
      }
      dataPort_.ClearBuffer();
      if (++failures > t.naksPerBlock) return FinishReceive(kFetchTimeout);
      if (!dataPort_.SendAcknowledge(kNak, expected_)) {
        dataPort_.Close();
        return kFetchRefused;
      }
      continue;
    }
    const uint8_t s = block.sequence;
    const bool isNew = s == expected_;
    // Only before block 0 has been seen is there no earlier block to repeat.
    const bool isRepeat = blockZeroSeen_ && s == static_cast<uint8_t>(expected_ - 1);
    if (!isNew && !isRepeat) {
      ShowError(Format(link_text::kOutOfSequenceFormat, static_cast<int>(s), static_cast<int>(expected_)));
      dataPort_.Close();
      return kFetchOutOfSequence;
    }
    if (!dataPort_.SendAcknowledge(kAck, static_cast<uint8_t>(s + 1))) {
      dataPort_.Close();
      return kFetchRefused;
    }
    expected_ = static_cast<uint8_t>(s + 1);
    failures = 0;
    if (isNew && !blockZeroSeen_) {
      uint8_t size[kSizeFieldBytes] = {};
      std::copy_n(block.data.begin(), std::min(block.data.size(), kSizeFieldBytes), size);
      total_ = ReadLe32(size);
      written_ = 0;
      blockZeroSeen_ = true;
    } else if (isNew) {
      const bool ok = ExpandBlockData(block.data.data(), block.data.size(),
                                      [this](const uint8_t* bytes, size_t n) { return WriteOutput(bytes, n); });
      if (!ok) {
        if (writeError_ != 0) {
          ShowError(link_text::kFileWriteFailedPrefix +
                    std::error_code(writeError_, std::generic_category()).message());
          writeError_ = 0;
          dataPort_.Close();
          return kFetchFileWrite;
        }
        // More than the printer announced: the transfer cannot be right.
        return FinishReceive(kFetchTimeout);
      }
    }
    ReportProgress(letter);
    if (block.IsLast()) break;
  }
  // The transfer is complete only with the size the printer announced.
  return FinishReceive(written_ == total_ ? kFetchDone : kFetchTimeout);
}

int CMfdDownload::FinishReceive(int result) {
  if (!dataPort_.CloseWithRetry()) return kFetchPortClose;
  if (result == kFetchTimeout) ShowError(link_text::kReceiveTimeout);
  return result;
}

bool CMfdDownload::WriteOutput(const uint8_t* bytes, size_t size) {
  if (written_ + size > total_) return false;
  // The fiscal memory area ends at 524,288 bytes: anything beyond it is counted, not written.
  const uint64_t room = position_ < limit_ ? limit_ - position_ : 0;
  size_t toWrite = static_cast<size_t>(std::min<uint64_t>(size, room));
  const uint8_t* p = bytes;
  while (toWrite > 0) {
    const ssize_t w = ::pwrite(fd_, p, toWrite, static_cast<off_t>(position_));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      writeError_ = w < 0 ? errno : ENOSPC;
      return false;
    }
    p += w;
    position_ += static_cast<uint64_t>(w);
    toWrite -= static_cast<size_t>(w);
  }
  position_ += size - static_cast<size_t>(p - bytes);
  written_ += size;
  return true;
}

void CMfdDownload::ReportProgress(char letter) {
  DownloadObserver* observer = Link().observer;
  if (observer == nullptr) return;
  DownloadProgress progress;
  progress.letter = letter;
  progress.bytesWritten = written_;
  progress.total = total_;
  progress.totalKnown = blockZeroSeen_;
  progress.text = FormatProgressText(written_, total_);
  observer->OnProgress(progress);
}

}  // namespace tv
