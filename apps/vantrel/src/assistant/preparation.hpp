// Preparing an assistant turn: the question and its attached files protected with the engine, each
// run continuing the last one's correspondence, the clear values still standing, and the preview
// the page shows before anything is sent.
#pragma once

#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/etats.hpp"
#include "ostrevia_local/documents.hpp"
#include "ostrevia_local/resultat.hpp"
#include "shell/application.hpp"
#include "shell/runtime.hpp"
#include "vantrel_passerelle/requete.hpp"

namespace vantrel_assistant {

inline constexpr std::string_view kAleaDuSysteme = "aléa du système";

// One attached file in the preview: {"nom", "document", "resultat"}.
struct PieceApercu {
  std::string nom;
  ostrevia_local::documents::Document document;
  ostrevia_local::resultat::Resultat resultat;
};

// The preview: {"operation", "question", "pieces", "en_clair", "correspondance"}, the last as
// [clear value, placeholder] pairs in table order.
struct Apercu {
  std::string operation;
  ostrevia_local::resultat::Resultat question;
  std::vector<PieceApercu> pieces;
  std::vector<std::string> en_clair;
  merovan_core::store::Mapping correspondance;
};
void to_json(nlohmann::ordered_json& j, const PieceApercu& piece);
void to_json(nlohmann::ordered_json& j, const Apercu& apercu);

// 16 bytes of getrandom(2) as 32 lower-case hexadecimal digits; none when the source fails.
std::optional<std::string> identifiant_operation();

// The clear values of `table` still standing in any of `textes`, sorted by their UTF-8 bytes, each
// once.
std::vector<std::string> valeurs_restees(const std::vector<std::string_view>& textes,
                                         const merovan_core::store::Mapping& table);

// The clear values of `table` standing in the stored turns that go out again as history.
std::vector<std::string> valeurs_dans_historique(const std::vector<vantrel_passerelle::Tour>& tours,
                                                 const merovan_core::store::Mapping& table);

// `assistant_preparer` once its arguments are decoded: the engine first (its not-ready or load
// text), then the files the user chose (any other is refused before anything is read), then the
// conversation's correspondence and history from the store (held only while they are read), then
// the engine runs on the blocking pool, the question first and each file in order. Keeps the
// preparation and gives the preview; on any failure nothing is kept and the store is unchanged.
vantrel_shell::Tache<std::expected<Apercu, std::string>> preparer(vantrel_shell::Application& application, EtatAssistant& etat,
                                                   std::optional<std::string> conversation, std::string question,
                                                   std::vector<std::filesystem::path> pieces);

}  // namespace vantrel_assistant
