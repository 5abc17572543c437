// The two small exchanges of the conversation screen beside the question stream: the rating of an
// answer (journalled) and the content of a cited source (no credentials, no journal row).
#include "assistant/retour.hpp"

#include <algorithm>

#include "assistant/base.hpp"
#include "assistant/commandes.hpp"
#include "compte/compte.hpp"
#include "shell/application.hpp"

namespace vantrel_assistant {

using json = nlohmann::ordered_json;

// The limit counts bytes, and the ranges are spelled out so the locale has no say. "too_long-2"
// passes, while "trop long" fails on its space and "été" on the bytes of its accents. An empty
// reason passes, since all_of holds for no characters.
bool raison_valide(std::string_view raison) {
  return raison.size() <= kRaisonMax && std::ranges::all_of(raison, [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-';
         });
}

// The verdict and the reason are taken by reference and read again after a suspension, so the
// caller must keep both alive until the task has finished.
Tache<std::expected<void, std::string>> envoyer_retour(vantrel_shell::Application& application, EtatAssistant& etat,
                                                       EtatCompte& compte, const std::string& verdict,
                                                       const std::optional<std::string>& raison) {
  // Both checks come before the gateway or the token is touched, so a refused rating costs no
  // network exchange.
  if (verdict != "useful" && verdict != "review") co_return std::unexpected(std::string(kVerdictInvalide));
  if (raison && !raison_valide(*raison)) co_return std::unexpected(std::string(kRaisonInvalide));
  auto passerelle = etat.passerelle(application);
  if (!passerelle) co_return std::unexpected(passerelle.error());
  // Every awaited operation is made first and awaited by name: g++ 12 mishandles temporaries that
  // live across a suspension.
  auto demande_jeton = vantrel_compte::jeton_acces(compte, etat, application);
  // An empty token is not an error here: the rating is then sent without one.
  std::optional<std::string> jeton = co_await std::move(demande_jeton);

  // Filled by the callback given to the gateway call below. It stays empty when that callback
  // never runs, and then there is no exchange to journal. As a local of the coroutine it survives
  // the suspension, so the captured reference stays valid.
  std::optional<vantrel_passerelle::Envoi> description;
  const vantrel_passerelle::Identite identite{std::nullopt, std::move(jeton)};
  auto attente = vantrel_compte::attendre((*passerelle)->retour(
      identite, verdict, raison, [&description](const vantrel_passerelle::Envoi& d) { description = d; }));
  auto issue = co_await std::move(attente);

  // The row is written before the outcome is examined, so a failed exchange is journalled too.
  // Returning the gateway's error first would lose that row.
  if (description) {
    auto base = etat.base(application);
    if (!base) co_return std::unexpected(base.error());
    auto ligne = ligne_journal(*description, std::nullopt, issue ? "reçu" : "échec");
    if (auto ecrite = ecrire_ligne(**base, ligne); !ecrite) co_return std::unexpected(ecrite.error());
  }
  if (!issue) co_return std::unexpected(message(issue.error()));
  co_return std::expected<void, std::string>{};
}

// The identifier is held by reference, so it must outlive the task; source_contenu keeps it in its
// own frame while it awaits.
Tache<std::expected<json, std::string>> lire_source(vantrel_shell::Application& application, EtatAssistant& etat,
                                                    const std::string& id) {
  auto passerelle = etat.passerelle(application);
  if (!passerelle) co_return std::unexpected(passerelle.error());
  auto attente = vantrel_compte::attendre((*passerelle)->source(id));
  auto contenu = co_await std::move(attente);
  if (!contenu) co_return std::unexpected(message(contenu.error()));
  co_return std::move(*contenu);
}

Tache<void> assistant_retour(Appel& appel) {
  auto verdict = vantrel_shell::decoder<std::string>(appel, "verdict");
  if (!verdict) co_return appel.reponse.echec(verdict.error());
  auto raison = vantrel_shell::decoder<std::optional<std::string>>(appel, "raison");
  if (!raison) co_return appel.reponse.echec(raison.error());
  vantrel_shell::Application& application = *appel.application;
  auto envoi = envoyer_retour(application, application.etat<EtatAssistant>(), application.etat<EtatCompte>(),
                              *verdict, *raison);
  // verdict and raison are locals of this coroutine, which is what keeps the references inside
  // envoi valid during the wait.
  auto fait = co_await std::move(envoi);
  if (!fait) co_return appel.reponse.echec(fait.error());
  // A rating has nothing to give back, so the page receives a JSON null.
  appel.reponse.succes(nullptr);
}

Tache<void> source_contenu(Appel& appel) {
  auto id = vantrel_shell::decoder<std::string>(appel, "id");
  if (!id) co_return appel.reponse.echec(id.error());
  auto lecture = lire_source(*appel.application, appel.application->etat<EtatAssistant>(), *id);
  auto contenu = co_await std::move(lecture);
  if (!contenu) co_return appel.reponse.echec(contenu.error());
  appel.reponse.succes(std::move(*contenu));
}

}  // namespace vantrel_assistant
