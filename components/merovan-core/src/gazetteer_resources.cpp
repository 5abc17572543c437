#include "merovan_core/gazetteer_resources.hpp"

#include "raw_section.hpp"

namespace merovan_core::pack {

json::Result<GazetteerResources> read_json(json::Reader& in, json::Tag<GazetteerResources>) {
  return read_raw_section<GazetteerResources>(in, "GazetteerResources");
}

}  // namespace merovan_core::pack
