// Adaptive Huffman code over bytes, with END_OF_STREAM and ESCAPE. The model is a list of nodes
// in non-increasing weight order by index (index 0 = root); siblings sit at child and child + 1.
// A symbol not yet in the tree is sent as the ESCAPE code followed by its 8 bits. The model
// carries over from one Expand or Compress to the next: a section codes all its item descriptions
// with one model, and only Reset() starts afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tv {

class CAdaptiveHuffman {
 public:
  static constexpr int kEndOfStream = 256;
  static constexpr int kEscape = 257;
  static constexpr int kSymbolCount = 258;
  static constexpr int kNodeCount = 2 * kSymbolCount - 1;  // 515
  static constexpr uint16_t kMaxWeight = 0x8000;            // the root's weight that forces a rebuild

  struct Node {
    uint16_t weight;
    int16_t parent;  // -1 for the root
    uint8_t isLeaf;
    int16_t child;  // a leaf's symbol, or an internal node's first child (the second is child + 1)
  };

  CAdaptiveHuffman() { Reset(); }

  void Reset();

  // Decodes `inputLength` bytes up to END_OF_STREAM into output (at most `capacity` bytes).
  // Answers the byte count, or -1 when the input ends before END_OF_STREAM, 8 or more input bits
  // are left after it, an escaped symbol is already known, or the output would pass `capacity`.
  int Expand(const uint8_t* input, size_t inputLength, uint8_t* output, size_t capacity);

  // Codes `length` bytes and END_OF_STREAM, appending to output (the last byte padded with zero
  // bits). Answers the bytes appended.
  size_t Compress(const uint8_t* input, size_t length, std::vector<uint8_t>* output);

  // Introspection, for tests and diagnostics.
  const Node& NodeAt(int index) const { return nodes_[index]; }
  int LeafOf(int symbol) const { return leaf_[symbol]; }
  int NextFreeNode() const { return nextFreeNode_; }
  uint16_t RootWeight() const { return nodes_[0].weight; }
  uint32_t RebuildCount() const { return rebuilds_; }

 private:
  bool AddSymbol(int symbol);
  void Update(int symbol);
  int BlockStart(int node, uint16_t weight);
  void SwapNodes(int i, int j);
  void PointAt(int from, int to);
  void Rebuild();

  Node nodes_[kNodeCount];
  int16_t leaf_[kSymbolCount];
  int nextFreeNode_ = 0;
  uint32_t rebuilds_ = 0;
  // A speed-up only: remembered first positions of the blocks of equal weight, by weight modulo
  // the cache size, each checked before use.
  static constexpr int kBlockCacheSize = 1024;
  uint16_t blockStart_[kBlockCacheSize];
};

}  // namespace tv
