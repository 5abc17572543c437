// Opening the encrypted database on real SQLCipher files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "ostrevia_local/stockage/base.hpp"
#include "stockage/base_support.hpp"

namespace ostrevia_local::stockage {
namespace {

namespace fs = std::filesystem;
using test::cle_fixe;
using test::lignes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Returns the permission bits, with the set-id and sticky bits included. A file that can't be
// examined gives 0, so a missing file fails a comparison with 0600 instead of passing unnoticed.
unsigned droits(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Gives each test its own folder and a database path inside it; the file itself does not exist
// yet. `dossier_` must stay declared before `chemin_`, whose initialiser reads it. A `Base` local
// to a test body is closed before the fixture removes the folder.
class OuvrirBase : public ::testing::Test {
 protected:
  test::DossierTemporaire dossier_;
  fs::path chemin_ = dossier_.chemin() / "vantrel.db";
};

TEST_F(OuvrirBase, NouveauFichierChiffreAvecSonSchema) {
  auto base = Base::ouvrir(chemin_.string(), cle_fixe());
  ASSERT_TRUE(base.has_value()) << base.error().message();
  sqlite3* c = AccesBase::connexion(*base);

  // Checked before the test adds a row of its own, so this shows exactly what creation writes into
  // `meta`.
  EXPECT_THAT(lignes(c, "SELECT cle, valeur FROM meta"), ElementsAre("version_schema|1"));
  for (const char* table : {"coffres", "conversations", "messages", "journal_envois"}) {
    EXPECT_THAT(lignes(c, std::string("SELECT count(*) FROM ") + table), ElementsAre("0")) << table;
  }
  // Foreign keys and secure delete are settings of a connection, not of the file, so they have to
  // be read through the connection that `Base` opened.
  EXPECT_THAT(lignes(c, "PRAGMA foreign_keys"), ElementsAre("1"));
  EXPECT_THAT(lignes(c, "PRAGMA secure_delete"), ElementsAre("1"));
  EXPECT_THAT(lignes(c, "PRAGMA journal_mode"), ElementsAre("wal"));
  // SQLite keeps the text of each CREATE statement, so even a change of wording in the schema
  // fails here. The filter drops the automatic indexes of the text primary keys, which have no
  // SQL. SQLite adds `sqlite_sequence` itself with the first AUTOINCREMENT table, hence its place
  // after `messages`.
  EXPECT_THAT(
      lignes(c, "SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid"),
      ElementsAre(
          "table|meta|CREATE TABLE meta (cle TEXT PRIMARY KEY, valeur TEXT NOT NULL)",
          "table|coffres|CREATE TABLE coffres (id TEXT PRIMARY KEY, genre TEXT NOT NULL CHECK (genre IN "
          "('conversation', 'dossier')), cree_le INTEGER NOT NULL, modifie_le INTEGER NOT NULL, correspondance "
          "TEXT NOT NULL)",
          "table|conversations|CREATE TABLE conversations (id TEXT PRIMARY KEY, coffre TEXT NOT NULL REFERENCES "
          "coffres(id) ON DELETE CASCADE, titre TEXT NOT NULL, cree_le INTEGER NOT NULL, modifie_le INTEGER NOT "
          "NULL, etat TEXT)",
          "table|messages|CREATE TABLE messages (id INTEGER PRIMARY KEY AUTOINCREMENT, conversation TEXT NOT NULL "
          "REFERENCES conversations(id) ON DELETE CASCADE, role TEXT NOT NULL CHECK (role IN ('user', "
          "'assistant')), texte TEXT NOT NULL, complement TEXT, horodatage INTEGER NOT NULL)",
          "table|sqlite_sequence|CREATE TABLE sqlite_sequence(name,seq)",
          "index|messages_conversation|CREATE INDEX messages_conversation ON messages(conversation, id)",
          "table|journal_envois|CREATE TABLE journal_envois (id INTEGER PRIMARY KEY AUTOINCREMENT, horodatage "
          "INTEGER NOT NULL, route TEXT NOT NULL, conversation TEXT, octets INTEGER NOT NULL, empreinte TEXT NOT "
          "NULL, statut TEXT NOT NULL)"));

  // A write in WAL mode makes sure the -wal and -shm files exist; they are checked while the
  // connection is still open, since closing the last one normally removes them.
  test::executer(c, "INSERT INTO meta VALUES ('k', 'v')");
  for (const char* suffixe : {"", "-wal", "-shm"}) {
    EXPECT_EQ(droits(chemin_.string() + suffixe), 0600U) << suffixe;
  }
  // A plain SQLite file starts with these 16 bytes, the last of them a NUL, so the length is
  // passed explicitly to keep it.
  const std::string entete = test::octets_du_fichier(chemin_).substr(0, 16);
  EXPECT_NE(entete, std::string("SQLite format 3\0", 16));
}

// The inner block closes the first connection, so the second opening works from what was stored.
// The added row must survive, and `version_schema` must appear once with its first value.
TEST_F(OuvrirBase, RouvrirAvecLaMemeCleNeChangeRien) {
  {
    auto base = Base::ouvrir(chemin_.string(), cle_fixe());
    ASSERT_TRUE(base.has_value());
    test::executer(AccesBase::connexion(*base), "INSERT INTO meta VALUES ('maj_verification', 'non')");
  }
  auto base = Base::ouvrir(chemin_.string(), cle_fixe());
  ASSERT_TRUE(base.has_value()) << base.error().message();
  EXPECT_THAT(lignes(AccesBase::connexion(*base), "SELECT cle, valeur FROM meta ORDER BY cle"),
              ElementsAre("maj_verification|non", "version_schema|1"));
}

// Opening a base whose stored version is 2 succeeds and leaves that value alone; the 1 seen in a
// new file must not be written over it.
TEST_F(OuvrirBase, VersionDeSchemaExistanteGardee) {
  {
    auto base = Base::ouvrir(chemin_.string(), cle_fixe());
    ASSERT_TRUE(base.has_value());
    test::executer(AccesBase::connexion(*base), "UPDATE meta SET valeur = '2' WHERE cle = 'version_schema'");
  }
  auto base = Base::ouvrir(chemin_.string(), cle_fixe());
  ASSERT_TRUE(base.has_value());
  EXPECT_THAT(lignes(AccesBase::connexion(*base), "SELECT valeur FROM meta"), ElementsAre("2"));
}

// The stream is a temporary, so the file is flushed and closed when the statement ends, before
// anything opens it. Binary mode keeps the bytes as given.
void ecrire(const fs::path& p, const std::string& octets) { std::ofstream(p, std::ios::binary) << octets; }

// Tries four files that the given key can't open: one encrypted with another key, a plain
// database, filler bytes, and the first 100 bytes of an encrypted file. Each attempt must fail and
// leave the file's bytes as they were.
TEST_F(OuvrirBase, FichiersQueLaCleNOuvrePasRestentIntacts) {
  {
    auto base = Base::ouvrir(chemin_.string(), cle_fixe(1));
    ASSERT_TRUE(base.has_value());
    test::executer(AccesBase::connexion(*base), "INSERT INTO meta VALUES ('k', 'v')");
  }
  // Read after the block has closed the base: closing the last connection moves the WAL content
  // into the main file, so these bytes are complete.
  const std::string chiffre = test::octets_du_fichier(chemin_);

  // A plain SQLite database.
  const fs::path clair = dossier_.chemin() / "clair.db";
  {
    sqlite3* c = nullptr;
    ASSERT_EQ(sqlite3_open(clair.c_str(), &c), SQLITE_OK);
    test::executer(c, "CREATE TABLE t (x); INSERT INTO t VALUES (1);");
    sqlite3_close(c);
  }
  const fs::path dechet = dossier_.chemin() / "dechet.db";
  ecrire(dechet, std::string(8192, 'x'));
  const fs::path tronque = dossier_.chemin() / "tronque.db";
  ecrire(tronque, chiffre.substr(0, 100));

  const std::string cle_hexa = encoder(cle_fixe(2).octets);
  // Only the first file is paired with key 2, as it was created with key 1; the others are tried
  // with key 1, which fails because of their content.
  for (const auto& [fichier, cle] : {std::pair{chemin_, cle_fixe(2)}, std::pair{clair, cle_fixe(1)},
                                     std::pair{dechet, cle_fixe(1)}, std::pair{tronque, cle_fixe(1)}}) {
    SCOPED_TRACE(fichier.filename().string());
    const std::string avant = test::octets_du_fichier(fichier);
    auto base = Base::ouvrir(fichier.string(), cle);
    ASSERT_FALSE(base.has_value());
    EXPECT_TRUE(base.error().est<ErreurStockage::CleIllisible>() || base.error().est<ErreurStockage::Sqlite>());
    // The truncated file may be reported as either kind of error; the other three must be reported
    // as an unreadable key.
    if (fichier != tronque) {
      EXPECT_TRUE(base.error().est<ErreurStockage::CleIllisible>()) << base.error().message();
    }
    EXPECT_EQ(test::octets_du_fichier(fichier), avant);
    // Not even the first 16 hex digits, eight bytes of key 2, may appear in the message.
    EXPECT_THAT(base.error().message(), Not(HasSubstr(cle_hexa.substr(0, 16))));
  }
  EXPECT_EQ(ErreurStockage(ErreurStockage::CleIllisible{}).message(),
            "la base locale ne peut pas être ouverte avec la clé de ce poste : ses données sont illisibles");
}

TEST_F(OuvrirBase, CheminsImpossibles) {
  fs::create_directory(dossier_.chemin() / "dossier.db");
  // The length 6 keeps the NUL inside the first path; read as a C string, it would end after "a"
  // and name another file. The second path lies in a missing folder and the third is itself a
  // folder.
  for (const std::string& chemin : {std::string("a\0b.db", 6), (dossier_.chemin() / "absent" / "v.db").string(),
                                   (dossier_.chemin() / "dossier.db").string()}) {
    auto base = Base::ouvrir(chemin, cle_fixe());
    ASSERT_FALSE(base.has_value());
    EXPECT_TRUE(base.error().est<ErreurStockage::Sqlite>()) << base.error().message();
    EXPECT_THAT(base.error().message(), StartsWith("base locale : "));
  }
  // A failed opening must not create the missing parent folder.
  EXPECT_FALSE(fs::exists(dossier_.chemin() / "absent"));
}

TEST_F(OuvrirBase, FichierTropOuvertRestreint) {
  // An empty file is accepted as a new database, so only its permissions set this case apart from
  // a first opening.
  ecrire(chemin_, "");
  // Set explicitly to 0644, because the mode of a newly created file depends on the process's
  // umask.
  fs::permissions(chemin_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  auto base = Base::ouvrir(chemin_.string(), cle_fixe());
  ASSERT_TRUE(base.has_value()) << base.error().message();
  EXPECT_EQ(droits(chemin_), 0600U);
}

// A base held by another connection must be reported as a database error, not as an unreadable
// key: the key is right and the data is intact.
TEST_F(OuvrirBase, VerrouExclusifDUneAutreConnexionEstUneErreurDeBase) {
  { ASSERT_TRUE(Base::ouvrir(chemin_.string(), cle_fixe()).has_value()); }
  sqlite3* autre = nullptr;
  ASSERT_EQ(sqlite3_open(chemin_.c_str(), &autre), SQLITE_OK);
  // The x'...' form passes the key as raw bytes in hex. It has to be the first statement on the
  // connection, before anything reads the encrypted pages.
  const std::string cle = "PRAGMA key = \"x'" + encoder(cle_fixe().octets) + "'\";";
  test::executer(autre, cle);
  // In WAL mode BEGIN EXCLUSIVE alone still lets other connections read. The exclusive locking
  // mode, set before the first access, is what keeps them out.
  test::executer(autre, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;");
  // Waits out the busy time-out (5 s), then gives up.
  auto base = Base::ouvrir(chemin_.string(), cle_fixe());
  sqlite3_close(autre);
  ASSERT_FALSE(base.has_value());
  EXPECT_TRUE(base.error().est<ErreurStockage::Sqlite>()) << base.error().message();
  // Extended SQLite codes hold the primary code in their low byte, so 261, a busy variant, also
  // gives 5 under this mask.
  EXPECT_EQ(base.error().comme<ErreurStockage::Sqlite>().code & 0xFF, SQLITE_BUSY);
}

// The numeric code of an SQLite error is left out of the message, and JSON errors share the same
// prefix as SQLite ones.
TEST(ErreurStockageTextes, BaseLocale) {
  EXPECT_EQ(ErreurStockage(ErreurStockage::Sqlite{"disk I/O error", 10}).message(), "base locale : disk I/O error");
  EXPECT_EQ(ErreurStockage(ErreurStockage::Json{"x"}).message(), "base locale : x");
  EXPECT_EQ(ErreurStockage(ErreurStockage::Trousseau{"t"}).message(), "trousseau du système : t");
  EXPECT_EQ(ErreurStockage(ErreurStockage::ConversationIntrouvable{}).message(), "conversation introuvable");
}

}  // namespace
}  // namespace ostrevia_local::stockage
