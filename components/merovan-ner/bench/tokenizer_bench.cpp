// Encoding speed on French prose, in tokens per second, for each kind of test tokenizer.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "merovan_ner/tokenizer.hpp"

namespace {

// Appends whole copies of the corpus until there are at least 64 KiB. Nothing is trimmed, so no
// character is split at the end.
std::string prose() {
  std::ifstream in(std::string(VANTREL_SOURCE_DIR) + "/tools/tokenizer-goldens/corpus-fr.txt");
  std::stringstream s;
  s << in.rdbuf();
  std::string one = s.str();
  std::string text;
  while (text.size() < 64 * 1024) text += one;
  return text;
}

// Shared by all the benchmarks here, so they encode the same text and their rates can be compared.
// The text is built before timing starts.
void run(benchmark::State& state, const merovan_ner::Tokenizer& tokenizer) {
  const std::string text = prose();
  size_t tokens = 0;
  for (auto _ : state) {
    auto e = tokenizer.encode(text, true);
    if (!e) {
      state.SkipWithError(e.error().message().c_str());
      return;
    }
    tokens += e->size();
    benchmark::DoNotOptimize(e);
  }
  // The tokens are summed over all passes because kIsRate divides the total by the elapsed time.
  state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// The file name is relative to the tokenizers directory of the test data. A load failure skips
// this benchmark with its message, and the others still run.
void encode(benchmark::State& state, const char* file) {
  auto tokenizer = merovan_ner::Tokenizer::from_file(std::string(VANTREL_TEST_DATA) + "/tokenizers/" + file);
  if (!tokenizer) {
    state.SkipWithError(tokenizer.error().message().c_str());
    return;
  }
  run(state, *tokenizer);
}

// The tokenizer of the shipped named-entity model, the one the engine runs.
void encode_shipped(benchmark::State& state) {
  // Takes the model's directory, whereas from_file above takes the path of one JSON file.
  auto tokenizer = merovan_ner::load_tokenizer(std::string(VANTREL_RESOURCES_DIR) + "/artefacts/ner7l_fp32");
  if (!tokenizer) {
    state.SkipWithError(tokenizer.error().message().c_str());
    return;
  }
  run(state, *tokenizer);
}

BENCHMARK(encode_shipped)->Unit(benchmark::kMillisecond);
// The second argument becomes part of the reported name, as in encode/wordpiece_cased, and the
// third is passed on as the file.
BENCHMARK_CAPTURE(encode, wordpiece_cased, "wordpiece-cased.json")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, wordpiece_uncased, "wordpiece-uncased.json")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, bpe_bytelevel, "bpe-bytelevel.json")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, unigram_metaspace, "unigram-metaspace.json")->Unit(benchmark::kMillisecond);

}  // namespace
