// The printer's block code: full blocks of exactly 4,096 bytes, each expanding on its own, and
// the whole giving back the memory.
#include <gtest/gtest.h>

#include <vector>

#include "link/block_expand.h"
#include "link/block_packer.h"

namespace {

std::vector<uint8_t> ExpandAll(const std::vector<std::vector<uint8_t>>& blocks) {
  std::vector<uint8_t> out;
  for (const auto& b : blocks) {
    tv::ExpandBlockData(b.data(), b.size(), [&](const uint8_t* p, size_t n) {
      EXPECT_LE(n, 2 * b.size());
      out.insert(out.end(), p, p + n);
      return true;
    });
  }
  return out;
}

// Inputs that stress the end of a block: escape bytes alone and in runs, short runs, long runs.
std::vector<uint8_t> Mixed(size_t size, uint32_t seed, int flavour) {
  std::vector<uint8_t> v;
  while (v.size() < size) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t r = seed >> 8;
    const uint8_t b = flavour == 0 ? static_cast<uint8_t>(r) : (r & 3) == 0 ? 0xFE : static_cast<uint8_t>(r >> 4);
    size_t run = 1;
    if (flavour == 1) run = 1 + (r >> 20) % 4;
    if (flavour == 2) run = (r & 0x10) ? 1 : 1 + (r >> 12) % 70000;
    v.insert(v.end(), std::min(run, size - v.size()), b);
  }
  return v;
}

TEST(BlockPacker, FullBlocksAreExactAndTheWholeExpandsBack) {
  for (int flavour = 0; flavour < 3; ++flavour) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      const std::vector<uint8_t> input = Mixed(20000 + seed * 9973, seed, flavour);
      const auto blocks = tv::PackBlocks(input.data(), input.size());
      ASSERT_FALSE(blocks.empty());
      for (size_t i = 0; i + 1 < blocks.size(); ++i) {
        ASSERT_EQ(blocks[i].size(), 4096u) << "flavour " << flavour << " seed " << seed << " block " << i;
      }
      EXPECT_LT(blocks.back().size(), 4096u);
      EXPECT_EQ(ExpandAll(blocks), input) << "flavour " << flavour << " seed " << seed;
    }
  }
}

TEST(BlockPacker, CodeEndingOnABoundaryIsFollowedByAnEmptyBlock) {
  // Bytes without escapes or repeats code as themselves.
  std::vector<uint8_t> input(3 * 4096);
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i % 251);
  const auto blocks = tv::PackBlocks(input.data(), input.size());
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_TRUE(blocks.back().empty());
  EXPECT_EQ(ExpandAll(blocks), input);
  // Nothing to send is one empty block.
  const auto none = tv::PackBlocks(nullptr, 0);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_TRUE(none[0].empty());
}

TEST(BlockExpand, EscapeFormsAndACutEscape) {
  struct Case {
    std::vector<uint8_t> code;
    std::vector<uint8_t> out;
  };
  const Case cases[] = {
      {{0xFE, 0xFE}, {0xFE}},
      {{0xFE, 0x01, 0x41}, {0x41, 0x41}},
      {{0xFE, 0x00, 0x00, 0x01, 0x41}, std::vector<uint8_t>(257, 0x41)},
      {{0x41, 0xFE, 0x02}, {0x41}},  // an escape cut at the end of the block
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    tv::ExpandBlockData(c.code.data(), c.code.size(), [&](const uint8_t* p, size_t n) {
      out.insert(out.end(), p, p + n);
      return true;
    });
    EXPECT_EQ(out, c.out);
  }
}

}  // namespace
