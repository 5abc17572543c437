// Sending a turn over the loopback gateway and a real store: what leaves, what the page receives,
// and what is stored for each way the exchange can end.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "assistant/envoi_tour.hpp"
#include "merovan_docx/export.hpp"
#include "tour_support.hpp"

namespace vantrel_assistant::test {
namespace {

using namespace std::chrono_literals;
using ostrevia_local::stockage::Envoi;

// The channel passed with every send of these tests.
constexpr uint64_t kCanal = 7;
constexpr std::string_view kPlusDisponible = "Ce tour n'est plus disponible : préparez à nouveau la question.";

// A test scripts the gateway's reply with g_.repondre, puts a preparation in the state with
// deposer, then runs the command with envoyer. It then compares four traces of the exchange: the
// requests received, the journal, the messages on the channel and the stored conversation.
class Envoyer : public AvecPasserelle {
 protected:
  vantrel_shell::Issue envoyer(const std::string& operation) {
    return tache(assistant_envoyer, "assistant_envoyer", {{"operation", operation}, {"canal", {{"__canal", kCanal}}}});
  }
  // Puts a preparation in the state directly, so that a test of the sending alone does not have to
  // load the engine and run assistant_preparer first.
  std::string deposer(Preparation p) {
    const std::string id = identifiant_operation_essai();
    etat_->deposer_preparation(id, std::move(p));
    return id;
  }
  static std::string identifiant_operation_essai() {
    // Static, so the identifiers go on from op1 to op2 and so on across the tests of one process
    // and none is used twice.
    static int n = 0;
    return "op" + std::to_string(++n);
  }
  std::string nouvelle_conversation() { return base()->creer_conversation("titre").value(); }
  ostrevia_local::stockage::Conversation conversation(const std::string& id) { return base()->conversation(id).value(); }
  std::optional<std::string> cookie() { return base()->meta("cookie_visiteur").value(); }
  std::vector<json> messages_canal() {
    std::vector<json> sortie;
    for (const auto& m : application_.messages()) {
      // A message relayed to another channel fails the test that reads the list, whatever that
      // test is about.
      EXPECT_EQ(m.canal, kCanal);
      sortie.push_back(m.message);
    }
    return sortie;
  }
  // The refusal leaves nothing behind: no request, no row.
  void rien_envoye() {
    EXPECT_TRUE(g_.recues().empty());
    EXPECT_TRUE(journal().empty());
  }
};

// A complete reply with status 200 that ends normally. It sets a cookie by default; tests that
// need no cookie in the reply pass an empty list of headers.
Script flux(std::initializer_list<std::pair<std::string_view, std::string_view>> evenements,
            const Entetes& entetes = {{"Set-Cookie", "vtl_vid=v2; Path=/; HttpOnly"}}) {
  Script s;
  s.tete(200, entetes);
  for (const auto& [nom, donnees] : evenements) s.morceau(evenement(nom, donnees));
  return std::move(s.fin());
}

TEST_F(Envoyer, ChaqueIssueDeLEchangeEtCeQuiEstEnregistre) {
  struct Cas {
    std::string nom;
    Script script;
    // Compared as a prefix, because a network error goes on with a detail that varies. Cases that
    // are not rejected are compared in full further down.
    std::string statut;  // the journal's, and the rejection when `rejete`
    bool rejete;
    // True when the v2 of the reply replaces the stored v1. That takes a 200 stream read to its
    // end, even one that carries an error event; a cut or a 502 leaves v1 in place, although both
    // replies carry the new cookie.
    bool cookie_garde;
    bool enregistre;
  };
  // Two distinct states, so that a state left alone can be told from one that was replaced.
  const json avant{{"avant", true}};
  const json apres{{"faits", {"f1"}}};
  constexpr std::string_view kToken = R"({"content":"Voir <PER_1>."})";
  constexpr std::string_view kFinal = R"({"state":{"faits":["f1"]}})";
  Script coupe;
  coupe.tete(200, {{"Set-Cookie", "vtl_vid=v2"}}).morceau(evenement("token", kToken)).couper();
  // A turn is stored only when a final event came and no error event did. The last case has both,
  // and the error wins.
  const Cas cas[] = {
      {"coupure", coupe, "réseau : ", true, false, false},
      {"502", Script::reponse(502, "mauvaise passerelle", {{"Set-Cookie", "vtl_vid=v2"}}),
       "réponse HTTP 502 de la passerelle", true, false, false},
      {"error", flux({{"token", kToken}, {"error", R"({"message":"refus"})"}}), "refusé ou en erreur", false, true,
       false},
      {"final", flux({{"token", kToken}, {"final", kFinal}}), "réponse reçue", false, true, true},
      {"ni l'un ni l'autre", flux({{"token", kToken}}), "réponse incomplète", false, true, false},
      {"error puis final", flux({{"error", "{}"}, {"final", kFinal}}), "refusé ou en erreur", false, true, false},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // Set again for each case, because they share one store and an earlier case may have left v2
    // in it.
    ASSERT_TRUE(base()->definir_meta("cookie_visiteur", "v1").has_value());
    const std::string id = nouvelle_conversation();
    ASSERT_TRUE(base()->definir_etat(id, avant).has_value());
    g_.repondre(c.script);
    const auto recues_avant = g_.recues().size();

    auto r = envoyer(deposer(preparation_simple(id)));

    ASSERT_EQ(g_.recues().size(), recues_avant + 1);
    EXPECT_EQ(g_.recues().back().entete("cookie"), "vtl_vid=v1");
    // The newest row comes first, so index 0 is the row of this case even though the earlier ones
    // are still there.
    const Envoi ligne = journal()[0];
    EXPECT_EQ(ligne.conversation, id);
    EXPECT_EQ(ligne.route, "/ask/stream");
    EXPECT_EQ(ligne.octets, static_cast<int64_t>(g_.recues().back().corps.size()));
    EXPECT_TRUE(ligne.statut.starts_with(c.statut)) << ligne.statut;
    if (c.rejete) {
      ASSERT_FALSE(r.has_value());
      // The page and the journal get the same text for a rejected send.
      EXPECT_EQ(r.error(), ligne.statut);
    } else {
      ASSERT_TRUE(r.has_value()) << r.error();
      EXPECT_EQ(ligne.statut, c.statut);
      EXPECT_EQ((*r)["conversation"], id);
      EXPECT_EQ((*r)["enregistre"], c.enregistre);
      // When nothing was stored, the reply still carries the state from before the turn, so the
      // page can go on from it.
      EXPECT_EQ((*r)["etat"], c.enregistre ? apres : avant);
    }
    EXPECT_EQ(cookie(), c.cookie_garde ? "v2" : "v1");
    const auto lue = conversation(id);
    EXPECT_EQ(lue.messages.size(), c.enregistre ? 2u : 0u);
    EXPECT_EQ(lue.etat, c.enregistre ? apres : avant);
  }
  // Each case leaves exactly one row, the rejected ones included.
  EXPECT_EQ(journal().size(), std::size(cas));
}

TEST_F(Envoyer, UnPremierTourCreeSaConversationTitreeEtEnregistreLeTour) {
  // Several events here have an unexpected shape: a token whose content is a number, an unknown
  // event whose data is not JSON, and a final whose state is not an object. None of them may stop
  // the turn. The number adds nothing to the text, so the stored reply is "Pour <PER_1>, "
  // followed by "voici.".
  g_.repondre(flux({{"token", R"({"content":"Pour <PER_1>, "})"},
                    {"token", R"({"content":7})"},
                    {"sources", R"({"items":[{"id":"s1"}]})"},
                    {"stats", R"({"view":{"kind":"stats.view.v1"}})"},
                    {"inconnu", "texte brut"},
                    {"token", R"({"content":"voici."})"},
                    {"final", R"({"state":"pas un objet"})"}},
                   {}));
  // The spaces, tab and line feed show two treatments: the request and the stored message keep the
  // question exactly, while the title is trimmed and each run of blanks becomes one space.
  auto r = envoyer(deposer(preparation_simple(std::nullopt, "  Que faire\tpour\n<PER_1> ?  ")));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ((*r)["enregistre"], true);
  // A final event arrived, so the turn is stored, but its state is a string and is dropped.
  EXPECT_TRUE((*r)["etat"].is_null());

  const auto requete = json::parse(g_.recues().at(0).corps);
  // Comparing the whole text also shows that a first turn sends no state key at all.
  EXPECT_EQ(requete.dump(), json({{"query", "  Que faire\tpour\n<PER_1> ?  "},
                                  {"history", json::array()},
                                  {"attachments", json::array()}})
                                .dump());
  // With no stored cookie and no token the headers are absent, not sent empty.
  EXPECT_EQ(g_.recues()[0].nombre("cookie"), 0u);
  EXPECT_EQ(g_.recues()[0].nombre("authorization"), 0u);
  EXPECT_FALSE(cookie().has_value());  // none set by this reply

  const auto lue = conversation((*r)["conversation"]);
  EXPECT_EQ(lue.titre, "Que faire pour <PER_1> ?");
  ASSERT_EQ(lue.messages.size(), 2u);
  EXPECT_EQ(lue.messages[0].role, "user");
  EXPECT_EQ(lue.messages[0].texte, "  Que faire\tpour\n<PER_1> ?  ");
  // The list of attachments is stored even when it is empty.
  EXPECT_EQ(lue.messages[0].complement->dump(), R"({"pieces":[]})");
  EXPECT_EQ(lue.messages[1].role, "assistant");
  // The complement takes the items of the sources event and the view of the stats event, without
  // their wrappers. No themes event came, so that key is null, not left out.
  EXPECT_EQ(lue.messages[1].texte, "Pour <PER_1>, voici.");
  EXPECT_EQ(lue.messages[1].complement->dump(),
            R"({"sources":[{"id":"s1"}],"themes":null,"stats":{"kind":"stats.view.v1"}})");
  EXPECT_FALSE(lue.etat.has_value());
  // The table comes with the preparation and is stored with the turn, which is what lets the
  // conversation be shown with its names later.
  EXPECT_EQ(lue.correspondance.forward, (std::vector<std::pair<std::string, std::string>>{{"Jean Martin", "<PER_1>"}}));

  // Every event reached the channel unchanged and in order, the unknown one too.
  std::vector<std::string> noms;
  for (const auto& m : messages_canal()) noms.push_back(m["nom"]);
  EXPECT_EQ(noms, (std::vector<std::string>{"token", "token", "sources", "stats", "inconnu", "token", "final"}));
  // Data that does not parse as JSON reaches the page as a string.
  EXPECT_EQ(messages_canal()[4].dump(), R"({"nom":"inconnu","donnees":"texte brut"})");
}

TEST_F(Envoyer, UnSecondTourEmporteLHistoriqueLEtatEtLeJeton) {
  const std::string id = nouvelle_conversation();
  {
    auto b = base();
    merovan_core::store::Mapping table{{{"Jean Martin", "<PER_1>"}}, {{"PER", 1}}};
    // The earlier turn gives the conversation a history of two messages and a state, and the
    // request below must carry both.
    ASSERT_TRUE(b->enregistrer_tour(id, {"Qui est <PER_1> ?", "Un usager.", std::nullopt, std::nullopt},
                                    json{{"faits", {"a"}}}, table)
                    .has_value());
  }
  // The token is good for another hour, so the send can use it as it stands.
  compte_->jeton = EtatCompte::JetonCache{"jeton-a", std::chrono::steady_clock::now() + 1h};
  g_.repondre(flux({{"final", "{}"}}, {}));
  auto r = envoyer(deposer(preparation_simple(id)));
  ASSERT_TRUE(r.has_value()) << r.error();
  // No "state" in the final event: the stored state stays.
  EXPECT_EQ((*r)["etat"], json({{"faits", {"a"}}}));
  // A named copy, because q refers to an element inside it.
  const auto recues = g_.recues();
  const auto& q = recues.at(0);
  EXPECT_EQ(q.entete("authorization"), "Bearer jeton-a");
  const auto corps = json::parse(q.corps);
  // The history has only role and text, oldest first. The question being sent is not part of it,
  // as it goes out in query.
  EXPECT_EQ(corps["history"].dump(),
            R"([{"role":"user","content":"Qui est <PER_1> ?"},{"role":"assistant","content":"Un usager."}])");
  EXPECT_EQ(corps["state"], json({{"faits", {"a"}}}));
  // Two messages from the earlier turn and two from this one.
  EXPECT_EQ(conversation(id).messages.size(), 4u);
}

TEST_F(Envoyer, RefusesAvantToutEnvoi) {
  // Sent twice: the second finds nothing.
  g_.repondre(flux({{"final", "{}"}}));
  const std::string op = deposer(preparation_simple());
  ASSERT_TRUE(envoyer(op).has_value());
  auto r = envoyer(op);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), kPlusDisponible);
  // Still one request and one row, both from the first send.
  EXPECT_EQ(g_.recues().size(), 1u);
  EXPECT_EQ(journal().size(), 1u);
}

TEST_F(Envoyer, RefusesSansRequeteNiLigne) {
  struct Cas {
    std::string nom;
    std::function<std::string()> preparer;  // the operation to send
    std::string texte;
  };
  // The clear values are looked for in the question, in the text of the attachments and in the
  // history, and one hit anywhere refuses the whole send. The last case passes that check but
  // names a conversation deleted after the preparation was made.
  const Cas cas[] = {
      {"jamais préparée", [] { return std::string("inconnue"); }, std::string(kPlusDisponible)},
      {"question en clair",
       [&] { return deposer(preparation_simple(std::nullopt, "Que faire pour Jean Martin ?")); },
       "valeurs restées en clair : Jean Martin"},
      {"pièce en clair",
       [&] {
         // The name is in capitals here and in mixed case in the table: the search ignores case,
         // and the error gives the table's spelling.
         Preparation p = preparation_simple();
         p.pieces.emplace_back("cr.docx", resultat("x", "Compte rendu : <PER_1> et JEAN MARTIN.", {}));
         return deposer(std::move(p));
       },
       "valeurs restées en clair : Jean Martin"},
      {"historique en clair",
       [&] {
         const std::string id = nouvelle_conversation();
         // This stored table knows only Paul Roux. Jean Martin is in the table of the new
         // preparation, so the old messages have to be searched with that table as well.
         merovan_core::store::Mapping table{{{"Paul Roux", "<PER_1>"}}, {{"PER", 1}}};
         EXPECT_TRUE(base()->enregistrer_tour(id, {"Jean Martin a appelé.", "Bien.", std::nullopt, std::nullopt},
                                              std::nullopt, table)
                         .has_value());
         return deposer(preparation_simple(id));
       },
       "valeurs restées en clair : Jean Martin"},
      {"conversation supprimée",
       [&] {
         const std::string id = nouvelle_conversation();
         EXPECT_TRUE(base()->supprimer_conversation(id).has_value());
         return deposer(preparation_simple(id));
       },
       "conversation introuvable"},
  };
  // A valid reply is ready, so a request that should not have left would succeed and show up in
  // rien_envoye.
  g_.repondre(flux({{"final", "{}"}}));
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    const std::string op = c.preparer();
    auto r = envoyer(op);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.texte);
    rien_envoye();
    // Consumed all the same: an identifier serves once.
    EXPECT_FALSE(etat_->prendre_preparation(op).has_value());
  }
  EXPECT_TRUE(application_.messages().empty());
}

TEST_F(Envoyer, UnCookieStockeAvecRetourChariotNePartPas) {
  // A carriage return and line feed end a header line, so this value written as it is would add a
  // second header, X-Injecte, to the request. The cookie is left out whole, not shortened to v1,
  // and the question is still sent.
  ASSERT_TRUE(base()->definir_meta("cookie_visiteur", "v1\r\nX-Injecte: 1").has_value());
  g_.repondre(flux({{"final", "{}"}}, {}));
  ASSERT_TRUE(envoyer(deposer(preparation_simple())).has_value());
  const auto recues = g_.recues();
  const auto& q = recues.at(0);
  EXPECT_EQ(q.nombre("cookie"), 0u);
  EXPECT_EQ(q.nombre("x-injecte"), 0u);
}

TEST_F(Envoyer, UnePagePartieNArretePasLeFlux) {
  application_.ouvrir_canal(kCanal + 1);  // only another channel is still open
  g_.repondre(flux({{"token", R"({"content":"a"})"}, {"token", R"({"content":"b"})"}, {"final", "{}"}}));
  // Relaying to a closed channel fails, but the reply is read to its end: the stored text is "a"
  // then "b", and the turn and its journal row are the same as with the page present.
  auto r = envoyer(deposer(preparation_simple()));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ((*r)["enregistre"], true);
  EXPECT_TRUE(application_.messages().empty());
  EXPECT_EQ(conversation((*r)["conversation"]).messages.at(1).texte, "ab");
  EXPECT_EQ(journal()[0].statut, "réponse reçue");
}

TEST_F(Envoyer, UneReponseTropLongueEstCoupeeEtJournalisee) {
  // One event with 2^20 characters of content, that is 1 MiB.
  const std::string morceau = evenement("token", json{{"content", std::string(std::size_t{1} << 20, 'x')}}.dump());
  Script s;
  s.tete(200, {{"Set-Cookie", "vtl_vid=v2"}});
  // The shift is applied before the comparison, so the loop sends one piece more than the whole
  // MiB in the limit: a limit of 4 MiB would give five pieces, i from 0 to 4.
  for (std::size_t i = 0; i <= kReponseMax >> 20; ++i) s.morceau(morceau);
  s.morceau(evenement("final", "{}")).fin();
  g_.repondre(std::move(s));
  auto r = envoyer(deposer(preparation_simple()));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("réseau : ")) << r.error();
  // A reply cut for its length is treated like a network failure: one row with the same text as
  // the rejection, and the cookie of the reply is not kept.
  const auto lignes = journal();
  ASSERT_EQ(lignes.size(), 1u);
  EXPECT_EQ(lignes[0].statut, r.error());
  EXPECT_FALSE(cookie().has_value());
  // The pieces up to the limit were relayed as they came; the one that passes it was not, and
  // neither was the final event after it.
  EXPECT_EQ(messages_canal().size(), kReponseMax >> 20);
}

// The whole road with the shipped engine: a person named in the question and in a Word file.
TEST_F(Envoyer, DeBoutEnBoutAucuneValeurEnClairNeQuitteLePoste) {
  charger_moteur();
  // The file name holds the surname too, so the name of the file must not leave any more than its
  // text.
  const fs::path docx = bus_.racine() / "compte-rendu-dupont.docx";
  {
    auto octets = merovan_docx::export_to_word(
        "Compte rendu de visite\nM. Jean Dupont a été reçu à Lyon.\nM. Jean Dupont demande une aide au logement.",
        "", {});
    ASSERT_TRUE(octets.has_value()) << octets.error().message();
    std::ofstream(docx, std::ios::binary).write(reinterpret_cast<const char*>(octets->data()),
                                                 static_cast<std::streamsize>(octets->size()));
  }
  // No dialog or drop chose this file, so the test grants the reading itself.
  application_.autorisations().accorder_lecture(docx);

  auto apercu = tache(assistant_preparer, "assistant_preparer",
                      {{"question", "Bonjour, quelles aides pour M. Jean Dupont ?"}, {"pieces", {docx.string()}}});
  ASSERT_TRUE(apercu.has_value()) << apercu.error();
  // The preview found no value left in clear, which the send below needs in order not to be
  // refused.
  EXPECT_EQ((*apercu)["en_clair"], json::array());
  std::vector<std::string> clairs;
  std::string pseudo;
  for (const auto& paire : (*apercu)["correspondance"]) {
    clairs.push_back(paire[0]);
    // The person is named in the question and in the file, and both must share one entry. A second
    // pair with Dupont would mean two pseudonyms for one person, and the reply could then not be
    // tied to both texts.
    if (paire[0].get<std::string>().find("Dupont") != std::string::npos) {
      EXPECT_TRUE(pseudo.empty()) << "deux valeurs pour une personne : " << (*apercu)["correspondance"].dump();
      pseudo = paire[1];
    }
  }
  ASSERT_FALSE(pseudo.empty()) << (*apercu)["correspondance"].dump();
  const std::string question = (*apercu)["question"]["texte_protege"];
  const std::string piece = (*apercu)["pieces"][0]["resultat"]["texte_protege"];
  EXPECT_NE(question.find(pseudo), std::string::npos) << question;
  EXPECT_NE(piece.find(pseudo), std::string::npos) << piece;

  g_.repondre(flux({{"token", R"({"content":"Pour "})"},
                    {"token", json{{"content", pseudo + ", voici."}}.dump()},
                    {"sources", R"({"items":[{"id":"source-0001"}]})"},
                    {"final", R"({"state":{"faits":["logement"]}})"}}));
  auto issue = envoyer((*apercu)["operation"]);
  ASSERT_TRUE(issue.has_value()) << issue.error();
  EXPECT_EQ((*issue)["enregistre"], true);

  // What the gateway received, byte by byte: the body, each attachment decoded, each Word part.
  ASSERT_EQ(g_.recues().size(), 1u);
  const std::string corps = g_.recues()[0].corps;
  const auto requete = json::parse(corps);
  EXPECT_EQ(requete["query"], question);
  ASSERT_EQ(requete["attachments"].size(), 1u);
  // The attachment leaves under a neutral name with the same extension.
  EXPECT_EQ(requete["attachments"][0]["filename"], "document-1.docx");
  // Searching the body alone would prove little, since base64 and the compression inside a Word
  // file both hide text. Each layer is therefore unpacked and added to the list.
  std::vector<std::string> recu{corps};
  for (const auto& piece_json : requete["attachments"]) {
    const auto octets = depuis_base64(piece_json["content_base64"].get<std::string>());
    recu.emplace_back(octets.begin(), octets.end());
    for (auto& partie : parties_word(octets)) recu.push_back(std::move(partie));
  }
  // The body and the decoded file make two entries, so more than three means that at least two
  // parts of the Word file were unpacked.
  EXPECT_GT(recu.size(), 3u);
  bool texte_du_document = false;
  for (const auto& octets : recu) {
    for (const auto& clair : clairs) EXPECT_EQ(octets.find(clair), std::string::npos) << clair;
    EXPECT_EQ(octets.find("compte-rendu-dupont"), std::string::npos);
    // The search for names would also succeed on data that was not really unpacked. Finding a
    // harmless sentence of the document shows that its text was in what was searched.
    texte_du_document = texte_du_document || octets.find("demande une aide au logement") != std::string::npos;
  }
  EXPECT_TRUE(texte_du_document);

  // The page received every event in order, unchanged.
  std::vector<std::string> noms;
  for (const auto& m : messages_canal()) noms.push_back(m["nom"]);
  EXPECT_EQ(noms, (std::vector<std::string>{"token", "token", "sources", "final"}));
  EXPECT_EQ(messages_canal()[2].dump(), R"({"nom":"sources","donnees":{"items":[{"id":"source-0001"}]}})");

  // The journal describes exactly the bytes sent.
  const auto ligne = journal().at(0);
  EXPECT_EQ(ligne.statut, "réponse reçue");
  // The fingerprint is computed again from the body the gateway received, so the row must have
  // been made from those same bytes.
  EXPECT_EQ(ligne.empreinte, vantrel_passerelle::decrire("/ask/stream", corps).empreinte);

  // The reopened conversation: protected texts, both complements, the state and the table.
  auto ouverte = appeler(conversation_ouvrir, "conversation_ouvrir", {{"id", (*issue)["conversation"]}});
  ASSERT_TRUE(ouverte.has_value()) << ouverte.error();
  const json& c = *ouverte;
  ASSERT_EQ(c["messages"].size(), 2u);
  EXPECT_EQ(c["messages"][0]["texte"], question);
  // The original file name is kept in the local store only, next to the name that was sent and the
  // protected text.
  EXPECT_EQ(c["messages"][0]["complement"].dump(),
            json({{"pieces", {{{"nom", "compte-rendu-dupont.docx"}, {"envoye", "document-1.docx"}, {"texte", piece}}}}})
                .dump());
  EXPECT_EQ(c["messages"][1]["texte"], "Pour " + pseudo + ", voici.");
  EXPECT_EQ(c["messages"][1]["complement"].dump(),
            R"({"sources":[{"id":"source-0001"}],"themes":null,"stats":null})");
  EXPECT_EQ(c["etat"], json({{"faits", {"logement"}}}));
  // The table shown in the preview is the one stored with the turn, in the same order.
  EXPECT_EQ(c["correspondance"], (*apercu)["correspondance"]);
  EXPECT_EQ(c["titre"].get<std::string>().find(pseudo), std::string::npos);  // shown re-identified
}

TEST_F(Envoyer, PendantUnFluxOuvertLeJournalEtUneAutrePreparationRepondent) {
  charger_moteur();
  Script s;
  // The gateway sends the first token, then waits for liberer before it sends the final event,
  // which keeps the exchange open as long as the test needs.
  s.tete(200).morceau(evenement("token", R"({"content":"a"})")).attendre().morceau(evenement("final", "{}")).fin();
  g_.repondre(std::move(s));
  // Run on another thread, because envoyer returns only when the exchange is over.
  auto en_cours = std::async(std::launch::async, [&] { return envoyer(deposer(preparation_simple())); });
  // Until the first event is relayed, the exchange is under way.
  for (int i = 0; i < 3000 && application_.messages().empty(); ++i) {
    // The wait serves as the pause between two looks, about 30 seconds in all over 3000 rounds,
    // and leaves early when the send has already ended without relaying anything.
    if (en_cours.wait_for(10ms) == std::future_status::ready) break;
  }
  if (application_.messages().size() != 1u) {
    // Released before the failure is reported: the future of std::async waits for its task when it
    // is destroyed, so the test would hang on a stream that is still held.
    g_.liberer();
    auto r = en_cours.get();
    FAIL() << "aucun évènement relayé : " << (r ? r->dump() : r.error());
  }

  auto journal_lu = appeler(journal_envois, "journal_envois", json::object());
  ASSERT_TRUE(journal_lu.has_value()) << journal_lu.error();
  // No row yet, since the journal row is written when the exchange ends.
  EXPECT_EQ(journal_lu->size(), 0u);
  // A preparation uses the same state and the engine. If the open exchange held a lock it needs,
  // this call would wait for a release that comes only further down.
  auto autre = tache(assistant_preparer, "assistant_preparer", {{"question", "M. Jean Dupont ?"}, {"pieces", json::array()}});
  ASSERT_TRUE(autre.has_value()) << autre.error();
  // The send is still running, so both answers came during the stream and not after it.
  EXPECT_EQ(en_cours.wait_for(0s), std::future_status::timeout);

  g_.liberer();
  auto r = en_cours.get();
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ((*r)["enregistre"], true);
}

}  // namespace
}  // namespace vantrel_assistant::test
