// One confirmed question with its context, and the JSON body the gateway receives for it.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ostrevia_local/envoi.hpp"

namespace vantrel_passerelle {

// One message of the conversation's history, as stored (protected text).
struct Tour {
  enum class Role { Utilisateur, Assistant };
  Role role = Role::Utilisateur;
  std::string contenu;
};

// A protected attachment ready to send: its file name and the bytes of its Word file, as the
// engine façade's sending check makes it.
using PieceProtegee = ostrevia_local::envoi::PieceProtegee;

struct Requete {
  std::string question;  // protected: placeholders in place of clear values
  std::vector<Tour> historique;
  std::vector<PieceProtegee> pieces;
  std::optional<nlohmann::ordered_json> etat;  // a present JSON null is sent as "state": null

  // {"query", "history": [{"role", "content"}], "attachments": [{"filename", "content_base64"}],
  // "state" only when `etat` is present}. Cannot fail; the caller serialises it.
  nlohmann::ordered_json corps() const;
};

// Standard Base64 (RFC 4648, "+" and "/", "=" padding), without line breaks.
std::string base64(std::span<const std::uint8_t> octets);

}  // namespace vantrel_passerelle
