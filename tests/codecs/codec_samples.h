// Data shaped like what the printer codes: item descriptions, document lines and a memory image of
// the printer's working state. Deterministic for a seed; shared by the tests and the benchmark.
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace tv::samples {

// Byte length of every StateImage result; the snapshot test also uses it as the size of the state
// to restore.
inline constexpr size_t kStateSize = 19483;

// Copies the characters of s byte for byte, with no terminator.
inline std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// "ARROZ TIPO 1 5KG" and the like, with repeats, as a till sells them.
inline std::vector<std::string> ItemTexts(uint32_t seed, size_t count) {
  static const char* const kWords[] = {"ARROZ", "FEIJAO", "CARIOCA", "TIPO", "1", "5KG", "1KG", "LEITE",
                                       "INTEGRAL", "CX", "12UN", "OLEO", "SOJA", "900ML", "ACUCAR",
                                       "REFINADO", "CAFE", "TORRADO", "MOIDO", "500G", "SABAO", "PO",
                                       "DETERGENTE", "LIMAO", "PAO", "FORMA", "BISCOITO", "RECHEADO",
                                       "CHOCOLATE", "REFRIG", "COLA", "2L", "AGUA", "MINERAL", "S/GAS"};
  std::mt19937 rng(seed);
  std::vector<std::string> catalogue;
  // Builds a catalogue of 300 texts, each of two to five words, with words allowed to repeat.
  for (int i = 0; i < 300; ++i) {
    std::string text;
    const int words = 2 + static_cast<int>(rng() % 4);
    for (int w = 0; w < words; ++w) {
      if (w) text += ' ';
      text += kWords[rng() % (sizeof kWords / sizeof kWords[0])];
    }
    catalogue.push_back(text);
  }
  std::vector<std::string> out;
  // Three picks in four come from the first 40 catalogue entries and the rest from all 300, so a
  // few texts recur often.
  for (size_t i = 0; i < count; ++i) out.push_back(catalogue[rng() % (rng() % 4 == 0 ? 300 : 40)]);
  return out;
}

// 48-column lines of fiscal documents.
inline std::vector<std::string> DocumentLines(uint32_t seed, size_t count) {
  static const char* const kFixed[] = {"------------------------------------------------",
                                       "               CUPOM FISCAL               ",
                                       "ITEM CODIGO DESCRICAO QTD.UN.VL UNIT( R$) ST VL ITEM( R$)",
                                       "TOTAL  R$", "Dinheiro", "TROCO R$", "OBRIGADO, VOLTE SEMPRE!"};
  std::mt19937 rng(seed);
  std::vector<std::string> items = ItemTexts(seed + 1, 64);
  std::vector<std::string> out;
  char line[160];
  for (size_t i = 0; i < count; ++i) {
    // One line in three is a fixed text from kFixed, and the rest are item lines.
    if (rng() % 3 == 0) {
      out.push_back(kFixed[rng() % (sizeof kFixed / sizeof kFixed[0])]);
      continue;
    }
    const unsigned qty = 1 + rng() % 5;
    const unsigned cents = 100 + rng() % 5000;
    // The item number wraps at 1000 and is padded to three digits, and the code is padded to 13
    // digits. The name is padded or cut to exactly 20 characters. Amounts print as units and
    // hundredths, so qty 3 at 250 cents gives 2,50 and a total of 7,50.
    std::snprintf(line, sizeof line, "%03u %013u %-20.20s %uUN X %u,%02u T18 %10u,%02u", static_cast<unsigned>(i % 1000),
                  7890000u + static_cast<unsigned>(rng() % 100000), items[rng() % items.size()].c_str(), qty, cents / 100,
                  cents % 100, qty * cents / 100, qty * cents % 100);
    out.push_back(line);
  }
  return out;
}

// A working-memory image: mostly zeros, space-padded names, small counters and amounts.
inline std::vector<uint8_t> StateImage(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> image(kStateSize, 0);
  for (int i = 0; i < 4; ++i) image[i] = static_cast<uint8_t>(rng());
  // Layout: four random bytes, then text from offset 196. From offset 496 come twenty 15-byte
  // names, then sixteen 5-byte rates, then 12-byte totalizers up to offset 9000.
  size_t pos = 196;
  const std::string cliche = "CLICHE linha 1\nCLICHE linha 2\nCLICHE linha 3\n";
  std::copy(cliche.begin(), cliche.end(), image.begin() + static_cast<long>(pos));
  pos += 300;
  for (int i = 0; i < 20; ++i, pos += 15) {  // payment method names, space padded
    // Only the first four slots get names; the rest become all spaces.
    std::string name = i < 4 ? std::string(i == 0 ? "Dinheiro" : i == 1 ? "Cheque" : i == 2 ? "Cartao" : "Ticket") : "";
    name.resize(15, ' ');
    std::copy(name.begin(), name.end(), image.begin() + static_cast<long>(pos));
  }
  for (int i = 0; i < 16; ++i, pos += 5) {  // rates
    // Size 5 leaves room for four digits and the terminator, which lands in the slot's fifth byte.
    // Values run from 0000 to 2900.
    std::snprintf(reinterpret_cast<char*>(&image[pos]), 5, "%04u", static_cast<unsigned>(100 * (rng() % 30)));
  }
  while (pos + 12 < 9000) {  // totalizers: 12-byte amounts, mostly small
    // One slot in eight gets a random 32-bit value, stored low byte first in the slot's first four
    // bytes. The other eight bytes stay zero.
    const uint32_t v = rng() % 8 == 0 ? rng() : 0;
    for (int b = 0; b < 4; ++b) image[pos + static_cast<size_t>(b)] = static_cast<uint8_t>(v >> (8 * b));
    pos += 12;
  }
  // A region mostly of 0xFF, then 400 random bytes follow; every byte not written above stays
  // zero.
  for (size_t p = 12000; p < 12800; ++p) image[p] = static_cast<uint8_t>(rng() % 16 == 0 ? rng() : 0xFF);
  for (size_t p = 15000; p < 15400; ++p) image[p] = static_cast<uint8_t>(rng());
  // The final byte is nonzero, so the image does not end in a run of zeros.
  image[kStateSize - 1] = 0xFE;
  return image;
}

}  // namespace tv::samples
