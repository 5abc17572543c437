// What may leave the machine, and how answers come back: the clear values of a correspondence still
// present in a text (checked before anything is sent), and the re-identification of a protected text.
//
// Pure functions over their arguments; no state. Texts are compared byte for byte after case
// folding; bytes that are not valid UTF-8 are taken one by one, as characters of no class that fold
// to themselves, so no input can make these functions fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "merovan_core/store.hpp"

namespace ostrevia_local::envoi {

using merovan_core::store::Mapping;

// A protected attachment ready to send: "document-{n}.docx" and the bytes of that Word file.
struct PieceProtegee {
  std::string nom;
  std::vector<std::uint8_t> octets;

  friend bool operator==(const PieceProtegee&, const PieceProtegee&) = default;
};

// The clear values of `table` still present in `texte`, in table order, a value repeated by the
// next pair listed once. For each pair, the clear value as stored (untrimmed) is looked for from the
// left, each search resuming after the previous occurrence; an occurrence counts when neither the
// character before it nor the one after it is alphanumeric (derived property Alphabetic or a
// General_Category N), and the first that counts lists the value. Text and value are compared
// case-folded, so "DUPONT" is found for "Dupont". An occurrence lying wholly inside a placeholder
// written in the text ("<LABEL_N>": a capital, capitals, digits or underscores, "_", a number
// without a leading zero) never counts: "CCAS" is not left in clear by "<ORG_CCAS_CIAS_1>". A value
// that is empty once Unicode White_Space is stripped from both ends is never looked for.
std::vector<std::string> valeurs_en_clair(std::string_view texte, const Mapping& table);

// `texte` with every placeholder of `table` replaced by its clear value: pair by pair in table
// order, every occurrence left to right, as plain substrings without a boundary test. A clear value
// put in by one pair is subject to the later pairs; placeholders of no pair stay as they are, and an
// empty placeholder replaces nothing.
std::string reconstituer(std::string_view texte, const Mapping& table);

}  // namespace ostrevia_local::envoi
