// The static Unicode 16.0.0 tables behind the text primitives (generated into tables.cpp).
//
// Range tables are sorted, disjoint and inclusive; row tables are sorted by code point. Mapping
// texts are UTF-8.
#pragma once

#include <span>
#include <string_view>

#include "merovan_unicode/unicode.hpp"

namespace merovan_unicode::tables {

// Full case folding of a code point whose folding differs from its full lower-case mapping.
struct FoldRow {
  char32_t cp;
  std::string_view fold;
};

// A code point and the representative of its case-insensitive class (see re_fold).
struct FoldPair {
  char32_t from;
  char32_t to;
};

extern const std::span<const Range> kSpace;
extern const std::span<const Range> kAlpha;
extern const std::span<const Range> kDigit;
extern const std::span<const Range> kNumeric;
extern const std::span<const Range> kUpper;
extern const std::span<const Range> kDecimalRuns;
extern const std::span<const Range> kCased;          // for the final-sigma context
extern const std::span<const Range> kCaseIgnorable;  // for the final-sigma context
extern const std::span<const CaseRow> kCase;
extern const std::span<const FoldRow> kFold;
extern const std::span<const FoldPair> kFoldPairs;

}  // namespace merovan_unicode::tables
