// Word lists of the placeholder store, read from the pack's "store" section and kept by the
// pipeline for its whole life.
#pragma once

#include <string>
#include <unordered_set>

namespace merovan_core::pack {

struct StoreResources {
  // A value whose lower-cased, trimmed form is one of these gets no placeholder ("stopword").
  std::unordered_set<std::string> stopwords;
  // A value containing one of these as a word is a narrative phrase ("narrative_verb").
  std::unordered_set<std::string> narrative_verbs;
};

}  // namespace merovan_core::pack
