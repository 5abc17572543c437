// hits() over a few kilobytes of French prose, for a pattern held by the linear-time engine and one
// held by PCRE2.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "merovan_core/regex_engine.hpp"

namespace {

using merovan_core::regex_engine::compile_engine;
using merovan_core::regex_engine::Engine;

// The text is built on the first call and shared by both benchmarks, so their figures are over the
// same bytes.
const std::string& prose() {
  static const std::string text = [] {
    const std::string paragraph =
        "Le 14/03/2024, Mme Hélène Lefèvre, née le 2 février 1951, a été reçue au CCAS de Saint-Étienne "
        "avec son fils, M. Noël Dupré. Elle habite au 12 rue de l'Église, 42000 Saint-Étienne, et peut être "
        "jointe au 06 12 34 56 78 ou à helene.lefevre@exemple.fr. L'assistante sociale, Mme Françoise "
        "Bézier, propose une orientation vers l'EHPAD « Les Jardins d'Automne » ; la MDPH de la Loire a "
        "été sollicitée le 3 avril. Son médecin traitant, le docteur Jérôme Garnier, signale une "
        "aggravation de ses troubles de la mémoire depuis l'hiver dernier.\n";
    // Whole paragraphs are appended until the text holds at least 4096 bytes, so it ends a little
    // above that and never inside a multi-byte character.
    std::string out;
    while (out.size() < 4096) out += paragraph;
    return out;
  }();
  return text;
}

// Aborts when the pattern does not compile or when the other engine took it: a figure must not be
// reported under the wrong engine's name if the choice of engine changes.
Engine compiled(const char* pattern, bool want_linear) {
  auto e = compile_engine(pattern);
  if (!e || e->is_linear() != want_linear) std::abort();
  return std::move(*e);
}

void run_hits(benchmark::State& state, const Engine& engine, bool want_group) {
  const std::string& text = prose();
  // Counted once before the timed loop, so the "hits" column shows how much the pattern finds
  // without adding to the time.
  state.counters["hits"] =
      static_cast<double>(merovan_core::regex_engine::hits(engine, text, want_group).size());
  for (auto _ : state) {
    auto found = merovan_core::regex_engine::hits(engine, text, want_group);
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Dates and capitalised names: the linear-time engine.
void bm_hits_linear(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the
  // iteration count, and once per argument; the pattern is compiled only once.
  static const Engine e = compiled(R"((\d{1,2})/\d{1,2}/\d{4}|\p{Lu}\w+(?:[ -]\p{Lu}\w+)*)", true);
  run_hits(state, e, state.range(0) != 0);
}
BENCHMARK(bm_hits_linear)->Arg(0)->Arg(1);

// Civilities followed by a name, with word boundaries and a look-ahead: PCRE2.
void bm_hits_backtracking(benchmark::State& state) {
  // The look-ahead (?=\p{Lu}) is what a linear-time engine cannot express, hence want_linear is
  // false.
  static const Engine e =
      compiled(R"(\b(M\.|Mme|Madame|Monsieur)\s+(?=\p{Lu})\w+(?:[ -]\p{Lu}\w+)*\b)", false);
  run_hits(state, e, state.range(0) != 0);
}
BENCHMARK(bm_hits_backtracking)->Arg(0)->Arg(1);

}  // namespace
