/*
 * Checks the adaptive Huffman coder against its shape rules, a slow reference update and its own
 * decoder. Each test drives a CAdaptiveHuffman encoder through Compress, then a second model
 * through Expand, and the two must end with identical node tables. IsWellFormed and SameModel
 * inspect the table through NodeAt, NextFreeNode and LeafOf. PlainModel replays the update rules
 * one node at a time, and SameAsPlain compares it with the real model node for node. Rebuild
 * timing, bad streams and the size of the snapshot work buffer each get their own test.
 */
#include "mfd/adaptive_huffman.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec_samples.h"
#include "mfd/field_reader.h"
#include "mfd/rle.h"

namespace tv {
namespace {

using Bytes = std::vector<uint8_t>;
using Model = CAdaptiveHuffman;

// The shape every model must keep: weights in non-increasing order, internal weights the sum of
// their children, parents and leaves pointing back, siblings side by side.
::testing::AssertionResult IsWellFormed(const Model& m) {
  // Only slots below NextFreeNode are in use, and slot 0 is the root.
  const int count = m.NextFreeNode();
  if (m.NodeAt(0).parent != -1) return ::testing::AssertionFailure() << "root has a parent";
  for (int i = 0; i < count; ++i) {
    const Model::Node& n = m.NodeAt(i);
    // Ties are allowed: a later node may equal the one before it but never exceed it.
    if (i > 0 && m.NodeAt(i - 1).weight < n.weight) return ::testing::AssertionFailure() << "order broken at " << i;
    if (n.isLeaf) {
      // For a leaf, child holds the symbol, so the leaf table must map that symbol back to this
      // slot.
      if (m.LeafOf(n.child) != i) return ::testing::AssertionFailure() << "leaf table wrong for node " << i;
      continue;
    }
    // An internal node's children sit in two adjacent slots, child and child + 1, both after their
    // parent.
    const int c = n.child;
    if (c <= i || c + 1 >= count) return ::testing::AssertionFailure() << "child out of place at " << i;
    if (m.NodeAt(c).parent != i || m.NodeAt(c + 1).parent != i) return ::testing::AssertionFailure() << "parent link at " << i;
    if (m.NodeAt(c).weight + m.NodeAt(c + 1).weight != n.weight) return ::testing::AssertionFailure() << "weight sum at " << i;
  }
  return ::testing::AssertionSuccess();
}

// Compares every used slot field by field, so two models agree only if their whole tree layouts
// are identical, not just their codes.
bool SameModel(const Model& a, const Model& b) {
  if (a.NextFreeNode() != b.NextFreeNode()) return false;
  for (int i = 0; i < a.NextFreeNode(); ++i) {
    const Model::Node &x = a.NodeAt(i), &y = b.NodeAt(i);
    if (x.weight != y.weight || x.parent != y.parent || x.isLeaf != y.isLeaf || x.child != y.child) return false;
  }
  return true;
}

// The model update written plainly, one step per rule (walk back one node at a time), to hold the
// decoder's faster search to the same tree.
struct PlainModel {
  // Same node layout as the model: weight, parent, isLeaf and child, where child is a symbol for a
  // leaf and the first child's slot otherwise.
  Model::Node nodes[Model::kNodeCount];
  // Slot of each symbol's leaf, or -1 while the symbol has never been seen.
  int leaf[Model::kSymbolCount];
  int nextFree = 3;

  PlainModel() {
    for (int& l : leaf) l = -1;
    // Root of weight 2, with END-OF-STREAM at slot 1 and ESCAPE at slot 2, each of weight 1.
    nodes[0] = {2, -1, 0, 1};
    nodes[1] = {1, 0, 1, Model::kEndOfStream};
    nodes[2] = {1, 0, 1, Model::kEscape};
    leaf[Model::kEndOfStream] = 1;
    leaf[Model::kEscape] = 2;
  }
  // Makes whatever hangs below slot from point back at slot to: the leaf table entry for a leaf,
  // or both children's parent fields for an internal node.
  void Repoint(int from, int to) {
    if (nodes[from].isLeaf) {
      leaf[nodes[from].child] = to;
    } else {
      nodes[nodes[from].child].parent = nodes[nodes[from].child + 1].parent = static_cast<int16_t>(to);
    }
  }
  // Splits the last, lightest slot. Its content moves to nextFree, the slot becomes their parent,
  // and a new zero-weight leaf for c takes nextFree + 1. From a fresh model, adding 'A' moves
  // ESCAPE from slot 2 to 3 and puts 'A' at 4 with weight 0. Slot 2 becomes an internal node of
  // weight 1. nextFree starts at 3 and grows by two, so first children always land on odd slots.
  void Add(int c) {
    const int lightest = nextFree - 1, moved = nextFree, zero = nextFree + 1;
    nextFree += 2;
    nodes[moved] = nodes[lightest];
    nodes[moved].parent = static_cast<int16_t>(lightest);
    // The moved node's children, or its leaf entry, still name the old slot and must be pointed at
    // the new one.
    Repoint(moved, moved);
    // The parent's weight needs no change because the new leaf weighs 0.
    nodes[lightest].isLeaf = 0;
    nodes[lightest].child = static_cast<int16_t>(moved);
    nodes[zero] = {0, static_cast<int16_t>(lightest), 1, static_cast<int16_t>(c)};
    leaf[c] = zero;
  }
  // Halves every leaf weight, rounding up (3 becomes 2, 1 stays 1, 0 stays 0), and packs the
  // leaves into the highest slots in their old order. It then builds parents from the bottom pair
  // upward.
  void Rebuild() {
    int j = nextFree - 1;
    for (int i = j; i >= 0; --i) {
      if (nodes[i].isLeaf) {
        nodes[j] = nodes[i];
        nodes[j].weight = static_cast<uint16_t>((nodes[j].weight + 1) / 2);
        --j;
      }
    }
    // Each parent sums the next pair counted from the end and is slid in after every strictly
    // heavier node and ahead of equal ones, so weights stay non-increasing.
    for (int i = nextFree - 2; j >= 0; i -= 2, --j) {
      Model::Node made{static_cast<uint16_t>(nodes[i].weight + nodes[i + 1].weight), 0, 0, static_cast<int16_t>(i)};
      int k = j;
      while (k + 1 < nextFree && made.weight < nodes[k + 1].weight) {
        nodes[k] = nodes[k + 1];
        ++k;
      }
      nodes[k] = made;
    }
    // Slots moved during the rebuild, so every link is rewritten from the final layout and the
    // root's parent is restored.
    for (int i = 0; i < nextFree; ++i) Repoint(i, i);
    nodes[0].parent = -1;
  }
  void Update(int c) {
    // The limit is checked before the symbol is counted, so a root already at the limit is halved
    // first.
    if (nodes[0].weight == Model::kMaxWeight) Rebuild();
    // Walks from the symbol's leaf to the root, adding one to each node on the way.
    for (int node = leaf[c]; node != -1; node = nodes[node].parent) {
      const uint16_t w = ++nodes[node].weight;
      int k = node;
      while (k > 0 && nodes[k - 1].weight < w) --k;
      // Swapping contents with that slot keeps the order. Links are repointed first, then the
      // parent fields are swapped back, so each slot keeps its place in the tree and only the
      // subtrees trade places. After adding 'A' to a fresh model, slot 2 rises to weight 2, passes
      // END-OF-STREAM's weight 1 at slot 1, and the two swap.
      if (k != node) {
        Repoint(k, node);
        Repoint(node, k);
        std::swap(nodes[k], nodes[node]);
        std::swap(nodes[k].parent, nodes[node].parent);
        node = k;
      }
    }
  }
  // An unseen symbol first gets its leaf through Add, then the path up from that leaf is counted.
  void Code(int c) {
    if (leaf[c] == -1) Add(c);
    Update(c);
  }
};

bool SameAsPlain(const Model& m, const PlainModel& p) {
  if (m.NextFreeNode() != p.nextFree) return false;
  for (int i = 0; i < p.nextFree; ++i) {
    const Model::Node &x = m.NodeAt(i), &y = p.nodes[i];
    if (x.weight != y.weight || x.parent != y.parent || x.isLeaf != y.isLeaf || x.child != y.child) return false;
  }
  return true;
}

Bytes Compress(Model& m, const Bytes& in) {
  Bytes out;
  m.Compress(in.data(), in.size(), &out);
  return out;
}

// Decodes into a buffer of capacity bytes and trims it to the count returned.
Bytes Expand(Model& m, const Bytes& in, size_t capacity) {
  Bytes out(capacity);
  const int n = m.Expand(in.data(), in.size(), out.data(), out.size());
  // On failure this returns a fixed two-byte value rather than an empty vector, so a failure does
  // not compare equal to an empty expected output.
  if (n < 0) return {0xDE, 0xAD};
  out.resize(static_cast<size_t>(n));
  return out;
}

TEST(AdaptiveHuffman, FreshModelAsTheFormatStartsIt) {
  Model m;
  EXPECT_EQ(m.NextFreeNode(), 3);
  EXPECT_EQ(m.RootWeight(), 2);
  EXPECT_EQ(m.LeafOf(Model::kEndOfStream), 1);
  EXPECT_EQ(m.LeafOf(Model::kEscape), 2);
  EXPECT_EQ(m.LeafOf('A'), -1);
  EXPECT_TRUE(IsWellFormed(m));
}

// A fresh model holds only END-OF-STREAM and ESCAPE, so any byte goes out as ESCAPE's one-bit code
// followed by the byte in eight bits.
TEST(AdaptiveHuffman, FirstSymbolIsEscapeAndEightBits) {
  for (int symbol : {0x00, 0x41, 0xFE, 0xFF}) {
    Model m;
    const Bytes in = {static_cast<uint8_t>(symbol)};
    const Bytes coded = Compress(m, in);
    CFieldReader r;
    // The width is given in bits and covers the whole coded buffer.
    r.OpenFixed(coded.data(), coded.size() * 8);
    uint32_t bit = 0, value = 0;
    ASSERT_EQ(r.Read(1, &bit), 0);
    EXPECT_EQ(bit, 1u) << "ESCAPE is node 2, the root's second child";
    ASSERT_EQ(r.Read(8, &value), 0);
    EXPECT_EQ(value, static_cast<uint32_t>(symbol));
    Model d;
    // Decoding must also leave the decoder's tree identical to the encoder's.
    EXPECT_EQ(Expand(d, coded, 4), in);
    EXPECT_TRUE(SameModel(m, d));
  }
}

TEST(AdaptiveHuffman, RebuildsExactlyWhenTheRootReaches32768) {
  std::mt19937 rng(7);
  Bytes in(32766);
  // Values stay below 40 or in 100..139, so at most 80 byte values plus the two special symbols
  // become leaves.
  for (uint8_t& b : in) b = static_cast<uint8_t>(rng() % 40 + (rng() % 9 == 0 ? 100 : 0));
  Model enc;
  const Bytes first = Compress(enc, in);
  EXPECT_EQ(enc.RootWeight(), 32768);  // 2 + one per symbol
  EXPECT_EQ(enc.RebuildCount(), 0u);
  const Bytes one = {static_cast<uint8_t>(in[0])};
  const Bytes second = Compress(enc, one);
  // Coding one more symbol starts with the root at the limit, which triggers the rebuild.
  EXPECT_EQ(enc.RebuildCount(), 1u);
  // Halving rounds each leaf up by at most one, so the root ends near 32768 / 2, plus at most one
  // per leaf, plus the new symbol.
  EXPECT_LT(enc.RootWeight(), 16384 + 200);
  EXPECT_TRUE(IsWellFormed(enc));

  Model dec;
  // Expand keeps the decoder's model between calls, so the second buffer decodes only after the
  // first.
  ASSERT_EQ(Expand(dec, first, in.size()), in);
  EXPECT_EQ(dec.RebuildCount(), 0u);
  ASSERT_EQ(Expand(dec, second, 1), one);
  EXPECT_EQ(dec.RebuildCount(), 1u);
  EXPECT_TRUE(SameModel(enc, dec));
}

TEST(AdaptiveHuffman, OneModelRunsAcrossDescriptions) {
  const std::vector<std::string> texts = samples::ItemTexts(3, 400);
  Model enc;
  std::vector<Bytes> coded;
  // One encoder model codes all 400 texts in turn, each into its own buffer.
  for (const std::string& t : texts) coded.push_back(Compress(enc, samples::Bytes(t)));

  Model dec;
  for (size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(Expand(dec, coded[i], 606), samples::Bytes(texts[i])) << i;
  }
  EXPECT_TRUE(SameModel(enc, dec));

  // A decoder that starts afresh for a later description does not read it back.
  Model fresh;
  EXPECT_NE(Expand(fresh, coded[200], 606), samples::Bytes(texts[200]));

  // Reset starts both sides afresh.
  enc.Reset();
  dec.Reset();
  EXPECT_EQ(Expand(dec, Compress(enc, samples::Bytes(texts[5])), 606), samples::Bytes(texts[5]));
}

// Each case decodes the same valid stream with a fresh model, so any refusal comes from the input
// length or the capacity.
TEST(AdaptiveHuffman, ExpandRefusesBadStreams) {
  const Bytes text = samples::Bytes("FEIJAO CARIOCA TIPO 1 1KG");
  Model enc;
  const Bytes coded = Compress(enc, text);

  Model a;  // one byte of capacity short
  EXPECT_EQ(a.Expand(coded.data(), coded.size(), Bytes(text.size() - 1).data(), text.size() - 1), -1);
  Model b;  // exact capacity
  EXPECT_EQ(Expand(b, coded, text.size()), text);
  Model c;  // cut short
  EXPECT_EQ(c.Expand(coded.data(), coded.size() - 1, Bytes(64).data(), 64), -1);
  Model d;  // a whole byte left after the end
  Bytes longer = coded;
  longer.push_back(0);
  EXPECT_EQ(d.Expand(longer.data(), longer.size(), Bytes(64).data(), 64), -1);
  Model e;
  // An empty input also gives -1.
  EXPECT_EQ(e.Expand(nullptr, 0, Bytes(4).data(), 4), -1);
}

TEST(AdaptiveHuffman, EscapeOfAKnownSymbolIsRefused) {
  Model m;
  const Bytes a = {'A'};
  Compress(m, a);  // the model after 'A'
  // Builds by hand a stream whose second symbol is an ESCAPE followed by a byte that already has a
  // leaf.
  CFieldWriter w;
  w.Write(1, 1);  // ESCAPE in a fresh model
  w.Write('A', 8);
  std::vector<int> path;  // ESCAPE's path in the model after 'A'
  // Collects ESCAPE's slots from its leaf up to, but not including, the root.
  for (int node = m.LeafOf(Model::kEscape); node > 0; node = m.NodeAt(node).parent) path.push_back(node);
  // The bits are written root first. First children sit at odd slots and second children at the
  // even slot after them, so an even slot costs bit 1, which matches ESCAPE's single bit 1 in a
  // fresh model.
  for (size_t i = path.size(); i-- > 0;) w.Write((path[i] & 1) == 0 ? 1 : 0, 1);
  w.Write('A', 8);
  Model d;
  uint8_t out[8];
  // A repeated ESCAPE for a byte the model already knows makes Expand return -1.
  EXPECT_EQ(d.Expand(w.Bytes().data(), w.Bytes().size(), out, sizeof out), -1);
}

TEST(AdaptiveHuffman, UpdatesAsTheRulesSayStepByStep) {
  for (uint32_t seed : {61u, 62u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    Model model;
    PlainModel plain;
    for (int i = 0; i < 70000; ++i) {
      // The first 3000 symbols are spread over all 256 values. After that, two symbols in three
      // come from 12 values and the rest from 200.
      const uint8_t b = static_cast<uint8_t>(i < 3000 ? rng() % 256 : rng() % 3 ? rng() % 12 : rng() % 200);
      Compress(model, {b});
      plain.Code(b);
      // Checks every thousand symbols, and after each symbol around 32766, where the root first
      // reaches the rebuild limit.
      if (i % 1000 == 0 || (i > 32700 && i < 32800)) {
        ASSERT_TRUE(SameAsPlain(model, plain)) << "after symbol " << i;
      }
    }
    EXPECT_GE(model.RebuildCount(), 2u);
    EXPECT_TRUE(SameAsPlain(model, plain));
  }
}

TEST(AdaptiveHuffman, RandomRoundTripsThroughRebuilds) {
  for (uint32_t seed : {21u, 22u, 23u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    Model enc, dec;
    size_t symbols = 0;
    while (symbols < 90000) {
      // Inputs run from 0 to 2999 bytes, and three bytes in four come from the first eighth of a
      // random alphabet.
      Bytes in(rng() % 3000);
      const unsigned alphabet = 1 + rng() % 256;
      for (uint8_t& b : in) b = static_cast<uint8_t>(rng() % 4 ? rng() % (alphabet / 8 + 1) : rng() % alphabet);
      symbols += in.size();
      const Bytes coded = Compress(enc, in);
      ASSERT_EQ(Expand(dec, coded, in.size()), in);
    }
    EXPECT_GE(enc.RebuildCount(), 2u);
    // Encoder and decoder must rebuild on the same symbol, so their counts and trees agree.
    EXPECT_EQ(dec.RebuildCount(), enc.RebuildCount());
    EXPECT_TRUE(SameModel(enc, dec));
    EXPECT_TRUE(IsWellFormed(dec));
  }
}

TEST(AdaptiveHuffman, SnapshotPipelineFitsTheWorkBuffer) {
  const Bytes image = samples::StateImage(9);
  // The pipeline goes from state image to run-length code to Huffman code. Decoding reverses it,
  // first into the 29224-byte work buffer, then into kStateSize bytes of state.
  const Bytes rle = RleEncode(image.data(), image.size());
  Model enc;
  const Bytes coded = Compress(enc, rle);
  Model dec;
  Bytes work(29224);
  const int n = dec.Expand(coded.data(), coded.size(), work.data(), work.size());
  ASSERT_EQ(n, static_cast<int>(rle.size()));
  Bytes state(samples::kStateSize);
  const RleResult r = RleDecode(work.data(), static_cast<size_t>(n), state.data(), state.size());
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(state, image);

  // An expansion that would pass the work buffer is refused, not written past it.
  Bytes big(30000);
  // Because 7 is odd, i * 7 steps through all 256 byte values before repeating. The 30000 expanded
  // bytes exceed the 29224-byte work buffer.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  Model enc2, dec2;
  const Bytes coded2 = Compress(enc2, big);
  EXPECT_EQ(dec2.Expand(coded2.data(), coded2.size(), work.data(), work.size()), -1);
}

}  // namespace
}  // namespace tv
