// The rating of an answer and the content of a cited source.
#pragma once

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/etats.hpp"
#include "shell/application.hpp"
#include "shell/runtime.hpp"

namespace vantrel_assistant {

inline constexpr std::string_view kVerdictInvalide = "verdict invalide";
inline constexpr std::string_view kRaisonInvalide = "raison invalide";
inline constexpr std::size_t kRaisonMax = 64;

// A rating's reason is one of the page's fixed keys: ASCII letters, digits, "_" and "-", at most
// kRaisonMax bytes. Free text would leave the machine unprotected.
bool raison_valide(std::string_view raison);

// `assistant_retour` once decoded: the verdict "useful" or "review" exactly and a valid reason, or
// nothing is sent and no row written; then the rating goes with the access token when there is
// one, and its row ("reçu" or "échec") is written, a store failure replacing any gateway error.
vantrel_shell::Tache<std::expected<void, std::string>> envoyer_retour(vantrel_shell::Application& application,
                                                                     EtatAssistant& etat, EtatCompte& compte,
                                                                     const std::string& verdict,
                                                                     const std::optional<std::string>& raison);

// `source_contenu` once decoded: the JSON value the gateway returned, unchanged.
vantrel_shell::Tache<std::expected<nlohmann::ordered_json, std::string>> lire_source(
    vantrel_shell::Application& application, EtatAssistant& etat, const std::string& id);

}  // namespace vantrel_assistant
