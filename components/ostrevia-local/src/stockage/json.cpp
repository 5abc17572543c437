/*
 * Parses stored JSON text, either with an error that names the context or with a plain empty
 * result. Parse errors pass through `message`, which cuts out the part of the library's text that
 * quotes the input.
 */
#include "stockage/json.hpp"

#include <fmt/core.h>

#include <array>

namespace ostrevia_local::stockage::json {

std::string message(const nlohmann::json::parse_error& e, std::string_view contexte) {
  std::string_view m = e.what();
  if (const size_t p = m.find("] "); m.starts_with("[json.exception.") && p != std::string_view::npos) {
    m.remove_prefix(p + 2);
  }
  std::string attendu;
  // Done before the cut below, which removes this tail. Quoted input could itself contain ";
  // expected ", so the tail is kept only when the words after those 11 characters equal a known
  // token name.
  if (const size_t p = m.rfind("; expected "); p != std::string_view::npos) {
    static constexpr std::array<std::string_view, 16> kJetons = {
        "<uninitialized>", "true literal", "false literal", "null literal", "string literal",
        "number literal",  "'['",          "'{'",           "']'",          "'}'",
        "':'",             "','",          "<parse error>", "end of input", "'[', '{', or a literal",
        "unknown token"};
    const std::string_view jeton = m.substr(p + 11);
    for (std::string_view j : kJetons) {
      if (jeton == j) attendu = std::string(m.substr(p));
    }
  }
  // The first match is used, so a second marker inside the quoted input is cut as well.
  if (const size_t p = m.find("; last read:"); p != std::string_view::npos) m = m.substr(0, p);
  return fmt::format("{} : {}{}", contexte, m, attendu);
}

std::expected<nlohmann::ordered_json, ErreurStockage> lire(std::string_view texte, std::string_view contexte) {
  try {
    return nlohmann::ordered_json::parse(texte);
  } catch (const nlohmann::json::parse_error& e) {
    return std::unexpected(ErreurStockage(ErreurStockage::Json{message(e, contexte)}));
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(ErreurStockage(ErreurStockage::Json{std::string(contexte)}));
  }
}

std::optional<nlohmann::ordered_json> lire_ou_rien(std::string_view texte) {
  // The false argument turns exceptions off: bad text gives a discarded value. The text "null" is
  // valid and gives a present null.
  auto v = nlohmann::ordered_json::parse(texte, nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

}  // namespace ostrevia_local::stockage::json
