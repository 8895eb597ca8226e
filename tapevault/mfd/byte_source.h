// Where a field reader takes whole bytes from on demand: the MFD bit stream at the read cursor.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv {

struct StreamRead {
  int status = 0;    // 0 all read; otherwise the stream's status for the read (see MfdStatus)
  size_t count = 0;  // bytes actually delivered
};

class MfdByteSource {
 public:
  virtual ~MfdByteSource() = default;
  // Reads n bytes into buffer (zeroed first), crossing unit and sector boundaries.
  virtual StreamRead ReadBytes(uint8_t* buffer, size_t n) = 0;
};

}  // namespace tv
