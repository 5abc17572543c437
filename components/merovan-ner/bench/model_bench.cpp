// The shipped model on French prose: time of one model run on a window of the engine (400 tokens and
// the two special tokens) and on the longest the model takes (510 and the two special tokens), with the
// size of model.onnx; of the whole detection (windows, runs, aggregation, spans) per 10 KB of text;
// and of cutting the engine's windows alone (the tokenizer's whole share) from 100 KB, 1 MB and 10 MB.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "merovan_ner/aggregate.hpp"
#include "merovan_ner/backend.hpp"
#include "merovan_ner/collect.hpp"
#include "merovan_ner/labels.hpp"
#include "merovan_ner/tokenizer.hpp"
#include "merovan_ner/windows.hpp"

namespace {

using namespace merovan_ner;

const std::filesystem::path kModelDir =
    std::filesystem::path(VANTREL_RESOURCES_DIR) / "artefacts" / "ner7l_fp32";

// Repeats the corpus until it holds at least the requested size, then trims it. If the limit falls
// between the C3 and A9 of an é, the cut moves back before C3 and drops the whole character, so
// the text may be slightly shorter than asked.
std::string prose(size_t bytes) {
  std::ifstream in(std::string(VANTREL_SOURCE_DIR) + "/tools/tokenizer-goldens/corpus-fr.txt");
  std::stringstream s;
  s << in.rdbuf();
  const std::string one = s.str();
  std::string text;
  while (text.size() < bytes) text += one;
  // Cut on a character boundary.
  size_t cut = bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

struct Loaded {
  Tokenizer tokenizer;
  std::vector<std::string> labels;
  backend::OrtBackend backend;
};

// Loads all three parts or none. On failure the benchmark is already marked as skipped, so callers
// only have to return.
std::optional<Loaded> load(benchmark::State& state) {
  auto tokenizer = load_tokenizer(kModelDir);
  auto labels = load_labels(kModelDir);
  auto backend = backend::OrtBackend::open(kModelDir / "model.onnx", {0, 0});
  if (!tokenizer || !labels || !backend) {
    state.SkipWithError("the shipped model directory does not load");
    return std::nullopt;
  }
  return Loaded{std::move(*tokenizer), std::move(*labels), std::move(*backend)};
}

void model_run_per_window(benchmark::State& state) {
  auto model = load(state);
  if (!model) return;
  const auto tokens = static_cast<size_t>(state.range(0));
  // The text is cut before the timed loop, so that the loop measures the model alone.
  auto windows = windows::split_windows(model->tokenizer, prose(8 * 1024), tokens, {});
  if (!windows || windows->empty()) {
    state.SkipWithError("no window");
    return;
  }
  const auto& encoding = windows->front().encoding;
  // Only the first window is used. Its ids are widened to the 64-bit integers passed to the
  // backend.
  const std::vector<int64_t> ids(encoding.ids.begin(), encoding.ids.end());
  for (auto _ : state) {
    auto logits = model->backend.logits(ids, model->labels.size());
    if (!logits) {
      state.SkipWithError(logits.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(logits);
  }
  // Reports the ids really sent, special tokens included, which shows how full the window was.
  state.counters["tokens"] = static_cast<double>(ids.size());
  std::error_code ec;
  // The error_code overload does not throw; if the size cannot be read the counter shows 0.
  // Megabytes are decimal here, 1e6 bytes.
  const auto bytes = std::filesystem::file_size(kModelDir / "model.onnx", ec);
  state.counters["model_MB"] = ec ? 0.0 : static_cast<double>(bytes) / 1e6;
}

void detection_per_10_kb(benchmark::State& state) {
  auto model = load(state);
  if (!model) return;
  const std::string text = prose(10 * 1024);
  size_t spans = 0;
  size_t window_count = 0;
  // Each pass redoes the full chain: cut the text, run the model on each window, group the token
  // labels, then collect the spans. Any failure marks the benchmark as skipped and leaves at once.
  for (auto _ : state) {
    auto windows = windows::split_windows(model->tokenizer, text, 400, {});
    if (!windows) {
      state.SkipWithError(windows.error().message().c_str());
      return;
    }
    window_count = windows->size();
    for (size_t k = 0; k < windows->size(); ++k) {
      const auto& [window, encoding] = (*windows)[k];
      const std::vector<int64_t> ids(encoding.ids.begin(), encoding.ids.end());
      auto logits = model->backend.logits(ids, model->labels.size());
      if (!logits) {
        state.SkipWithError(logits.error().message().c_str());
        return;
      }
      const auto groups =
          aggregate::aggregate_simple(encoding.offsets, encoding.special_tokens_mask, *logits, model->labels);
      // The sum grows over all passes and is not reported; it only gives the work a visible result
      // that the optimiser must keep.
      spans += collect::collect_spans(text, window, k, groups).size();
    }
  }
  benchmark::DoNotOptimize(spans);
  state.counters["windows"] = static_cast<double>(window_count);
  // Total bytes over all passes, from which the library derives the throughput.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void cut_windows(benchmark::State& state) {
  // Loads the tokenizer alone, since no model run takes part in this measurement.
  auto tokenizer = load_tokenizer(kModelDir);
  if (!tokenizer) {
    state.SkipWithError("the shipped tokenizer does not load");
    return;
  }
  const std::string text = prose(static_cast<size_t>(state.range(0)));
  const windows::WindowSettings settings{.max_tokens = 400, .overlap = 64, .model_max_length = 512};
  size_t count = 0;
  for (auto _ : state) {
    // A cutter is used up by walking through it, so each pass creates a new one and its creation
    // is part of the time.
    auto cutter = windows::WindowCutter::create(*tokenizer, text, 400, settings);
    if (!cutter) {
      state.SkipWithError(cutter.error().message().c_str());
      return;
    }
    // Reset on each pass, so the counter gives the windows of one pass and not their sum.
    count = 0;
    for (;;) {
      auto window = cutter->next();
      // The outer result carries a failure and the inner optional marks the end of the text;
      // either one ends the walk.
      if (!window || !*window) break;
      ++count;
    }
  }
  state.counters["windows"] = static_cast<double>(count);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// The argument is a size in bytes here and a token count for model_run_per_window. Steps of ten
// make it easy to see whether the time grows in proportion to the text.
BENCHMARK(cut_windows)->Arg(100'000)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(model_run_per_window)->Arg(400)->Arg(510)->Unit(benchmark::kMillisecond);
BENCHMARK(detection_per_10_kb)->Unit(benchmark::kMillisecond);

}  // namespace
