// The encrypted local database (SQLCipher 4, one file and its "-wal" and "-shm" companions, all
// 0600): every conversation, correspondence table, sending-journal row and setting of the
// application. `Base` is its one open connection.
//
// The connection is opened without the library's own mutex: one thread at a time, which the owner
// guarantees by keeping the `Base` behind the store slot's mutex. Nothing is cached between calls;
// every operation prepares its statements afresh. Errors never carry stored content or key material.
#pragma once

#include <expected>
#include <memory>
#include <string_view>

#include "ostrevia_local/stockage/cle.hpp"
#include "ostrevia_local/stockage/erreur.hpp"

struct sqlite3;

namespace ostrevia_local::stockage {

class Base {
 public:
  // Opens or creates the database at `chemin` with `cle`: a missing file is created 0600 (a wider
  // one narrowed) before the library opens it; the key is proven by reading the schema (a file this
  // key does not open is `CleIllisible` and stays byte for byte as it was; busy, I/O and every other
  // failure of that probe stay `Sqlite`); then foreign keys, secure delete and WAL are set, the
  // missing tables created and the schema version "1" recorded unless one is there. A path holding
  // a NUL, a missing folder, a folder at the path: `Sqlite`.
  static std::expected<Base, ErreurStockage> ouvrir(std::string_view chemin, const Cle& cle);

  Base(Base&&) noexcept = default;
  Base& operator=(Base&&) noexcept = default;
  ~Base() = default;

 private:
  struct Fermeture {
    void operator()(sqlite3* connexion) const;
  };
  explicit Base(std::unique_ptr<sqlite3, Fermeture> connexion);
  friend struct AccesBase;  // the tests' view of the connection

  std::unique_ptr<sqlite3, Fermeture> connexion_;
};

}  // namespace ostrevia_local::stockage
