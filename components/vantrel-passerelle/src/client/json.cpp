/*
 * Parses untrusted JSON text into an ordered document and reports a refusal as `Inattendue`, not
 * as an exception. The text is first scanned for nesting depth, then parsed, with an optional
 * callback that watches for repeated keys.
 */
#include "vantrel_passerelle/json.hpp"

#include <set>
#include <string>
#include <vector>

namespace vantrel_passerelle {
namespace {

// Deepest nesting of containers, counted outside strings. Exact for valid JSON; for text that is not
// JSON the parser refuses it anyway, so an approximate count there is harmless.
bool trop_profond(std::string_view texte) {
  std::size_t profondeur = 0;
  bool chaine = false;
  for (std::size_t i = 0; i < texte.size(); ++i) {
    const char c = texte[i];
    if (chaine) {
      if (c == '\\') {
        // The escaped character is skipped, so the quote in `\"` does not end the string.
        ++i;
      } else if (c == '"') {
        chaine = false;
      }
    } else if (c == '"') {
      chaine = true;
    } else if (c == '[' || c == '{') {
      if (++profondeur > kProfondeurJsonMax) return true;
    } else if ((c == ']' || c == '}') && profondeur > 0) {
      // The depth is unsigned, so a stray closing bracket must not take it below zero.
      --profondeur;
    }
  }
  return false;
}

}  // namespace

std::expected<nlohmann::ordered_json, ErreurPasserelle> lire_json(std::string_view texte,
                                                                  OptionsJson options) {
  using json = nlohmann::ordered_json;
  if (trop_profond(texte)) return std::unexpected(ErreurPasserelle::Inattendue{});
  bool doublon = false;
  // One set of keys for each object still open. {"a":1,"b":{"a":2}} passes because the two "a"
  // keys land in different sets, while {"a":1,"a":2} sets the flag.
  std::vector<std::set<std::string>> cles;
  json::parser_callback_t rappel = nullptr;
  if (options.refuser_doublons) {
    rappel = [&](int, json::parse_event_t evenement, json& valeur) {
      switch (evenement) {
        case json::parse_event_t::object_start:
          cles.emplace_back();
          break;
        case json::parse_event_t::object_end:
          if (!cles.empty()) cles.pop_back();
          break;
        case json::parse_event_t::key:
          if (!cles.empty() && valeur.is_string() &&
              !cles.back().insert(valeur.get_ref<const std::string&>()).second) {
            doublon = true;
          }
          break;
        default:
          break;
      }
      return true;
    };
  }
  try {
    json valeur = json::parse(texte.begin(), texte.end(), rappel, /*allow_exceptions=*/false);
    // With exceptions off, a syntax error comes back as a discarded value. A repeated key does not
    // stop the parse, so its flag is read here.
    if (valeur.is_discarded() || doublon) return std::unexpected(ErreurPasserelle::Inattendue{});
    return valeur;
  } catch (const std::exception&) {
    return std::unexpected(ErreurPasserelle::Inattendue{});
  }
}

}  // namespace vantrel_passerelle
