/*
 * Decodes and encodes the escape-based run-length code. The decoder is a state machine in which
 * each state consumes one input byte, so a code cut between two inputs resumes where it stopped. A
 * run too long for the output stays in kFilling, with remaining_ bytes left for the next call. The
 * encoder holds one pending run (byte_ plus count_ extra repeats). It writes that run out when a
 * different byte arrives, when the run reaches maxRun_, or when Finish is called.
 */
#include "mfd/rle.h"

#include <algorithm>
#include <cstring>

namespace tv {

void RleDecoder::SetInput(const uint8_t* input, size_t length) {
  input_ = input;
  // A null pointer counts as empty, whatever the length.
  inputLength_ = input ? length : 0;
  inputPosition_ = 0;
}

void RleDecoder::SetOutput(uint8_t* output, size_t capacity) {
  output_ = output;
  capacity_ = output ? capacity : 0;
  outputLength_ = 0;
}

void RleDecoder::ResetState() {
  state_ = State::kLiteral;
  count_ = 0;
  remaining_ = 0;
  fill_ = 0;
}

bool RleDecoder::Decode(bool restartOutput) {
  if (restartOutput) outputLength_ = 0;
  // With no input and no pending run there is nothing to give; this is the only false answer.
  if (inputPosition_ >= inputLength_ && state_ != State::kFilling) return false;
  for (;;) {
    if (state_ == State::kFilling) {
      const size_t room = capacity_ - outputLength_;
      const size_t n = remaining_ < room ? remaining_ : room;
      std::memset(output_ + outputLength_, fill_, n);
      outputLength_ += n;
      remaining_ -= static_cast<uint32_t>(n);
      // The output is full with the run unfinished; the run goes on at the next call.
      if (remaining_ > 0) return true;
      state_ = State::kLiteral;
    }
    if (outputLength_ >= capacity_ || inputPosition_ >= inputLength_) return true;
    switch (state_) {
      case State::kLiteral: {
        const uint8_t* start = input_ + inputPosition_;
        // The escape is searched for only within the room left, so an escape beyond a full output
        // stays unread.
        const size_t avail = std::min(inputLength_ - inputPosition_, capacity_ - outputLength_);
        const void* escape = std::memchr(start, kRleEscape, avail);
        const size_t n = escape ? static_cast<size_t>(static_cast<const uint8_t*>(escape) - start) : avail;
        std::memcpy(output_ + outputLength_, start, n);
        outputLength_ += n;
        inputPosition_ += n;
        if (escape) {
          ++inputPosition_;
          state_ = State::kAfterEscape;
        }
        break;
      }
      case State::kAfterEscape: {
        const uint8_t n = input_[inputPosition_++];
        if (n == kRleEscape) {
          output_[outputLength_++] = kRleEscape;
          state_ = State::kLiteral;
        } else if (n == 0) {
          state_ = State::kCountLow;
        } else {
          // Example: FE 05 41 writes 0x41 six times.
          remaining_ = uint32_t{n} + 1;
          state_ = State::kFillByte;
        }
        break;
      }
      case State::kCountLow:
        count_ = input_[inputPosition_++];
        state_ = State::kCountHigh;
        break;
      case State::kCountHigh:
        // Example: FE 00 2C 01 41 writes 0x41 301 times.
        remaining_ = (count_ | uint32_t{input_[inputPosition_++]} << 8) + 1;
        state_ = State::kFillByte;
        break;
      case State::kFillByte:
        fill_ = input_[inputPosition_++];
        state_ = State::kFilling;
        break;
      case State::kFilling:
        break;
    }
  }
}

RleResult RleDecode(const uint8_t* input, size_t inputLength, uint8_t* output, size_t capacity) {
  RleDecoder decoder(input, inputLength, output, capacity);
  RleResult result;
  if (!decoder.Decode(true)) {
    // A fresh decoder answers false only on empty input, which counts as complete; a null input
    // with a nonzero length does not.
    result.complete = inputLength == 0;
    return result;
  }
  result.length = decoder.OutputLength();
  result.complete = decoder.Finished();
  return result;
}

void RleEncoder::EmitRun() {
  std::vector<uint8_t>& out = *output_;
  const uint8_t b = byte_;
  if (count_ == 0) {
    if (b == kRleEscape) out.push_back(kRleEscape);
    out.push_back(b);
  } else if (count_ == 1) {
    // FE FE would decode as a single 0xFE, so two escapes need the run form.
    if (b == kRleEscape) {
      out.insert(out.end(), {kRleEscape, 1, kRleEscape});
    } else {
      out.insert(out.end(), {b, b});
    }
  } else if (count_ <= 253) {
    out.insert(out.end(), {kRleEscape, static_cast<uint8_t>(count_), b});
  } else {
    out.insert(out.end(), {kRleEscape, 0, static_cast<uint8_t>(count_ & 0xFF), static_cast<uint8_t>(count_ >> 8), b});
  }
  pending_ = false;
  count_ = 0;
}

void RleEncoder::Put(uint8_t byte) {
  if (pending_ && byte == byte_) {
    // Example: maxRun 3 and four equal bytes give FE 00 03 00 b, which decodes to 3 + 1 bytes.
    if (++count_ >= maxRun_) {
      // The long form at once, whatever the count: the next byte starts afresh.
      std::vector<uint8_t>& out = *output_;
      out.insert(out.end(), {kRleEscape, 0, static_cast<uint8_t>(count_ & 0xFF), static_cast<uint8_t>(count_ >> 8), byte_});
      pending_ = false;
      count_ = 0;
    }
    return;
  }
  if (pending_) EmitRun();
  pending_ = true;
  byte_ = byte;
  count_ = 0;
}

void RleEncoder::Put(const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) Put(data[i]);
}

void RleEncoder::Finish() {
  if (pending_) EmitRun();
}

std::vector<uint8_t> RleEncode(const uint8_t* data, size_t length, uint32_t maxRun) {
  std::vector<uint8_t> out;
  out.reserve(length / 2 + 16);
  RleEncoder encoder(&out, maxRun);
  encoder.Put(data, length);
  encoder.Finish();
  return out;
}

}  // namespace tv
