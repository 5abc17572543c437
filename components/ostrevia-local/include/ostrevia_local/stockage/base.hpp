// The encrypted local database (SQLCipher 4, one file and its "-wal" and "-shm" companions, all
// 0600): every conversation, correspondence table, sending-journal row and setting of the
// application. `Base` is its one open connection.
//
// The connection is opened without the library's own mutex: one thread at a time, which the owner
// guarantees by keeping the `Base` behind the store slot's mutex. Nothing is cached between calls;
// every operation prepares its statements afresh. Errors never carry stored content or key material.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "merovan_core/store.hpp"
#include "ostrevia_local/stockage/cle.hpp"
#include "ostrevia_local/stockage/enregistrements.hpp"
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

  // The value of a `meta` key, or none.
  std::expected<std::optional<std::string>, ErreurStockage> meta(std::string_view cle);
  // Sets a key's value, replacing the one there.
  std::expected<void, ErreurStockage> definir_meta(std::string_view cle, std::string_view valeur);
  // Deletes a key; an absent key is no error.
  std::expected<void, ErreurStockage> supprimer_meta(std::string_view cle);

  // A new conversation with its empty vault, titled `titre` (stored as given, protected), both
  // created and modified now; its identifier (32 hexadecimal digits). Without a working random
  // source the process ends ("aléa du système") before anything is written.
  std::expected<std::string, ErreurStockage> creer_conversation(std::string_view titre);

  // Stores one turn in one transaction: the question then the answer (with their complements), the
  // state when one is given (else the stored one stays), the whole table in place of the vault's,
  // one time on both messages, the conversation and the vault. All of it or nothing; an unknown
  // identifier fails on the messages' foreign key.
  std::expected<void, ErreurStockage> enregistrer_tour(std::string_view id, const Echange& echange,
                                                       const std::optional<nlohmann::ordered_json>& etat,
                                                       const merovan_core::store::Mapping& table);

  // The conversation with its table, messages (a complement that is not JSON is absent) and state.
  // `ConversationIntrouvable`; `Json` when its state or vault text is damaged (left as it is).
  std::expected<Conversation, ErreurStockage> conversation(std::string_view id);

  // Every conversation, most recently modified first, with its message count.
  std::expected<std::vector<ResumeConversation>, ErreurStockage> conversations();

  // Replaces or clears (none) the state, leaving `modifie_le`; `ConversationIntrouvable`.
  std::expected<void, ErreurStockage> definir_etat(std::string_view id,
                                                   const std::optional<nlohmann::ordered_json>& etat);

  // Deletes the conversation with its vault and messages; the journal keeps its rows.
  std::expected<void, ErreurStockage> supprimer_conversation(std::string_view id);

  // At most `limite` journal rows, newest first.
  std::expected<std::vector<Envoi>, ErreurStockage> journal(std::int64_t limite);

  // Adds one journal row, as one statement outside any transaction.
  std::expected<void, ErreurStockage> journaliser(const Envoi& envoi);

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
