// Sending a prepared assistant turn.
#pragma once

#include <expected>
#include <string>

#include "assistant/etats.hpp"
#include "assistant/tour.hpp"
#include "shell/appel.hpp"
#include "shell/application.hpp"
#include "shell/runtime.hpp"

namespace vantrel_assistant {

// `assistant_envoyer` once its arguments are decoded. Takes the preparation out (an identifier
// serves once), refuses any clear value left in the question, the documents or the history that
// goes out again, and otherwise sends the turn, relaying each event to `canal` from the client's
// network thread without waiting (a page that has gone changes nothing). Then, under the store
// slot: the journal row, the visitor cookie, and the turn when "final" came without "error".
// Nothing is sent, and no row written, for a refusal before the exchange.
vantrel_shell::Tache<std::expected<IssueTour, std::string>> envoyer_tour(vantrel_shell::Application& application,
                                                                        EtatAssistant& etat, EtatCompte& compte,
                                                                        const std::string& operation,
                                                                        vantrel_shell::Canal canal);

}  // namespace vantrel_assistant
