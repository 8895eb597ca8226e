// The run-length step of the download: each block's data is a run-length code of its own (no
// escape sequence is split between blocks), expanded on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tv {

// Receives one piece of expanded output; false stops the expansion.
using ChunkSink = std::function<bool(const uint8_t* bytes, size_t size)>;

// Expands code[0..size) and hands the output to sink in order, in chunks of at most 2 × size
// bytes. A code that ends inside an escape sequence gives what was complete before it. False
// only when sink refused a chunk.
bool ExpandBlockData(const uint8_t* code, size_t size, const ChunkSink& sink);

}  // namespace tv
