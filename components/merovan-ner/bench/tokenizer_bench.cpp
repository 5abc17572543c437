// Encoding speed on French prose, in tokens per second, for each kind of test tokenizer.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "merovan_ner/tokenizer.hpp"

namespace {

std::string prose() {
  std::ifstream in(std::string(VANTREL_SOURCE_DIR) + "/tools/tokenizer-goldens/corpus-fr.txt");
  std::stringstream s;
  s << in.rdbuf();
  std::string one = s.str();
  std::string text;
  while (text.size() < 64 * 1024) text += one;
  return text;
}

void encode(benchmark::State& state, const char* file) {
  auto tokenizer = merovan_ner::Tokenizer::from_file(std::string(VANTREL_TEST_DATA) + "/tokenizers/" + file);
  if (!tokenizer) {
    state.SkipWithError(tokenizer.error().message().c_str());
    return;
  }
  const std::string text = prose();
  size_t tokens = 0;
  for (auto _ : state) {
    auto e = tokenizer->encode(text, true);
    tokens += e->size();
    benchmark::DoNotOptimize(e);
  }
  state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

BENCHMARK_CAPTURE(encode, wordpiece_cased, "wordpiece-cased.json")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, wordpiece_uncased, "wordpiece-uncased.json")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, bpe_bytelevel, "bpe-bytelevel.json")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, unigram_metaspace, "unigram-metaspace.json")->Unit(benchmark::kMillisecond);

}  // namespace
