#include "mfd/adaptive_huffman.h"

#include <cstring>

#include "mfd/field_reader.h"

namespace tv {

void CAdaptiveHuffman::Reset() {
  std::memset(nodes_, 0, sizeof nodes_);
  for (int16_t& l : leaf_) l = -1;
  nodes_[0] = Node{2, -1, 0, 1};
  nodes_[1] = Node{1, 0, 1, kEndOfStream};
  nodes_[2] = Node{1, 0, 1, kEscape};
  leaf_[kEndOfStream] = 1;
  leaf_[kEscape] = 2;
  nextFreeNode_ = 3;
  rebuilds_ = 0;
  std::memset(blockStart_, 0, sizeof blockStart_);
}

// The lightest node (the last one) splits into itself and a new zero-weight leaf.
bool CAdaptiveHuffman::AddSymbol(int symbol) {
  if (nextFreeNode_ + 1 >= kNodeCount) return false;
  const int lightest = nextFreeNode_ - 1;
  const int moved = nextFreeNode_;
  const int zero = nextFreeNode_ + 1;
  nextFreeNode_ += 2;

  nodes_[moved] = nodes_[lightest];
  nodes_[moved].parent = static_cast<int16_t>(lightest);
  PointAt(moved, moved);

  nodes_[lightest].isLeaf = 0;
  nodes_[lightest].child = static_cast<int16_t>(moved);

  nodes_[zero] = Node{0, static_cast<int16_t>(lightest), 1, static_cast<int16_t>(symbol)};
  leaf_[symbol] = static_cast<int16_t>(zero);
  return true;
}

// Whatever hangs below node `from` now hangs below position `to`.
void CAdaptiveHuffman::PointAt(int from, int to) {
  const Node& n = nodes_[from];
  if (n.isLeaf) {
    leaf_[n.child] = static_cast<int16_t>(to);
  } else {
    nodes_[n.child].parent = static_cast<int16_t>(to);
    nodes_[n.child + 1].parent = static_cast<int16_t>(to);
  }
}

// Each position keeps its parent; the subtrees move with the nodes.
void CAdaptiveHuffman::SwapNodes(int i, int j) {
  PointAt(i, j);
  PointAt(j, i);
  Node a = nodes_[i];
  Node b = nodes_[j];
  std::swap(a.parent, b.parent);
  nodes_[i] = b;
  nodes_[j] = a;
}

// The first position of the block of nodes weighing `weight`, which holds `node`. The list is
// ordered, so the block is contiguous. Short blocks are walked back; for long ones (the many
// weight-1 leaves of a young model) the first position is remembered per weight and checked before
// use (a stale entry costs a search, never a wrong answer), else found by galloping back and
// halving.
int CAdaptiveHuffman::BlockStart(int node, uint16_t weight) {
  int walk = node;
  for (int steps = 0; steps < 4; ++steps, --walk) {
    if (walk == 0 || nodes_[walk - 1].weight > weight) return walk;
  }
  uint16_t& cached = blockStart_[weight & (kBlockCacheSize - 1)];
  const int c = cached;
  if (c <= node && nodes_[c].weight == weight && (c == 0 || nodes_[c - 1].weight > weight)) return c;
  // Gallop back from the node until a heavier one (or the front), then halve the last gap.
  int lo = 0;
  int hi = node;  // weighs `weight`
  for (int step = 1;; step <<= 1) {
    const int probe = node - step;
    if (probe < 0) break;
    if (nodes_[probe].weight > weight) {
      lo = probe + 1;
      break;
    }
    hi = probe;
  }
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (nodes_[mid].weight <= weight) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  const int k = lo;
  cached = static_cast<uint16_t>(k);
  return k;
}

// Increments the weights from the symbol's leaf up to the root. Before each increment the node
// moves to the front of its block of equal weights (the first position whose predecessors all
// weigh more), which keeps the list ordered after it.
void CAdaptiveHuffman::Update(int symbol) {
  if (nodes_[0].weight == kMaxWeight) Rebuild();
  int node = leaf_[symbol];
  while (node != -1) {
    const uint16_t before = nodes_[node].weight;
    const int k = node == 0 ? 0 : BlockStart(node, before);
    if (k != node) {
      SwapNodes(k, node);
      node = k;
    }
    ++nodes_[node].weight;
    // The block of the old weight now starts one further on.
    blockStart_[before & (kBlockCacheSize - 1)] = static_cast<uint16_t>(node + 1);
    node = nodes_[node].parent;
  }
}

// Halves every leaf's weight (rounding up) and builds the internal nodes again from the bottom,
// keeping the list in non-increasing weight order.
void CAdaptiveHuffman::Rebuild() {
  ++rebuilds_;
  int j = nextFreeNode_ - 1;
  for (int i = j; i >= 0; --i) {
    if (nodes_[i].isLeaf) {
      nodes_[j] = nodes_[i];
      nodes_[j].weight = static_cast<uint16_t>((nodes_[j].weight + 1) / 2);
      --j;
    }
  }
  for (int i = nextFreeNode_ - 2; j >= 0; i -= 2, --j) {
    const uint16_t weight = static_cast<uint16_t>(nodes_[i].weight + nodes_[i + 1].weight);
    // The new node goes just before the first node after j whose weight is not greater.
    int k = j + 1;
    while (k < nextFreeNode_ && weight < nodes_[k].weight) ++k;
    --k;
    std::memmove(&nodes_[j], &nodes_[j + 1], static_cast<size_t>(k - j) * sizeof(Node));
    nodes_[k].weight = weight;
    nodes_[k].isLeaf = 0;
    nodes_[k].child = static_cast<int16_t>(i);
  }
  for (int i = nextFreeNode_ - 1; i >= 0; --i) {
    if (nodes_[i].isLeaf) {
      leaf_[nodes_[i].child] = static_cast<int16_t>(i);
    } else {
      nodes_[nodes_[i].child].parent = static_cast<int16_t>(i);
      nodes_[nodes_[i].child + 1].parent = static_cast<int16_t>(i);
    }
  }
  nodes_[0].parent = -1;
}

int CAdaptiveHuffman::Expand(const uint8_t* input, size_t inputLength, uint8_t* output, size_t capacity) {
  if (!input) inputLength = 0;
  BitSpan bits(input, inputLength * 8);
  size_t count = 0;
  for (;;) {
    int node = 0;
    while (!nodes_[node].isLeaf) {
      unsigned bit;
      if (!bits.ReadBit(&bit)) return -1;
      node = nodes_[node].child + static_cast<int>(bit);
    }
    int symbol = nodes_[node].child;
    if (symbol == kEndOfStream) return bits.Remaining() < 8 ? static_cast<int>(count) : -1;
    if (symbol == kEscape) {
      uint32_t value;
      if (!bits.Read(8, &value)) return -1;
      symbol = static_cast<int>(value);
      if (leaf_[symbol] != -1 || !AddSymbol(symbol)) return -1;
    }
    if (count >= capacity) return -1;
    output[count++] = static_cast<uint8_t>(symbol);
    Update(symbol);
  }
}

size_t CAdaptiveHuffman::Compress(const uint8_t* input, size_t length, std::vector<uint8_t>* output) {
  CFieldWriter writer;
  int16_t path[kNodeCount];
  const auto emitPath = [&](int node) {
    int depth = 0;
    while (node > 0) {
      path[depth++] = static_cast<int16_t>(node);
      node = nodes_[node].parent;
    }
    while (depth > 0) writer.Write((path[--depth] & 1) == 0 ? 1u : 0u, 1);
  };
  for (size_t i = 0; i < length; ++i) {
    const int symbol = input[i];
    if (leaf_[symbol] == -1) {
      emitPath(leaf_[kEscape]);
      writer.Write(static_cast<uint32_t>(symbol), 8);
      AddSymbol(symbol);
    } else {
      emitPath(leaf_[symbol]);
    }
    Update(symbol);
  }
  emitPath(leaf_[kEndOfStream]);
  const std::vector<uint8_t>& bytes = writer.Bytes();
  output->insert(output->end(), bytes.begin(), bytes.end());
  return bytes.size();
}

}  // namespace tv
