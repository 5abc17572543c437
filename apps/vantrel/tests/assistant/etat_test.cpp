// The store slot (lazy opening with the machine's key, held lock, retry after a failure), the
// gateway slot and the error texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <thread>

#include "assistant/base.hpp"
#include "support.hpp"

namespace vantrel_assistant::test {
namespace {

// Exercises one EtatAssistant against a test keyring and data folder: the first base() call
// creates the key and the file, later calls hand back the same open store, and a failed opening
// leaves room for another try. Store addresses are compared to tell a reused store from a reopened
// one, and the keyring items counted under kService tell whether a second key was made. A returned
// handle keeps the slot locked, so each test lets it go before asking again. The gateway slot gets
// the same two-thread check.
constexpr std::string_view kService = "fr.ostrevia.vantrel";

class EtatBase : public AvecTrousseau {};

TEST_F(EtatBase, PremierUsageCreeDossierEtFichierPuisNeRetouchePlusAuTrousseau) {
  ASSERT_FALSE(fs::exists(dossier_donnees()));
  // Kept for its address only, to compare with the second call. The handle it comes from ends with
  // the block below, which also frees the lock before base() is called again.
  ostrevia_local::stockage::Base* premiere = nullptr;
  {
    auto b = etat_->base(application_);
    ASSERT_TRUE(b.has_value()) << b.error();
    premiere = &**b;
    ASSERT_TRUE((*b)->definir_meta("essai", "1").has_value());
  }
  EXPECT_TRUE(fs::is_regular_file(fichier_base()));
  EXPECT_EQ(bus_.nombre_items(std::string(kService)), 1);

  // Without the keyring, the open store is used as it is: the keychain is not asked again.
  bus_.arreter_trousseau();
  auto b = etat_->base(application_);
  ASSERT_TRUE(b.has_value()) << b.error();
  EXPECT_EQ(&**b, premiere);
  EXPECT_EQ((*b)->meta("essai").value(), "1");
}

TEST_F(EtatBase, UnCorpsQuiLeveSousLeVerrouLaisseLEmplacementUtilisable) {
  ostrevia_local::stockage::Base* premiere = nullptr;
  try {
    auto b = base();
    // One dereference is enough here, as the fixture's base() gives the handle itself.
    // etat_->base() wraps it in a result, hence &**b further down.
    premiere = &*b;
    // Unwinding destroys the handle while the lock is held. The next call must then neither block
    // nor find the store closed, which the equal address confirms.
    throw std::runtime_error("échec du corps");
  } catch (const std::runtime_error&) {
  }
  auto b = etat_->base(application_);
  ASSERT_TRUE(b.has_value()) << b.error();
  EXPECT_EQ(&**b, premiere);
}

TEST_F(EtatBase, TrousseauVerrouilleDonneSonTexteEtUnAppelUlterieurOuvre) {
  bus_.verrouiller_collection();
  auto echec = etat_->base(application_);
  ASSERT_FALSE(echec.has_value());
  EXPECT_TRUE(echec.error().starts_with("trousseau du système : ")) << echec.error();
  // The key is obtained before the file is created, so a locked keyring leaves no database behind.
  EXPECT_FALSE(fs::exists(fichier_base()));

  // The keyring unlocked again (restarted with its password): the next call starts afresh.
  bus_.arreter_trousseau();
  bus_.demarrer_trousseau();
  auto b = etat_->base(application_);
  EXPECT_TRUE(b.has_value()) << b.error();
}

TEST_F(EtatBase, DossierDeDonneesImpossibleDonneLeTexteDuTrousseau) {
  // A file where the data folder's parent should be.
  const fs::path bloque = bus_.racine() / "donnees-fichier";
  std::ofstream(bloque) << "x";
  ::setenv("XDG_DATA_HOME", bloque.c_str(), 1);
  auto b = etat_->base(application_);
  ::setenv("XDG_DATA_HOME", (bus_.racine() / "donnees").c_str(), 1);
  // Checked only once XDG_DATA_HOME is restored: a failing ASSERT leaves the test at once and
  // would skip the restoration.
  ASSERT_FALSE(b.has_value());
  EXPECT_TRUE(b.error().starts_with("trousseau du système : ")) << b.error();
  EXPECT_GT(b.error().size(), std::string_view("trousseau du système : ").size());
  // The folder fails before any key is stored, so no orphan item stays in the keyring.
  EXPECT_EQ(bus_.nombre_items(std::string(kService)), 0);
}

TEST_F(EtatBase, UneCleQuiNOuvrePasLaBaseDonneLeTexteDeCleIllisible) {
  { auto b = base(); }
  ASSERT_TRUE(ostrevia_local::stockage::oublier_cle_systeme(kService).has_value());
  // A new state is needed because etat_ still holds the open store and would return it without
  // asking for the key.
  EtatAssistant neuf;
  auto b = neuf.base(application_);
  ASSERT_FALSE(b.has_value());
  EXPECT_EQ(b.error(),
            "la base locale ne peut pas être ouverte avec la clé de ce poste : ses données sont illisibles");
}

TEST_F(EtatBase, DeuxFilsAuPremierUsagePartagentUneBaseQuUnEtatNeufRouvre) {
  // Sized before the threads start, so each one writes its own element and nothing is reallocated
  // under them.
  std::vector<ostrevia_local::stockage::Base*> vues(2, nullptr);
  std::vector<std::thread> fils;
  for (int i = 0; i < 2; ++i) {
    fils.emplace_back([&, i] {
      auto b = etat_->base(application_);
      // ASSERT in a thread's lambda leaves only that lambda. The pointer then stays null, which
      // the check after the joins catches; two nulls would otherwise compare equal.
      ASSERT_TRUE(b.has_value()) << b.error();
      vues[i] = &**b;
      ASSERT_TRUE((*b)->creer_conversation("fil " + std::to_string(i)).has_value());
    });
  }
  for (auto& f : fils) f.join();
  EXPECT_NE(vues[0], nullptr);
  EXPECT_EQ(vues[0], vues[1]);
  EXPECT_EQ(bus_.nombre_items(std::string(kService)), 1);

  // A second key made by a racing opening would not open this file.
  EtatAssistant neuf;
  auto b = neuf.base(application_);
  ASSERT_TRUE(b.has_value()) << b.error();
  // One conversation per thread: both writes reached the same file, and the stored key still opens
  // it.
  EXPECT_EQ((*b)->conversations().value().size(), 2u);
}

TEST(EtatPasserelle, DeuxFilsSurUnEmplacementVideObtiennentUnSeulClient) {
  vantrel_shell::ApplicationEnregistreuse application;
  EtatAssistant etat;
  std::vector<std::shared_ptr<vantrel_passerelle::Passerelle>> clients(2);
  std::vector<std::thread> fils;
  for (int i = 0; i < 2; ++i) {
    fils.emplace_back([&, i] {
      auto p = etat.passerelle(application);
      ASSERT_TRUE(p.has_value()) << p.error();
      clients[i] = *p;
    });
  }
  for (auto& f : fils) f.join();
  ASSERT_NE(clients[0], nullptr);
  EXPECT_EQ(clients[0], clients[1]);
  // A later call, with no race, must also return the client already in the slot.
  EXPECT_EQ(etat.passerelle(application).value(), clients[0]);
}

TEST(EtatMessage, ErreurSystemeAvecSonNumero) {
  EXPECT_EQ(message(std::error_code(EFBIG, std::system_category())), "File too large (os error 27)");
  EXPECT_EQ(message(std::error_code(ENOENT, std::system_category())), "No such file or directory (os error 2)");
  // A storage error has its own text, with no system number added.
  EXPECT_EQ(message(ostrevia_local::stockage::ErreurStockage::ConversationIntrouvable{}), "conversation introuvable");
}

}  // namespace
}  // namespace vantrel_assistant::test
