/*
 * Reads an AddressResources record from JSON by pairing six field names with the struct's members
 * and handing them to the generic record reader, whose Result is returned unchanged, so a failed
 * read reaches the caller.
 */
#include "merovan_core/address_resources.hpp"

namespace merovan_core::pack {

merovan_json::Result<AddressResources> read_json(merovan_json::Reader& in,
                                                 merovan_json::Tag<AddressResources>) {
  using R = AddressResources;
  return merovan_json::read_record<R>(
      in, "AddressResources", merovan_json::field("street_prefixes", &R::street_prefixes),
      merovan_json::field("prefix_word", &R::prefix_word),
      merovan_json::field("street_titles", &R::street_titles),
      merovan_json::field("geo_preps", &R::geo_preps),
      merovan_json::field("narrative_verbs", &R::narrative_verbs), merovan_json::field("code", &R::code));
}

}  // namespace merovan_core::pack
