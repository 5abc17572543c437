// Measured only: checking the minisign signature of a 100 MiB update package, "Ed" (Ed25519 over
// the bytes) and "ED" (over their BLAKE2b-512), and unpacking that package into a new folder.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "maj/archive.hpp"
#include "maj/minisign.hpp"
#include "outils.hpp"

namespace {

constexpr size_t kTaille = 100u << 20;
constexpr const char* kCommentaire = "version:0.2.0 file:vantrel-0.2.0-linux-x86_64.tar.gz";

// A gzip'd ustar package of about 100 MiB: random (incompressible) files under a few folders.
const std::vector<uint8_t>& paquet() {
  static const std::vector<uint8_t> p = [] {
    if (sodium_init() < 0) std::abort();
    std::vector<maj_test::Entree> entrees;
    for (int i = 0; i < 16; ++i) {
      std::string contenu(kTaille / 16, '\0');
      randombytes_buf(contenu.data(), contenu.size());
      entrees.push_back({.nom = "artefacts/" + std::to_string(i % 4) + "/f" + std::to_string(i), .contenu = std::move(contenu)});
    }
    return maj_test::tgz(entrees);
  }();
  return p;
}

void verifier(benchmark::State& state, bool prehache) {
  const maj_test::CleTest cle;
  vantrel_maj::CleMinisign publique;
  std::copy(cle.publique.begin(), cle.publique.end(), publique.cle.begin());
  publique.id = cle.id;
  const auto& octets = paquet();
  const std::string signature = cle.signer(octets, prehache, kCommentaire);
  for (auto _ : state) {
    auto r = vantrel_maj::verifier_minisign(octets, signature, publique);
    if (!r) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * octets.size()));
}

void BM_VerifierEd(benchmark::State& state) { verifier(state, false); }
void BM_VerifierED(benchmark::State& state) { verifier(state, true); }
BENCHMARK(BM_VerifierEd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifierED)->Unit(benchmark::kMillisecond);

// Each iteration unpacks into a new empty folder (files and folders fsynced, as installing does).
void BM_Deballer(benchmark::State& state) {
  const auto& octets = paquet();
  for (auto _ : state) {
    state.PauseTiming();
    auto dossier = std::make_unique<maj_test::DossierTemporaire>();
    const auto destination = dossier->chemin / "nouvelle";
    std::filesystem::create_directory(destination);
    state.ResumeTiming();
    auto r = vantrel_maj::deballer(octets, destination);
    if (!r) state.SkipWithError(r.error().c_str());
    state.PauseTiming();
    dossier.reset();  // removing the tree is not part of the measure
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * octets.size()));
}
BENCHMARK(BM_Deballer)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
