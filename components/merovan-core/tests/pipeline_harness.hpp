// Running the whole engine in tests: a scripted stand-in for the named-entity model, pipelines built
// from test pack documents or from the shipped French pack, and the checks every run must pass.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "merovan_core/literal.hpp"
#include "merovan_core/ner_detector.hpp"
#include "merovan_core/pack.hpp"
#include "merovan_core/pipeline.hpp"
#include "merovan_unicode/unicode.hpp"
#include "test_pack.hpp"

namespace merovan_core::pipeline::testing {

// A finding as the model adapter gives it: `value` at byte `start`, source "NER", score 0.9, window 0.
inline Entity ner_entity(std::string_view value, std::string_view label, size_t start) {
  Entity e;
  e.text = std::string(value);
  e.label = std::string(label);
  e.set(entity::key::kSource, entity::source::kNer);
  e.set_json(entity::key::kScore, 0.9);
  e.set_json(entity::key::kChunk, 0u);
  e.start = start;
  e.end = start + value.size();
  return e;
}

// A model that knows a fixed list of (value, label) pairs and finds every occurrence of each value,
// in whatever text it is given (the whole text or a fragment), as a real model would answer both
// consistently. Texts listed in `fail_on` get the error "ner: échec sur {text}" instead; `fail_all`
// makes every call fail. Every call is recorded.
class ScriptedNer final : public NerDetector {
 public:
  std::vector<std::pair<std::string, std::string>> known;
  std::set<std::string, std::less<>> fail_on;
  bool fail_all = false;
  std::vector<std::string> calls;

  ScriptedNer() = default;
  ScriptedNer(std::initializer_list<std::pair<std::string, std::string>> values) : known(values) {}

  std::expected<std::vector<Entity>, std::string> detect_entities(std::string_view text) override {
    calls.emplace_back(text);
    if (fail_all || fail_on.contains(text)) return std::unexpected("ner: échec sur " + std::string(text));
    std::vector<Entity> out;
    for (const auto& [value, label] : known) {
      for (size_t pos = text.find(value); pos != std::string_view::npos; pos = text.find(value, pos + 1)) {
        // Whole words only, as the model's spans are made of whole tokens.
        if (literal::word_before(text, pos) || literal::word_at(text, pos + value.size())) continue;
        out.push_back(ner_entity(value, label, pos));
      }
    }
    std::sort(out.begin(), out.end(), [](const Entity& a, const Entity& b) { return a.start < b.start; });
    return out;
  }
};

// A pipeline built from a test pack document through the real loader; fails the test (and returns
// nullptr) when the pack does not load or the pipeline cannot be built.
std::unique_ptr<Pipeline> pipeline_from(const nlohmann::ordered_json& doc);

// What `Pipeline::create` answers for a pack document that loads.
std::expected<Pipeline, PipelineError> create_from(const nlohmann::ordered_json& doc);

// The pipeline over the shipped French pack, built once for the test program.
const Pipeline& french_pipeline();

// Whether `value` occurs in `text` as a whole word (no word character touching either end).
bool contains_word(std::string_view text, std::string_view value);

// The characters [start, end) of `text`.
std::string char_slice(std::string_view text, size_t start, size_t end);

// The checks every run must pass: every final finding's text is its slice of the normalised text,
// it carries its status attributes, its input offsets lie within the caller's text (and equal its
// own offsets when normalisation changed nothing), and no clear value of the correspondence
// appears as a word in the protected text. With `clean`, also no rejected finding and no residual.
void expect_sound_run(std::string_view input, const Output& out, bool clean = true);

// The run's correspondence, to continue it over another text.
Mapping mapping_of(const Output& out);

// The placeholder that stands for `value` in the run: that of the first replaced finding whose text
// holds `value` as a whole word (the finding may carry a title with it), or "" when there is none.
std::string placeholder_of(const Output& out, std::string_view value);

}  // namespace merovan_core::pipeline::testing
