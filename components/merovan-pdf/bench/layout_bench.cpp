// Layout of synthetic pages: rows of five-letter words, as a dense page of text would give them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <random>

#include "text/text.hpp"

namespace {

using merovan_pdf::Char;

// The page depends on `count` alone: the generator starts from a fixed seed, so each run lays out
// the same characters and timings stay comparable.
std::vector<Char> page_of(size_t count) {
  std::vector<Char> chars;
  chars.reserve(count);
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> jitter(-0.4, 0.4);
  for (size_t i = 0; i < count; ++i) {
    const double row = static_cast<double>(i / 100);
    const double col = static_cast<double>(i % 100);
    // The gap is counted over the whole page, not per row. As 100 is no multiple of 6, words can
    // straddle rows: indices 96 to 100 form one word over two rows.
    const bool gap = i % 6 == 5;
    const double x0 = 20 + col * 5.5;
    // Jitter spreads the tops of one row over less than 1 unit, while rows stand 14 apart, so rows
    // of height 10 never overlap.
    const double top = 40 + row * 14 + jitter(rng);
    chars.push_back(Char{gap ? " " : "e", x0, x0 + 5, top, top + 10, true});
  }
  return chars;
}

void BM_ExtractText(benchmark::State& state) {
  const std::vector<Char> chars = page_of(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(merovan_pdf::text::extract_text(chars));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ExtractText)->Arg(1'000)->Arg(10'000)->Arg(100'000);

void BM_ClusterIdsWithNaN(benchmark::State& state) {
  std::mt19937 rng(7);
  std::vector<double> values(static_cast<size_t>(state.range(0)));
  for (double& v : values) {
    // Values that are not NaN are tenths from 0 to 9999.9, so a million of them hold many
    // duplicates.
    v = rng() % 16 == 0 ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(rng() % 100000) / 10;
  }
  for (auto _ : state) benchmark::DoNotOptimize(merovan_pdf::text::cluster_ids(values));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ClusterIdsWithNaN)->Arg(10'000)->Arg(1'000'000);

}  // namespace
