// The pack's pattern entry and the map of named patterns.
#pragma once

#include <string>
#include <unordered_map>

#include "merovan_json/json_reader.hpp"

namespace merovan_core::pack {

// One pattern of the pack. Only `exact` is compiled; `python` (the pattern written for another
// dialect) and `ignorecase` are required by the file format and otherwise unused: in particular
// `ignorecase` does not make the match case-insensitive — a case-insensitive pattern says so inside
// `exact`.
struct RuleVariant {
  std::string python;
  bool ignorecase = false;
  std::string exact;
};

// Named patterns: a JSON object from pattern name to RuleVariant. A name given twice keeps the later
// value.
using NamedPatterns = std::unordered_map<std::string, RuleVariant>;

// Record reader: keys "python", "ignorecase", "exact" (object form or a 3-element array).
merovan_json::Result<RuleVariant> read_json(merovan_json::Reader& in, merovan_json::Tag<RuleVariant>);

}  // namespace merovan_core::pack
