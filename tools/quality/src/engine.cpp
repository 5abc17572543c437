/*
 * Runs one text through a shared pipeline and reduces the outcome to the rewritten text and the
 * spans that were replaced. The overload without a model passes a detector that answers an empty
 * list to the other overload, so both follow the same path. A failed load or run comes back as a
 * message prefixed with the stage that failed.
 */
#include "engine.hpp"

#include <fmt/format.h>

#include <memory>

#include "merovan_core/pack.hpp"
#include "merovan_core/pipeline.hpp"

namespace quality {

namespace {

// The bench measures what the pack finds: the model answers nothing, on the whole text and on every
// fragment the rules ask about.
class NoModel final : public merovan_core::NerDetector {
 public:
  std::expected<std::vector<merovan_core::Entity>, std::string> detect_entities(std::string_view) override {
    return std::vector<merovan_core::Entity>{};
  }
};

// The engine, built once from the shipped pack on first use.
const std::expected<std::unique_ptr<merovan_core::Pipeline>, std::string>& engine() {
  // The static is initialised by the first caller while concurrent callers wait. A failure is
  // stored like a success, so later calls get the same error and the pack is not loaded again.
  static const auto built = []() -> std::expected<std::unique_ptr<merovan_core::Pipeline>, std::string> {
    auto pack = merovan_core::pack::Pack::load(QUALITY_PACK_PATH);
    if (!pack) return std::unexpected(fmt::format("chargement du moteur : {}", pack.error().message()));
    auto pipeline = merovan_core::Pipeline::create(std::move(*pack));
    if (!pipeline) {
      return std::unexpected(fmt::format("chargement du moteur : pipeline : {}", pipeline.error().message()));
    }
    return std::make_unique<merovan_core::Pipeline>(std::move(*pipeline));
  }();
  return built;
}

}  // namespace

std::expected<Protected, std::string> protect(const std::string& text) {
  NoModel model;
  return protect(text, model);
}

std::expected<Protected, std::string> protect(const std::string& text, merovan_core::NerDetector& model) {
  const auto& pipeline = engine();
  if (!pipeline) return std::unexpected(pipeline.error());
  auto out = (*pipeline)->run_with_mapping(text, model);
  if (!out) return std::unexpected(fmt::format("pseudonymisation : {}", out.error().message()));
  Protected result;
  result.text = std::move(out->pseudonymized_text);
  for (const auto& e : out->entities) {
    if (e.attr_str(merovan_core::entity::key::kPseudoStatus) != "replaced") continue;
    // Positions come from the input attributes, since the spans must index the original text. A
    // finding lacking either one, or holding anything but an unsigned number, is left out.
    const auto start = e.attr(merovan_core::entity::key::kInputStart);
    const auto end = e.attr(merovan_core::entity::key::kInputEnd);
    if (!start || !end || !start->is_number_unsigned() || !end->is_number_unsigned()) continue;
    result.replaced.push_back(Span{start->get_uint(), end->get_uint(), e.label});
  }
  return result;
}

}  // namespace quality
