// The pack's "address" section.
#pragma once

#include "merovan_core/json_reader.hpp"

namespace merovan_core::pack {

// Until its typed fields are declared here, the section is kept as read: any JSON object (or array,
// the record's other form), with positions. The typed record replaces `raw` with its fields and the
// reader below with a `json::read_record` call; `Pack` and its loader need no change.
struct AddressResources {
  json::Value raw;
};

// Reads the section; another JSON type is "invalid type: …, expected struct AddressResources".
json::Result<AddressResources> read_json(json::Reader& in, json::Tag<AddressResources>);

}  // namespace merovan_core::pack
