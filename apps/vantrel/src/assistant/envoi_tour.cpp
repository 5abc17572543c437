// `assistant_envoyer`: the confirmed preparation taken out, checked once more, sent with the
// conversation's history and state, the streamed answer relayed to the page event by event, then
// the journal row, the visitor cookie and, after a complete answer, the turn.
#include <fmt/core.h>

#include <memory>
#include <mutex>

#include "assistant/base.hpp"
#include "assistant/commandes.hpp"
#include "assistant/envoi_tour.hpp"
#include "assistant/preparation.hpp"
#include "assistant/tour.hpp"
#include "compte/compte.hpp"
#include "ostrevia_local/envoi.hpp"
#include "shell/application.hpp"

namespace vantrel_assistant {

using json = nlohmann::ordered_json;
using vantrel_passerelle::ErreurPasserelle;

namespace {

constexpr std::string_view kCleCookie = "cookie_visiteur";
constexpr std::string_view kPlusDisponible = "Ce tour n'est plus disponible : préparez à nouveau la question.";

std::string en_clair(std::vector<std::string> valeurs) {
  return message(ostrevia_local::Erreur(ostrevia_local::Erreur::ValeursEnClair{std::move(valeurs)}));
}

// What the exchange needs from the store, read under one hold of the store slot.
struct Contexte {
  std::string conversation;
  std::optional<json> etat;
  std::optional<std::string> cookie;
  std::vector<vantrel_passerelle::Tour> historique;
};

std::expected<Contexte, std::string> lire_contexte(vantrel_shell::Application& application, EtatAssistant& etat,
                                                   const Preparation& preparation) {
  auto base = etat.base(application);
  if (!base) return std::unexpected(base.error());
  Contexte contexte;
  if (preparation.conversation) {
    contexte.conversation = *preparation.conversation;
  } else {
    auto cree = (*base)->creer_conversation(titre(preparation.question.texte_protege));
    if (!cree) return std::unexpected(message(cree.error()));
    contexte.conversation = std::move(*cree);
  }
  auto c = (*base)->conversation(contexte.conversation);
  if (!c) return std::unexpected(message(c.error()));
  auto cookie = (*base)->meta(kCleCookie);
  if (!cookie) return std::unexpected(message(cookie.error()));
  contexte.etat = std::move(c->etat);
  contexte.cookie = std::move(*cookie);
  contexte.historique = historique(c->messages);
  return contexte;
}

// The accumulator is fed on the client's network thread and read by the task once the exchange is
// over; the mutex orders the two.
struct Flux {
  std::mutex mutex;
  Accumulateur accumulateur;
};

std::string statut_journal(const std::expected<std::optional<std::string>, ErreurPasserelle>& issue,
                           const Accumulateur& a) {
  if (!issue) return message(issue.error());
  if (a.erreur_recue) return "refusé ou en erreur";
  if (a.final_recu) return "réponse reçue";
  return "réponse incomplète";
}

}  // namespace

Tache<std::expected<IssueTour, std::string>> envoyer_tour(vantrel_shell::Application& application,
                                                          EtatAssistant& etat, EtatCompte& compte,
                                                          const std::string& operation, vantrel_shell::Canal canal) {
  // 1. The token: none is no error, the turn then goes without it.
  // Every awaited operation is made first and awaited by name: g++ 12 mishandles temporaries that
  // live across a suspension.
  auto demande_jeton = vantrel_compte::jeton_acces(compte, etat, application);
  std::optional<std::string> jeton = co_await std::move(demande_jeton);

  // 2. The preparation, consumed whatever happens next.
  std::optional<Preparation> preparation = etat.prendre_preparation(operation);
  if (!preparation) co_return std::unexpected(std::string(kPlusDisponible));

  // 3. and 4. Nothing left in clear in the question or the documents.
  if (auto v = ostrevia_local::envoi::valeurs_en_clair(preparation->question.texte_protege,
                                                       preparation->correspondance);
      !v.empty()) {
    co_return std::unexpected(en_clair(std::move(v)));
  }
  vantrel_passerelle::Requete requete;
  for (std::size_t i = 0; i < preparation->pieces.size(); ++i) {
    auto piece = preparation->pieces[i].second.piece_envoyable(static_cast<uint32_t>(i + 1),
                                                               preparation->correspondance);
    if (!piece) co_return std::unexpected(message(piece.error()));
    requete.pieces.push_back(std::move(*piece));
  }

  // 5. The conversation (made now for a first turn), its state, the cookie and the history.
  auto contexte = lire_contexte(application, etat, *preparation);
  if (!contexte) co_return std::unexpected(contexte.error());
  // Earlier turns go out again: a value detected since may still stand in them.
  if (auto v = valeurs_dans_historique(contexte->historique, preparation->correspondance); !v.empty()) {
    co_return std::unexpected(en_clair(std::move(v)));
  }

  // 6. to 8. The exchange, with no lock held.
  requete.question = preparation->question.texte_protege;
  requete.historique = std::move(contexte->historique);
  requete.etat = contexte->etat;
  const vantrel_passerelle::Identite identite{contexte->cookie, std::move(jeton)};
  auto passerelle = etat.passerelle(application);
  if (!passerelle) co_return std::unexpected(passerelle.error());

  auto flux = std::make_shared<Flux>();
  auto sur_description = [flux](const vantrel_passerelle::Envoi& description) {
    std::lock_guard verrou(flux->mutex);
    flux->accumulateur.description = description;
  };
  auto sur_evenement = [flux, canal](const vantrel_passerelle::Evenement& e) -> std::optional<ErreurPasserelle> {
    {
      std::lock_guard verrou(flux->mutex);
      if (!flux->accumulateur.recevoir(e)) {
        return ErreurPasserelle::Reseau{fmt::format("réponse trop longue (plus de {} Mio)", kReponseMax >> 20)};
      }
    }
    (void)canal.envoyer(message_flux(e));  // a page that has gone changes nothing
    return std::nullopt;
  };
  auto attente = vantrel_compte::attendre(
      (*passerelle)->interroger_arretable(requete, identite, sur_description, std::move(sur_evenement)));
  auto echange = co_await std::move(attente);
  Accumulateur accumulateur;
  {
    std::lock_guard verrou(flux->mutex);
    accumulateur = std::move(flux->accumulateur);
  }

  // 9. to 14. under the store slot.
  auto base = etat.base(application);
  if (!base) co_return std::unexpected(base.error());
  if (accumulateur.description) {
    auto ligne = ligne_journal(*accumulateur.description, contexte->conversation,
                               statut_journal(echange, accumulateur));
    if (auto ecrite = ecrire_ligne(**base, ligne); !ecrite) co_return std::unexpected(ecrite.error());
  }
  if (!echange) co_return std::unexpected(message(echange.error()));
  if (*echange) {
    if (auto ecrit = (*base)->definir_meta(kCleCookie, **echange); !ecrit)
      co_return std::unexpected(message(ecrit.error()));
  }
  IssueTour issue{contexte->conversation, false, std::nullopt};
  if (accumulateur.final_recu && !accumulateur.erreur_recue) {
    const ostrevia_local::stockage::Echange tour{preparation->question.texte_protege, accumulateur.reponse,
                                                 complement_question(*preparation),
                                                 accumulateur.complement_reponse()};
    if (auto ecrit = (*base)->enregistrer_tour(contexte->conversation, tour, accumulateur.etat_final,
                                               preparation->correspondance);
        !ecrit) {
      co_return std::unexpected(message(ecrit.error()));
    }
    issue.enregistre = true;
  }
  auto relue = (*base)->conversation(contexte->conversation);
  if (!relue) co_return std::unexpected(message(relue.error()));
  issue.etat = std::move(relue->etat);
  co_return issue;
}

Tache<void> assistant_envoyer(Appel& appel) {
  auto operation = vantrel_shell::decoder<std::string>(appel, "operation");
  if (!operation) co_return appel.reponse.echec(operation.error());
  auto canal = vantrel_shell::decoder<vantrel_shell::Canal>(appel, "canal");
  if (!canal) co_return appel.reponse.echec(canal.error());
  vantrel_shell::Application& application = *appel.application;
  auto envoi = envoyer_tour(application, application.etat<EtatAssistant>(), application.etat<EtatCompte>(),
                            *operation, *canal);
  auto issue = co_await std::move(envoi);
  if (!issue) co_return appel.reponse.echec(issue.error());
  appel.reponse.succes(*issue);
}

}  // namespace vantrel_assistant
