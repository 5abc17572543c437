// A whole engine run over French documents of about 1, 10 and 100 KB, 1 and 10 MB, with the shipped pack and no
// named-entity model (it answers nothing), so that the figure is the engine's own cost. The documents
// are social-work notes of the quality corpus put end to end. The "MB" counter is a rate: megabytes
// (10^6 bytes) of input per second. The second argument says whether the run keeps its stage copies
// (1, the pipeline's default) or not (0, as the engine's façade runs it); "peak_MiB" is the peak
// resident memory during that case, what the process held before it included: run one case per
// process (--benchmark_filter='BM_PipelineRun/bytes:10485760/stages:0') for its own figure.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "merovan_core/pack.hpp"
#include "merovan_core/pipeline.hpp"
#include "peak_memory.hpp"
#include "shipped_pack.hpp"

namespace {

class NoModel final : public merovan_core::NerDetector {
 public:
  std::expected<std::vector<merovan_core::Entity>, std::string> detect_entities(std::string_view) override {
    return std::vector<merovan_core::Entity>{};
  }
};

const merovan_core::Pipeline& french_pipeline() {
  static const std::unique_ptr<merovan_core::Pipeline> pipeline = [] {
    auto pack = merovan_core::pack::Pack::load(VANTREL_RESOURCES_DIR "/artefacts/pack/pack.json");
    if (!pack) {
      fmt::print(stderr, "pack : {}\n", pack.error().message());
      std::abort();
    }
    auto built = merovan_core::Pipeline::create(std::move(*pack));
    if (!built) {
      fmt::print(stderr, "pipeline : {}\n", built.error().message());
      std::abort();
    }
    return std::make_unique<merovan_core::Pipeline>(std::move(*built));
  }();
  return *pipeline;
}

using merovan_core::bench::corpus_document;

using merovan_core::bench::peak_memory_mib;
using merovan_core::bench::reset_peak_memory;

void BM_PipelineRun(benchmark::State& state) {
  const merovan_core::Pipeline& pipeline = french_pipeline();
  const std::string text = corpus_document(static_cast<size_t>(state.range(0)));
  const merovan_core::pipeline::RunOptions options{.keep_stages = state.range(1) != 0};
  NoModel model;
  size_t entities = 0;
  merovan_core::pipeline::Timings total;
  reset_peak_memory();
  for (auto _ : state) {
    auto out = pipeline.run_with_mapping(text, model, nullptr, options);
    if (!out) {
      state.SkipWithError(out.error().message().c_str());
      return;
    }
    entities = out->entities.size();
    const auto& t = out->timings;
    total.normalize += t.normalize;
    total.gazetteer += t.gazetteer;
    total.rules += t.rules;
    total.resolve += t.resolve;
    total.address += t.address;
    total.finish += t.finish;
    benchmark::DoNotOptimize(out);
  }
  const double bytes = static_cast<double>(text.size()) * static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["MB"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["entities"] = static_cast<double>(entities);
  // Where a run's time goes: milliseconds per run, by stage.
  const auto per_run = [&](merovan_core::pipeline::Duration d) {
    return std::chrono::duration<double, std::milli>(d).count() / static_cast<double>(state.iterations());
  };
  state.counters["ms_normalize"] = per_run(total.normalize);
  state.counters["ms_gazetteer"] = per_run(total.gazetteer);
  state.counters["ms_rules"] = per_run(total.rules);
  state.counters["ms_resolve"] = per_run(total.resolve);
  state.counters["ms_address"] = per_run(total.address);
  state.counters["ms_finish"] = per_run(total.finish);
  state.counters["peak_MiB"] = peak_memory_mib();
}

BENCHMARK(BM_PipelineRun)
    ->ArgNames({"bytes", "stages"})
    ->ArgsProduct({{1 << 10, 10 << 10, 100 << 10}, {1, 0}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PipelineRun)
    ->ArgNames({"bytes", "stages"})
    ->ArgsProduct({{1 << 20}, {1, 0}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PipelineRun)
    ->ArgNames({"bytes", "stages"})
    ->ArgsProduct({{10 << 20}, {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The cost of 10 MB against 1 MB, each text run once and cold: the first run on its text, after
// a short run that loads the pack and the allocator's first pages. BM_PipelineRun above times
// the 1 MB case over three runs, the last two warm, and the 10 MB case once: their quotient
// mixes the growth with the warming. "ratio" is the 10 MB time over the 1 MB time, "cpu_ratio"
// the same for the processor time of all the process's threads (less moved by other work on the
// machine); linear growth would give about 10.
void BM_PipelineColdScaling(benchmark::State& state) {
  const merovan_core::Pipeline& pipeline = french_pipeline();
  const std::string warm_up = corpus_document(10 << 10);
  const std::string small = corpus_document(1 << 20);
  const std::string large = corpus_document(10 << 20);
  const merovan_core::pipeline::RunOptions options{.keep_stages = false};
  NoModel model;
  struct Times {
    double wall_ms;
    double cpu_ms;
  };
  const auto cpu_ms = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  };
  const auto run_once = [&](const std::string& text) -> std::optional<Times> {
    reset_peak_memory();
    const double cpu_start = cpu_ms();
    const auto start = std::chrono::steady_clock::now();
    auto out = pipeline.run_with_mapping(text, model, nullptr, options);
    const auto stop = std::chrono::steady_clock::now();
    const double cpu_stop = cpu_ms();
    if (!out) return std::nullopt;
    benchmark::DoNotOptimize(out);
    return Times{std::chrono::duration<double, std::milli>(stop - start).count(), cpu_stop - cpu_start};
  };
  for (auto _ : state) {
    const auto warm = run_once(warm_up);
    const auto ms_small = run_once(small);
    const auto ms_large = run_once(large);
    if (!warm || !ms_small || !ms_large) {
      state.SkipWithError("pipeline run failed");
      return;
    }
    state.counters["ms_1MB"] = ms_small->wall_ms;
    state.counters["ms_10MB"] = ms_large->wall_ms;
    state.counters["ratio"] = ms_large->wall_ms / ms_small->wall_ms;
    state.counters["cpu_ms_1MB"] = ms_small->cpu_ms;
    state.counters["cpu_ms_10MB"] = ms_large->cpu_ms;
    state.counters["cpu_ratio"] = ms_large->cpu_ms / ms_small->cpu_ms;
  }
}
BENCHMARK(BM_PipelineColdScaling)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
