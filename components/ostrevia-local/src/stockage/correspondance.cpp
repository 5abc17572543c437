/*
 * Converts a Mapping to JSON text and back. The text is one object whose "forward" member is an
 * array of text pairs and whose "counters" member is an array of (label, number) pairs; arrays
 * keep the order of the entries. Reading checks the shape of each entry before copying it and
 * stops at the first bad one. Failures in both directions come back as ErreurStockage::Json, and
 * the messages for bad entries give a position instead of the stored text.
 */
#include "ostrevia_local/stockage/correspondance.hpp"

#include <fmt/core.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "stockage/json.hpp"

namespace ostrevia_local::stockage {

namespace {

using Json = nlohmann::json;
using Mapping = merovan_core::store::Mapping;

std::unexpected<ErreurStockage> echec(std::string message) {
  return std::unexpected(ErreurStockage(ErreurStockage::Json{std::move(message)}));
}

// The member `nom` of `valeur` when it is an object holding it, else null.
const Json& membre(const Json& valeur, const char* nom) {
  // Static because a reference to it is returned. A missing member thus reads as null and fails
  // the caller's is_array check.
  static const Json kNul;
  if (!valeur.is_object()) return kNul;
  const auto it = valeur.find(nom);
  return it == valeur.end() ? kNul : *it;
}

std::string fautif(const char* membre, size_t i, std::string_view attendu) {
  return fmt::format("correspondance invalide : l'élément {} de « {} » n'est pas {}", i, membre, attendu);
}

// Writes `sortie` on success alone. 4294967295 passes; 4294967296, -1 and 1.0 are refused.
bool compteur(const Json& v, uint32_t& sortie) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<uint64_t>();
    if (n > std::numeric_limits<uint32_t>::max()) return false;
    sortie = static_cast<uint32_t>(n);
    return true;
  }
  if (v.is_number_integer() && v.get<int64_t>() == 0) {  // "-0"
    sortie = 0;
    return true;
  }
  return false;
}

}  // namespace

std::expected<std::string, ErreurStockage> correspondance_vers_json(const Mapping& table) {
  // Starting from array() makes an empty table give [] instead of null, and makes each pushed pair
  // a two-element array.
  nlohmann::ordered_json forward = nlohmann::ordered_json::array();
  for (const auto& [clair, pseudo] : table.forward) forward.push_back({clair, pseudo});
  nlohmann::ordered_json counters = nlohmann::ordered_json::array();
  for (const auto& [label, n] : table.counters) counters.push_back({label, n});
  nlohmann::ordered_json objet = nlohmann::ordered_json::object();
  objet["forward"] = std::move(forward);
  objet["counters"] = std::move(counters);
  // Building the value does not check the encoding; dump() does, and throws on invalid UTF-8.
  try {
    return objet.dump();
  } catch (const nlohmann::ordered_json::exception&) {
    return echec("correspondance non enregistrable : un texte n'est pas en UTF-8 valide");
  }
}

std::expected<Mapping, ErreurStockage> correspondance_depuis_json(std::string_view texte) {
  Json valeur;
  try {
    // parse_error derives from exception, so its handler comes first. Other exceptions, such as a
    // number out of range, get the fixed text because their own message can quote the input.
    valeur = Json::parse(texte);
  } catch (const Json::parse_error& e) {
    return echec(json::message(e, "correspondance illisible"));
  } catch (const Json::exception&) {
    return echec("correspondance illisible");
  }

  Mapping table;
  const Json& forward = membre(valeur, "forward");
  if (!forward.is_array()) return echec("correspondance invalide : « forward » n'est pas un tableau");
  table.forward.reserve(forward.size());
  for (size_t i = 0; i < forward.size(); ++i) {
    const Json& e = forward[i];
    // The array and size tests come first, since indexing a const array past its end is undefined.
    if (!e.is_array() || e.size() != 2 || !e[0].is_string() || !e[1].is_string()) {
      return echec(fautif("forward", i, "une paire de deux textes"));
    }
    table.forward.emplace_back(e[0].get_ref<const std::string&>(), e[1].get_ref<const std::string&>());
  }

  const Json& counters = membre(valeur, "counters");
  if (!counters.is_array()) return echec("correspondance invalide : « counters » n'est pas un tableau");
  table.counters.reserve(counters.size());
  for (size_t i = 0; i < counters.size(); ++i) {
    const Json& e = counters[i];
    uint32_t n = 0;
    if (!e.is_array() || e.size() != 2 || !e[0].is_string() || !compteur(e[1], n)) {
      return echec(fautif("counters", i, "une paire (texte, entier de 0 à 4294967295)"));
    }
    table.counters.emplace_back(e[0].get_ref<const std::string&>(), n);
  }
  return table;
}

}  // namespace ostrevia_local::stockage
