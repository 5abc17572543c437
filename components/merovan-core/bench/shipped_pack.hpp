// Shared by the benchmarks that run on the shipped French pack.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "merovan_core/pack.hpp"
#include "merovan_core/rules.hpp"

namespace merovan_core::bench {

// The shipped pack, loaded once; a pack that does not load ends the benchmark at once.
inline const pack::Pack& shipped_pack() {
  static const auto pack = [] {
    auto p = pack::Pack::load(VANTREL_RESOURCES_DIR "/artefacts/pack/pack.json");
    if (!p) std::abort();
    return std::move(*p);
  }();
  return pack;
}

// Fragment questions answered with nothing: the rule stage's own cost, with no other detector.
struct NoFragments : FragmentDetectors {
  std::vector<std::string> ner_labels(std::string_view) override { return {}; }
  std::vector<std::string> gazetteer_labels(std::string_view) override { return {}; }
};

}  // namespace merovan_core::bench
