#include "mfd/item_dictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "codec_samples.h"

namespace tv {
namespace {

using Bytes = std::vector<uint8_t>;

int Add(CItemDictionary& d, const std::string& s) {
  return d.FindOrAdd(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

std::string Get(const CItemDictionary& d, size_t index) {
  std::span<const uint8_t> bytes;
  if (!d.Lookup(index, &bytes)) return "<none>";
  return std::string(bytes.begin(), bytes.end());
}

// Ten-byte texts, all different: "item 00000" ...
std::string Item(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "item %05d", n);
  return text;
}

TEST(ItemDictionary, FindsWhatItHolds) {
  CItemDictionary d;
  EXPECT_EQ(Get(d, 0), "<none>");
  EXPECT_EQ(Add(d, "ARROZ"), 0);
  EXPECT_EQ(Add(d, "FEIJAO"), 1);
  EXPECT_EQ(Add(d, "ARROZ"), 0);
  EXPECT_EQ(d.NextIndex(), 2);
  EXPECT_EQ(Add(d, "RAZOR"), 2);  // same bytes in another order: same chain
  EXPECT_EQ(Add(d, "RAZOR"), 2);
  EXPECT_EQ(Add(d, ""), 3);
  EXPECT_EQ(Add(d, ""), 3);
  EXPECT_EQ(Get(d, 1), "FEIJAO");
  EXPECT_EQ(Get(d, 3), "");
  EXPECT_EQ(Get(d, 4), "<none>");
  EXPECT_EQ(Get(d, 512), "<none>");
  EXPECT_EQ(Get(d, 16383), "<none>");
  EXPECT_EQ(CItemDictionary::Hash(reinterpret_cast<const uint8_t*>("ARROZ"), 5),
            CItemDictionary::Hash(reinterpret_cast<const uint8_t*>("RAZOR"), 5));
}

TEST(ItemDictionary, Entry512WrapsToIndexZeroAndEvictsWhatItOverlaps) {
  CItemDictionary d;
  for (int i = 0; i < 512; ++i) ASSERT_EQ(Add(d, Item(i)), i);
  EXPECT_EQ(d.NextIndex(), 0);
  EXPECT_EQ(d.HighestIndex(), 511);

  EXPECT_EQ(Add(d, Item(512)), 0);  // same size: only the old entry 0 goes
  EXPECT_EQ(Get(d, 0), Item(512));
  EXPECT_EQ(Get(d, 1), Item(1));
  EXPECT_EQ(Add(d, Item(1)), 1);  // still there

  // 30 bytes from offset 12 to 42: entry 1 and the old entries 2 and 3 (up to 48) go.
  EXPECT_EQ(Add(d, std::string(28, 'L')), 1);
  EXPECT_EQ(Get(d, 2), "<none>");
  EXPECT_EQ(Get(d, 3), "<none>");
  EXPECT_EQ(Get(d, 4), Item(4));
  EXPECT_EQ(d.NextIndex(), 2);
  // Added again as index 2 at 42..54: the old entry 4 (from 48) goes, entry 5 (from 60) stays.
  EXPECT_EQ(Add(d, Item(2)), 2);
  EXPECT_EQ(Get(d, 4), "<none>");
  EXPECT_EQ(Get(d, 5), Item(5));
  EXPECT_EQ(Add(d, Item(5)), 5);
  EXPECT_EQ(d.NextIndex(), 3);
  EXPECT_EQ(d.HighestIndex(), 511);
}

TEST(ItemDictionary, FullStorageStartsAgainAtOffsetZero) {
  CItemDictionary d;
  const std::string big(1000, 'x');
  for (int i = 0; i < 15; ++i) ASSERT_EQ(Add(d, big + char('a' + i)), i);  // 15 x 1,003 = 15,045
  // The 16th would end at 16,048: it goes to offset 0 as index 0, evicting entry 0 only.
  EXPECT_EQ(Add(d, big + 'p'), 0);
  EXPECT_EQ(d.HighestIndex(), 14);
  EXPECT_EQ(d.NextIndex(), 1);
  EXPECT_EQ(Get(d, 0), big + 'p');
  EXPECT_EQ(Get(d, 1), big + 'b');
  EXPECT_EQ(Get(d, 14), big + 'o');
  EXPECT_EQ(Add(d, big + 'a'), 1);  // the evicted one comes back and takes entry 1's place
  EXPECT_EQ(Get(d, 1), big + 'a');
  EXPECT_EQ(Add(d, big + 'c'), 2);  // found, not added
}

TEST(ItemDictionary, LongestEntryFillsTheStorage) {
  CItemDictionary d;
  EXPECT_EQ(Add(d, "one"), 0);
  EXPECT_EQ(Add(d, "two"), 1);
  EXPECT_EQ(Add(d, std::string(CItemDictionary::kMaxLength + 1, 'y')), -1);
  EXPECT_EQ(d.NextIndex(), 2);
  EXPECT_EQ(Add(d, std::string(CItemDictionary::kMaxLength, 'y')), 0);
  EXPECT_EQ(Get(d, 1), "<none>");
  // The next one does not fit after it: storage and indexes start again at 0.
  EXPECT_EQ(Add(d, "one"), 0);
  EXPECT_EQ(Get(d, 0), "one");
  EXPECT_EQ(d.NextIndex(), 1);
}

// Whatever the sequence: a returned index reads back its bytes, every entry still held is found
// again without adding, and no two held entries share storage.
TEST(ItemDictionary, RandomSequencesKeepEveryHeldEntryFindable) {
  for (uint32_t seed : {41u, 42u, 43u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const std::vector<std::string> items = samples::ItemTexts(seed, 300);
    CItemDictionary d;
    int wraps = 0;
    for (int step = 0; step < 6000; ++step) {
      std::string s = items[rng() % items.size()];
      if (rng() % 3 == 0) s += std::to_string(rng() % 5000);
      if (rng() % 50 == 0) s.append(rng() % 3000, 'w');
      const int before = d.NextIndex();
      const int index = Add(d, s);
      ASSERT_GE(index, 0);
      ASSERT_EQ(Get(d, static_cast<size_t>(index)), s);
      if (index == 0 && before != 0) ++wraps;
      if (step % 97 != 0) continue;
        std::vector<std::pair<uintptr_t, uintptr_t>> spans;
      for (size_t i = 0; i < 512; ++i) {
        std::span<const uint8_t> bytes;
        if (!d.Lookup(i, &bytes)) continue;
        const auto begin = reinterpret_cast<uintptr_t>(bytes.data()) - CItemDictionary::kLinkSize;
        spans.emplace_back(begin, begin + CItemDictionary::kLinkSize + bytes.size());
        const std::string held(bytes.begin(), bytes.end());
        const int next = d.NextIndex();
        ASSERT_EQ(Add(d, held), static_cast<int>(i));
        ASSERT_EQ(d.NextIndex(), next);
      }
      std::sort(spans.begin(), spans.end());
      for (size_t i = 1; i < spans.size(); ++i) ASSERT_LE(spans[i - 1].second, spans[i].first);
    }
    EXPECT_GE(wraps, 3);
  }
}

}  // namespace
}  // namespace tv
