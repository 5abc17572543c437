// Any UTF-8 text through Gazetteer::detect, with a small section that exercises every family and with
// the shipped pack's section when it is present: it must never crash, and every finding must cover
// whole characters with a text equal to its slice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>

#include "merovan_core/gazetteer.hpp"
#include "merovan_core/pack.hpp"
#include "merovan_json/json_reader.hpp"

namespace {

constexpr std::string_view kSection = R"({
  "ahocorasick": [{"gazetteer": "k", "case_sensitive": false, "entries": [
      ["paris", "", "LOC_CITY"], ["i\u0307stanbul", "", "LOC_CITY"], ["ss", "", "PER"], ["a", "", "PATHOLOGY"]]}],
  "regex": [{"gazetteer": "r", "entries": [[" cp ", "X_CP", "LOC"], ["é", "Y", "LOC"], ["aa", "Z", null]]}],
  "regex_boundary_folded": ["-", "'", "ab"],
  "cities_candidate_pattern": "(?<![\\p{L}\\p{N}_])[A-ZÀ-Ÿ][\\p{L}']*",
  "cities_candidate_anchored": "^.*$",
  "cities_candidate_first": ["A-Z", "À-Ÿ"],
  "cities_candidate_dfa": "^(?:(?:Le|La|Les) |L')?\\p{Lu}\\p{L}*(?:-(?:(?:sur|le|de)-)*(?:d'|l')?\\p{Lu}\\p{L}*| (?:sur|en) \\p{Lu}\\p{L}*)*.?",
  "cities": [["saint etienne", "Saint-Étienne", "LOC_CITY"], ["marseille", "Marseille", "LOC_CITY"],
             ["le mans", "Le Mans", "LOC_CITY"]],
  "cities_normalized": [["etienne", "Saint-Étienne", "42000"]],
  "departements": ["loire"]
})";

// Built on the first input and kept for the whole process, as a build per input would slow the
// fuzzing. The object is never deleted, so no destructor runs at exit.
const merovan_core::gazetteer::Gazetteer& gazetteer() {
  static const auto* g = [] {
    auto section = merovan_json::read_document<merovan_core::pack::GazetteerResources>(kSection);
    if (!section) std::abort();
    auto built = merovan_core::gazetteer::Gazetteer::create(*section);
    if (!built) std::abort();
    return new merovan_core::gazetteer::Gazetteer(std::move(*built));
  }();
  return *g;
}

// Null when the pack is absent; a pack that is present must build.
const merovan_core::gazetteer::Gazetteer* shipped() {
  // The answer is kept, null included: the file is looked for once per process.
  static const std::unique_ptr<merovan_core::gazetteer::Gazetteer> g =
      []() -> std::unique_ptr<merovan_core::gazetteer::Gazetteer> {
    const std::filesystem::path path = VANTREL_RESOURCES_DIR "/artefacts/pack/pack.json";
    if (!std::filesystem::exists(path)) return nullptr;
    auto pack = merovan_core::pack::Pack::load(path);
    if (!pack) std::abort();
    auto built = merovan_core::gazetteer::Gazetteer::create(pack->gazetteer);
    if (!built) std::abort();
    return std::make_unique<merovan_core::gazetteer::Gazetteer>(std::move(*built));
  }();
  return g.get();
}

// True at the end of the text and on any byte that is not a UTF-8 continuation byte (10xxxxxx);
// false past the end. For "é" (C3 A9), offsets 0 and 2 are boundaries and offset 1 is not, as A9 &
// C0 gives 80.
bool on_boundary(std::string_view text, size_t offset) {
  return offset == text.size() ||
         (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80);
}

// Aborting is how a broken rule is reported to the fuzzer. The answer of is_city is dropped: that
// call is made only to see that it survives the text.
void check(const merovan_core::gazetteer::Gazetteer& g, std::string_view text) {
  for (const auto& e : g.detect(text)) {
    // Has to come first: with start above end the length below would wrap around, and substr
    // throws when start is past the text.
    if (e.start > e.end || e.end > text.size()) std::abort();
    if (!on_boundary(text, e.start) || !on_boundary(text, e.end)) std::abort();
    if (e.text != text.substr(e.start, e.end - e.start)) std::abort();
  }
  (void)g.is_city(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Other bytes are skipped, since the boundary check has a meaning only in valid UTF-8.
  if (!merovan_json::is_valid_utf8(text)) return 0;
  check(gazetteer(), text);
  if (const auto* g = shipped()) check(*g, text);
  return 0;
}
