/*
 * Builds the JSON body of a question from its text, past turns and attachments. Attachment bytes
 * go through base64() because a JSON string can hold only text.
 */
#include "vantrel_passerelle/requete.hpp"

namespace vantrel_passerelle {

std::string base64(std::span<const std::uint8_t> octets) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string sortie;
  // Each started group of three bytes takes four characters: 4 bytes need (4 + 2) / 3 * 4 = 8.
  sortie.reserve((octets.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= octets.size(); i += 3) {
    const std::uint32_t n =
        (std::uint32_t{octets[i]} << 16) | (std::uint32_t{octets[i + 1]} << 8) | octets[i + 2];
    sortie.push_back(kAlphabet[(n >> 18) & 63]);
    sortie.push_back(kAlphabet[(n >> 12) & 63]);
    sortie.push_back(kAlphabet[(n >> 6) & 63]);
    sortie.push_back(kAlphabet[n & 63]);
  }
  const std::size_t reste = octets.size() - i;
  if (reste > 0) {
    // Absent bytes count as zero bits and '=' stands in for them. The single byte 0x4D gives the
    // indexes 19 and 16, hence "TQ==".
    std::uint32_t n = std::uint32_t{octets[i]} << 16;
    if (reste == 2) n |= std::uint32_t{octets[i + 1]} << 8;
    sortie.push_back(kAlphabet[(n >> 18) & 63]);
    sortie.push_back(kAlphabet[(n >> 12) & 63]);
    sortie.push_back(reste == 2 ? kAlphabet[(n >> 6) & 63] : '=');
    sortie.push_back('=');
  }
  return sortie;
}

nlohmann::ordered_json Requete::corps() const {
  using json = nlohmann::ordered_json;
  json historique_json = json::array();
  for (const Tour& tour : historique) {
    json t = json::object();
    t["role"] = tour.role == Tour::Role::Assistant ? "assistant" : "user";
    t["content"] = tour.contenu;
    historique_json.push_back(std::move(t));
  }
  json pieces_json = json::array();
  for (const PieceProtegee& piece : pieces) {
    json p = json::object();
    p["filename"] = piece.nom;
    p["content_base64"] = base64(piece.octets);
    pieces_json.push_back(std::move(p));
  }
  json corps = json::object();
  corps["query"] = question;
  corps["history"] = std::move(historique_json);
  corps["attachments"] = std::move(pieces_json);
  // "state" is left out when unset, while "history" and "attachments" are always written, as []
  // when empty.
  if (etat) corps["state"] = *etat;
  return corps;
}

}  // namespace vantrel_passerelle
