// Status codes that the coding primitives answer to the section decoder. The values are those the
// section decoder itself answers for the same faults, so they can be passed on unchanged.
#pragma once

namespace tv::codec_status {

inline constexpr int kOk = 0;
inline constexpr int kPastEnd = 7;         // a field reader over a package would read past its end
inline constexpr int kBadField = 8;        // an invalid token or field value
inline constexpr int kHuffmanFailed = 9;   // an adaptive Huffman expansion failed
inline constexpr int kPackageFailed = 10;  // a package could not be read or expanded
inline constexpr int kTextFailed = 11;     // a text could not be expanded or stored

}  // namespace tv::codec_status
