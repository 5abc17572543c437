// The engine's single entry point: built once from the resource pack, then one call per text runs
// every stage (normalisation, the named-entity model, the gazetteer, the rules, the resolver, the
// address passes, propagation and pseudonymisation) and returns the protected text, every finding
// with its status, and the correspondence between clear values and placeholders.
//
// Offset units at the hand-overs: the detectors and the rule detector give bytes of the normalised
// text; the resolver and the address stage work in characters (code points); propagation and the
// pseudonymiser work in bytes; the run's final findings carry characters of the normalised text and,
// in "input_start" and "input_end", characters of the caller's text.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "merovan_core/address.hpp"
#include "merovan_core/entity.hpp"
#include "merovan_core/gazetteer.hpp"
#include "merovan_core/ner_detector.hpp"
#include "merovan_core/pack.hpp"
#include "merovan_core/pseudonymize.hpp"
#include "merovan_core/resolver.hpp"
#include "merovan_core/rules.hpp"
#include "merovan_core/store.hpp"
#include "merovan_core/store_resources.hpp"

namespace merovan_core::pipeline {

// Why the pipeline could not be built, or why a run produced nothing. Construction errors carry the
// failing stage's prefix ("gazetteer : {}", "règles : {}", "resolver : {}", "adresses : {}"); a
// model error is the detector's own text, unchanged (the façade recognises its own by "ner: ").
struct PipelineError {
  std::string text;
  const std::string& message() const { return text; }
};

// Character-to-byte table of a text: entry i is the byte offset of character (code point) i, and the
// last entry is the text's byte length; the table of the empty text is {0}. Entries strictly increase.
std::vector<size_t> char_to_byte(std::string_view text);

// `start` and `end` of every entity converted from bytes to characters: an offset becomes the number
// of table entries below it, so an offset inside a character moves to the next character and the
// byte length maps to the character count.
std::vector<Entity> to_chars(std::vector<Entity> entities, std::span<const size_t> table);

// `start` and `end` of every entity converted from characters to bytes; any offset at or past the
// character count maps to the byte length.
std::vector<Entity> to_bytes(std::vector<Entity> entities, std::span<const size_t> table);

// A duration on the monotonic clock that does not count the time the machine sleeps.
using Clock = std::chrono::steady_clock;
using Duration = std::chrono::nanoseconds;

// end − start, or 0 when the clock reads earlier at the end.
Duration elapsed(Clock::time_point start, Clock::time_point end);

// The rule detector's view of the run's other detectors, for the fragments it asks about. Made fresh
// for each run's rule stage; borrows the run's detector exclusively and the gazetteer read-only.
class Fragments final : public rules::FragmentDetectors {
 public:
  Fragments(NerDetector& ner, const Gazetteer& gazetteer) : ner_(ner), gazetteer_(gazetteer) {}

  // The model's labels for `fragment`, in its order, duplicates kept. A fragment answered before
  // (byte-equal text) costs no model call. A failed call answers an empty list, is not cached (the
  // next question calls the model again) and keeps its error text if it is the run's first.
  std::vector<std::string> ner_labels(std::string_view fragment) override;
  // The labels of the gazetteer's findings in `fragment`, in order. Neither cached nor timed.
  std::vector<std::string> gazetteer_labels(std::string_view fragment) override;

  // The first failure of a fragment model call, if any; the run ends with it after the rule stage.
  const std::optional<std::string>& error() const { return error_; }
  // Total time spent in fragment model calls (cached answers cost nothing).
  Duration ner_time() const { return ner_time_; }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  std::optional<std::string> error_;
  Duration ner_time_{0};
  NerDetector& ner_;
  const Gazetteer& gazetteer_;
  std::unordered_map<std::string, std::vector<std::string>, Hash, std::equal_to<>> cache_;
};

// Deep copies of the intermediate lists of one run, in characters of the normalised text.
struct Stages {
  std::vector<Entity> ner;         // the model's findings on the whole text
  std::vector<Entity> gazetteer;   // the gazetteer's findings
  std::vector<Entity> rules;       // the rule detector's findings
  std::vector<Entity> resolved;    // the resolver's list
  std::vector<size_t> aliases;     // the resolver's alias list, one entry per resolved entity
  std::vector<Entity> address;     // after the address passes, before label renaming
  std::vector<Entity> propagated;  // after propagation, before pseudonymisation marks it
};

// Time spent in each stage of one run. `rules_ner` is the part of `rules` spent in fragment model
// calls; `finish` covers everything after the address stage. With more than one core `ner` and
// `gazetteer` run at the same time, each timed on its own thread: their times overlap.
struct Timings {
  Duration normalize{0};
  Duration ner{0};
  Duration gazetteer{0};
  Duration rules{0};
  Duration rules_ner{0};
  Duration resolve{0};
  Duration address{0};
  Duration finish{0};
};

// The result of one run.
struct Output {
  std::string normalized_text;     // the text every stage worked on
  std::string pseudonymized_text;  // the protected text
  // The final findings (the address stage's, then the propagated copies), in characters of
  // `normalized_text`; each carries "pseudo", "pseudo_status", "pseudo_reason", then "input_start"
  // and "input_end" (characters of the caller's text, end exclusive, or null).
  std::vector<Entity> entities;
  // Every (clear value, placeholder) pair of the run's store: the prior correspondence's, then the new.
  std::vector<std::pair<std::string, std::string>> forward;
  // Every (label, last number) counter of the run's store, those still at 0 included.
  std::vector<std::pair<std::string, uint32_t>> counters;
  Stages stages;  // empty unless the run's options keep them
  Timings timings;
  pseudonymize::PseudoCounts counts;
};

// How a run is made; the default gives the whole output.
struct RunOptions {
  // Whether `Output::stages` receives the copies of the intermediate lists. Without them it stays
  // empty, which spares a long text's run most of its memory; nothing else in the output changes.
  bool keep_stages = true;
};

class Pipeline {
 public:
  // Builds the gazetteer, the rule detector, the resolver and the address stage from their sections,
  // in that order, and keeps the store's word lists. The first failure is the error, behind its
  // stage's prefix.
  static std::expected<Pipeline, PipelineError> create(pack::Pack pack);

  // Runs every stage over `text` with `ner` as the model (borrowed for the whole call). With
  // `mapping`, continues that correspondence (the same value keeps its placeholder, new numbers
  // follow the counters); without, numbering starts afresh. Fails only on an invalid mapping (the
  // store's message, before any detector runs), a model error on the whole text, the first model
  // error on a fragment (both the detector's own text), or a pseudonymiser failure (a label's
  // numbers exhausted). The pipeline itself is not changed: one pipeline serves successive runs.
  std::expected<Output, PipelineError> run_with_mapping(std::string_view text, NerDetector& ner,
                                                        const Mapping* mapping = nullptr,
                                                        RunOptions options = {}) const;

 private:
  Pipeline(pack::StoreResources store, Gazetteer gazetteer, Rules rules, resolver::Resolver resolver,
           address::AddressPostprocessor address)
      : store_(std::move(store)),
        gazetteer_(std::move(gazetteer)),
        rules_(std::move(rules)),
        resolver_(std::move(resolver)),
        address_(std::move(address)) {}

  pack::StoreResources store_;
  Gazetteer gazetteer_;
  Rules rules_;
  resolver::Resolver resolver_;
  address::AddressPostprocessor address_;
};

}  // namespace merovan_core::pipeline

namespace merovan_core {
using pipeline::Pipeline;
}  // namespace merovan_core
