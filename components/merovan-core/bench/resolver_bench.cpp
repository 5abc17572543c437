// The resolver with the shipped French pack: compiling it, and one resolution run over the gazetteer
// and rule findings of notes of a few sizes (character offsets, as the pipeline hands them over).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "merovan_core/address.hpp"
#include "merovan_core/gazetteer.hpp"
#include "merovan_core/pack.hpp"
#include "merovan_core/resolver.hpp"
#include "merovan_core/rules.hpp"
#include "shipped_pack.hpp"

namespace {

using merovan_core::Entity;
using merovan_core::Resolver;

using merovan_core::bench::NoFragments;
using merovan_core::bench::shipped_pack;

// Repeats one paragraph, so the findings grow in step with the text; 0 paragraphs give an empty
// text.
std::string note(size_t paragraphs) {
  const std::string paragraph =
      "Mme DURAND a été reçue le 12 mars 2024 au CMP de Belleville avec l'éducatrice de la MECS Les "
      "Tilleuls. "
      "Elle habite 12 rue des Lilas, 59000 Lille, et travaille à l'ESAT de Roubaix. La Mission Locale de "
      "Lens "
      "suit son fils depuis 3 ans ; la CAF du Nord a été saisie.\n";
  std::string out;
  for (size_t i = 0; i < paragraphs; ++i) out += paragraph;
  return out;
}

// Takes the findings by value and rewrites only their offsets, from bytes to characters; `text`
// must view the very string the detectors read. In "Mme DURAND a été reçue", "reçue" starts at
// byte 19 but at character 17, since each "é" before it takes two bytes.
std::vector<Entity> in_chars(std::vector<Entity> list, const merovan_core::address::Text& text) {
  for (auto& e : list) {
    e.start = text.char_index(e.start);
    e.end = text.char_index(e.end);
  }
  return list;
}

void BM_Create(benchmark::State& state) {
  for (auto _ : state) {
    auto resolver = Resolver::create(shipped_pack().resolver);
    benchmark::DoNotOptimize(resolver);
  }
}
BENCHMARK(BM_Create)->Unit(benchmark::kMillisecond);

// Only the resolution is timed: the resolver, both detectors and their findings are prepared once,
// before the loop, and a failed build aborts.
void BM_Resolve(benchmark::State& state) {
  const auto& pack = shipped_pack();
  auto resolver = Resolver::create(pack.resolver);
  auto gazetteer = merovan_core::Gazetteer::create(pack.gazetteer);
  auto rules = merovan_core::Rules::create(pack.rules);
  if (!resolver || !gazetteer || !rules) std::abort();
  const std::string text = note(static_cast<size_t>(state.range(0)));
  // The view refers to `text` without owning it, so `text` has to stay alive and unchanged as long
  // as the view is used.
  const merovan_core::address::Text view(text);
  NoFragments fragments;
  const auto found_rules = in_chars(rules->detect(text, fragments), view);
  const auto found_gazetteer = in_chars(gazetteer->detect(text), view);
  for (auto _ : state) {
    // The first list is empty, so the resolver's work comes from the rule and gazetteer findings
    // alone. The gazetteer is passed as well, so it must outlive the loop.
    auto out = resolver->resolve_aliased({}, found_rules, found_gazetteer, text, *gazetteer, pack.store);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
// The argument is a number of paragraphs, not of bytes.
BENCHMARK(BM_Resolve)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
