#include "merovan_core/pipeline.hpp"

#include <fmt/format.h>

#include <future>
#include <system_error>

#include "merovan_core/memory.hpp"
#include "merovan_core/normalize.hpp"
#include "merovan_core/parallel.hpp"
#include "merovan_core/propagation.hpp"
#include "pipeline_steps.hpp"

namespace merovan_core::pipeline {

std::expected<Pipeline, PipelineError> Pipeline::create(pack::Pack pack) {
  auto gazetteer = Gazetteer::create(pack.gazetteer);
  if (!gazetteer)
    return std::unexpected(PipelineError{fmt::format("gazetteer : {}", gazetteer.error().message())});
  auto rules = Rules::create(pack.rules);
  if (!rules) return std::unexpected(PipelineError{fmt::format("règles : {}", rules.error().message())});
  auto resolver = resolver::Resolver::create(pack.resolver);
  if (!resolver)
    return std::unexpected(PipelineError{fmt::format("resolver : {}", resolver.error().message())});
  auto address = address::AddressPostprocessor::create(pack.address);
  if (!address)
    return std::unexpected(PipelineError{fmt::format("adresses : {}", address.error().message())});
  return Pipeline(std::move(pack.store), std::move(*gazetteer), std::move(*rules), std::move(*resolver),
                  std::move(*address));
}

namespace {

// Measures the time from its creation to `stop()` into one of the run's durations.
class Timer {
 public:
  explicit Timer(Duration& into) : into_(&into), start_(Clock::now()) {}
  void stop() const { *into_ = elapsed(start_, Clock::now()); }

 private:
  Duration* into_;
  Clock::time_point start_;
};

// One entity per position, in position order, as `to_vec` gives them, but each entity moved into
// the last position that names it rather than copied: `entities.unique` is spent.
std::vector<Entity> take_list(address::Entities& entities) {
  const std::vector<size_t>& positions = entities.positions;
  std::vector<size_t> last(entities.unique.size(), 0);
  for (size_t p = 0; p < positions.size(); ++p) last[positions[p]] = p;
  std::vector<Entity> out;
  out.reserve(positions.size());
  for (size_t p = 0; p < positions.size(); ++p) {
    Entity& e = entities.unique[positions[p]];
    out.push_back(last[positions[p]] == p ? std::move(e) : e.clone());
  }
  return out;
}

}  // namespace

std::expected<Output, PipelineError> Pipeline::run_with_mapping(std::string_view text, NerDetector& ner,
                                                                const Mapping* mapping,
                                                                RunOptions options) const {
  // 1. The store, first: an invalid mapping ends the run before any detector is called.
  std::optional<Store> store;
  if (mapping != nullptr) {
    auto continued = Store::with_mapping(store_, *mapping);
    if (!continued) return std::unexpected(PipelineError{continued.error().message()});
    store.emplace(std::move(*continued));
  } else {
    store.emplace(store_);
  }

  Output out;
  Timings& timings = out.timings;
  Stages& stages = out.stages;

  // 2. Normalisation.
  Timer timer(timings.normalize);
  // The normalisation map is read only at the very end: held in 32 bits, which the input's offsets
  // fit below 4 GiB, and then by the few places where it does not follow the normalised text, it
  // takes next to no memory for the rest of the run.
  std::string norm;
  std::optional<std::vector<uint32_t>> compact_map;
  std::optional<std::vector<size_t>> wide_map;
  if (text.size() < UINT32_MAX) {
    normalize::CompactNormalized normalized = normalize::normalize_compact(text);
    norm = std::move(normalized.text);
    compact_map = std::move(normalized.offsets);
  } else {
    normalize::Normalized normalized = normalize::normalize(text);
    norm = std::move(normalized.text);
    wide_map = std::move(normalized.offsets);
  }
  const CharIndex chars(norm);
  std::optional<InputMap> input_map;
  if (compact_map) input_map.emplace(std::move(*compact_map), norm, chars);
  memory::release_freed(text.size());
  timer.stop();

  // 3 and 4. The model on the whole text, and the gazetteer (bytes). Neither reads the other's
  // findings: with more than one core the gazetteer runs on a thread of its own while the model's
  // windows run, each stage's time being its own, so the two times overlap. The gazetteer is then
  // waited for even when the model fails.
  std::future<std::vector<Entity>> gazetteer_job;
  if (parallel::available_cores() > 1) {
    try {
      gazetteer_job = std::async(std::launch::async, [&] {
        const Timer gazetteer_timer(timings.gazetteer);
        std::vector<Entity> found = gazetteer_.detect(norm);
        gazetteer_timer.stop();
        return found;
      });
    } catch (const std::system_error&) {
      // No thread to be had: the gazetteer runs after the model.
    }
  }
  timer = Timer(timings.ner);
  auto ner_found = ner.detect_entities(norm);
  timer.stop();
  if (!ner_found) return std::unexpected(PipelineError{std::move(ner_found.error())});
  std::vector<Entity> gazetteer_found;
  if (gazetteer_job.valid()) {
    gazetteer_found = gazetteer_job.get();
  } else {
    timer = Timer(timings.gazetteer);
    gazetteer_found = gazetteer_.detect(norm);
    timer.stop();
  }
  memory::release_freed(text.size());

  // 5. The rules (bytes), asking the model and the gazetteer about fragments.
  timer = Timer(timings.rules);
  Fragments fragments(ner, gazetteer_);
  std::vector<Entity> rules_found = rules_.detect(norm, fragments);
  timer.stop();
  if (fragments.error()) return std::unexpected(PipelineError{*fragments.error()});
  timings.rules_ner = std::min(fragments.ner_time(), timings.rules);
  memory::release_freed(text.size());

  // 6. Resolution (characters).
  timer = Timer(timings.resolve);
  std::vector<Entity> ner_chars = to_chars(std::move(*ner_found), chars);
  std::vector<Entity> gazetteer_chars = to_chars(std::move(gazetteer_found), chars);
  std::vector<Entity> rules_chars = to_chars(std::move(rules_found), chars);
  if (options.keep_stages) {
    stages.ner = ner_chars;
    stages.gazetteer = gazetteer_chars;
    stages.rules = rules_chars;
  }
  // One character view of the text for resolution and the address passes, gone after them.
  std::optional<address::Text> view(std::in_place, norm);
  memory::release_freed(text.size());
  auto resolved = resolver_.resolve_aliased(std::move(ner_chars), std::move(rules_chars),
                                            std::move(gazetteer_chars), *view, gazetteer_, store_);
  if (options.keep_stages) {
    stages.resolved = resolved.entities;
    stages.aliases = resolved.alias_of;
  }
  memory::release_freed(text.size());
  timer.stop();

  // 7. The address passes (characters).
  timer = Timer(timings.address);
  address::Entities entities =
      address::Entities::with_aliases(std::move(resolved.entities), resolved.alias_of);
  address_.process(entities, *view);
  view.reset();
  if (options.keep_stages) stages.address = entities.to_vec();
  address::normalize_labels(entities);
  memory::release_freed(text.size());
  timer.stop();

  // 8 to 12. Propagation, placeholders and assembly (bytes, then characters again).
  timer = Timer(timings.finish);
  std::vector<Entity> list = to_bytes(take_list(entities), chars);
  const std::vector<size_t> positions = std::move(entities.positions);
  list = propagation::propagate_known_values(norm, std::move(list));
  if (options.keep_stages) stages.propagated = to_chars(list, chars);
  auto traced = pseudonymize::pseudonymize_text_traced(norm, list, *store);
  if (!traced) return std::unexpected(PipelineError{std::move(traced.error())});
  settle_alias_groups(list, traced->trace, positions);
  list = to_chars(std::move(list), chars);
  if (input_map) {
    set_input_offsets(list, *input_map, text);
  } else {
    set_input_offsets(list, wide_map, text);
  }

  out.entities = std::move(list);
  out.pseudonymized_text = std::move(traced->text);
  out.counts = traced->counts;
  out.forward = store->by_value();
  out.counters = store->counters();
  out.normalized_text = std::move(norm);
  memory::release_freed(text.size());
  timer.stop();
  return out;
}

}  // namespace merovan_core::pipeline
