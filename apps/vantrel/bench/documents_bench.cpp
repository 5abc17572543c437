// Measured only: protecting the largest sample PDF as `pseudonymiser_fichier` does, and exporting
// 5 MB of text to a Word file as `exporter` does (built, written, replaced).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "lib/documents.hpp"
#include "lib/ressources.hpp"
#include "ostrevia_local/artefacts.hpp"
#include "ostrevia_local/moteur.hpp"
#include "shell/ecriture.hpp"

namespace {

namespace fs = std::filesystem;

// Returns an empty path when the folder has no ".pdf" file, and the first one met when sizes are
// equal. The test for an empty `grand` comes first because fs::file_size would throw on an empty
// path.
std::filesystem::path plus_grand_pdf() {
  fs::path grand;
  for (const auto& e : fs::directory_iterator(VANTREL_SOURCE_DIR "/components/merovan-pdf/tests/data"))
    if (e.path().extension() == ".pdf" && (grand.empty() || e.file_size() > fs::file_size(grand))) grand = e.path();
  return grand;
}

void BM_PseudonymiserFichierPdf(benchmark::State& state) {
  auto ressources = vantrel_lib::dossier_ressources();
  if (!ressources) return state.SkipWithError(ressources.error().c_str());
  auto moteur = ostrevia_local::Moteur::charger(
      ostrevia_local::Artefacts::depuis_racine(*ressources / "artefacts"), 0);
  if (!moteur) return state.SkipWithError(moteur.error().message().c_str());
  const fs::path pdf = plus_grand_pdf();
  for (auto _ : state) {
    auto r = (*moteur)->pseudonymiser_fichier(pdf);
    if (!r) return state.SkipWithError(r.error().message().c_str());
    benchmark::DoNotOptimize(r);
  }
  // The file is chosen by size at run time, so the label tells which one the figures belong to.
  state.SetLabel(pdf.filename().string());
}
BENCHMARK(BM_PseudonymiserFichierPdf)->Unit(benchmark::kMillisecond);

void BM_Exporter5MoWord(benchmark::State& state) {
  // Whole lines are added until the text reaches 5,000,000 bytes, so it ends less than one line
  // above that size. The throughput below uses the real size.
  std::string texte;
  const std::string ligne = "Le <DATE_1>, <PER_1> a rencontré <PER_2> au <ADDR_FULL_1> pour le suivi.\n";
  while (texte.size() < 5'000'000) texte += ligne;
  const fs::path cible = fs::temp_directory_path() / "vantrel-bench-export.docx";
  for (auto _ : state) {
    auto octets = vantrel_lib::octets_export(texte, cible.string());
    if (!octets) return state.SkipWithError(octets.error().c_str());
    // Every pass writes to the same path, so from the second one on an existing file is replaced.
    // The file is removed only after the loop, outside the measure.
    if (!vantrel_shell::remplacer_fichier(cible.string(), *octets)) return state.SkipWithError("écriture");
  }
  fs::remove(cible);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * texte.size()));
}
BENCHMARK(BM_Exporter5MoWord)->Unit(benchmark::kMillisecond);

}  // namespace
