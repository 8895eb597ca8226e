// Run-length code with the escape byte 0xFE:
//   b (b != 0xFE)            b once
//   FE FE                    one 0xFE
//   FE n b (n 1..253, 255)   b repeated n + 1 times
//   FE 00 lo hi b            b repeated (lo + 256 hi) + 1 times
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tv {

inline constexpr uint8_t kRleEscape = 0xFE;
inline constexpr uint32_t kRleDefaultMaxRun = 65535;  // repeats after the first byte

// A resumable decoder. One Decode call runs until the input is consumed or the output reaches its
// capacity; a run that does not fit stays pending and continues on the next call. Allocates
// nothing; the buffers are borrowed and must outlive the calls.
class RleDecoder {
 public:
  RleDecoder() = default;
  RleDecoder(const uint8_t* input, size_t inputLength, uint8_t* output, size_t capacity) {
    SetInput(input, inputLength);
    SetOutput(output, capacity);
  }

  // New input; the state (an escape or a run in progress) carries over.
  void SetInput(const uint8_t* input, size_t length);
  // New output buffer; the output length restarts at 0.
  void SetOutput(uint8_t* output, size_t capacity);
  // Back to the literal state with nothing pending (input and output stay set).
  void ResetState();

  // Decodes. With restartOutput the output length starts again at 0, otherwise output is appended.
  // Answers false when called with the input consumed and no run pending (nothing more to give);
  // otherwise true, with OutputLength() bytes in the output.
  bool Decode(bool restartOutput);

  size_t OutputLength() const { return outputLength_; }
  size_t InputPosition() const { return inputPosition_; }
  bool RunPending() const { return state_ == State::kFilling; }
  // The input is consumed and ends on a whole code (no escape cut short, no run pending).
  bool Finished() const { return inputPosition_ == inputLength_ && state_ == State::kLiteral; }

 private:
  enum class State : uint8_t { kLiteral, kAfterEscape, kCountLow, kCountHigh, kFillByte, kFilling };

  const uint8_t* input_ = nullptr;
  size_t inputLength_ = 0;
  size_t inputPosition_ = 0;
  uint8_t* output_ = nullptr;
  size_t capacity_ = 0;
  size_t outputLength_ = 0;
  State state_ = State::kLiteral;
  uint8_t fill_ = 0;
  uint32_t count_ = 0;      // the count being assembled (long form)
  uint32_t remaining_ = 0;  // bytes of the current run still to write
};

struct RleResult {
  size_t length = 0;      // bytes written
  bool complete = false;  // all input decoded, nothing cut by the capacity or left half-read
};

// Decodes a whole buffer in one call.
RleResult RleDecode(const uint8_t* input, size_t inputLength, uint8_t* output, size_t capacity);

// The encoder of the printer and the emulator. A run of a byte repeated `count` more times is
// written as: count 0 -> the byte (0xFE -> FE FE); count 1 -> the byte twice (0xFE -> FE 01 FE);
// count 2..253 -> FE count b; count >= 254 -> FE 00 lo hi b. A run reaching the maximum is written
// at once in the long form and the next byte starts a new run.
class RleEncoder {
 public:
  explicit RleEncoder(std::vector<uint8_t>* output, uint32_t maxRun = kRleDefaultMaxRun)
      : output_(output), maxRun_(maxRun == 0 ? 1 : maxRun > kRleDefaultMaxRun ? kRleDefaultMaxRun : maxRun) {}

  void Put(uint8_t byte);
  void Put(const uint8_t* data, size_t length);
  // Writes out the pending run; the encoder is then empty and can go on.
  void Finish();

 private:
  void EmitRun();

  std::vector<uint8_t>* output_;
  uint32_t maxRun_;
  bool pending_ = false;
  uint8_t byte_ = 0;
  uint32_t count_ = 0;
};

std::vector<uint8_t> RleEncode(const uint8_t* data, size_t length, uint32_t maxRun = kRleDefaultMaxRun);

}  // namespace tv
