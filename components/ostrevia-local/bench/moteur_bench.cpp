// The engine through its façade, with the shipped pack and model: loading and warm-up, and
// protection throughput on French documents of about 10 KB and 100 KB, beside the bare model time
// on the same documents' windows (the model runs alone, without tokenising, aggregating or any
// other stage). The ratio of the two is the engine's cost over the model.
//
// `BM_CoteACote` puts side by side, in one run at 100 KB, 1 MB and 10 MB: the whole engine (the
// pipeline, the result record and its JSON), the bare model on the windows of the run's text with
// the same processor share, their ratio, the milliseconds of each stage and the rate in MB/s
// ("ms_decoupe_seule": cutting the same windows alone, the tokenizer's share, on one thread). The
// engine runs as the façade runs it (no stage copies). Its "pic_Mo" counter is the peak resident
// memory during that size, what the process held before included: run one size per process
// (--benchmark_filter=BM_CoteACote/1000000) for the peak of that size alone.
#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "documents/lecteur.hpp"
#include "merovan_core/pack.hpp"
#include "merovan_docx/export.hpp"
#include "merovan_docx/reader.hpp"
#include "merovan_ner/backend.hpp"
#include "merovan_ner/labels.hpp"
#include "merovan_ner/parallel.hpp"
#include "merovan_ner/tokenizer.hpp"
#include "merovan_ner/windows.hpp"
#include "ostrevia_local/artefacts.hpp"
#include "ostrevia_local/moteur.hpp"
#include "ostrevia_local/resultat.hpp"
#include "pdf_builder.hpp"
#include "peak_memory.hpp"
#include "zip_fixture.hpp"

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

// The pieces of the engine, each as `Moteur::charger` builds it, so that each stage can be timed.
struct Pieces {
  merovan_core::Pipeline pipeline;
  ostrevia_local::OnnxNer ner;
  merovan_ner::Tokenizer tokenizer;
  merovan_ner::backend::OrtBackend modele;
  std::vector<std::string> labels;
  merovan_ner::parallel::Share part;
};

std::unique_ptr<Pieces> pieces(benchmark::State& state) {
  const Artefacts a = artefacts();
  auto pack = merovan_core::pack::Pack::load(a.pack);
  if (!pack) {
    state.SkipWithError(pack.error().message().c_str());
    return nullptr;
  }
  auto pipeline = merovan_core::Pipeline::create(std::move(*pack));
  auto ner = ostrevia_local::OnnxNer::charger(a.modele, 0);
  auto tokenizer = merovan_ner::load_tokenizer(a.modele);
  auto labels = merovan_ner::load_labels(a.modele);
  const auto part = merovan_ner::parallel::share_for(0, merovan_ner::parallel::available_cores());
  auto modele = merovan_ner::backend::OrtBackend::open(a.modele / "model.onnx",
                                                       {.intra_threads = part.intra_threads, .level = 0});
  if (!pipeline || !ner || !tokenizer || !labels || !modele) {
    state.SkipWithError("moteur indisponible");
    return nullptr;
  }
  return std::make_unique<Pieces>(Pieces{std::move(*pipeline), std::move(*ner), std::move(*tokenizer),
                                         std::move(*modele), std::move(*labels), part});
}

double ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void BM_CoteACote(benchmark::State& state) {
  auto p = pieces(state);
  if (!p) return;
  const std::string texte = document(static_cast<size_t>(state.range(0)));
  merovan_core::bench::reset_peak_memory();
  merovan_core::pipeline::Timings etapes;
  std::chrono::steady_clock::duration moteur{0}, resultat{0}, modele_seul{0}, decoupe_seule{0};
  size_t nb_fenetres = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto sortie = p->pipeline.run_with_mapping(texte, p->ner, nullptr, {.keep_stages = false});
    if (!sortie) {
      state.SkipWithError(sortie.error().message().c_str());
      return;
    }
    const auto t1 = std::chrono::steady_clock::now();
    const auto t = sortie->timings;
    // The result never reads the normalised text, which the bare model's windows are cut from.
    const std::string normalise = std::move(sortie->normalized_text);
    // The result and its JSON are freed before the bare model runs (and after the clock is read). As
    // in the façade, the run's output is gone once its record is made.
    std::chrono::steady_clock::time_point t2;
    {
      auto r = [&] {
        merovan_core::pipeline::Output consommee = std::move(*sortie);
        return ostrevia_local::resultat::Resultat::construire(texte, std::move(consommee), 0);
      }();
      const std::string json = r.json();
      benchmark::DoNotOptimize(json);
      t2 = std::chrono::steady_clock::now();
    }
    moteur += t2 - t0;
    resultat += t2 - t1;
    etapes.normalize += t.normalize;
    etapes.ner += t.ner;
    etapes.gazetteer += t.gazetteer;
    etapes.rules += t.rules;
    etapes.rules_ner += t.rules_ner;
    etapes.resolve += t.resolve;
    etapes.address += t.address;
    etapes.finish += t.finish;

    // The bare model on the windows of the run's text, as many at once as the engine runs them. Only
    // the windows' ids are kept, so that this phase does not raise the peak above the engine's.
    state.PauseTiming();
    const auto c0 = std::chrono::steady_clock::now();
    const merovan_ner::windows::WindowSettings reglages{
        .max_tokens = 400, .overlap = 64, .model_max_length = 512};
    auto decoupe = merovan_ner::windows::WindowCutter::create(
        p->tokenizer, normalise, ostrevia_local::budget_fenetre(p->tokenizer.special_token_count(), reglages),
        reglages);
    if (!decoupe) {
      state.SkipWithError(decoupe.error().message().c_str());
      return;
    }
    std::vector<std::vector<int64_t>> fenetres;
    for (;;) {
      auto f = decoupe->next();
      if (!f) {
        state.SkipWithError(f.error().message().c_str());
        return;
      }
      if (!*f) break;
      fenetres.emplace_back((*f)->encoding.ids.begin(), (*f)->encoding.ids.end());
    }
    nb_fenetres = fenetres.size();
    decoupe_seule += std::chrono::steady_clock::now() - c0;
    const auto m0 = std::chrono::steady_clock::now();
    merovan_ner::parallel::for_each_index(fenetres.size(), p->part.windows_at_once, [&](size_t i) {
      return p->modele.logits(fenetres[i], p->labels.size()).has_value();
    });
    modele_seul += std::chrono::steady_clock::now() - m0;
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  const auto par_tour = [&](std::chrono::steady_clock::duration d) { return ms(d) / n; };
  state.counters["ms_moteur"] = par_tour(moteur);
  state.counters["ms_modele_seul"] = par_tour(modele_seul);
  state.counters["ms_decoupe_seule"] = par_tour(decoupe_seule);
  state.counters["rapport"] = ms(modele_seul) > 0 ? ms(moteur) / ms(modele_seul) : 0.0;
  state.counters["MB_s"] = ms(moteur) > 0 ? static_cast<double>(texte.size()) * n / 1e3 / ms(moteur) : 0.0;
  state.counters["ms_normalise"] = par_tour(etapes.normalize);
  state.counters["ms_fenetres"] = par_tour(etapes.ner);
  state.counters["ms_gazetteer"] = par_tour(etapes.gazetteer);
  state.counters["ms_regles"] = par_tour(etapes.rules);
  state.counters["ms_regles_ner"] = par_tour(etapes.rules_ner);
  state.counters["ms_arbitrage"] = par_tour(etapes.resolve);
  state.counters["ms_adresses"] = par_tour(etapes.address);
  state.counters["ms_assemblage"] = par_tour(etapes.finish);
  state.counters["ms_resultat"] = par_tour(resultat);
  state.counters["fenetres"] = static_cast<double>(nb_fenetres);
  state.counters["paralleles"] = static_cast<double>(p->part.windows_at_once);
  state.counters["pic_Mo"] = merovan_core::bench::peak_memory_mib();
}
BENCHMARK(BM_CoteACote)->Arg(100'000)->Arg(1'000'000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoteACote)->Arg(10'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);

// What reading a document in its own process costs: the same small Word and PDF files read by the
// document reader (a process started, PDFium loaded and started for a PDF) and, for comparison, by
// the Word reader in this process.
std::string fichier(const std::filesystem::path& chemin) {
  std::ifstream in(chemin, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_LecteurDocument(benchmark::State& state) {
  const bool pdf = state.range(0) == 1;
  const std::string octets = pdf ? fichier(std::filesystem::path(VANTREL_SOURCE_DIR) /
                                           "components/merovan-pdf/tests/data/rotated_text.pdf")
                                 : [] {
                                     auto d = merovan_docx::export_to_word(
                                         "Compte rendu\nMme Claire Martin habite à Lille.", "", {});
                                     return d ? std::string(d->begin(), d->end()) : std::string();
                                   }();
  const documents::Lecteur lecteur{VANTREL_LECTEUR, VANTREL_PDFIUM_LIBRARY, {}};
  for (auto _ : state) {
    auto lu =
        documents::lire_par_lecteur(pdf ? documents::Format::Pdf : documents::Format::Docx, octets, lecteur);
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

// Intake figures: each file read by the document reader, its time and the reader's peak memory
// ("pic_lecteur_Mo", the largest child so far: run one case per process for its own figure). The
// largest fixtures of the tests, a Word file and a PDF holding about the extracted-text cap, and the
// hostile files of the command's tests (each ends on one of the reader's bounds).
std::string docx_de(std::string_view corps) {
  const auto octets = merovan_docx::fixtures::zip_parts(merovan_docx::fixtures::minimal_package(corps));
  return {octets.begin(), octets.end()};
}

struct CasLecture {
  const char* nom;
  documents::Format format;
  std::string octets;
};

const std::vector<CasLecture>& cas_lecture() {
  static const std::vector<CasLecture> cas = [] {
    const std::filesystem::path source(VANTREL_SOURCE_DIR);
    std::vector<CasLecture> out;
    out.push_back({"docx_note_sociale", documents::Format::Docx,
                   fichier(source / "components/merovan-docx/tests/data/note-sociale.docx")});
    out.push_back({"pdf_formes", documents::Format::Pdf,
                   fichier(source / "components/merovan-pdf/tests/data/form_xobject.pdf")});
    const std::string texte = document(1'000'000);
    auto mot = merovan_docx::export_to_word(texte, "", {});
    out.push_back(
        {"docx_1_Mo_de_texte", documents::Format::Docx, mot ? std::string(mot->begin(), mot->end()) : ""});
    std::vector<merovan_pdf::testing::SimplePage> pages;
    for (size_t debut = 0; debut + 2000 <= texte.size() && pages.size() < 480; debut += 2000) {
      std::string contenu;
      for (size_t ligne = 0; ligne < 20; ++ligne) {
        std::string morceau;
        for (const char c : texte.substr(debut + ligne * 100, 100)) {
          if (static_cast<unsigned char>(c) < 0x80 && c != '(' && c != ')' && c != '\\' && c != '\n')
            morceau += c;
        }
        contenu += merovan_pdf::testing::text_at(40, 760 - 30 * static_cast<double>(ligne), morceau, 9);
      }
      pages.emplace_back(contenu);
    }
    out.push_back({"pdf_480_pages", documents::Format::Pdf, merovan_pdf::testing::simple_pdf(pages)});
    std::string cellules;
    for (int i = 0; i < 20; ++i)
      cellules +=
          "<w:tc><w:tcPr><w:gridSpan w:val=\"4096\"/></w:tcPr><w:p><w:r><w:t>Jean "
          "Dupont</w:t></w:r></w:p></w:tc>";
    out.push_back({"hostile_docx_cellules", documents::Format::Docx,
                   docx_de("<w:tbl><w:tr>" + cellules + "</w:tr></w:tbl>")});
    std::string vides;
    for (int i = 0; i < 1'100'000; ++i) vides += "<w:p/>";
    out.push_back({"hostile_docx_elements", documents::Format::Docx, docx_de(vides)});
    out.push_back({"hostile_pdf_formes", documents::Format::Pdf,
                   merovan_pdf::testing::form_fan_pdf(8, 8, "Jean Dupont")});
    return out;
  }();
  return cas;
}

void BM_LectureIntake(benchmark::State& state) {
  const CasLecture& c = cas_lecture()[static_cast<size_t>(state.range(0))];
  const documents::Lecteur lecteur{VANTREL_LECTEUR, VANTREL_PDFIUM_LIBRARY, {}};
  size_t caracteres = 0;
  bool lu = false;
  for (auto _ : state) {
    auto r = documents::lire_par_lecteur(c.format, c.octets, lecteur);
    lu = r.has_value();
    caracteres = r ? r->texte.size() : 0;
    benchmark::DoNotOptimize(r);
  }
  rusage enfants{};
  getrusage(RUSAGE_CHILDREN, &enfants);
  state.SetLabel(fmt::format("{} ({} Ko, {})", c.nom, c.octets.size() / 1000, lu ? "lu" : "refusé"));
  state.counters["octets_texte"] = static_cast<double>(caracteres);
  state.counters["pic_lecteur_Mo"] = static_cast<double>(enfants.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_LectureIntake)->DenseRange(0, 6)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
