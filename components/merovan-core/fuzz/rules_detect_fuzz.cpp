// Any text through the rule detector built from the shipped pack: it never fails, and every
// finding's text is the slice of the text between its byte offsets (the pseudonymiser replaces
// exactly that slice and leaves a finding whose offsets do not designate its text in clear).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "merovan_core/pack.hpp"
#include "merovan_core/rules.hpp"
#include "merovan_json/json_reader.hpp"

namespace {

struct AskingFragments : merovan_core::FragmentDetectors {
  // Recognise every fragment, so that the social-service designations are kept and checked too.
  std::vector<std::string> ner_labels(std::string_view) override { return {"ORG"}; }
  std::vector<std::string> gazetteer_labels(std::string_view) override { return {}; }
};

const merovan_core::Rules& rules() {
  static const auto built = [] {
    auto pack = merovan_core::pack::Pack::load(VANTREL_RESOURCES_DIR "/artefacts/pack/pack.json");
    if (!pack) std::abort();
    auto r = merovan_core::Rules::create(pack->rules);
    if (!r) std::abort();
    return std::move(*r);
  }();
  return built;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!merovan_json::is_valid_utf8(text)) return 0;
  AskingFragments fragments;
  for (const auto& f : rules().detect(text, fragments)) {
    if (f.start > f.end || f.end > text.size()) std::abort();
    if (text.substr(f.start, f.end - f.start) != f.text) std::abort();
  }
  return 0;
}
