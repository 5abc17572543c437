// Text forms shared by the gazetteer's sources.
#pragma once

#include <string>
#include <string_view>

namespace merovan_core::gazetteer {

// Canonical decomposition (NFD) of well-formed UTF-8, as code points.
std::u32string decompose(std::string_view text);

// Number of characters of a candidate's gate form: lower-cased, stripped, decomposed, non-ASCII
// characters removed, every run of '-' and whitespace as one '-'.
size_t gate_length(std::string_view text);

}  // namespace merovan_core::gazetteer
