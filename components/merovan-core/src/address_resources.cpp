#include "merovan_core/address_resources.hpp"

namespace merovan_core::pack {

json::Result<AddressResources> read_json(json::Reader& in, json::Tag<AddressResources>) {
  using R = AddressResources;
  return json::read_record<R>(
      in, "AddressResources", json::field("street_prefixes", &R::street_prefixes),
      json::field("prefix_word", &R::prefix_word), json::field("street_titles", &R::street_titles),
      json::field("geo_preps", &R::geo_preps), json::field("narrative_verbs", &R::narrative_verbs),
      json::field("code", &R::code));
}

}  // namespace merovan_core::pack
