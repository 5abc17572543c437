#include "ostrevia_local/stockage/base.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "stockage/sqlite.hpp"

namespace ostrevia_local::stockage {

namespace sqlite {

ErreurStockage erreur(sqlite3* connexion) {
  return ErreurStockage::Sqlite{sqlite3_errmsg(connexion), sqlite3_extended_errcode(connexion)};
}

ErreurStockage erreur(int code) { return ErreurStockage::Sqlite{sqlite3_errstr(code), code}; }

}  // namespace sqlite

namespace {

// Read-write, create, URI file names, no library mutex.
constexpr int kOuverture = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
static_assert(kOuverture == 0x8046);
constexpr int kAttenteMs = 5000;

constexpr const char* kReglages = "PRAGMA foreign_keys = ON; PRAGMA secure_delete = ON; PRAGMA journal_mode = WAL;";

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS meta (cle TEXT PRIMARY KEY, valeur TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS coffres (id TEXT PRIMARY KEY, "
    "genre TEXT NOT NULL CHECK (genre IN ('conversation', 'dossier')), cree_le INTEGER NOT NULL, "
    "modifie_le INTEGER NOT NULL, correspondance TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS conversations (id TEXT PRIMARY KEY, "
    "coffre TEXT NOT NULL REFERENCES coffres(id) ON DELETE CASCADE, titre TEXT NOT NULL, "
    "cree_le INTEGER NOT NULL, modifie_le INTEGER NOT NULL, etat TEXT);"
    "CREATE TABLE IF NOT EXISTS messages (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "conversation TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE, "
    "role TEXT NOT NULL CHECK (role IN ('user', 'assistant')), texte TEXT NOT NULL, complement TEXT, "
    "horodatage INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS messages_conversation ON messages(conversation, id);"
    "CREATE TABLE IF NOT EXISTS journal_envois (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "horodatage INTEGER NOT NULL, route TEXT NOT NULL, conversation TEXT, octets INTEGER NOT NULL, "
    "empreinte TEXT NOT NULL, statut TEXT NOT NULL);";

std::expected<void, ErreurStockage> executer(sqlite3* c, const char* sql) {
  if (sqlite3_exec(c, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return std::unexpected(sqlite::erreur(c));
  return {};
}

// The database file and its companions hold the user's data: the file is created 0600 before the
// library opens it (the library gives "-wal" and "-shm" the file's mode), and a wider mode on any of
// the three is narrowed. URI names and special names are left to the library.
void restreindre_droits(const std::string& chemin) {
  if (chemin.empty() || chemin.starts_with("file:") || chemin.starts_with(":memory:")) return;
  for (const char* suffixe : {"", "-wal", "-shm"}) {
    const std::string nom = chemin + suffixe;
    const int fd = ::open(nom.c_str(), O_RDWR | O_CLOEXEC | (*suffixe == '\0' ? O_CREAT : 0), 0600);
    if (fd < 0) continue;  // the library reports what prevents opening the file
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0177) != 0) ::fchmod(fd, 0600);
    ::close(fd);
  }
}

// Keys the connection with the raw-key form, then wipes the statement.
std::expected<void, ErreurStockage> appliquer_cle(sqlite3* c, const Cle& cle) {
  static constexpr char kDebut[] = "PRAGMA key = \"x'";
  static constexpr char kFin[] = "'\";";
  static constexpr char kChiffres[] = "0123456789abcdef";
  std::array<char, sizeof(kDebut) - 1 + 64 + sizeof(kFin)> instruction{};
  char* p = instruction.data();
  p = std::copy_n(kDebut, sizeof(kDebut) - 1, p);
  for (const std::uint8_t o : cle.octets) {
    *p++ = kChiffres[o >> 4];
    *p++ = kChiffres[o & 0x0F];
  }
  std::copy_n(kFin, sizeof(kFin), p);  // with its NUL
  const int rc = sqlite3_exec(c, instruction.data(), nullptr, nullptr, nullptr);
  sodium_memzero(instruction.data(), instruction.size());
  if (rc != SQLITE_OK) return std::unexpected(sqlite::erreur(c));
  return {};
}

// Reading the schema is where a key that does not open the file shows. Only "not a database" means
// that; busy, I/O and the rest are database failures (an unreadable key leads the user to delete
// everything, which a busy file must never do).
std::expected<void, ErreurStockage> sonder(sqlite3* c) {
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(c, "SELECT count(*) FROM sqlite_master", -1, &s, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(s);
  const bool compte = rc == SQLITE_ROW && sqlite3_column_type(s, 0) == SQLITE_INTEGER && sqlite3_column_int64(s, 0) >= 0;
  auto erreur = sqlite::erreur(c);
  sqlite3_finalize(s);
  if (compte) return {};
  if ((rc & 0xFF) == SQLITE_NOTADB) return std::unexpected(ErreurStockage::CleIllisible{});
  if (rc == SQLITE_ROW || rc == SQLITE_DONE) return std::unexpected(sqlite::erreur(SQLITE_MISMATCH));
  return std::unexpected(std::move(erreur));
}

std::expected<void, ErreurStockage> inscrire_version(sqlite3* c) {
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(c, "INSERT OR IGNORE INTO meta (cle, valeur) VALUES ('version_schema', ?1)", -1, &s,
                              nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_bind_text(s, 1, "1", 1, SQLITE_STATIC);
  if (rc == SQLITE_OK) rc = sqlite3_step(s);
  auto erreur = sqlite::erreur(c);
  sqlite3_finalize(s);
  if (rc != SQLITE_DONE) return std::unexpected(std::move(erreur));
  return {};
}

}  // namespace

void Base::Fermeture::operator()(sqlite3* connexion) const { sqlite3_close_v2(connexion); }

Base::Base(std::unique_ptr<sqlite3, Fermeture> connexion) : connexion_(std::move(connexion)) {}

std::expected<Base, ErreurStockage> Base::ouvrir(std::string_view chemin, const Cle& cle) {
  if (chemin.find('\0') != std::string_view::npos) {
    return std::unexpected(ErreurStockage::Sqlite{"le chemin de la base contient un caractère NUL", SQLITE_MISUSE});
  }
  const std::string nom(chemin);
  restreindre_droits(nom);

  sqlite3* brut = nullptr;
  const int rc = sqlite3_open_v2(nom.c_str(), &brut, kOuverture, nullptr);
  std::unique_ptr<sqlite3, Fermeture> c(brut);
  if (rc != SQLITE_OK) {
    if (!c) return std::unexpected(sqlite::erreur(rc));
    return std::unexpected(sqlite::erreur(c.get()));
  }
  sqlite3_extended_result_codes(c.get(), 1);
  sqlite3_busy_timeout(c.get(), kAttenteMs);
  // Before the key: a wrong key otherwise prints the library's errors on the standard error stream.
  if (auto r = executer(c.get(), "PRAGMA cipher_log_level = NONE;"); !r) return std::unexpected(r.error());
  if (auto r = appliquer_cle(c.get(), cle); !r) return std::unexpected(r.error());
  if (auto r = sonder(c.get()); !r) return std::unexpected(r.error());
  if (auto r = executer(c.get(), kReglages); !r) return std::unexpected(r.error());
  if (auto r = executer(c.get(), kSchema); !r) return std::unexpected(r.error());
  if (auto r = inscrire_version(c.get()); !r) return std::unexpected(r.error());
  return Base(std::move(c));
}

}  // namespace ostrevia_local::stockage
