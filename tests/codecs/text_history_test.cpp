/*
 * Checks CTextHistory, a list of recent texts kept in a 1,024-byte area. Each entry costs its
 * length plus two bytes, the oldest entries are dropped to make room, and indexes count from the
 * oldest entry held. Expand turns a message into a text: reference -1 means RLE-coded plain text,
 * a reference with data means an RLE-coded difference added byte by byte to that entry, and a
 * reference with no data repeats the entry unchanged. Only the first two forms add their result to
 * the history. ChooseTextCoding picks one of these forms for the printer side, and a second
 * history replayed from its choices must stay in step.
 */
#include "mfd/text_history.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec_samples.h"
#include "mfd/rle.h"

namespace tv {
namespace {

using Bytes = std::vector<uint8_t>;

int Add(CTextHistory& h, const std::string& s) { return h.Add(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

std::string Get(const CTextHistory& h, size_t k) {
  std::span<const uint8_t> text;
  if (!h.Get(k, &text)) return "<none>";
  return std::string(text.begin(), text.end());
}

std::string Expand(CTextHistory& h, int reference, const Bytes& data) {
  uint8_t out[CTextHistory::kPlainCapacity];
  const int n = h.Expand(reference, data.data(), data.size(), out);
  if (n < 0) return "<fail>";
  return std::string(out, out + n);
}

TEST(TextHistory, DropsTheOldestToMakeRoom) {
  CTextHistory h;
  EXPECT_EQ(Get(h, 0), "<none>");
  // Five entries of 200 bytes take 5 x 202 = 1,010 bytes.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Add(h, std::string(200, static_cast<char>('a' + i))), i);  // 5 x 202 = 1,010
  EXPECT_EQ(Add(h, std::string(200, 'f')), 4);  // 'a' goes first
  EXPECT_EQ(h.Count(), 5u);
  EXPECT_EQ(Get(h, 0), std::string(200, 'b'));
  EXPECT_EQ(Get(h, 4), std::string(200, 'f'));
  EXPECT_EQ(Get(h, 5), "<none>");
  EXPECT_EQ(Add(h, std::string(12, 'g')), 5);  // 1,010 + 14 = 1,024 fits exactly
  // 1,023 + 2 = 1,025 bytes exceeds the area, so the text is refused and nothing is dropped.
  EXPECT_EQ(Add(h, std::string(1023, 'x')), -1);
  EXPECT_EQ(h.Count(), 6u);
  EXPECT_EQ(Add(h, std::string(1022, 'x')), 0);  // takes the whole area
  EXPECT_EQ(h.Count(), 1u);
  // Two more bytes do not fit beside the 1,024 already used, so the whole entry goes and the empty
  // text becomes index 0.
  EXPECT_EQ(Add(h, ""), 0);
  EXPECT_EQ(Get(h, 0), "");
}

TEST(TextHistory, ExpandForms) {
  CTextHistory h;
  Add(h, "ABCDEF");
  const Bytes plain = {'x', 0xFE, 0x02, 'y'};
  EXPECT_EQ(Expand(h, -1, plain), "xyyy");
  EXPECT_EQ(h.Count(), 2u);
  EXPECT_EQ(Get(h, 1), "xyyy");

  // RLE gives 00 01 02 02 FF. Added to A B C D E this gives A C E F, and then D, because 0xFF +
  // 'E' wraps modulo 256.
  const Bytes diff = {0, 1, 0xFE, 0x01, 2, 0xFF};  // + "ABCDEF" byte by byte
  EXPECT_EQ(Expand(h, 0, diff), std::string("ACEFD"));
  EXPECT_EQ(h.Count(), 3u);

  EXPECT_EQ(Expand(h, 1, {}), "xyyy");  // a repeat adds nothing
  EXPECT_EQ(h.Count(), 3u);

  // FE 00 FF 03 asks for 1,024 bytes, two more than the 1,022 an entry can hold, and FE 00 FF 07
  // asks for 2,048.
  struct Case { const char* name; int reference; Bytes data; } const failures[] = {
      {"no data, no reference", -1, {}},
      {"reference below -1", -2, {'a'}},
      {"entry that does not exist", 3, {'a'}},
      {"repeat of an entry that does not exist", 7, {}},
      {"result longer than an entry", -1, {0xFE, 0x00, 0xFF, 0x03, 'a'}},  // 1,024 bytes
      {"result past the plain capacity", -1, {0xFE, 0x00, 0xFF, 0x07, 'a'}},
  };
  for (const Case& c : failures) EXPECT_EQ(Expand(h, c.reference, c.data), "<fail>") << c.name;
  // Failed expansions leave the history as it was.
  EXPECT_EQ(h.Count(), 3u);
}

TEST(TextHistory, DifferenceLongerThanItsEntryKeepsTheTailAsSent) {
  CTextHistory h;
  Add(h, "AB");
  // Difference bytes past the end of the entry are taken as they are: 'A' + 1, 'B' + 1, then c and
  // d.
  EXPECT_EQ(Expand(h, 0, {1, 1, 'c', 'd'}), "BCcd");
}

TEST(TextHistory, PrinterChoiceRoundTrips) {
  for (uint32_t seed : {51u, 52u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const std::vector<std::string> lines = samples::DocumentLines(seed, 1500);
    CTextHistory printer, replay;
    int repeats = 0, differences = 0, plains = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string text = lines[i];
      // Now and then a long run of one letter replaces the line, so plain texts and long entries
      // occur.
      if (rng() % 200 == 0) text.assign(300 + rng() % 700, static_cast<char>('A' + rng() % 3));
      TextChoice choice;
      ASSERT_TRUE(ChooseTextCoding(printer, reinterpret_cast<const uint8_t*>(text.data()), text.size(), &choice)) << i;
      if (choice.kind == TextChoice::Kind::kRepeat) {
        ++repeats;
      } else if (choice.reference >= 0) {
        ++differences;
      } else {
        ++plains;
      }
      ASSERT_EQ(Expand(replay, choice.reference, choice.data), text) << i;
      // Both sides must add exactly the same entries, or later references would point at different
      // texts.
      ASSERT_EQ(replay.Count(), printer.Count());
    }
    EXPECT_GT(repeats, 100);
    EXPECT_GT(differences, 100);
    EXPECT_GT(plains, 10);
  }
}

TEST(TextHistory, PrinterChoiceRefusesWhatCannotGoThisWay) {
  CTextHistory h;
  TextChoice choice;
  const std::string longest(1023, 'z');
  EXPECT_FALSE(ChooseTextCoding(h, reinterpret_cast<const uint8_t*>(longest.data()), longest.size(), &choice));
  // An empty text has no plain form, because no data with no reference fails, and an empty history
  // has nothing to repeat.
  EXPECT_FALSE(ChooseTextCoding(h, nullptr, 0, &choice));
  EXPECT_EQ(h.Count(), 0u);
  Add(h, "");
  ASSERT_TRUE(ChooseTextCoding(h, nullptr, 0, &choice));
  EXPECT_EQ(choice.kind, TextChoice::Kind::kRepeat);
  EXPECT_EQ(choice.reference, 0);
}

}  // namespace
}  // namespace tv
