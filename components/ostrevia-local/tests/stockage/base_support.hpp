// Helpers of the database tests: a fixed key, a temporary folder, raw connections for inspection.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ostrevia_local/stockage/base.hpp"
#include "stockage/sqlite.hpp"

namespace ostrevia_local::stockage {

// The tests' view of an open Base's connection.
struct AccesBase {
  // The handle still belongs to `b`: callers must not close it, nor use it after `b` is gone.
  static sqlite3* connexion(Base& b) { return b.connexion_.get(); }
};

namespace test {

// Byte i is graine * 31 + i * 17 modulo 256, so seed 7 starts 217, 234, 251, 12. Since 31 is odd,
// two different seeds always differ from the first byte on.
inline Cle cle_fixe(std::uint8_t graine = 7) {
  Cle c;
  for (size_t i = 0; i < c.octets.size(); ++i) c.octets[i] = static_cast<std::uint8_t>(graine * 31 + i * 17);
  return c;
}

class DossierTemporaire {
 public:
  DossierTemporaire() {
    // `mkdtemp` writes the generated name over the six X's, so it needs a modifiable buffer.
    std::string modele = (std::filesystem::temp_directory_path() / "vantrel-base-XXXXXX").string();
    chemin_ = ::mkdtemp(modele.data());
  }
  ~DossierTemporaire() {
    // With an error code the removal reports failure without throwing, which a destructor must not
    // do.
    std::error_code ignore;
    std::filesystem::remove_all(chemin_, ignore);
  }
  const std::filesystem::path& chemin() const { return chemin_; }

 private:
  std::filesystem::path chemin_;
};

// Every row of a one-column-or-more query as texts ("NULL" for null), columns joined by "|".
inline std::vector<std::string> lignes(sqlite3* c, const std::string& sql) {
  std::vector<std::string> sortie;
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(c, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(c);
  // After a failed prepare the statement is null: the loop is skipped, and the caller gets an
  // empty list besides the recorded failure.
  while (s != nullptr && sqlite3_step(s) == SQLITE_ROW) {
    std::string ligne;
    for (int i = 0; i < sqlite3_column_count(s); ++i) {
      if (i > 0) ligne += "|";
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
      // The byte count is asked for after the text, so it measures the UTF-8 form, and text with
      // an embedded NUL is kept whole.
      ligne += t != nullptr ? std::string(t, sqlite3_column_bytes(s, i)) : "NULL";
    }
    sortie.push_back(ligne);
  }
  sqlite3_finalize(s);
  return sortie;
}

// Runs several statements separated by semicolons and stops at the first error, whereas `lignes`
// compiles only the first one.
inline void executer(sqlite3* c, const std::string& sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(c, sql.c_str(), nullptr, nullptr, &message);
  EXPECT_EQ(rc, SQLITE_OK) << (message != nullptr ? message : "");
  sqlite3_free(message);
}

// Reads the raw bytes without going through SQLite. A file that can't be opened gives an empty
// string, the same as an empty file.
inline std::string octets_du_fichier(const std::filesystem::path& p) {
  std::string s;
  if (FILE* f = std::fopen(p.c_str(), "rb")) {
    char tampon[4096];
    for (size_t n; (n = std::fread(tampon, 1, sizeof tampon, f)) > 0;) s.append(tampon, n);
    std::fclose(f);
  }
  return s;
}

}  // namespace test
}  // namespace ostrevia_local::stockage
