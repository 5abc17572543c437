#include "merovan_core/resolver_resources.hpp"

#include "raw_section.hpp"

namespace merovan_core::pack {

json::Result<ResolverResources> read_json(json::Reader& in, json::Tag<ResolverResources>) {
  return read_raw_section<ResolverResources>(in, "ResolverResources");
}

}  // namespace merovan_core::pack
