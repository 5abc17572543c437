// Measured only: recognising command names, decoding a 10 MiB byte array, serving the largest
// embedded file.
#include <benchmark/benchmark.h>

#include "config/configuration.hpp"
#include "lib/commandes.hpp"
#include "shell/appel.hpp"
#include "shell/schema_app.hpp"

namespace {

void BM_ReconnaissanceDuNom(benchmark::State& state) {
  // The last name differs from the first only by its capital letter. The loop cycles through the
  // four, so the reported time is an average over them.
  const std::string_view noms[] = {"etat_moteur", "ecrire_export", "assistant_retour", "Etat_moteur"};
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(vantrel_lib::trouver_commande(noms[i++ % 4]));
}
BENCHMARK(BM_ReconnaissanceDuNom);

void BM_DecodageOctets10Mio(benchmark::State& state) {
  vantrel_shell::Appel appel;
  appel.nom = "ecrire_export";
  appel.arguments = nlohmann::ordered_json::object();
  // The reference points to the array inside the call's arguments, so the loop below fills the
  // call directly.
  auto& octets = appel.arguments["octets"] = nlohmann::ordered_json::array();
  // i % 256 keeps each of the 10,485,760 numbers within the range of a uint8_t.
  for (size_t i = 0; i < (10u << 20); ++i) octets.push_back(i % 256);
  for (auto _ : state) benchmark::DoNotOptimize(vantrel_shell::decoder<std::vector<uint8_t>>(appel, "octets"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (10 << 20));
}
BENCHMARK(BM_DecodageOctets10Mio)->Unit(benchmark::kMillisecond);

// Picks the largest file by its compressed size. Starting from front() requires a table with at
// least one entry.
void BM_ServirLePlusGrandFichier(benchmark::State& state) {
  const auto& table = *vantrel_config::configuration_integree().fichiers;
  const vantrel_config::FichierEmbarque* grand = &table.entrees().front();
  for (const auto& e : table.entrees())
    if (e.brotli.size() > grand->brotli.size()) grand = &e;
  for (auto _ : state) benchmark::DoNotOptimize(vantrel_shell::reponse_app(table, grand->chemin));
  state.SetLabel(std::string(grand->chemin));
}
BENCHMARK(BM_ServirLePlusGrandFichier);

}  // namespace

// Defines the main function that runs every benchmark registered in the executable, so only one
// linked file may contain it.
BENCHMARK_MAIN();
