// Reading the JSON texts the store keeps, with error messages that never quote them.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ostrevia_local/stockage/erreur.hpp"

namespace ostrevia_local::stockage::json {

// "{contexte} : parse error at line L, column C: …" without the token the reader stopped on (it
// would be stored text, a clear value perhaps); what it expected is kept.
std::string message(const nlohmann::json::parse_error& e, std::string_view contexte);

// The whole text as one JSON value, members in their order, or `Json`.
std::expected<nlohmann::ordered_json, ErreurStockage> lire(std::string_view texte, std::string_view contexte);

// The value, or none when the text is not JSON.
std::optional<nlohmann::ordered_json> lire_ou_rien(std::string_view texte);

}  // namespace ostrevia_local::stockage::json
