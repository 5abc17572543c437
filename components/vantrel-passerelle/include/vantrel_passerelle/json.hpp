// The one reader of JSON that comes from the network (reply bodies, event data). Nesting is capped
// so that a hostile document can never reach the recursive copy or dump of nlohmann-json, which
// would overflow the stack.
#pragma once

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <string_view>

#include "vantrel_passerelle/erreur.hpp"

namespace vantrel_passerelle {

// Deepest nesting of arrays and objects accepted: a document with more containers open at once is
// refused before it is parsed.
inline constexpr std::size_t kProfondeurJsonMax = 256;

struct OptionsJson {
  // Refuse an object that holds the same key twice (nlohmann-json would keep the last silently).
  bool refuser_doublons = false;
};

// Exactly one JSON document, JSON white space allowed around it; object keys keep their order.
// Anything else — not JSON, trailing text, too deep, a doubled key when refused — is `Inattendue`.
std::expected<nlohmann::ordered_json, ErreurPasserelle> lire_json(std::string_view texte,
                                                                  OptionsJson options = {});

}  // namespace vantrel_passerelle
