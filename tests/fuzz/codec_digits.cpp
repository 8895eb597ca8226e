// The field reader and the decimal-digit code over arbitrary bytes, in both modes: statuses only
// from the documented set, digits only '0'..'9', the cursor inside the buffer.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "mfd/codec_status.h"
#include "mfd/digit_code.h"
#include "mfd/field_reader.h"

namespace {

class Source : public tv::MfdByteSource {
 public:
  Source(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  tv::StreamRead ReadBytes(uint8_t* buffer, size_t n) override {
    tv::StreamRead r;
    for (size_t i = 0; i < n; ++i) buffer[i] = 0;
    while (r.count < n && position_ < size_) buffer[r.count++] = data_[position_++];
    if (r.count < n) r.status = 2;
    return r;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

void Exercise(tv::CFieldReader& reader, const uint8_t* script, size_t scriptSize) {
  char text[300];
  for (size_t i = 0; i < scriptSize; ++i) {
    const uint8_t op = script[i];
    int status;
    if (op < 128) {
      status = tv::ReadDigits(reader, op % 80, text);
      if (status == tv::codec_status::kOk) {
        for (size_t k = 0; k < op % 80u; ++k) {
          if (text[k] < '0' || text[k] > '9') std::abort();
        }
      }
    } else {
      uint32_t v;
      status = reader.Read(1 + op % 32, &v);
    }
    if (status != 0 && status != 2 && status != tv::codec_status::kPastEnd && status != tv::codec_status::kBadField) std::abort();
    if (reader.BitsConsumed() > reader.BitLength()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t split = data[0] < size ? data[0] : size;
  tv::CFieldReader fixed;
  fixed.OpenFixed(data + split, (size - split) * 8);
  Exercise(fixed, data + 1, split > 1 ? split - 1 : 0);

  Source source(data + split, size - split);
  tv::CFieldReader direct;
  direct.OpenDirect(&source);
  Exercise(direct, data + 1, split > 1 ? split - 1 : 0);
  return 0;
}
