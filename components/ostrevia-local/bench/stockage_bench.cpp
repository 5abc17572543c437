// What the conversation list pays on the main thread, storing a turn with a large table, and the
// first opening of the store (key from the session's Secret Service, then the database).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "ostrevia_local/stockage/base.hpp"
#include "ostrevia_local/stockage/cle.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrevia_local::stockage;

struct Dossier {
  fs::path chemin;
  Dossier() {
    std::string modele = (fs::temp_directory_path() / "vantrel-bench-XXXXXX").string();
    chemin = ::mkdtemp(modele.data());
  }
  ~Dossier() { fs::remove_all(chemin); }
};

Cle cle() {
  Cle c;
  for (size_t i = 0; i < c.octets.size(); ++i) c.octets[i] = static_cast<std::uint8_t>(i * 13 + 1);
  return c;
}

merovan_core::store::Mapping table(int paires) {
  merovan_core::store::Mapping m;
  for (int i = 0; i < paires; ++i) m.forward.emplace_back("Valeur " + std::to_string(i), "<PER_" + std::to_string(i + 1) + ">");
  m.counters = {{"PER", static_cast<uint32_t>(paires)}};
  return m;
}

// 500 conversations of 40 messages: the list, then each conversation opened.
void BM_ListeEtOuverture(benchmark::State& state) {
  Dossier d;
  auto base = Base::ouvrir((d.chemin / "vantrel.db").string(), cle());
  if (!base) return state.SkipWithError(base.error().message().c_str());
  const std::string texte(600, 'x');
  for (int c = 0; c < 500; ++c) {
    const std::string id = *base->creer_conversation("Conversation <PER_1>");
    for (int t = 0; t < 20; ++t) (void)base->enregistrer_tour(id, {texte, texte, std::nullopt, std::nullopt}, std::nullopt, table(20));
  }
  for (auto _ : state) {
    auto liste = base->conversations();
    for (const auto& r : *liste) benchmark::DoNotOptimize(base->conversation(r.id));
  }
}
BENCHMARK(BM_ListeEtOuverture)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TourAvecCinqMillePaires(benchmark::State& state) {
  Dossier d;
  auto base = Base::ouvrir((d.chemin / "vantrel.db").string(), cle());
  if (!base) return state.SkipWithError(base.error().message().c_str());
  const std::string id = *base->creer_conversation("t");
  const auto grande = table(5000);
  for (auto _ : state) {
    benchmark::DoNotOptimize(base->enregistrer_tour(id, {"question", "réponse", std::nullopt, std::nullopt}, std::nullopt, grande));
  }
}
BENCHMARK(BM_TourAvecCinqMillePaires)->Unit(benchmark::kMillisecond);

// On the Secret Service of the session that runs the benchmark (or the key file where it has none):
// the key is made, the database created, and both removed again.
void BM_PremiereOuverture(benchmark::State& state) {
  Dossier d;
  const std::string service = "fr.vantrel.mesure";
  for (auto _ : state) {
    auto c = cle_systeme(service, false);
    if (!c) return state.SkipWithError(c.error().message().c_str());
    benchmark::DoNotOptimize(Base::ouvrir((d.chemin / "vantrel.db").string(), *c));
    state.PauseTiming();
    (void)oublier_cle_systeme(service);
    for (const char* s : {"", "-wal", "-shm"}) fs::remove(d.chemin / (std::string("vantrel.db") + s));
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PremiereOuverture)->Unit(benchmark::kMillisecond);

}  // namespace
