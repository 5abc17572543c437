// Shared by the benchmarks that run on the shipped French pack.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "merovan_core/pack.hpp"
#include "merovan_core/rules.hpp"

namespace merovan_core::bench {

// The shipped pack, loaded once; a pack that does not load ends the benchmark at once. The
// environment variable VANTREL_BENCH_PACK names another pack file to measure instead (to compare two
// versions of the pack with one executable).
inline const pack::Pack& shipped_pack() {
  static const auto pack = [] {
    const char* other = std::getenv("VANTREL_BENCH_PACK");
    auto p =
        pack::Pack::load(other != nullptr ? std::string(other)
                                          : std::string(VANTREL_RESOURCES_DIR "/artefacts/pack/pack.json"));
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

// The handwritten social-work notes of the quality corpus, in file-name order.
inline const std::vector<std::string>& corpus_notes() {
  static const std::vector<std::string> all = [] {
    std::vector<std::filesystem::path> files;
    for (const auto& e :
         std::filesystem::directory_iterator(VANTREL_SOURCE_DIR "/tools/quality/corpus/handwritten")) {
      if (e.path().extension() == ".txt") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> out;
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      out.push_back(s.str());
    }
    if (out.empty()) {
      fmt::print(stderr, "aucune note dans le corpus\n");
      std::abort();
    }
    return out;
  }();
  return all;
}

// Whole corpus notes, separated by a blank line, until the document reaches `bytes`.
inline std::string corpus_document(size_t bytes) {
  std::string out;
  for (size_t i = 0; out.size() < bytes; ++i) {
    if (!out.empty()) out += "\n\n";
    out += corpus_notes()[i % corpus_notes().size()];
  }
  return out;
}

}  // namespace merovan_core::bench
