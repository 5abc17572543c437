/*
 * Builds pipelines for the tests and checks what a run returns. A JSON document is written to a
 * scratch file, loaded as a pack and turned into a pipeline, while the French pipeline is built
 * once and shared as const. The checks work on an Output: offsets count characters rather than
 * bytes, and clear values are searched as whole words.
 */
#include "pipeline_harness.hpp"

#include <fmt/format.h>

namespace merovan_core::pipeline::testing {

// A pack that does not load is recorded as a test failure, but a refusal by Pipeline::create is
// only returned, so a test can examine it.
std::expected<Pipeline, PipelineError> create_from(const nlohmann::ordered_json& doc) {
  merovan_core::testing::ScratchDir dir;
  auto pack = pack::Pack::load(dir.write_pack(doc));
  if (!pack) {
    ADD_FAILURE() << "pack refusé : " << pack.error().message();
    return std::unexpected(PipelineError{pack.error().message()});
  }
  return Pipeline::create(std::move(*pack));
}

// Returns null after recording the failure, so callers must check before dereferencing.
std::unique_ptr<Pipeline> pipeline_from(const nlohmann::ordered_json& doc) {
  auto pipeline = create_from(doc);
  if (!pipeline) {
    ADD_FAILURE() << "pipeline refusé : " << pipeline.error().message();
    return nullptr;
  }
  return std::make_unique<Pipeline>(std::move(*pipeline));
}

// Aborts on failure because there is no pipeline to return a reference to.
const Pipeline& french_pipeline() {
  static const std::unique_ptr<Pipeline> pipeline = [] {
    auto pack = pack::Pack::load(VANTREL_RESOURCES_DIR "/artefacts/pack/pack.json");
    if (!pack) {
      fmt::print(stderr, "pack français illisible : {}\n", pack.error().message());
      std::abort();
    }
    auto built = Pipeline::create(std::move(*pack));
    if (!built) {
      fmt::print(stderr, "pipeline français refusé : {}\n", built.error().message());
      std::abort();
    }
    return std::make_unique<Pipeline>(std::move(*built));
  }();
  return *pipeline;
}

bool contains_word(std::string_view text, std::string_view value) {
  if (value.empty()) return false;
  // Moves on by one byte after a rejected hit, so "Anne" is still found in "Annecy, Anne" after
  // the first match fails on the "c" that follows it.
  for (size_t pos = text.find(value); pos != std::string_view::npos; pos = text.find(value, pos + 1)) {
    if (!literal::word_before(text, pos) && !literal::word_at(text, pos + value.size())) return true;
  }
  return false;
}

std::string char_slice(std::string_view text, size_t start, size_t end) {
  // The table holds one byte offset per character plus the end. For "été" it is 0, 2, 3, 5, so
  // characters 1 to 3 are bytes 2 to 5, "té". Offsets past the end are clamped.
  const auto table = char_to_byte(text);
  const size_t n = table.size() - 1;
  const size_t a = table[std::min(start, n)];
  const size_t b = table[std::min(std::max(start, end), n)];
  return std::string(text.substr(a, b - a));
}

void expect_sound_run(std::string_view input, const Output& out, bool clean) {
  const size_t chars = merovan_unicode::char_count(out.normalized_text);
  const size_t input_chars = merovan_unicode::char_count(input);
  for (const auto& e : out.entities) {
    SCOPED_TRACE(fmt::format("{} « {} » [{}, {})", e.label, e.text, e.start, e.end));
    EXPECT_LE(e.start, e.end);
    EXPECT_LE(e.end, chars);
    EXPECT_EQ(char_slice(out.normalized_text, e.start, e.end), e.text);
    for (const auto key : {entity::key::kPseudoStatus, entity::key::kPseudo, entity::key::kPseudoReason,
                           entity::key::kInputStart, entity::key::kInputEnd}) {
      EXPECT_TRUE(e.attr(key)) << key;
    }
    const auto in_start = e.attr(entity::key::kInputStart);
    const auto in_end = e.attr(entity::key::kInputEnd);
    if (in_start && in_end && in_start->is_number_unsigned() && in_end->is_number_unsigned()) {
      EXPECT_LT(in_start->get_uint(), in_end->get_uint());
      EXPECT_LE(in_end->get_uint(), input_chars);
      // When normalisation changed nothing, both sets of offsets must agree.
      if (input == out.normalized_text) {
        EXPECT_EQ(in_start->get_uint(), e.start);
        EXPECT_EQ(in_end->get_uint(), e.end);
      }
    } else if (e.start < e.end) {
      // Only an empty finding may lack input offsets.
      ADD_FAILURE() << "décalages d'entrée absents";
    }
  }
  for (const auto& [clear, placeholder] : out.forward) {
    EXPECT_FALSE(contains_word(out.pseudonymized_text, clear))
        << "« " << clear << " » (" << placeholder << ") reste en clair dans :\n"
        << out.pseudonymized_text;
  }
  if (clean) {
    std::string rejected;
    for (const auto& e : out.entities) {
      if (e.attr_str(entity::key::kPseudoStatus) == "rejected") {
        rejected +=
            fmt::format("\n  {} « {} » [{}, {}) : {}", e.label, e.text, e.start, e.end, e.attrs.dump());
      }
    }
    EXPECT_EQ(out.counts.rejected, 0u) << out.pseudonymized_text << rejected;
    EXPECT_EQ(out.counts.residual, 0u) << out.pseudonymized_text;
  }
}

Mapping mapping_of(const Output& out) { return Mapping{out.forward, out.counters}; }

// Returns the first replaced finding that contains the value as whole words, so a finding that
// also covers a title still matches; an empty string means none did.
std::string placeholder_of(const Output& out, std::string_view value) {
  for (const auto& e : out.entities) {
    if (e.attr_str(entity::key::kPseudoStatus) == "replaced" && contains_word(e.text, value)) {
      return std::string(e.attr_str(entity::key::kPseudo));
    }
  }
  return "";
}

}  // namespace merovan_core::pipeline::testing
