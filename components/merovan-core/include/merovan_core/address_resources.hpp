// The pack's "address" section: the word lists and named patterns of the address passes.
//
// Everything is kept exactly as the file gives it: the passes compare the words character for
// character (lower-casing only the text side) and compile the patterns themselves (address.hpp).
// No name of this section becomes a label, so none is checked against the placeholder grammar.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "merovan_json/json_reader.hpp"

namespace merovan_core::pack {

struct AddressResources {
  std::vector<std::string> street_prefixes;  // street-type words, lower-case prefixes of a finding
  std::vector<std::string> prefix_word;      // patterns that find where a street begins
  std::vector<std::string> street_titles;    // titles that begin a street named after a person
  std::vector<std::string> geo_preps;        // linking words between two parts of an address
  std::vector<std::string> narrative_verbs;  // verbs that show a street finding is narrative text
  // Named patterns: name -> pattern text. Of two entries with the same name the later one is kept.
  std::unordered_map<std::string, std::string> code;
};

// Reads the section from a JSON object (unknown keys skipped, every one of the six keys required) or
// from a JSON array of the six values in declaration order ("struct AddressResources with 6
// elements").
merovan_json::Result<AddressResources> read_json(merovan_json::Reader& in,
                                                 merovan_json::Tag<AddressResources>);

}  // namespace merovan_core::pack
