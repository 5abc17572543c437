// The correspondence of a conversation as stored in its vault: the JSON object
// {"forward":[[clear, placeholder], …],"counters":[[label, number], …]}, compact, members in that
// order. The contents are copied as they are, never checked against each other or reordered.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "merovan_core/store.hpp"
#include "ostrevia_local/stockage/erreur.hpp"

namespace ostrevia_local::stockage {

// The vault JSON of `table`; the empty table gives {"forward":[],"counters":[]}. Fails with `Json`
// only for a text that is not valid UTF-8.
std::expected<std::string, ErreurStockage> correspondance_vers_json(const merovan_core::store::Mapping& table);

// The table of a vault JSON text, or `Json` naming the fault (and, for a text that is not JSON, its
// line and column) without quoting the text. Whitespace may surround the value, nothing else; a
// member given twice keeps its last value; other members are ignored. "forward" must be an array of
// pairs of strings and "counters" an array of (string, integer 0–4294967295) pairs: a negative
// number, a fraction, an exponent or a larger integer is refused. Never a partial table.
std::expected<merovan_core::store::Mapping, ErreurStockage> correspondance_depuis_json(std::string_view texte);

}  // namespace ostrevia_local::stockage
