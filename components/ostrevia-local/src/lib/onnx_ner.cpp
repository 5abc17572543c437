#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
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
  auto fenetres = merovan_ner::windows::split_windows(tokenizer_, text, budget(), reglages_);
  if (!fenetres) return std::unexpected(echec_ner(fenetres.error()));

  // Each window gives its spans or its error in its own slot; the slots are read in window order,
  // so the result and the error reported (that of the first failing window) are those of a run
  // that takes the windows one after the other.
  const size_t n = fenetres->size();
  std::vector<std::vector<merovan_ner::collect::Span>> par_fenetre(n);
  std::vector<std::optional<merovan_ner::NerError>> erreurs(n);
  merovan_ner::parallel::for_each_index(n, fenetres_simultanees_, [&](size_t index) {
    try {
      const merovan_ner::windows::EncodedWindow& f = (*fenetres)[index];
      const std::vector<int64_t> ids(f.encoding.ids.begin(), f.encoding.ids.end());
      auto logits = backend_->logits(ids, labels_.size());
      if (!logits) {
        erreurs[index] = std::move(logits.error());
        return false;
      }
      const auto groupes = merovan_ner::aggregate::aggregate_simple(
          f.encoding.offsets, f.encoding.special_tokens_mask, *logits, labels_);
      par_fenetre[index] = merovan_ner::collect::collect_spans(text, f.window, index, groupes);
      return true;
    } catch (const std::bad_alloc&) {
      erreurs[index] = merovan_ner::NerError::runtime("mémoire insuffisante");
      return false;
    }
  });
  for (const auto& erreur : erreurs) {
    if (erreur) return std::unexpected(echec_ner(*erreur));
  }
  std::vector<merovan_ner::collect::Span> spans;
  for (auto& trouves : par_fenetre) std::move(trouves.begin(), trouves.end(), std::back_inserter(spans));

  std::vector<merovan_core::Entity> entites;
  entites.reserve(spans.size());
  for (merovan_ner::collect::Span& s : spans) {
    merovan_core::Entity e;
    e.text = std::string(text.substr(s.start, s.end - s.start));
    e.label = std::move(s.label);
    e.set(merovan_core::entity::key::kSource, merovan_core::entity::source::kNer);
    e.set_json(merovan_core::entity::key::kScore, std::isfinite(s.score)
                                                      ? nlohmann::ordered_json(static_cast<double>(s.score))
                                                      : nlohmann::ordered_json(nullptr));
    e.set_json(merovan_core::entity::key::kChunk, s.window);
    e.start = s.start;
    e.end = s.end;
    entites.push_back(std::move(e));
  }
  return entites;
}

}  // namespace ostrevia_local
