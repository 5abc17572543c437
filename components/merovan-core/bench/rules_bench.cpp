// The rule detector with the shipped French pack: compiling it, and one detection call over notes
// of a few sizes (every section pattern runs once over the whole text).
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "merovan_core/pack.hpp"
#include "merovan_core/rules.hpp"
#include "shipped_pack.hpp"

namespace {

using merovan_core::Rules;

using merovan_core::bench::NoFragments;
using merovan_core::bench::shipped_pack;

std::string note(size_t paragraphs) {
  const std::string paragraph =
      "Mme DURAND (tél. 06 12 34 56 78, jean.dupont@exemple.fr) a été reçue le 12/01/2024 à 14h30 au CCAS de "
      "Lens avec son fils, âgé de 12 ans, suivi depuis 3 ans. NIR 1 85 05 78 006 084 36, dossier n° "
      "2024-AB-1234, domicile 12 rue des Lilas, 59000 Lille. L'entretien porte sur la situation familiale.\n";
  std::string out;
  for (size_t i = 0; i < paragraphs; ++i) out += paragraph;
  return out;
}

void BM_Compile(benchmark::State& state) {
  for (auto _ : state) {
    auto rules = Rules::create(shipped_pack().rules);
    benchmark::DoNotOptimize(rules);
  }
}
BENCHMARK(BM_Compile)->Unit(benchmark::kMillisecond);

void BM_Detect(benchmark::State& state) {
  auto rules = Rules::create(shipped_pack().rules);
  if (!rules) std::abort();
  const std::string text = note(static_cast<size_t>(state.range(0)));
  NoFragments fragments;
  for (auto _ : state) {
    auto found = rules->detect(text, fragments);
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Detect)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

// Ages on one line without a line feed: the age rule's context window must not grow with the line, so
// the time per byte stays the same from 1 MB to 4 MB (with one age a sentence).
std::string one_line_of_ages(size_t bytes) {
  const std::string sentence = "Madame a 45 ans. ";
  std::string out;
  out.reserve(bytes + sentence.size());
  while (out.size() < bytes) out += sentence;
  return out;
}

void BM_DetectAgesOneLine(benchmark::State& state) {
  auto rules = Rules::create(shipped_pack().rules);
  if (!rules) std::abort();
  const std::string text = one_line_of_ages(static_cast<size_t>(state.range(0)) << 20);
  NoFragments fragments;
  for (auto _ : state) {
    auto found = rules->detect(text, fragments);
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_DetectAgesOneLine)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// The detector on 1 MB of corpus notes, and each section pattern alone on the same text
// ("BM_Pattern/<index>/<category>/<engine>"), to show where the detector's time goes.
const Rules& shipped_rules() {
  static const Rules rules = [] {
    auto r = Rules::create(shipped_pack().rules);
    if (!r) std::abort();
    return std::move(*r);
  }();
  return rules;
}

const std::string& megabyte_of_notes() {
  static const std::string text = merovan_core::bench::corpus_document(1'000'000);
  return text;
}

// The pack's loading and the rules' compiling happen before the timing, like the text's making.
void BM_DetectCorpus(benchmark::State& state) {
  const Rules& rules = shipped_rules();
  const std::string& text = megabyte_of_notes();
  NoFragments fragments;
  for (auto _ : state) {
    auto found = rules.detect(text, fragments);
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * megabyte_of_notes().size()));
}
BENCHMARK(BM_DetectCorpus)->Unit(benchmark::kMillisecond);

// The detector on corpus notes of 100 KB, 1 MB and 10 MB; the CPU column counts every thread of the
// process (texts from 64 KiB up are scanned over the cores), so with the process pinned to one core
// it is the detector's cost on one core.
void BM_DetectCorpusSize(benchmark::State& state) {
  const std::string text = merovan_core::bench::corpus_document(static_cast<size_t>(state.range(0)));
  const Rules& rules = shipped_rules();
  NoFragments fragments;
  for (auto _ : state) {
    auto found = rules.detect(text, fragments);
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DetectCorpusSize)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// Where the detector tries each pattern on the megabyte of notes.
const Rules::Starts& megabyte_starts() {
  static const auto starts = shipped_rules().match_starts(megabyte_of_notes());
  return starts;
}

// One pattern as the detector runs it: only where its required prefixes occur when it has some
// (the pass that finds them is not counted here).
void pattern_alone(benchmark::State& state, size_t index) {
  const auto& engine = shipped_rules().patterns()[index].engine;
  const auto& starts = megabyte_starts()[index];
  size_t found = 0;
  for (auto _ : state) {
    found = starts ? merovan_core::regex_engine::hits_at(engine, megabyte_of_notes(), *starts, true).size()
                   : merovan_core::regex_engine::hits(engine, megabyte_of_notes(), true).size();
  }
  state.counters["hits"] = static_cast<double>(found);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * megabyte_of_notes().size()));
}

// Registered only when VANTREL_BENCH_PATTERNS is set in the environment, since compiling the
// rules (the first-name alternation among them) takes a while.
const bool kPatternsRegistered = [] {
  if (std::getenv("VANTREL_BENCH_PATTERNS") == nullptr) return false;
  const Rules& rules = shipped_rules();
  for (const std::string_view section : merovan_core::pack::kDetectedRuleSections) {
    const auto* categories = rules.section(section);
    if (categories == nullptr) continue;
    for (const auto& category : *categories) {
      for (const size_t index : category.pattern_indices) {
        const bool linear = rules.patterns()[index].engine.is_linear();
        const bool prefixed = megabyte_starts()[index] != nullptr;
        benchmark::RegisterBenchmark(
            fmt::format("BM_Pattern/{}/{}/{}{}", index, category.name, linear ? "re2" : "pcre2",
                        prefixed ? "/prefixed" : "")
                .c_str(),
            [index](benchmark::State& state) { pattern_alone(state, index); })
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  return true;
}();

}  // namespace

namespace {

// The two passes of a detection call that precede the patterns: the character view of the text and
// the positions where each pattern is tried.
void BM_DetectCorpusParts(benchmark::State& state) {
  const std::string text = merovan_core::bench::corpus_document(1'000'000);
  const Rules& rules = shipped_rules();
  for (auto _ : state) {
    if (state.range(0) == 0) {
      merovan_core::rules::Doc doc(text);
      benchmark::DoNotOptimize(doc);
    } else {
      auto starts = rules.match_starts(text);
      benchmark::DoNotOptimize(starts);
    }
  }
  state.SetLabel(state.range(0) == 0 ? "doc" : "starts");
}
BENCHMARK(BM_DetectCorpusParts)->Arg(0)->Arg(1)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace
