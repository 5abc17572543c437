#include "merovan_core/address_resources.hpp"

#include "raw_section.hpp"

namespace merovan_core::pack {

json::Result<AddressResources> read_json(json::Reader& in, json::Tag<AddressResources>) {
  return read_raw_section<AddressResources>(in, "AddressResources");
}

}  // namespace merovan_core::pack
