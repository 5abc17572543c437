// The database key on a real gnome-keyring over a private bus, and its fallback file.
#include "ostrevia_local/stockage/cle.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "stockage/bus_prive.hpp"
#include "stockage/service_secrets.hpp"

namespace ostrevia_local::stockage {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kService = "fr.vantrel.essais";
const std::string kValide = "00112233445566778899aabbccddeeff0f1e2d3c4b5a69788796a5b4c3d2e1f0";

// Reads 64 hexadecimal digits two by two: the second pair of kValide, "11", gives octets[1] = 17.
// A shorter string makes substr or stoi throw, so it is meant for well-formed keys.
Cle cle_de(const std::string& hexa) {
  Cle c;
  for (size_t i = 0; i < 32; ++i) c.octets[i] = static_cast<std::uint8_t>(std::stoi(hexa.substr(2 * i, 2), nullptr, 16));
  return c;
}

std::string majuscules(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

enum class Issue { Cle, CleIllisible, Trousseau };

const char* nom(Issue i) { return i == Issue::Cle ? "clé" : i == Issue::CleIllisible ? "CleIllisible" : "Trousseau"; }

// Folds a result into three outcomes. Any error other than CleIllisible counts as Trousseau, so
// tests that need the exact kind ask `est` themselves.
Issue issue(const std::expected<Cle, ErreurStockage>& r) {
  if (r) return Issue::Cle;
  return r.error().est<ErreurStockage::CleIllisible>() ? Issue::CleIllisible : Issue::Trousseau;
}

// Each test starts and ends on a running bus with no keyring and empty home folders. A test that
// wants a Secret Service calls demarrer_trousseau itself, and the others exercise the fallback
// file.
class CleTrousseau : public ::testing::Test {
 protected:
  void SetUp() override { bus_.reinitialiser(); }
  void TearDown() override { bus_.reinitialiser(); }

  test::BusPrive& bus_ = test::BusPrive::commun();

  fs::path fichier() const { return bus_.racine() / "config" / kService / "trousseau" / "base-locale"; }

  // Gives nullopt for an absent item, but also when the service is missing or the read fails, so a
  // nullopt alone does not prove that the keyring is empty.
  std::optional<std::string> item() {
    auto s = secrets::Service::ouvrir();
    if (!s || !*s) return std::nullopt;
    auto v = (*s)->lire(kService, "base-locale");
    return v ? *v : std::nullopt;
  }
  void planter_item(const std::string& valeur) {
    auto s = secrets::Service::ouvrir();
    ASSERT_TRUE(s && *s);
    ASSERT_TRUE((*s)->ecrire(kService, "base-locale", valeur).has_value());
  }
  // The permissions are set after the write, because the mode of a file made by ofstream depends
  // on the umask.
  void planter_fichier(const std::string& valeur, fs::perms droits) {
    fs::create_directories(fichier().parent_path());
    std::ofstream(fichier(), std::ios::binary) << valeur;
    fs::permissions(fichier(), droits);
  }
  // Clears both key stores between two table rows without restarting the keyring. The folder goes
  // too, so the next row starts with no key file and no parent folder.
  void effacer() {
    ASSERT_TRUE(oublier_cle_systeme(kService).has_value());
    std::error_code ignore;
    fs::remove_all(bus_.racine() / "config" / kService, ignore);
  }
};

struct CasCle {
  const char* nom;
  std::optional<std::string> item;     // planted before the call
  std::optional<std::string> fichier;  // planted before the call, 0600
  bool base_existe;
  Issue attendu;
  std::optional<std::string> cle;      // the key's stored form, when known in advance
};

TEST_F(CleTrousseau, TableSurUnTrousseauDeverrouille) {
  bus_.demarrer_trousseau();
  const std::string courte = kValide.substr(0, 63);
  // Uppercase digits decode to the same key, while a wrong length, a foreign character or a space
  // is refused. In the row with both stores, the item is a well-formed key that ends in "Fa" where
  // the file ends in "f0" (last byte 0xfa against 0xf0), so getting kValide back proves that the
  // file is read first. With a malformed file, the error is reported and no new key is made, even
  // though base_existe is false.
  const std::vector<CasCle> cas = {
      {"item valide", kValide, std::nullopt, true, Issue::Cle, kValide},
      {"item en majuscules", majuscules(kValide), std::nullopt, true, Issue::Cle, kValide},
      {"63 caractères", courte, std::nullopt, false, Issue::CleIllisible, std::nullopt},
      {"65 caractères", kValide + "0", std::nullopt, false, Issue::CleIllisible, std::nullopt},
      {"un g", "g" + kValide.substr(1), std::nullopt, false, Issue::CleIllisible, std::nullopt},
      {"une espace", kValide.substr(0, 63) + " ", std::nullopt, false, Issue::CleIllisible, std::nullopt},
      {"pas de l'UTF-8", std::string(64, '\xff'), std::nullopt, false, Issue::Trousseau, std::nullopt},
      {"aucun item, base présente", std::nullopt, std::nullopt, true, Issue::CleIllisible, std::nullopt},
      {"fichier de clé, aucun item", std::nullopt, kValide, true, Issue::Cle, kValide},
      {"fichier de clé avant l'item", majuscules(courte) + "a", kValide, false, Issue::Cle, kValide},
      {"fichier de clé malformé", std::nullopt, courte, false, Issue::CleIllisible, std::nullopt},
  };
  for (const CasCle& c : cas) {
    SCOPED_TRACE(c.nom);
    effacer();
    if (c.item) planter_item(*c.item);
    if (c.fichier) planter_fichier(*c.fichier, fs::perms::owner_read | fs::perms::owner_write);
    const auto r = cle_systeme(kService, c.base_existe);
    // This has to be an ASSERT: the checks below dereference `r` or read its error according to
    // the expected outcome.
    ASSERT_EQ(issue(r), c.attendu) << nom(issue(r)) << (r ? "" : " : " + r.error().message());
    if (c.cle) {
      EXPECT_EQ(*r, cle_de(*c.cle));
    }
    // Nothing is ever rewritten or created where a key was found or refused.
    EXPECT_EQ(item(), c.item);
    EXPECT_EQ(fs::exists(fichier()), c.fichier.has_value());
    if (c.attendu == Issue::Trousseau) {
      EXPECT_EQ(r.error().message(), "trousseau du système : Data is not UTF-8 encoded");
    }
  }
}

// With no database yet, a missing key is created and stored in the keyring. The second call, made
// as if the database now existed, must read that same key back without adding a second item or a
// file.
TEST_F(CleTrousseau, PremiereCleCreeePuisRelue) {
  bus_.demarrer_trousseau();
  const auto premiere = cle_systeme(kService, false);
  ASSERT_TRUE(premiere.has_value()) << premiere.error().message();
  const auto stockee = item();
  ASSERT_TRUE(stockee.has_value());
  EXPECT_EQ(*stockee, encoder(premiere->octets));
  EXPECT_EQ(stockee->size(), 64U);
  EXPECT_FALSE(fs::exists(fichier()));

  const auto seconde = cle_systeme(kService, true);
  ASSERT_TRUE(seconde.has_value());
  EXPECT_EQ(*seconde, *premiere);
  EXPECT_EQ(item(), stockee);
  EXPECT_EQ(bus_.nombre_items(kService), 1);
}

TEST_F(CleTrousseau, CollectionVerrouilleeJamaisPriseCommeVide) {
  bus_.demarrer_trousseau();
  const auto originale = cle_systeme(kService, false);
  ASSERT_TRUE(originale.has_value());
  bus_.verrouiller_collection();

  // The false case matters most: if a locked collection were taken for an empty one, a new key
  // would be created and the data encrypted with the original could no longer be opened.
  for (bool base_existe : {true, false}) {
    const auto r = cle_systeme(kService, base_existe);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().est<ErreurStockage::Trousseau>()) << r.error().message();
    EXPECT_THAT(r.error().message(), StartsWith("trousseau du système : Platform secure storage failure: "));
  }
  EXPECT_FALSE(oublier_cle_systeme(kService).has_value());
  EXPECT_FALSE(fs::exists(fichier()));

  // The home folders are not emptied between the two calls, so the restarted daemon finds the same
  // collection and unlocks it with the same password. The single item and its unchanged value show
  // that the refused calls above wrote nothing.
  bus_.arreter_trousseau();
  bus_.demarrer_trousseau();
  EXPECT_EQ(bus_.nombre_items(kService), 1);
  EXPECT_EQ(item(), encoder(originale->octets));
}

TEST_F(CleTrousseau, SansSecretServiceLaCleVaDansUnFichier) {
  // The private bus lists no service folder and nothing owns the name.
  const auto premiere = cle_systeme(kService, false);
  ASSERT_TRUE(premiere.has_value()) << premiere.error().message();
  struct stat st {};
  ASSERT_EQ(::stat(fichier().c_str(), &st), 0);
  // The mask 07777 drops the file type from st_mode and keeps the permission, setuid, setgid and
  // sticky bits, so an extra bit would fail the test too.
  EXPECT_EQ(st.st_mode & 07777, 0600U);
  ASSERT_EQ(::stat(fichier().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700U);
  std::ifstream lu(fichier(), std::ios::binary);
  std::string contenu((std::istreambuf_iterator<char>(lu)), std::istreambuf_iterator<char>());
  // The comparison is exact: the file holds the 64 digits with no newline after them.
  EXPECT_EQ(contenu, encoder(premiere->octets));

  // A bus address that leads nowhere: the file still is the key store.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (bus_.racine() / "nulle-part").string()).c_str(), 1);
  const auto seconde = cle_systeme(kService, true);
  ASSERT_TRUE(seconde.has_value());
  EXPECT_EQ(*seconde, *premiere);

  // Once a keyring runs, the file stays the key store: no item is made.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.adresse().c_str(), 1);
  bus_.demarrer_trousseau();
  // A running but empty keyring must not take over from the file, or the database would be opened
  // with a different key.
  const auto troisieme = cle_systeme(kService, true);
  ASSERT_TRUE(troisieme.has_value());
  EXPECT_EQ(*troisieme, *premiere);
  EXPECT_EQ(bus_.nombre_items(kService), 0);

  ASSERT_TRUE(oublier_cle_systeme(kService).has_value());
  EXPECT_FALSE(fs::exists(fichier()));
}

TEST_F(CleTrousseau, SansSecretServiceLesDossiersManquantsSontCreesFermes) {
  const fs::path config = bus_.racine() / "config";
  // Set explicitly so that the check at the end does not depend on the umask under which the
  // folder was made.
  fs::permissions(config, fs::perms(0755));
  const fs::path xdg = config / "absent" / "aussi";
  ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  // The results are gathered first and checked once XDG_CONFIG_HOME is restored. An ASSERT that
  // failed in between would leave the variable changed for the next tests, as reinitialiser does
  // not put it back.
  const auto cle = cle_systeme(kService, false);
  const auto chemin = chemin_fichier_cle(kService);
  const bool present = fichier_cle_present(kService);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ASSERT_TRUE(cle.has_value()) << cle.error().message();
  EXPECT_EQ(chemin, xdg / kService / "trousseau" / "base-locale");
  EXPECT_TRUE(present);
  for (const fs::path& d : {config / "absent", xdg, xdg / kService, xdg / kService / "trousseau"}) {
    struct stat st {};
    ASSERT_EQ(::stat(d.c_str(), &st), 0) << d;
    EXPECT_EQ(st.st_mode & 07777, 0700U) << d;
  }
  struct stat st {};
  ASSERT_EQ(::stat(config.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755U);  // a folder that was there is left as it was
}

TEST_F(CleTrousseau, CheminDuFichierDeCle) {
  const fs::path config = bus_.racine() / "config";
  EXPECT_EQ(chemin_fichier_cle(kService), config / kService / "trousseau" / "base-locale");
  EXPECT_FALSE(fichier_cle_present(kService));
  // The service name becomes one folder of the path, so an empty name, "." or "..", or a name with
  // a slash gives no path at all.
  for (const char* invalide : {"", ".", "..", "a/b"}) EXPECT_EQ(chemin_fichier_cle(invalide), std::nullopt) << invalide;
  ::setenv("XDG_CONFIG_HOME", "relatif", 1);
  // A relative XDG_CONFIG_HOME is ignored and the path falls back to .config under HOME. With HOME
  // unset as well, there is no path. Both variables are restored before the results are checked.
  const auto sous_home = chemin_fichier_cle(kService);
  ::unsetenv("HOME");
  const auto sans_rien = chemin_fichier_cle(kService);
  ::setenv("HOME", (bus_.racine() / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  EXPECT_EQ(sous_home, bus_.racine() / "home" / ".config" / kService / "trousseau" / "base-locale");
  EXPECT_EQ(sans_rien, std::nullopt);
}

TEST_F(CleTrousseau, SansSecretServiceNiFichierUneBaseExistanteRefuse) {
  // Covers the two ways of having no Secret Service: a live bus on which nobody owns the name, and
  // an address where no bus listens. Since a database exists, a fresh key could not open it, so
  // the call fails and does not even create the key's folder.
  for (const std::string& adresse : {bus_.adresse(), "unix:path=" + (bus_.racine() / "nulle-part").string()}) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", adresse.c_str(), 1);
    const auto r = cle_systeme(kService, true);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().est<ErreurStockage::Trousseau>());
    EXPECT_FALSE(fs::exists(fichier().parent_path()));
  }
}

TEST_F(CleTrousseau, FichierDeCleOuvertAuxAutresRefuse) {
  // The content is a valid key, so the group-read bit (mode 0640) is the one reason for the
  // refusal. The message must not quote the start of the key.
  planter_fichier(kValide, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const auto r = cle_systeme(kService, true);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().est<ErreurStockage::Trousseau>());
  EXPECT_THAT(r.error().message(), HasSubstr("fichier de clé refusé"));
  EXPECT_THAT(r.error().message(), ::testing::Not(HasSubstr(kValide.substr(0, 8))));
}

// Forgetting is idempotent, since a missing item counts as success. When both stores hold a key,
// one call clears both; a file left behind would still be used as the key.
TEST_F(CleTrousseau, OublierSansItemReussitDeuxFoisEtRetireToutLeReste) {
  bus_.demarrer_trousseau();
  EXPECT_TRUE(oublier_cle_systeme(kService).has_value());
  EXPECT_TRUE(oublier_cle_systeme(kService).has_value());
  planter_item(kValide);
  planter_fichier(kValide, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(oublier_cle_systeme(kService).has_value());
  EXPECT_EQ(bus_.nombre_items(kService), 0);
  EXPECT_FALSE(fs::exists(fichier()));
}

TEST(Encoder, DeuxChiffresMinusculesParOctet) {
  const std::uint8_t octets[] = {0x00, 0x0F, 0xA0};
  EXPECT_EQ(encoder(octets), "000fa0");
  EXPECT_EQ(encoder({}), "");
  std::vector<std::uint8_t> tous(256);
  for (int i = 0; i < 256; ++i) tous[i] = static_cast<std::uint8_t>(i);
  const std::string e = encoder(tous);
  EXPECT_EQ(e.size(), 512U);
  EXPECT_EQ(e.substr(0, 6), "000102");
  // Byte n is written at offset 2n, so 506 = 2 × 253 starts the last three bytes, 253 to 255.
  EXPECT_EQ(e.substr(506), "fdfeff");
}

}  // namespace
}  // namespace ostrevia_local::stockage
