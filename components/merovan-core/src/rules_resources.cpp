#include "merovan_core/rules_resources.hpp"

#include "raw_section.hpp"

namespace merovan_core::pack {

json::Result<RulesResources> read_json(json::Reader& in, json::Tag<RulesResources>) {
  return read_raw_section<RulesResources>(in, "RulesResources");
}

}  // namespace merovan_core::pack
