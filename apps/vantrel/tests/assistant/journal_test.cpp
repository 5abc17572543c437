// The sending journal's rows: what is stored for a described request, the timestamp rule, and the
// account calls' journal step that never fails.
#include <gtest/gtest.h>

#include <fstream>

#include "assistant/base.hpp"
#include "assistant/commandes.hpp"
#include "support.hpp"

namespace vantrel_assistant::test {
namespace {

using namespace std::chrono;
using ostrevia_local::stockage::Envoi;

// Follows a request from decrire, which gives its size and fingerprint, through ligne_journal,
// which adds time, conversation and status, to the stored row. ecrire_ligne reports whether the
// write worked, whereas journaliser returns nothing, so its tests look at the store afterwards.
// Rows are read back newest first, through the journal_envois command or straight from the store.
// kVide is the fingerprint expected for a request with an empty body.
constexpr std::string_view kVide = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(JournalHorodatage, MillisecondesTronqueesEtZeroAvantLEpoque) {
  struct Cas {
    system_clock::duration depuis_epoque;
    std::int64_t attendu;
  };
  // Fractions are cut, not rounded: 1,999,999,999 ns gives 1999 and not 2000. Truncation alone
  // would turn -1 ms into -1, so times before the epoch need their own rule to give 0.
  const Cas cas[] = {
      {system_clock::duration::zero(), 0},
      {duration_cast<system_clock::duration>(nanoseconds(1'999'999'999)), 1999},
      {duration_cast<system_clock::duration>(microseconds(1'700'000'000'123'999)), 1'700'000'000'123},
      {duration_cast<system_clock::duration>(-milliseconds(1)), 0},
      {duration_cast<system_clock::duration>(-hours(24 * 365)), 0},
  };
  for (const auto& c : cas)
    EXPECT_EQ(millisecondes_epoque(system_clock::time_point(c.depuis_epoque)), c.attendu)
        << c.depuis_epoque.count();
}

class JournalBase : public AvecTrousseau {};

TEST_F(JournalBase, LaLigneEcriteSeRelitTelleQuelle) {
  const std::string corps = R"({"question":"abc","conversation_id":"x"})";
  // Taken on both sides of ligne_journal, because the row gets its time when it is built and not
  // when it is written.
  const auto avant = millisecondes_epoque(system_clock::now());
  auto ligne = ligne_journal(vantrel_passerelle::decrire("/ask/stream", corps), "c0ffee", "réponse reçue");
  const auto apres = millisecondes_epoque(system_clock::now());
  {
    // The block gives the store back before the journal_envois command needs it.
    auto b = base();
    ASSERT_TRUE(ecrire_ligne(*b, ligne).has_value());
    ASSERT_TRUE(ecrire_ligne(*b, ligne_journal(vantrel_passerelle::decrire("/orgs", ""), std::nullopt,
                                               "GET · HTTP 200"))
                    .has_value());
  }
  const auto lu = appeler(journal_envois, "journal_envois", json::object());
  ASSERT_TRUE(lu.has_value()) << lu.error();
  ASSERT_EQ(lu->size(), 2u);
  // The newest row comes first, so the "/orgs" row written second is at index 0.
  const json& vide = (*lu)[0];
  EXPECT_EQ(vide["route"], "/orgs");
  EXPECT_TRUE(vide["conversation"].is_null());
  EXPECT_EQ(vide["octets"], 0);
  EXPECT_EQ(vide["empreinte"], kVide);
  const json& question = (*lu)[1];
  // Comparing the serialised text checks key order and value types too. The timestamp is copied
  // from the row itself because it cannot be known in advance; its bounds are checked below.
  EXPECT_EQ(question.dump(), json({{"horodatage", question["horodatage"]},
                                   {"route", "/ask/stream"},
                                   {"conversation", "c0ffee"},
                                   {"octets", corps.size()},
                                   {"empreinte", ligne.empreinte},
                                   {"statut", "réponse reçue"}})
                                 .dump());
  EXPECT_GE(question["horodatage"].get<std::int64_t>(), avant);
  EXPECT_LE(question["horodatage"].get<std::int64_t>(), apres);
}

TEST_F(JournalBase, LEmpreinteSuitLesOctetsEtNonLeSens) {
  // The SHA-256 of "abc" (FIPS 180-2, appendix B.1).
  EXPECT_EQ(ligne_journal(vantrel_passerelle::decrire("/feedback", "abc"), std::nullopt, "reçu").empreinte,
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The two bodies hold the same fields in another order, 13 bytes each: equal sizes, different
  // fingerprints. The fingerprint must therefore be taken on the exact bytes sent, not on
  // re-serialised JSON.
  const auto a = ligne_journal(vantrel_passerelle::decrire("/feedback", R"({"a":1,"b":2})"), std::nullopt, "reçu");
  const auto b = ligne_journal(vantrel_passerelle::decrire("/feedback", R"({"b":2,"a":1})"), std::nullopt, "reçu");
  EXPECT_NE(a.empreinte, b.empreinte);
  EXPECT_EQ(a.octets, b.octets);
}

TEST_F(JournalBase, JournaliserSansLigneNEcritRienEtAvecLigneEcrit) {
  journaliser(application_, *etat_, std::nullopt);
  // The handle is a temporary that ends with this statement, so the store is free again when
  // journaliser runs next.
  EXPECT_TRUE(base()->journal(10).value().empty());
  journaliser(application_, *etat_, ligne_journal(vantrel_passerelle::decrire("/me", "{}"), std::nullopt,
                                                  "GET · HTTP 401"));
  const auto lignes = base()->journal(10).value();
  ASSERT_EQ(lignes.size(), 1u);
  EXPECT_EQ(lignes[0].statut, "GET · HTTP 401");
}

TEST_F(JournalBase, JournaliserIgnoreUneBaseQuiNeSOuvrePas) {
  // Locked before the store is first opened; an already open one would be used without the keyring
  // and the row would be written.
  bus_.verrouiller_collection();
  journaliser(application_, *etat_, ligne_journal(vantrel_passerelle::decrire("/me", "{}"), std::nullopt,
                                                  "GET · HTTP 200"));
  // With no return value to check, the test shows that the call comes back normally and that no
  // database was created.
  EXPECT_FALSE(fs::exists(fichier_base()));
}

}  // namespace
}  // namespace vantrel_assistant::test
