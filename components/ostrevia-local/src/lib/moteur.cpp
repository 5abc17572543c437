/*
 * Loads the engine and runs texts through it. Loading goes from the model's description to the
 * pack, the pipeline and the inference session, and stops at the first failure, so a caller never
 * gets an engine with a part missing. A run holds a lock around the pipeline, sorts a failure into
 * detection or pseudonymisation, then builds the result with its duration. The warm-up sends a
 * known sentence down the same path and checks what comes out.
 */
#include "ostrevia_local/moteur.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "merovan_core/pack.hpp"
#include "merovan_ner/labels.hpp"
#include "merovan_ner/parallel.hpp"
#include "merovan_unicode/unicode.hpp"

namespace ostrevia_local {

namespace {

// Has to stay equal to the prefix that `OnnxNer::detect_entities` puts before its messages, since
// a detection failure is recognised by it.
constexpr std::string_view kPrefixeNer = "ner: ";
constexpr std::string_view kPhraseControle = "Jean Dupont habite à Lyon.";
// Has to appear in the control sentence, otherwise the warm-up would pass without proving that
// anything was masked.
constexpr std::string_view kNomControle = "Jean Dupont";

// Graph optimisation level of the inference session (see OrtBackendOptions::level).
constexpr uint8_t kNiveauOptimisation = 0;

Erreur chargement(std::string texte) { return Erreur(Erreur::Chargement{std::move(texte)}); }

}  // namespace

std::expected<std::shared_ptr<Moteur>, Erreur> Moteur::charger(const Artefacts& artefacts,
                                                               uint32_t fils_intra) {
  // This also hashes model.onnx, so an unreadable model fails here, before the pack or the session
  // is tried.
  auto info = modele::InfoModele::lire(artefacts.modele);
  if (!info) return std::unexpected(info.error());

  auto pack = merovan_core::pack::Pack::load(artefacts.pack);
  if (!pack) return std::unexpected(chargement(pack.error().message()));

  auto pipeline = merovan_core::Pipeline::create(std::move(*pack));
  if (!pipeline) return std::unexpected(chargement(fmt::format("pipeline : {}", pipeline.error().message())));

  auto ner = OnnxNer::charger(artefacts.modele, fils_intra);
  if (!ner) return std::unexpected(ner.error());
  return std::make_shared<Moteur>(std::move(*info), std::move(*pipeline),
                                  documents::Lecteur{artefacts.lecteur, artefacts.pdfium, {}}, std::move(*ner));
}

std::expected<OnnxNer, Erreur> OnnxNer::charger(const std::filesystem::path& dossier_modele,
                                                uint32_t fils_intra) {
  auto tokenizer = merovan_ner::load_tokenizer(dossier_modele);
  if (!tokenizer) return std::unexpected(chargement(tokenizer.error().message()));

  auto labels = merovan_ner::load_labels(dossier_modele);
  if (!labels) return std::unexpected(chargement(labels.error().message()));

  // One thread request is split in two: the threads inside a window's inference go to the session,
  // the number of windows run at once to the detector. Both must come from the same share.
  const merovan_ner::parallel::Share part =
      merovan_ner::parallel::share_for(fils_intra, merovan_ner::parallel::available_cores());
  const std::filesystem::path fichier_modele = dossier_modele / "model.onnx";
  auto session = merovan_ner::backend::OrtBackend::open(
      fichier_modele, merovan_ner::backend::OrtBackendOptions{.intra_threads = part.intra_threads,
                                                              .level = kNiveauOptimisation});
  if (!session) {
    return std::unexpected(
        chargement(fmt::format("ouverture de {} : {}", fichier_modele.string(), session.error().message())));
  }
  // A window takes at most 400 tokens, or fewer if the special tokens leave less room in 512: with
  // 2 of them, min(400, 510) stays 400.
  return OnnxNer(std::move(*tokenizer), std::make_unique<merovan_ner::backend::OrtBackend>(std::move(*session)),
                 std::move(*labels),
                 merovan_ner::windows::WindowSettings{.max_tokens = 400, .overlap = 64, .model_max_length = 512},
                 part.windows_at_once);
}

Moteur::Moteur(modele::InfoModele info, merovan_core::Pipeline pipeline, documents::Lecteur lecteur,
               OnnxNer ner)
    : info_(std::move(info)),
      pipeline_(std::move(pipeline)),
      lecteur_(std::move(lecteur)),
      ner_(std::move(ner)) {}

std::expected<resultat::Resultat, Erreur> Moteur::pseudonymiser_avec(
    std::string_view texte, const merovan_core::Mapping* correspondance) const {
  // Blank text is refused before the lock, so it never waits for a run in progress.
  if (merovan_unicode::strip(texte).empty()) return std::unexpected(Erreur(Erreur::TexteVide{}));

  const auto debut = std::chrono::steady_clock::now();
  auto sortie = [&] {
    // Runs on one engine go one at a time. The lock ends with this lambda, before the result is
    // built, but the clock started earlier, so the duration includes any wait.
    std::lock_guard verrou(ner_verrou_);
    // The result never reads the intermediate lists: a long text's run is spared their copies.
    return pipeline_.run_with_mapping(texte, ner_, correspondance, {.keep_stages = false});
  }();
  if (!sortie) {
    std::string texte_erreur = std::move(sortie.error().text);
    // Only the message tells the two causes apart. The prefix is then cut: "ner: x" is reported as
    // a detection error with the text "x".
    if (texte_erreur.starts_with(kPrefixeNer)) {
      return std::unexpected(Erreur(Erreur::Detection{texte_erreur.substr(kPrefixeNer.size())}));
    }
    return std::unexpected(Erreur(Erreur::Pseudonymisation{std::move(texte_erreur)}));
  }
  const auto ecoule = std::chrono::steady_clock::now() - debut;
  const uint64_t duree_ms =
      ecoule.count() < 0
          ? 0
          : static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(ecoule).count());
  return resultat::Resultat::construire(texte, std::move(*sortie), duree_ms);
}

std::expected<void, Erreur> Moteur::prechauffer() const {
  auto r = pseudonymiser_avec(kPhraseControle);
  if (!r) return std::unexpected(r.error());
  // A run can succeed without having found anything, so success alone is not enough: the name must
  // be gone from the protected text.
  if (r->texte_protege.find(kNomControle) != std::string::npos)
    return std::unexpected(Erreur(Erreur::Prechauffage{}));
  return {};
}

}  // namespace ostrevia_local
