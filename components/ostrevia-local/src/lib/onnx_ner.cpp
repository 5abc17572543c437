#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <iterator>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "merovan_ner/aggregate.hpp"
#include "merovan_ner/collect.hpp"
#include "merovan_ner/parallel.hpp"
#include "ostrevia_local/moteur.hpp"

namespace ostrevia_local {

namespace {

constexpr uint64_t kBudgetMinimal = 16;

std::string echec_ner(const merovan_ner::NerError& e) { return "ner: " + e.message(); }

// One entity per span, in span order (see OnnxNer).
std::vector<merovan_core::Entity> entites_de(std::string_view text,
                                             std::vector<merovan_ner::collect::Span> spans) {
  std::vector<merovan_core::Entity> entites;
  entites.reserve(spans.size());
  for (merovan_ner::collect::Span& s : spans) {
    merovan_core::Entity e;
    e.text = std::string(text.substr(s.start, s.end - s.start));
    e.label = std::move(s.label);
    e.set(merovan_core::entity::key::kSource, merovan_core::entity::source::kNer);
    e.set_json(merovan_core::entity::key::kScore,
               std::isfinite(s.score) ? merovan_core::entity::AttrValue(static_cast<double>(s.score))
                                      : merovan_core::entity::AttrValue());
    e.set_json(merovan_core::entity::key::kChunk, s.window);
    e.start = s.start;
    e.end = s.end;
    entites.push_back(std::move(e));
  }
  return entites;
}

}  // namespace

uint64_t budget_fenetre(uint64_t jetons_speciaux, const merovan_ner::windows::WindowSettings& reglages) {
  const uint64_t place =
      reglages.model_max_length > jetons_speciaux ? reglages.model_max_length - jetons_speciaux : 0;
  return std::max(kBudgetMinimal, std::min(reglages.max_tokens, place));
}

OnnxNer::OnnxNer(merovan_ner::Tokenizer tokenizer, std::unique_ptr<merovan_ner::backend::Backend> backend,
                 std::vector<std::string> labels, merovan_ner::windows::WindowSettings reglages,
                 uint32_t fenetres_simultanees)
    : tokenizer_(std::move(tokenizer)),
      backend_(std::move(backend)),
      labels_(std::move(labels)),
      reglages_(reglages),
      fenetres_simultanees_(std::max<uint32_t>(fenetres_simultanees, 1)) {}

uint64_t OnnxNer::budget() const { return budget_fenetre(tokenizer_.special_token_count(), reglages_); }

std::expected<std::vector<merovan_core::Entity>, std::string> OnnxNer::detect_entities(
    std::string_view text) {
  auto decoupe = merovan_ner::windows::WindowCutter::create(tokenizer_, text, budget(), reglages_);
  if (!decoupe) return std::unexpected(echec_ner(decoupe.error()));

  // The windows are cut one after the other under `verrou` and each is run as soon as it is cut,
  // up to `fenetres_simultanees_` at a time: only the windows being run are held, never a long
  // text's all. The result and the error are those of cutting every window first and then running
  // them in order: a cutting error wins over any model error, then the lowest window's model error.
  // Each worker keeps the spans of its windows; the entities are made on the calling thread, which
  // also frees them later: memory allocated by the workers would be slower to copy and free.
  struct Trouvees {
    size_t index;
    std::vector<merovan_ner::collect::Span> spans;
  };
  std::mutex verrou;
  size_t coupees = 0;
  bool fin_decoupe = false;
  std::optional<merovan_ner::NerError> erreur_decoupe;
  std::exception_ptr exception_decoupe;
  size_t premiere_en_echec = SIZE_MAX;
  std::optional<merovan_ner::NerError> erreur_modele;
  std::vector<std::vector<Trouvees>> par_fil(fenetres_simultanees_);

  const auto echec_fenetre = [&](size_t index, merovan_ner::NerError erreur) {
    std::lock_guard garde(verrou);
    if (index < premiere_en_echec) {
      premiere_en_echec = index;
      erreur_modele = std::move(erreur);
    }
  };
  merovan_ner::parallel::for_each_index(fenetres_simultanees_, fenetres_simultanees_, [&](size_t fil) {
    for (;;) {
      std::optional<merovan_ner::windows::EncodedWindow> f;
      size_t index = 0;
      {
        std::lock_guard garde(verrou);
        if (fin_decoupe) return true;
        try {
          auto suivante = decoupe->next();
          if (!suivante) erreur_decoupe = std::move(suivante.error());
          if (!suivante || !*suivante) {
            fin_decoupe = true;
            return true;
          }
          f = std::move(**suivante);
        } catch (...) {
          // Thrown on the calling thread once every window has stopped, as a cut of all the
          // windows before any run would throw it.
          exception_decoupe = std::current_exception();
          fin_decoupe = true;
          return true;
        }
        index = coupees++;
        // Past a failed window nothing is kept: the rest is only cut, for its errors.
        if (index > premiere_en_echec) continue;
      }
      try {
        const std::vector<int64_t> ids(f->encoding.ids.begin(), f->encoding.ids.end());
        auto logits = backend_->logits(ids, labels_.size());
        if (!logits) {
          echec_fenetre(index, std::move(logits.error()));
          continue;
        }
        const auto groupes = merovan_ner::aggregate::aggregate_simple(
            f->encoding.offsets, f->encoding.special_tokens_mask, *logits, labels_);
        logits->clear();
        logits->shrink_to_fit();
        par_fil[fil].push_back({index, merovan_ner::collect::collect_spans(text, f->window, index, groupes)});
      } catch (const std::bad_alloc&) {
        echec_fenetre(index, merovan_ner::NerError::runtime("mémoire insuffisante"));
      }
    }
  });
  if (exception_decoupe) std::rethrow_exception(exception_decoupe);
  if (erreur_decoupe) return std::unexpected(echec_ner(*erreur_decoupe));
  if (erreur_modele) return std::unexpected(echec_ner(*erreur_modele));

  std::vector<std::vector<merovan_ner::collect::Span>> par_fenetre(coupees);
  size_t total = 0;
  for (auto& trouvees : par_fil) {
    for (Trouvees& t : trouvees) {
      total += t.spans.size();
      par_fenetre[t.index] = std::move(t.spans);
    }
  }
  std::vector<merovan_ner::collect::Span> spans;
  spans.reserve(total);
  for (auto& trouvees : par_fenetre) {
    std::move(trouvees.begin(), trouvees.end(), std::back_inserter(spans));
    std::vector<merovan_ner::collect::Span>().swap(trouvees);
  }
  return entites_de(text, std::move(spans));
}

}  // namespace ostrevia_local
