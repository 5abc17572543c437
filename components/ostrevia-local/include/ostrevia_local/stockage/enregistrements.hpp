// The records the store's operations take and return.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "merovan_core/store.hpp"

namespace ostrevia_local::stockage {

// One row of `messages`.
struct MessageStocke {
  std::int64_t id = 0;
  std::string role;  // "user" or "assistant"
  std::string texte;
  std::optional<nlohmann::ordered_json> complement;  // absent when NULL or not valid JSON
  std::int64_t horodatage = 0;                       // milliseconds since the Unix epoch

  friend bool operator==(const MessageStocke&, const MessageStocke&) = default;
};

// One stored conversation, its messages by increasing id.
struct Conversation {
  std::string id;
  std::string titre;  // protected: it holds placeholders
  merovan_core::store::Mapping correspondance;
  std::vector<MessageStocke> messages;
  std::optional<nlohmann::ordered_json> etat;
};

// One row of the conversation list.
struct ResumeConversation {
  std::string id;
  std::string titre;
  std::int64_t cree_le = 0;
  std::int64_t modifie_le = 0;
  std::int64_t nombre_messages = 0;

  friend bool operator==(const ResumeConversation&, const ResumeConversation&) = default;
};

// One row of the sending journal.
struct Envoi {
  std::int64_t horodatage = 0;
  std::string route;
  std::optional<std::string> conversation;
  std::int64_t octets = 0;
  std::string empreinte;  // SHA-256 of the body, lower-case hexadecimal
  std::string statut;

  friend bool operator==(const Envoi&, const Envoi&) = default;
};

// One question–answer turn to store.
struct Echange {
  std::string question;  // protected
  std::string reponse;
  std::optional<nlohmann::ordered_json> complement_question;  // {"pieces": …}
  std::optional<nlohmann::ordered_json> complement_reponse;   // {"sources", "themes", "stats"}
};

// {"id", "role", "texte", "complement" (null when absent), "horodatage"}.
void to_json(nlohmann::ordered_json& j, const MessageStocke& m);
// {"horodatage", "route", "conversation" (null when absent), "octets", "empreinte", "statut"}.
void to_json(nlohmann::ordered_json& j, const Envoi& e);

}  // namespace ostrevia_local::stockage
