// Decoding speed of the MFD coding primitives, in bytes of output per second, on data shaped like
// the printer's: a working-memory snapshot, item descriptions and document lines.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "../tests/codecs/codec_samples.h"
#include "mfd/adaptive_huffman.h"
#include "mfd/digit_code.h"
#include "mfd/field_reader.h"
#include "mfd/item_dictionary.h"
#include "mfd/lzw.h"
#include "mfd/rle.h"
#include "mfd/text_history.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tv::samples::kStateSize;

Bytes Joined(const std::vector<std::string>& lines) {
  Bytes out;
  for (const std::string& l : lines) out.insert(out.end(), l.begin(), l.end());
  return out;
}

void BM_RleDecodeSnapshot(benchmark::State& state) {
  const Bytes image = tv::samples::StateImage(1);
  const Bytes coded = tv::RleEncode(image.data(), image.size());
  Bytes out(kStateSize);
  for (auto _ : state) {
    const tv::RleResult r = tv::RleDecode(coded.data(), coded.size(), out.data(), out.size());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kStateSize));
  state.counters["coded"] = static_cast<double>(coded.size());
}
BENCHMARK(BM_RleDecodeSnapshot);

void BM_RleDecodeDocumentText(benchmark::State& state) {
  const Bytes text = Joined(tv::samples::DocumentLines(2, 2000));
  const Bytes coded = tv::RleEncode(text.data(), text.size());
  Bytes out(text.size());
  for (auto _ : state) {
    const tv::RleResult r = tv::RleDecode(coded.data(), coded.size(), out.data(), out.size());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RleDecodeDocumentText);

// The snapshot as the printer stores it: run-length coded, then Huffman coded; the Huffman step
// is measured on its own output (the run-length stream), then the whole way to the state.
void BM_HuffmanExpandSnapshot(benchmark::State& state) {
  const Bytes image = tv::samples::StateImage(1);
  const Bytes rle = tv::RleEncode(image.data(), image.size());
  tv::CAdaptiveHuffman enc, dec;
  Bytes coded;
  enc.Compress(rle.data(), rle.size(), &coded);
  Bytes work(29224);
  for (auto _ : state) {
    dec.Reset();
    benchmark::DoNotOptimize(dec.Expand(coded.data(), coded.size(), work.data(), work.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rle.size()));
  state.counters["coded"] = static_cast<double>(coded.size());
}
BENCHMARK(BM_HuffmanExpandSnapshot);

void BM_SnapshotToState(benchmark::State& state) {
  const Bytes image = tv::samples::StateImage(1);
  const Bytes rle = tv::RleEncode(image.data(), image.size());
  tv::CAdaptiveHuffman enc, dec;
  Bytes coded;
  enc.Compress(rle.data(), rle.size(), &coded);
  Bytes work(29224), out(kStateSize);
  for (auto _ : state) {
    dec.Reset();
    const int n = dec.Expand(coded.data(), coded.size(), work.data(), work.size());
    benchmark::DoNotOptimize(tv::RleDecode(work.data(), static_cast<size_t>(n), out.data(), out.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kStateSize));
}
BENCHMARK(BM_SnapshotToState);

// One model across a section's item descriptions, as the printer codes them.
void BM_HuffmanExpandItemTexts(benchmark::State& state) {
  const std::vector<std::string> texts = tv::samples::ItemTexts(3, 2000);
  tv::CAdaptiveHuffman enc, dec;
  std::vector<Bytes> coded(texts.size());
  size_t total = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    const Bytes t = tv::samples::Bytes(texts[i]);
    enc.Compress(t.data(), t.size(), &coded[i]);
    total += t.size();
  }
  uint8_t out[606];
  for (auto _ : state) {
    dec.Reset();
    for (const Bytes& c : coded) benchmark::DoNotOptimize(dec.Expand(c.data(), c.size(), out, sizeof out));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}
BENCHMARK(BM_HuffmanExpandItemTexts);

// Document lines, each an LZW stream of its own.
void BM_LzwExpandDocumentLines(benchmark::State& state) {
  const std::vector<std::string> lines = tv::samples::DocumentLines(5, 2000);
  tv::CLzwCoder lzw;
  std::vector<std::pair<Bytes, size_t>> coded;
  size_t total = 0;
  for (const std::string& l : lines) {
    tv::CFieldWriter w;
    const size_t bits = lzw.Compress(reinterpret_cast<const uint8_t*>(l.data()), l.size(), &w);
    coded.emplace_back(w.TakeBytes(), bits);
    total += l.size();
  }
  uint8_t out[2048];
  for (auto _ : state) {
    for (size_t k = 0; k < coded.size(); ++k) {
      benchmark::DoNotOptimize(lzw.Expand(coded[k].first.data(), coded[k].second, out, lines[k].size()));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}
BENCHMARK(BM_LzwExpandDocumentLines);

// A long text that runs through every width and several flushes.
void BM_LzwExpandLongText(benchmark::State& state) {
  const Bytes text = Joined(tv::samples::DocumentLines(6, 4000));
  tv::CLzwCoder lzw;
  tv::CFieldWriter w;
  const size_t bits = lzw.Compress(text.data(), text.size(), &w);
  Bytes out(text.size());
  for (auto _ : state) benchmark::DoNotOptimize(lzw.Expand(w.Bytes().data(), bits, out.data(), out.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["flushes"] = lzw.FlushesWritten();
}
BENCHMARK(BM_LzwExpandLongText);

void BM_ReadDigits13(benchmark::State& state) {
  tv::CFieldWriter w;
  for (int i = 0; i < 1000; ++i) {
    const std::string code = std::to_string(7890000000000LL + i * 7919LL);
    tv::WriteDigits(w, code.data(), code.size());
  }
  char text[16];
  for (auto _ : state) {
    tv::CFieldReader r;
    r.OpenFixed(w.Bytes().data(), w.BitCount());
    for (int i = 0; i < 1000; ++i) benchmark::DoNotOptimize(tv::ReadDigits(r, 13, text));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 13000));
}
BENCHMARK(BM_ReadDigits13);

void BM_ItemDictionaryFindOrAdd(benchmark::State& state) {
  const std::vector<std::string> texts = tv::samples::ItemTexts(8, 5000);
  tv::CItemDictionary dictionary;
  size_t total = 0;
  for (const std::string& t : texts) total += t.size();
  for (auto _ : state) {
    dictionary.Reset();
    for (const std::string& t : texts) {
      benchmark::DoNotOptimize(dictionary.FindOrAdd(reinterpret_cast<const uint8_t*>(t.data()), t.size()));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}
BENCHMARK(BM_ItemDictionaryFindOrAdd);

void BM_TextHistoryExpand(benchmark::State& state) {
  const std::vector<std::string> lines = tv::samples::DocumentLines(9, 2000);
  tv::CTextHistory printer;
  std::vector<tv::TextChoice> choices(lines.size());
  size_t total = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    tv::ChooseTextCoding(printer, reinterpret_cast<const uint8_t*>(lines[i].data()), lines[i].size(), &choices[i]);
    total += lines[i].size();
  }
  tv::CTextHistory replay;
  uint8_t out[tv::CTextHistory::kPlainCapacity];
  for (auto _ : state) {
    replay.Reset();
    for (const tv::TextChoice& c : choices) benchmark::DoNotOptimize(replay.Expand(c.reference, c.data.data(), c.data.size(), out));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}
BENCHMARK(BM_TextHistoryExpand);

}  // namespace
