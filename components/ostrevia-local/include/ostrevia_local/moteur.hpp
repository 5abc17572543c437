// The loaded engine: the one object through which the application reaches the pseudonymisation
// pipeline, the named-entity model and the PDF reader. Built once (`charger`), warmed up
// (`prechauffer`), then shared read-only by every command; the only state that changes inside it is
// what its lock owns: the model adapter (one pipeline run at a time in the process). Word and PDF
// files are read by the document reader, a process of its own per file, so no lock is needed for
// them and PDFium is never loaded into the application.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "merovan_core/entity.hpp"
#include "merovan_core/ner_detector.hpp"
#include "merovan_core/pipeline.hpp"
#include "merovan_core/store.hpp"
#include "merovan_ner/backend.hpp"
#include "merovan_ner/tokenizer.hpp"
#include "merovan_ner/windows.hpp"
#include "ostrevia_local/artefacts.hpp"
#include "ostrevia_local/documents.hpp"
#include "ostrevia_local/erreur.hpp"
#include "ostrevia_local/modele.hpp"
#include "ostrevia_local/resultat.hpp"

namespace ostrevia_local {

// Window budget for a tokenizer whose post-processor adds `jetons_speciaux` tokens around one
// sequence: `model_max_length` minus that count, capped at `max_tokens`, raised to at least 16.
uint64_t budget_fenetre(uint64_t jetons_speciaux, const merovan_ner::windows::WindowSettings& reglages);

// The named-entity model as the pipeline's detector. Used only inside a pipeline run, under the
// engine's model lock, so it needs no lock of its own.
//
// The windows of one call are evaluated up to `fenetres_simultanees` at a time on the one backend,
// whose `logits` must then be safe to call from several threads at once (ONNX Runtime's session is);
// the result, and the error when a window fails, are exactly those of the windows taken in order.
//
// `detect_entities` cuts the text into token windows, runs the model on each and returns one entity
// per span in span order: the text's bytes between the span's offsets, label "PER", "ORG" or "LOC",
// no sub-label, attributes "source" ("NER"), "score" (the span's score, null when not finite) and
// "chunk" (the window index), byte offsets into the given text. A text without tokens gives an empty
// list. Any failure, in any window, discards every span and is returned as "ner: " + the model
// component's display text.
class OnnxNer final : public merovan_core::pipeline::NerDetector {
 public:
  OnnxNer(merovan_ner::Tokenizer tokenizer, std::unique_ptr<merovan_ner::backend::Backend> backend,
          std::vector<std::string> labels, merovan_ner::windows::WindowSettings reglages = {},
          uint32_t fenetres_simultanees = 1);

  // The engine's adapter for the model directory `dossier_modele`: its tokenizer and label list
  // (the model component's text on failure), the inference session on its "model.onnx" ("ouverture
  // de {path} : {}"), windows of 400 tokens overlapping by 64 within the model's 512, and the
  // processor share of `merovan_ner::parallel::share_for(fils_intra, cores available)`. Errors are
  // `Erreur::Chargement`.
  static std::expected<OnnxNer, Erreur> charger(const std::filesystem::path& dossier_modele, uint32_t fils_intra);

  std::expected<std::vector<merovan_core::Entity>, std::string> detect_entities(
      std::string_view text) override;

  // The window budget of this adapter's tokenizer and settings.
  uint64_t budget() const;

 private:
  merovan_ner::Tokenizer tokenizer_;
  std::unique_ptr<merovan_ner::backend::Backend> backend_;
  std::vector<std::string> labels_;
  merovan_ner::windows::WindowSettings reglages_;
  uint32_t fenetres_simultanees_;
};

class Moteur {
 public:
  // Loads the engine from its files, in this order, stopping at the first failure (each one
  // `Erreur::Chargement`): the model description; the pack ("lecture du pack : {}", "pack invalide :
  // {}", "version de pack {} non prise en charge (attendu 8)"); the pipeline ("pipeline : {}"); the
  // tokenizer and the label list (the model component's text); the inference session on
  // "model.onnx" ("ouverture de {path} : {}"), its threads chosen from `fils_intra` as
  // `OnnxNer::charger` says (0: the engine's own choice, one thread per run and one window per core).
  static std::expected<std::shared_ptr<Moteur>, Erreur> charger(const Artefacts& artefacts,
                                                                uint32_t fils_intra);

  // An engine from already-built parts.
  Moteur(modele::InfoModele info, merovan_core::Pipeline pipeline, documents::Lecteur lecteur, OnnxNer ner);
  Moteur(const Moteur&) = delete;
  Moteur& operator=(const Moteur&) = delete;

  // Protects `texte` (UTF-8). A text that is blank once the engine's whitespace is stripped is
  // refused (`TexteVide`) before any lock is taken. Otherwise the whole pipeline runs under the
  // model lock, continuing `correspondance` when given (it is only read); any number of callers may
  // call at once and queue on the lock. A model failure is `Detection` (without the "ner: " prefix),
  // any other run failure `Pseudonymisation`. `duree_ms` counts the wait for the lock and the run.
  std::expected<resultat::Resultat, Erreur> pseudonymiser_avec(
      std::string_view texte, const merovan_core::Mapping* correspondance = nullptr) const;

  // The warm-up check that must pass before the engine is offered: protects "Jean Dupont habite à
  // Lyon." and fails with `Prechauffage` when "Jean Dupont" is still in the protected text; a failed
  // run's error is returned unchanged.
  std::expected<void, Erreur> prechauffer() const;

  // Document intake (src/documents/moteur_documents.cpp). `extraire`: the format from the extension,
  // the whole regular file (at most documents::kTailleMaxFichier bytes, documents::kTexteMax for
  // plain text), its text and description; a Word or PDF file is read by the document reader within
  // its bounds (documents::LimitesLecture). Fails with FormatNonPrisEnCharge or LectureDocument. Any
  // number of callers may read files at once.
  std::expected<documents::Extraction, Erreur> extraire(const std::filesystem::path& chemin) const;
  // `extraire`, then `pseudonymiser_avec` on its text continuing `correspondance` (only read).
  std::expected<documents::FichierProtege, Erreur> pseudonymiser_fichier(
      const std::filesystem::path& chemin, const merovan_core::Mapping* correspondance = nullptr) const;

  const modele::InfoModele& info() const { return info_; }
  const merovan_core::Pipeline& pipeline() const { return pipeline_; }
  const std::filesystem::path& pdfium() const { return lecteur_.pdfium; }
  const documents::Lecteur& lecteur() const { return lecteur_; }

 private:
  modele::InfoModele info_;
  merovan_core::Pipeline pipeline_;
  documents::Lecteur lecteur_;

  // The model lock and the adapter it owns.
  mutable std::mutex ner_verrou_;
  mutable OnnxNer ner_;
};

}  // namespace ostrevia_local
