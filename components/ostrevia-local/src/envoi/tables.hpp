// The character class behind the word-boundary test of the sending checks (generated into
// tables.cpp): sorted, disjoint, inclusive ranges.
#pragma once

#include <span>

namespace ostrevia_local::envoi::tables {

struct Plage {
  char32_t premier;
  char32_t dernier;
};

// Derived property Alphabetic (so Nl and Other_Alphabetic count), or any General_Category N.
extern const std::span<const Plage> kAlphanumerique;

}  // namespace ostrevia_local::envoi::tables
