// What one assistant turn is made of besides the exchange itself: the title of a new conversation,
// the history sent with a question, the turn's accumulator fed by the streamed events, and the two
// complements stored with the turn's messages.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/etats.hpp"
#include "ostrevia_local/stockage/enregistrements.hpp"
#include "vantrel_passerelle/envoi.hpp"
#include "vantrel_passerelle/requete.hpp"
#include "vantrel_passerelle/sse.hpp"

namespace vantrel_assistant {

// Turns of history sent with a question, at most.
inline constexpr std::size_t kHistoriqueMax = 24;
// The answer text kept for one turn, at most (bytes); past it the exchange is ended.
inline constexpr std::size_t kReponseMax = std::size_t{16} << 20;

// The title of a new conversation from its first protected question: every run of Unicode
// White_Space collapsed into one space and the ends trimmed; past 90 characters (scalar values), the
// first 88 without their trailing white space, then "…". Bytes that are not UTF-8 count one each.
std::string titre(std::string_view texte);

// The last kHistoriqueMax stored messages, oldest first: role user for "user" exactly, assistant
// for any other role; content the stored text.
std::vector<vantrel_passerelle::Tour> historique(const std::vector<ostrevia_local::stockage::MessageStocke>& messages);

// The result of `assistant_envoyer`: {"conversation", "enregistre", "etat"}.
struct IssueTour {
  std::string conversation;
  bool enregistre = false;
  std::optional<nlohmann::ordered_json> etat;  // null when the conversation has none
};
void to_json(nlohmann::ordered_json& j, const IssueTour& issue);

// What one command run keeps of the streamed answer.
struct Accumulateur {
  std::string reponse;
  nlohmann::ordered_json sources;  // null until the event comes
  nlohmann::ordered_json themes;
  nlohmann::ordered_json stats;
  bool final_recu = false;
  bool erreur_recue = false;
  std::optional<nlohmann::ordered_json> etat_final;
  std::optional<vantrel_passerelle::Envoi> description;
  bool trop_longue = false;  // the answer text went past kReponseMax

  // Records one event by its exact name: "token" appends its text "content", "sources" keeps
  // "items", "qualified" keeps "themes", "stats" keeps "view" (or the whole data without that
  // member), "final" marks the end and keeps an object "state" (none otherwise), "error" marks the
  // failure; other names change nothing. False once the answer text would pass kReponseMax.
  bool recevoir(const vantrel_passerelle::Evenement& evenement);

  // {"sources", "themes", "stats"}.
  nlohmann::ordered_json complement_reponse() const;
};

// The stream message for the page: {"nom", "donnees"}.
nlohmann::ordered_json message_flux(const vantrel_passerelle::Evenement& evenement);

// {"pieces": [{"nom", "envoye": "document-{n}.docx", "texte"}]}, n counted from 1.
nlohmann::ordered_json complement_question(const Preparation& preparation);

}  // namespace vantrel_assistant
