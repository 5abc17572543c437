// Argument decoding and the dispatcher's routing, called directly.
#include <gtest/gtest.h>

#include <future>

#include "lib/commandes.hpp"
#include "lib/demarrage.hpp"
#include "lib/repartiteur.hpp"
#include "shell/application.hpp"
#include "shell/pont.hpp"

namespace vantrel_shell {
namespace {

using Json = nlohmann::ordered_json;

// Calls the argument decoder, the command table, the dispatcher, the page bridge and the envelope
// reader directly, with no driver process in between. The decoding tests build an Appel from
// parsed JSON and compare values or error texts; the bridge tests give Pont a recording sink and
// compare the lines it sends. Decoding goes by the JSON kind of a value, and a failure comes back
// as text naming the command and the key. A reply passes through the call's own Reponse, which
// also ends the use of that call's channels.
Appel appel(std::string nom, Json arguments) {
  Appel a;
  a.nom = std::move(nom);
  a.arguments = std::move(arguments);
  return a;
}

TEST(Decodage, ByKind) {
  const std::string prefixe = "invalid args `index` for command `conversation_oublier_fait`: ";
  struct Cas {
    std::string json;
    std::optional<uint64_t> valeur;
  };
  // 18446744073709551615 is the largest uint64_t and is accepted; one more is refused instead of
  // wrapping to 0. 1.0 and 1e2 are whole numbers, but the parser stores them as floating point, so
  // they are refused too.
  const std::vector<Cas> entiers = {
      {"0", 0}, {"7", 7}, {"18446744073709551615", UINT64_MAX}, {"-1", {}}, {"1.5", {}}, {"1.0", {}},
      {"1e2", {}}, {"18446744073709551616", {}}, {"\"3\"", {}}, {"true", {}}, {"null", {}}, {"[1]", {}},
  };
  for (const Cas& c : entiers) {
    // The value is spliced in as text so that the JSON parser, and not a C++ type, decides its
    // kind.
    auto a = appel("conversation_oublier_fait", Json::parse(R"({"id":"c","index":)" + c.json + "}"));
    auto r = decoder<uint64_t>(a, "index");
    ASSERT_EQ(r.has_value(), c.valeur.has_value()) << c.json;
    if (r) EXPECT_EQ(*r, *c.valeur) << c.json;
    else EXPECT_TRUE(r.error().starts_with(prefixe)) << r.error();
  }

  struct CasOctets {
    std::string json;
    bool ok;
  };
  // The limits of a byte are checked element by element: 255 passes, while 256 and -1 fail the
  // whole array instead of being truncated. An empty array is a valid value, but a string or an
  // object is not.
  for (const CasOctets& c : std::vector<CasOctets>{{"[]", true}, {"[0,255,1]", true}, {"[256]", false},
                                                   {"[-1]", false}, {"[\"a\"]", false}, {"[1.0]", false},
                                                   {"\"AAEC\"", false}, {"{}", false}}) {
    auto a = appel("ecrire_export", Json::parse(R"({"chemin":"/tmp/x","octets":)" + c.json + "}"));
    auto r = decoder<std::vector<uint8_t>>(a, "octets");
    EXPECT_EQ(r.has_value(), c.ok) << c.json;
  }
  // `chemin` is absent here and `octets` still decodes: a decoder call judges only the key it is
  // asked for.
  auto a = appel("ecrire_export", Json::parse(R"({"octets":[0,255,7]})"));
  EXPECT_EQ(*decoder<std::vector<uint8_t>>(a, "octets"), (std::vector<uint8_t>{0, 255, 7}));

  // Texts refuse every other type; optional texts take null and absence as none.
  for (const char* j : {"1", "null", "true", "[\"a\"]", "{}"}) {
    auto t = appel("conversation_supprimer", Json::parse(std::string(R"({"id":)") + j + "}"));
    EXPECT_FALSE(decoder<std::string>(t, "id")) << j;
  }
  for (const char* j : {R"({"raison":null})", R"({})"}) {
    auto t = appel("assistant_retour", Json::parse(j));
    auto r = decoder<std::optional<std::string>>(t, "raison");
    // There are two levels: `r` says whether decoding succeeded, and the optional inside it says
    // whether a text was given.
    ASSERT_TRUE(r) << j;
    EXPECT_FALSE(r->has_value()) << j;
  }
  // Being optional does not excuse a wrong type: 3 is an error, not an absent text.
  auto t = appel("assistant_retour", Json::parse(R"({"raison":3})"));
  EXPECT_FALSE(decoder<std::optional<std::string>>(t, "raison"));
}

TEST(Decodage, MissingKeyAndNonObjectArgumentsNameTheCommandAndKey) {
  const std::string attendu =
      "invalid args `id` for command `conversation_supprimer`: command conversation_supprimer missing required "
      "key id";
  // Arguments that are not an object are reported like an object without the key, with no
  // exception. Keys are case-sensitive, so `ID` does not stand for `id`.
  for (const char* j : {"{}", "null", "[]", "\"id\"", R"({"ID":"x"})"}) {
    auto a = appel("conversation_supprimer", Json::parse(j));
    auto r = decoder<std::string>(a, "id");
    ASSERT_FALSE(r) << j;
    EXPECT_EQ(r.error(), attendu) << j;
  }
}

TEST(Decodage, ChannelIsTheHandleNamingItsId) {
  // A handle is an object whose single key `__canal` holds a positive integer. Zero, a negative
  // id, a bare number and an extra key are all refused.
  for (const char* j : {R"({"canal":{"__canal":3}})", R"({"canal":{"__canal":0}})", R"({"canal":3})",
                        R"({"canal":{"__canal":-3}})", R"({"canal":{"__canal":3,"x":1}})"}) {
    auto a = appel("maj_installer", Json::parse(j));
    auto r = decoder<Canal>(a, "canal");
    // The view compares contents, so just the first row is expected to decode.
    EXPECT_EQ(r.has_value(), std::string_view(j) == R"({"canal":{"__canal":3}})") << j;
    if (r) EXPECT_EQ(r->id(), 3u);
  }
}

TEST(Commandes, TwentySevenNamesThirteenSynchronous) {
  size_t synchrones = 0;
  for (const auto& c : vantrel_lib::kCommandes) {
    // Comparing addresses proves that the lookup returns the table entry itself, and also that
    // names are unique: of two entries with the same name, one would fail here.
    EXPECT_EQ(vantrel_lib::trouver_commande(c.nom), &c);
    if (c.mode == vantrel_lib::Mode::Synchrone) ++synchrones;
  }
  EXPECT_EQ(synchrones, 13u);
  // Matching is exact, with no trimming, case folding or prefix search.
  for (std::string_view n : {"Etat_moteur", "etat_moteur ", " etat_moteur", "etat_moteu", ""})
    EXPECT_EQ(vantrel_lib::trouver_commande(n), nullptr) << n;
  // The length 12 takes in the NUL after the 11 letters, so a lookup that stopped at the NUL would
  // wrongly match.
  EXPECT_EQ(vantrel_lib::trouver_commande(std::string_view("etat_moteur\0", 12)), nullptr);
}

TEST(Repartiteur, UnknownNamesAreNotHandledAndKeepTheirReply) {
  ApplicationEnregistreuse app;
  vantrel_lib::enregistrer_etats(app);
  std::optional<Issue> recu;
  Appel a = appel("Etat_moteur", Json::object());
  a.application = &app;
  a.reponse = Reponse([&](Issue i) { recu = std::move(i); });
  // A refusal must leave the reply unused, because the caller still has to answer. The same call
  // is then renamed and dispatched again to show that its reply still works.
  EXPECT_FALSE(vantrel_lib::repartir(a));
  EXPECT_FALSE(recu);
  EXPECT_FALSE(a.reponse.envoyee());
  a.nom = "etat_moteur";
  EXPECT_TRUE(vantrel_lib::repartir(a));
  // The outer optional tells that the reply arrived and the inner result that it succeeded; both
  // must hold before the double dereference below.
  ASSERT_TRUE(recu && *recu);
  EXPECT_EQ((**recu)["statut"], "chargement");
}

// A sortie that records what the bridge sends.
struct Sortie : SortiePont {
  // Taken by both overrides, so that lines sent from different threads do not corrupt the list.
  std::mutex m;
  std::vector<std::string> lignes;
  // Channel messages and replies go into the same list, which lets a test check their relative
  // order. The page and call numbers are dropped.
  void vers_page(uint64_t, std::string message) override {
    std::lock_guard v(m);
    lignes.push_back(std::move(message));
  }
  void reponse(uint64_t, uint64_t, std::string message) override {
    std::lock_guard v(m);
    lignes.push_back(std::move(message));
  }
};

TEST(Pont, ChannelsAreOpenOnlyDuringTheirCallAndOnlyForTheirPage) {
  ApplicationEnregistreuse app;
  Sortie sortie;
  std::optional<Appel> garde;
  // Moving the call out keeps it running after `appeler` returns, which is what holds its channel
  // open. The last argument permits every name, so `flux` reaches this handler.
  Pont pont(app, [&](Appel& a) {
    garde.emplace(std::move(a));
    return true;
  }, sortie, [](std::string_view) { return true; });
  pont.appeler(1, 5, "flux", Json::parse(R"({"canal":{"__canal":4}})"));
  ASSERT_TRUE(garde);
  EXPECT_TRUE(pont.envoyer_canal(1, 4, 1));
  EXPECT_FALSE(pont.envoyer_canal(1, 3, 2));  // forged: never named in a running call
  EXPECT_FALSE(pont.envoyer_canal(2, 4, 3));  // another page load
  // Replying closes channel 4, so the send that follows must fail.
  garde->reponse.succes(nullptr);
  EXPECT_FALSE(pont.envoyer_canal(1, 4, 4));  // its call has replied
  // The three refused sends left no line behind.
  EXPECT_EQ(sortie.lignes, (std::vector<std::string>{R"({"canal":4,"message":1})", R"({"id":5,"ok":null})"}));
}

TEST(Pont, ReservedAndUnpermittedNames) {
  ApplicationEnregistreuse app;
  // One answer is prepared for two valid dialogs: the first takes it and the second gets null, as
  // if cancelled.
  app.repondre_dialogue("Supprimer");
  Sortie sortie;
  Pont pont(app, vantrel_lib::repartir, sortie);
  pont.appeler(1, 1, "_dialogue_message",
               Json::parse(R"({"titre":null,"message":"Sûr ?","genre":"avertissement","boutons":["Annuler","Supprimer"]})"));
  pont.appeler(1, 2, "_dialogue_ouvrir", Json::parse(R"({"titre":"Ouvrir","filtres":[{"nom":"Textes","extensions":["txt"]}]})"));
  pont.appeler(1, 3, "_depot", Json::object());
  pont.appeler(1, 4, "plugin:opener|open_url", Json::object());
  pont.appeler(1, 5, "_dialogue_message", Json::parse(R"({"message":"x","genre":"rouge"})"));
  // Every call gets a reply, even a refused one, and the indexes below rely on that count.
  ASSERT_EQ(sortie.lignes.size(), 5u);
  EXPECT_EQ(sortie.lignes[0], R"({"id":1,"ok":"Supprimer"})");
  EXPECT_EQ(sortie.lignes[1], R"({"id":2,"ok":null})");
  // A reserved name is answered like an unknown one, so the page cannot tell the two apart.
  EXPECT_EQ(sortie.lignes[2], R"({"id":3,"erreur":"Command _depot not found"})");
  EXPECT_EQ(sortie.lignes[3], R"({"id":4,"erreur":"Command plugin:opener|open_url not found"})");
  EXPECT_TRUE(sortie.lignes[4].starts_with(R"({"id":5,"erreur":"invalid args `genre` for command `_dialogue_message`)"))
      << sortie.lignes[4];
}

TEST(Enveloppe, MalformedBodiesAreRefusedAndDeepArgumentsFail) {
  for (const char* corps : {"", "nul", "[]", R"({"arguments":{}})", R"({"id":0})", R"({"id":-1})", R"({"id":1.0})",
                            R"({"id":"1"})", R"({"id":1,"arguments":"\ud800"})", R"({"id":1} {"id":2})"})
    EXPECT_FALSE(lire_enveloppe(corps)) << corps;
  auto e = lire_enveloppe(R"({"id":9,"arguments":{"a":[1,{"b":null}]},"autre":1})");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->id, 9u);
  EXPECT_EQ(e->arguments.dump(), R"({"a":[1,{"b":null}]})");
  EXPECT_TRUE(e->refus.empty());

  // The nesting is far beyond the limit, yet the envelope is still returned with its id, so that
  // the refusal can be sent to the right call.
  const std::string profond = R"({"id":3,"arguments":{"a":)" + std::string(100000, '[') + std::string(100000, ']') + "}}";
  auto p = lire_enveloppe(profond);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->id, 3u);
  EXPECT_EQ(p->refus, "arguments trop imbriqués (plus de 256 niveaux)");
  // Brackets inside strings do not count.
  EXPECT_EQ(profondeur_json(R"({"a":"[[[[\"[[[["})"), 1u);
}

TEST(Enveloppe, NamesArePercentDecoded) {
  EXPECT_EQ(*decoder_pourcent("etat_moteur"), "etat_moteur");
  // The decoded space is kept, so this remains a different name from `etat_moteur`.
  EXPECT_EQ(*decoder_pourcent("etat_moteur%20"), "etat_moteur ");
  EXPECT_EQ(*decoder_pourcent("%C3%A9t%c3%a9"), "été");
  // A cut or non-hexadecimal escape is an error and is not passed through as text.
  for (const char* n : {"%", "%2", "%zz", "a%2"}) EXPECT_FALSE(decoder_pourcent(n)) << n;
}

TEST(Messages, InvalidUtf8IsReplacedNotThrown) {
  // The JSON library throws by default when it writes invalid UTF-8. Here the byte FF becomes EF
  // BF BD, the replacement character U+FFFD, and the reply still goes out.
  EXPECT_EQ(message_reponse(1, std::unexpected(std::string("a\xff"))), "{\"id\":1,\"erreur\":\"a\xEF\xBF\xBD\"}");
  EXPECT_EQ(message_evenement("etat-moteur", Json::object()), R"({"evenement":"etat-moteur","donnees":{}})");
}

}  // namespace
}  // namespace vantrel_shell
