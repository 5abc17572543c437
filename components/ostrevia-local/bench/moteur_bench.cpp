// The engine through its façade, with the shipped pack and model: loading and warm-up, and
// protection throughput on French documents of about 10 KB and 100 KB, beside the bare model time
// on the same documents' windows (the model runs alone, without tokenising, aggregating or any
// other stage). The ratio of the two is the engine's cost over the model.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "merovan_ner/backend.hpp"
#include "merovan_ner/labels.hpp"
#include "merovan_ner/tokenizer.hpp"
#include "merovan_ner/windows.hpp"
#include "ostrevia_local/artefacts.hpp"
#include "documents/lecteur.hpp"
#include "merovan_docx/export.hpp"
#include "merovan_docx/reader.hpp"
#include "ostrevia_local/moteur.hpp"

namespace {

using ostrevia_local::Artefacts;
using ostrevia_local::Moteur;
namespace documents = ostrevia_local::documents;

Artefacts artefacts() {
  return Artefacts::depuis_racine(std::filesystem::path(VANTREL_RESOURCES_DIR) / "artefacts");
}

// A synthetic case note of at least `octets` bytes: paragraphs of the kind the application
// receives, each with other names, places, dates and numbers.
std::string document(size_t octets) {
  static const std::vector<std::string> prenoms = {"Claire", "Julien",  "Sophie",  "Karim",
                                                   "Lucie",  "Mathieu", "Nadia",   "Thomas",
                                                   "Inès",   "Paul",    "Yasmine", "Hugo"};
  static const std::vector<std::string> noms = {"Fontaine", "Marchand", "Lemaire", "Benali",
                                                "Girard",   "Roussel",  "Haddad",  "Perrin",
                                                "Colin",    "Faure",    "Mercier", "Blanc"};
  static const std::vector<std::string> villes = {"Villeurbanne", "Grenoble", "Nantes",
                                                  "Rennes",       "Lille",    "Dijon"};
  std::string texte;
  for (size_t i = 0; texte.size() < octets; ++i) {
    const auto& p = prenoms[i % prenoms.size()];
    const auto& n = noms[(i * 7 + 3) % noms.size()];
    const auto& v = villes[(i * 5) % villes.size()];
    texte += fmt::format(
        "Le {} mars 2026, Mme {} {}, assistante sociale au CCAS de {}, a reçu M. {} {}, {} ans, "
        "domicilié {} rue des Acacias, {} {}. Il souhaite être accompagné pour une demande d'aide à "
        "domicile et une révision de ses droits auprès de la caisse d'allocations familiales. "
        "Contact : 06 {:02} {:02} {:02} {:02}, {}.{}@example.org. Le dossier est suivi par l'équipe "
        "du service d'accompagnement, qui reprendra contact avec lui avant la fin du mois.\n\n",
        1 + i % 28, p, n, v, prenoms[(i + 5) % prenoms.size()], noms[(i + 2) % noms.size()], 25 + i % 60,
        1 + i % 90, 69000 + (i % 9) * 100, v, i % 100, (i * 3) % 100, (i * 7) % 100, (i * 11) % 100,
        fmt::format("{}", p), n);
  }
  return texte;
}

void BM_ChargerEtPrechauffer(benchmark::State& state) {
  for (auto _ : state) {
    auto moteur = Moteur::charger(artefacts(), 0);
    if (!moteur) {
      state.SkipWithError(moteur.error().message().c_str());
      return;
    }
    if (auto pret = (*moteur)->prechauffer(); !pret) {
      state.SkipWithError(pret.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(moteur);
  }
}
BENCHMARK(BM_ChargerEtPrechauffer)->Unit(benchmark::kMillisecond)->Iterations(3);

std::shared_ptr<Moteur> moteur_partage() {
  static std::shared_ptr<Moteur> moteur = [] {
    auto m = Moteur::charger(artefacts(), 0);
    return m ? *m : nullptr;
  }();
  return moteur;
}

void BM_Proteger(benchmark::State& state) {
  const auto moteur = moteur_partage();
  if (!moteur) {
    state.SkipWithError("moteur indisponible");
    return;
  }
  const std::string texte = document(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto r = moteur->pseudonymiser_avec(texte);
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * texte.size()));
}
BENCHMARK(BM_Proteger)->Arg(10 * 1000)->Arg(100 * 1000)->Unit(benchmark::kMillisecond);

// The model alone on the windows the adapter cuts from the same document.
void BM_ModeleSeul(benchmark::State& state) {
  const Artefacts a = artefacts();
  auto tokenizer = merovan_ner::load_tokenizer(a.modele);
  auto session =
      merovan_ner::backend::OrtBackend::open(a.modele / "model.onnx", {.intra_threads = 0, .level = 0});
  auto labels = merovan_ner::load_labels(a.modele);
  if (!tokenizer || !session || !labels) {
    state.SkipWithError("modèle indisponible");
    return;
  }
  const merovan_ner::windows::WindowSettings reglages;
  const std::string texte = document(static_cast<size_t>(state.range(0)));
  auto fenetres = merovan_ner::windows::split_windows(
      *tokenizer, texte, ostrevia_local::budget_fenetre(tokenizer->special_token_count(), reglages),
      reglages);
  if (!fenetres) {
    state.SkipWithError(fenetres.error().message().c_str());
    return;
  }
  std::vector<std::vector<int64_t>> ids;
  for (const auto& f : *fenetres) ids.emplace_back(f.encoding.ids.begin(), f.encoding.ids.end());
  const size_t classes = labels->size();
  for (auto _ : state) {
    for (const auto& fenetre : ids) {
      auto logits = session->logits(fenetre, classes);
      if (!logits) {
        state.SkipWithError(logits.error().message().c_str());
        return;
      }
      benchmark::DoNotOptimize(logits);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * texte.size()));
  state.counters["fenetres"] = static_cast<double>(ids.size());
}
BENCHMARK(BM_ModeleSeul)->Arg(10 * 1000)->Arg(100 * 1000)->Unit(benchmark::kMillisecond);


// What reading a document in its own process costs: the same small Word and PDF files read by the
// document reader (a process started, PDFium loaded and started for a PDF) and, for comparison, by
// the Word reader in this process.
std::string fichier(const std::filesystem::path& chemin) {
  std::ifstream in(chemin, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_LecteurDocument(benchmark::State& state) {
  const bool pdf = state.range(0) == 1;
  const std::string octets =
      pdf ? fichier(std::filesystem::path(VANTREL_SOURCE_DIR) / "components/merovan-pdf/tests/data/rotated_text.pdf")
          : [] {
              auto d = merovan_docx::export_to_word("Compte rendu\nMme Claire Martin habite à Lille.", "", {});
              return d ? std::string(d->begin(), d->end()) : std::string();
            }();
  const documents::Lecteur lecteur{VANTREL_LECTEUR, VANTREL_PDFIUM_LIBRARY, {}};
  for (auto _ : state) {
    auto lu = documents::lire_par_lecteur(pdf ? documents::Format::Pdf : documents::Format::Docx, octets, lecteur);
    if (!lu) {
      state.SkipWithError(lu.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(lu);
  }
  state.SetLabel(pdf ? "pdf" : "docx");
}
BENCHMARK(BM_LecteurDocument)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_WordDansLeProcessus(benchmark::State& state) {
  auto d = merovan_docx::export_to_word("Compte rendu\nMme Claire Martin habite à Lille.", "", {});
  for (auto _ : state) {
    auto texte = merovan_docx::extract_text(*d);
    benchmark::DoNotOptimize(texte);
  }
}
BENCHMARK(BM_WordDansLeProcessus)->Unit(benchmark::kMillisecond);

}  // namespace
