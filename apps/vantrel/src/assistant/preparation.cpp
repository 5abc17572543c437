/*
 * Turns a question and its files into protected text, and gives the page a preview while keeping
 * the matching preparation under a random operation identifier. One correspondence table runs
 * through the whole job: it starts from the stored conversation, or empty, and passes from the
 * question to each file in turn. The last table then serves to look for clear values left in the
 * new texts and in the history. The identifier links the two halves, since the page hands it back
 * to drop a preparation it no longer wants.
 */
#include "assistant/preparation.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "assistant/base.hpp"
#include "assistant/commandes.hpp"
#include "assistant/tour.hpp"
#include "lib/etat_moteur.hpp"
#include "ostrevia_local/envoi.hpp"
#include "ostrevia_local/moteur.hpp"
#include "ostrevia_local/stockage/cle.hpp"

namespace vantrel_assistant {

using json = nlohmann::ordered_json;
using merovan_core::store::Mapping;
using ostrevia_local::resultat::Resultat;

void to_json(json& j, const PieceApercu& piece) {
  j = json::object();
  j["nom"] = piece.nom;
  j["document"] = piece.document;
  j["resultat"] = piece.resultat;
}

void to_json(json& j, const Apercu& apercu) {
  json paires = json::array();
  for (const auto& [clair, pseudo] : apercu.correspondance.forward) paires.push_back(json::array({clair, pseudo}));
  j = json::object();
  j["operation"] = apercu.operation;
  j["question"] = apercu.question;
  j["pieces"] = apercu.pieces;
  j["en_clair"] = apercu.en_clair;
  j["correspondance"] = std::move(paires);
}

// getrandom may be interrupted by a signal or return fewer bytes than asked, so the loop resumes
// at lus until all 16 are filled. With 10 bytes read, the next call asks for 6 at octets + 10.
std::optional<std::string> identifiant_operation() {
  std::uint8_t octets[16];
  std::size_t lus = 0;
  while (lus < sizeof octets) {
    const ssize_t n = ::getrandom(octets + lus, sizeof octets - lus, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    lus += static_cast<std::size_t>(n);
  }
  return ostrevia_local::stockage::encoder(octets);
}

std::vector<std::string> valeurs_restees(const std::vector<std::string_view>& textes, const Mapping& table) {
  std::vector<std::string> valeurs;
  for (std::string_view texte : textes) {
    for (auto& v : ostrevia_local::envoi::valeurs_en_clair(texte, table)) valeurs.push_back(std::move(v));
  }
  // std::string compares its bytes as unsigned: capitals, small letters, then accented letters.
  std::ranges::stable_sort(valeurs);
  // unique drops only neighbouring duplicates, which is why the sort comes first. "Paul", "Anne",
  // "Paul" becomes "Anne", "Paul", "Paul", then "Anne", "Paul".
  const auto [debut, fin] = std::ranges::unique(valeurs);
  valeurs.erase(debut, fin);
  return valeurs;
}

std::vector<std::string> valeurs_dans_historique(const std::vector<vantrel_passerelle::Tour>& tours,
                                                 const Mapping& table) {
  // These views point into the strings held by tours, which the caller keeps for the whole call;
  // no text is copied for the search.
  std::vector<std::string_view> textes;
  textes.reserve(tours.size());
  for (const auto& t : tours) textes.emplace_back(t.contenu);
  return valeurs_restees(textes, table);
}

namespace {

struct Protection {
  Resultat question;
  std::vector<ostrevia_local::documents::FichierProtege> pieces;
};

// What the preparation needs of a stored conversation: its table and the turns that will go out
// again as history.
struct Depart {
  Mapping table;
  std::vector<vantrel_passerelle::Tour> historique;
};

std::expected<Depart, std::string> lire_depart(vantrel_shell::Application& application, EtatAssistant& etat,
                                               const std::optional<std::string>& conversation) {
  // A new conversation has no stored table or turns, so the store is not opened at all.
  if (!conversation) return Depart{};
  auto base = etat.base(application);
  if (!base) return std::unexpected(base.error());
  auto c = (*base)->conversation(*conversation);
  if (!c) return std::unexpected(message(c.error()));
  return Depart{std::move(c->correspondance), historique(c->messages)};
}

}  // namespace

Tache<std::expected<Apercu, std::string>> preparer(vantrel_shell::Application& application, EtatAssistant& etat,
                                                   std::optional<std::string> conversation, std::string question,
                                                   std::vector<std::filesystem::path> pieces) {
  auto moteur = vantrel_lib::moteur_pret(application.etat<vantrel_lib::EtatMoteur>());
  if (!moteur) co_return std::unexpected(moteur.error());

  // The whole list is checked before the engine runs, so one refused path stops the preparation
  // instead of being left out of it.
  for (const auto& chemin : pieces) {
    auto accorde = application.autorisations().verifier_lecture(chemin.native());
    if (!accorde) co_return std::unexpected(accorde.error());
  }

  auto depart = lire_depart(application, etat, conversation);  // the store slot is released here
  if (!depart) co_return std::unexpected(depart.error());

  // Every awaited operation is made first and awaited by name: g++ 12 mishandles temporaries that
  // live across a suspension.
  auto proteger = [moteur = *moteur, question = std::move(question), table = std::move(depart->table),
                   pieces]() -> std::expected<Protection, std::string> {
        auto q = moteur->pseudonymiser_avec(question, &table);
        if (!q) return std::unexpected(message(q.error()));
        Protection p{std::move(*q), {}};
        // Each run receives the table the previous one returned. With two files, the question's
        // table goes to the first file, and the table that comes back goes to the second, so a
        // value already met can keep its placeholder throughout.
        Mapping courante = p.question.correspondance();
        for (const auto& chemin : pieces) {
          auto f = moteur->pseudonymiser_fichier(chemin, &courante);
          if (!f) return std::unexpected(message(f.error()));
          // The table has to be taken before the next statement moves *f away.
          courante = f->resultat.correspondance();
          p.pieces.push_back(std::move(*f));
        }
        return p;
  };
  // The engine work goes to the blocking pool while this coroutine is suspended. The job owns what
  // it captured; depart->historique stays behind because it is read again after the await.
  auto course = application.runtime().bloquant(std::move(proteger));
  auto protection = co_await std::move(course);
  if (!protection) co_return std::unexpected(protection.error());

  // The last run's table has been through the question and each file before it. Without files, the
  // question's own table is the final one.
  Mapping finale = protection->pieces.empty() ? protection->question.correspondance()
                                              : protection->pieces.back().resultat.correspondance();
  // Every text is tested against the final table, and so are the earlier stored turns that go out
  // again as history: a value detected only now may still stand in them.
  std::vector<std::string_view> textes{protection->question.texte_protege};
  for (const auto& f : protection->pieces) textes.emplace_back(f.resultat.texte_protege);
  for (const auto& t : depart->historique) textes.emplace_back(t.contenu);
  // The views in textes point into protection and depart, so this search must finish before the
  // results are moved out below.
  std::vector<std::string> en_clair = valeurs_restees(textes, finale);

  // The identifier is drawn before anything is deposited, so a failing random source leaves no
  // preparation behind.
  auto operation = identifiant_operation();
  if (!operation) co_return std::unexpected(std::string(kAleaDuSysteme));

  // The preview copies the question and the table first; the next line moves the originals into
  // the preparation. Swapping the two would leave the preview with moved-from values.
  Apercu apercu{*operation, protection->question, {}, std::move(en_clair), finale};
  Preparation preparation{std::move(conversation), std::move(protection->question), {}, std::move(finale)};
  for (auto& f : protection->pieces) {
    // Same order for each file: the preview takes its copy of the result, then the preparation
    // takes the original.
    apercu.pieces.push_back(PieceApercu{f.document.nom, f.document, f.resultat});
    preparation.pieces.emplace_back(f.document.nom, std::move(f.resultat));
  }
  etat.deposer_preparation(*operation, std::move(preparation));
  co_return apercu;
}

// The arguments are decoded one by one, and the first that fails answers the call and ends it, so
// preparer never runs with a partial request.
Tache<void> assistant_preparer(Appel& appel) {
  auto conversation = vantrel_shell::decoder<std::optional<std::string>>(appel, "conversation");
  if (!conversation) co_return appel.reponse.echec(conversation.error());
  auto question = vantrel_shell::decoder<std::string>(appel, "question");
  if (!question) co_return appel.reponse.echec(question.error());
  auto pieces = vantrel_shell::decoder<std::vector<std::filesystem::path>>(appel, "pieces");
  if (!pieces) co_return appel.reponse.echec(pieces.error());
  auto preparation = preparer(*appel.application, appel.application->etat<EtatAssistant>(),
                              std::move(*conversation), std::move(*question), std::move(*pieces));
  auto apercu = co_await std::move(preparation);
  if (!apercu) co_return appel.reponse.echec(apercu.error());
  appel.reponse.succes(*apercu);
}

// The preparation is taken out of the state and dropped. What the removal returns is ignored, so
// the page gets a success even when it abandons the same operation twice.
void assistant_abandonner(Appel& appel) {
  auto operation = vantrel_shell::decoder<std::string>(appel, "operation");
  if (!operation) return appel.reponse.echec(operation.error());
  (void)appel.application->etat<EtatAssistant>().prendre_preparation(*operation);
  appel.reponse.succes(nullptr);
}

}  // namespace vantrel_assistant
