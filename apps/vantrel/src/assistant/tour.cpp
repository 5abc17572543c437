/*
 * Builds the pieces of a turn: a short title, the recent history, a running record of the streamed
 * answer and the JSON stored beside the messages. Events go through the accumulator one at a time,
 * and its boolean result tells the caller whether to go on reading. Missing or oddly shaped event
 * data becomes null or is skipped instead of raising an error.
 */
#include "assistant/tour.hpp"

#include <fmt/core.h>

#include <cstdint>

#include "merovan_unicode/unicode.hpp"

namespace vantrel_assistant {

using json = nlohmann::ordered_json;

namespace {

// The two limits differ: 90 characters are kept whole, while 91 are cut to at most 88 plus the
// ellipsis, so 89.
constexpr std::size_t kTitreMax = 90;
constexpr std::size_t kTitreCoupe = 88;

// Unicode White_Space. Unlike the engine's set, U+001C to U+001F are not in it.
bool blanc(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Gives null for a missing member as well as for data that is no object, so recevoir can ask
// without checking the shape first.
json membre(const json& donnees, std::string_view nom) {
  if (!donnees.is_object()) return nullptr;
  auto trouve = donnees.find(nom);
  return trouve == donnees.end() ? json(nullptr) : *trouve;
}

}  // namespace

std::string titre(std::string_view texte) {
  // Collapsed: the non-blank runs joined with one space; `bornes` holds where each character ends.
  std::string plie;
  std::vector<std::size_t> bornes;
  bool espace_en_attente = false;
  for (std::size_t i = 0; i < texte.size();) {
    const std::size_t debut = i;
    const char32_t c = merovan_unicode::decode_at(texte, i);  // a byte that is no UTF-8 counts as one
    if (blanc(c)) {
      // Blanks are only noted here and written once another character follows. Leading ones are
      // dropped because plie is still empty, and trailing ones because nothing follows.
      espace_en_attente = !plie.empty();
    } else {
      if (espace_en_attente) {
        plie.push_back(' ');
        // The joining space counts as a character towards the limits.
        bornes.push_back(plie.size());
        espace_en_attente = false;
      }
      plie.append(texte.substr(debut, i - debut));
      bornes.push_back(plie.size());
    }
  }
  if (bornes.size() <= kTitreMax) return plie;
  std::size_t garde = kTitreCoupe;
  while (garde > 0 && plie[bornes[garde - 1] - 1] == ' ') --garde;  // only single spaces remain
  // bornes turns a character count into a byte offset, so the cut never splits a multi-byte
  // character. If the 88th character is a space, garde falls to 87 and the cut ends there.
  std::string coupe = plie.substr(0, garde == 0 ? 0 : bornes[garde - 1]);
  coupe += "…";
  return coupe;
}

std::vector<vantrel_passerelle::Tour> historique(const std::vector<ostrevia_local::stockage::MessageStocke>& messages) {
  using vantrel_passerelle::Tour;
  // With 30 messages debut is 6, so messages 6 to 29 are kept; with 24 or fewer it is 0.
  const std::size_t debut = messages.size() > kHistoriqueMax ? messages.size() - kHistoriqueMax : 0;
  std::vector<Tour> tours;
  tours.reserve(messages.size() - debut);
  for (std::size_t i = debut; i < messages.size(); ++i) {
    tours.push_back(Tour{messages[i].role == "user" ? Tour::Role::Utilisateur : Tour::Role::Assistant,
                         messages[i].texte});
  }
  return tours;
}

void to_json(json& j, const IssueTour& issue) {
  j = json::object();
  j["conversation"] = issue.conversation;
  j["enregistre"] = issue.enregistre;
  j["etat"] = issue.etat ? *issue.etat : json(nullptr);
}

bool Accumulateur::recevoir(const vantrel_passerelle::Evenement& evenement) {
  const std::string& nom = evenement.nom;
  const json& donnees = evenement.donnees;
  if (nom == "token") {
    const json contenu = membre(donnees, "content");
    if (contenu.is_string()) {
      const auto& morceau = contenu.get_ref<const std::string&>();
      // Comparing with the room left avoids a sum that could overflow; reponse never passes the
      // limit here, so the subtraction cannot wrap. A fragment that does not fit is dropped whole,
      // not cut.
      if (morceau.size() > kReponseMax - reponse.size()) {
        trop_longue = true;
        return false;
      }
      reponse += morceau;
    }
  } else if (nom == "sources") {
    sources = membre(donnees, "items");
  } else if (nom == "qualified") {
    themes = membre(donnees, "themes");
  } else if (nom == "stats") {
    stats = donnees.is_object() && donnees.contains("view") ? donnees.at("view") : donnees;
  } else if (nom == "final") {
    final_recu = true;
    json etat = membre(donnees, "state");
    // A later "final" replaces the earlier state, and clears it when its own is not an object.
    etat_final = etat.is_object() ? std::optional<json>(std::move(etat)) : std::nullopt;
  } else if (nom == "error") {
    erreur_recue = true;
  }
  return true;
}

json Accumulateur::complement_reponse() const {
  json j = json::object();
  j["sources"] = sources;
  j["themes"] = themes;
  j["stats"] = stats;
  return j;
}

json message_flux(const vantrel_passerelle::Evenement& evenement) {
  json j = json::object();
  j["nom"] = evenement.nom;
  j["donnees"] = evenement.donnees;
  return j;
}

json complement_question(const Preparation& preparation) {
  json pieces = json::array();
  for (std::size_t i = 0; i < preparation.pieces.size(); ++i) {
    json piece = json::object();
    piece["nom"] = preparation.pieces[i].first;
    // The numbered name stands beside the user's own, so both can be found again: the second file
    // is "document-2.docx" whatever it was called.
    piece["envoye"] = fmt::format("document-{}.docx", i + 1);
    piece["texte"] = preparation.pieces[i].second.texte_protege;
    pieces.push_back(std::move(piece));
  }
  json j = json::object();
  j["pieces"] = std::move(pieces);
  return j;
}

}  // namespace vantrel_assistant
