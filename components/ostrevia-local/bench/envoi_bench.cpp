// The last check before every sending, and reading a large vault.
#include <benchmark/benchmark.h>

#include <string>

#include "ostrevia_local/envoi.hpp"
#include "ostrevia_local/stockage/correspondance.hpp"

namespace {

using merovan_core::store::Mapping;

Mapping table(size_t paires) {
  Mapping t;
  for (size_t i = 0; i < paires; ++i) {
    t.forward.emplace_back("Nom" + std::to_string(i * 7919) + " Éléonore", "<PER_" + std::to_string(i + 1) + ">");
  }
  t.counters = {{"PER", static_cast<uint32_t>(paires)}};
  return t;
}

// 1 MiB of protected text (placeholders and accented prose, no clear value left: the worst case,
// every pair searched to the end), against 2,000 pairs.
void BM_ValeursEnClair(benchmark::State& state) {
  const Mapping t = table(2000);
  std::string texte;
  while (texte.size() < (1U << 20)) texte += "<PER_12> a été reçu à l'accueil de jour ; l'équipe évoque <LOC_3>. ";
  for (auto _ : state) benchmark::DoNotOptimize(ostrevia_local::envoi::valeurs_en_clair(texte, t));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * texte.size()));
}
BENCHMARK(BM_ValeursEnClair)->Unit(benchmark::kMillisecond);

void BM_CorrespondanceDepuisJson(benchmark::State& state) {
  const std::string texte = *ostrevia_local::stockage::correspondance_vers_json(table(10000));
  for (auto _ : state) benchmark::DoNotOptimize(ostrevia_local::stockage::correspondance_depuis_json(texte));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * texte.size()));
}
BENCHMARK(BM_CorrespondanceDepuisJson)->Unit(benchmark::kMillisecond);

}  // namespace
