// Event parser throughput on a 5 MB stream of small "token" events, fed in pieces of 1 B, 1 KiB and
// 64 KiB; and the time from sending a question to its first event over the loopback gateway.
#include <benchmark/benchmark.h>

#include <semaphore>
#include <string>

#include "fausse_passerelle.hpp"
#include "vantrel_passerelle/passerelle.hpp"
#include "vantrel_passerelle/sse.hpp"

namespace {

using namespace vantrel_passerelle;

const std::string& flux_de_jetons() {
  static const std::string flux = [] {
    std::string f;
    static const char* const kMots[] = {"Le ", "droit ",   "au ",     "séjour ",
                                        "de ", "<PER_1> ", "dépend ", "du "};
    for (std::size_t i = 0; f.size() < 5'000'000; ++i) {
      f += "event: token\ndata: {\"content\":\"";
      f += kMots[i % 8];
      f += "\"}\n\n";
    }
    return f;
  }();
  return flux;
}

void BM_Analyseur(benchmark::State& state) {
  const std::string& flux = flux_de_jetons();
  const auto taille = static_cast<std::size_t>(state.range(0));
  std::size_t evenements = 0;
  for (auto _ : state) {
    Analyseur a;
    for (std::size_t i = 0; i < flux.size(); i += taille) {
      evenements += a.pousser(std::string_view(flux).substr(i, taille)).size();
    }
    benchmark::DoNotOptimize(a.terminer());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * flux.size()));
  state.counters["evenements"] = static_cast<double>(evenements) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Analyseur)->Arg(1)->Arg(1024)->Arg(65536)->Unit(benchmark::kMillisecond);

void BM_PremierEvenement(benchmark::State& state) {
  essai::FaussePasserelle g;
  g.repondre(essai::Script().tete(200).morceau("event: token\ndata: {\"content\":\"a\"}\n\n").fin());
  auto p = essai::passerelle_essai(g.adresse());
  Requete r;
  r.question = std::string(1, 'q');  // (assigning the literal trips a false -Wrestrict in g++ 12)
  for (auto _ : state) {
    std::binary_semaphore premier(0);
    bool vu = false;
    auto issue = p.interroger(r, {}, nullptr, [&](const Evenement&) {
      if (!vu) premier.release();
      vu = true;
    });
    premier.acquire();
    state.PauseTiming();
    (void)essai::attendre(std::move(issue));
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PremierEvenement)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
