/*
 * Implements the queries and updates of Base over SQLite: key/value metadata, conversations with
 * their messages, state and mapping, and the log of sends. Each operation prepares an Instruction,
 * binds its parameters, steps it and checks the columns it reads, and failures travel back as
 * ErreurStockage values. Work that spans several statements runs inside `transaction`, so it is
 * committed whole or rolled back. JSON values and the mapping are stored as text and parsed again
 * when a conversation is loaded.
 */
#include <fmt/core.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include "ostrevia_local/stockage/base.hpp"
#include "ostrevia_local/stockage/correspondance.hpp"
#include "stockage/alea.hpp"
#include "stockage/json.hpp"
#include "stockage/sqlite.hpp"

namespace ostrevia_local::stockage {

namespace {

using nlohmann::ordered_json;
template <class T>
using Resultat = std::expected<T, ErreurStockage>;

std::unexpected<ErreurStockage> echec(ErreurStockage e) { return std::unexpected(std::move(e)); }

// `colonne` counts from 0, as SQLite's column functions do, while bound parameters count from 1.
ErreurStockage type_inattendu(int colonne) {
  return ErreurStockage::Sqlite{fmt::format("colonne {} : type de stockage inattendu", colonne), SQLITE_MISMATCH};
}

// One prepared statement, finalised when it goes. Parameters are bound by position with their
// explicit lengths; column reads check the storage type instead of letting the library convert.
class Instruction {
 public:
  // A failed prepare leaves its code in `rc_` and `s_` null. The bind methods then do nothing and
  // ligne() reports the failure, so a chain of calls needs one check at its end. The explicit
  // length matters because a string_view need not end in a zero byte.
  Instruction(sqlite3* c, std::string_view sql) : c_(c) {
    rc_ = sqlite3_prepare_v3(c, sql.data(), static_cast<int>(sql.size()), 0, &s_, nullptr);
  }
  Instruction(const Instruction&) = delete;
  Instruction& operator=(const Instruction&) = delete;
  // Finalising a null statement does nothing, so a failed prepare needs no special case.
  ~Instruction() { sqlite3_finalize(s_); }

  Instruction& texte(int i, std::string_view v) {
    // SQLITE_STATIC means SQLite keeps the pointer and makes no copy: the bound text must stay
    // alive and unchanged until the last step. Callers bind parameters or locals that outlive the
    // statement's use.
    if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_text64(s_, i, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8);
    return *this;
  }
  Instruction& texte(int i, const std::string& v) { return texte(i, std::string_view(v)); }
  Instruction& texte(int i, const char* v) { return texte(i, std::string_view(v)); }
  // Binds the string inside `v` without copying it, so the optional must outlive the execution
  // too.
  Instruction& texte_ou_nul(int i, const std::optional<std::string>& v) { return v ? texte(i, *v) : nul(i); }
  Instruction& entier(int i, std::int64_t v) {
    if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  Instruction& nul(int i) {
    if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_null(s_, i);
    return *this;
  }

  // The next row: true, the end: false.
  Resultat<bool> ligne() {
    if (rc_ != SQLITE_OK) return echec(sqlite::erreur(c_));
    const int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Keeping the code makes later calls fail at the first test instead of stepping a failed
    // statement again.
    rc_ = rc;
    return echec(sqlite::erreur(c_));
  }
  // Runs a statement that returns no row.
  Resultat<void> executer() {
    // Steps once. True and false from ligne() both count as success here.
    auto r = ligne();
    if (!r) return echec(r.error());
    return {};
  }

  Resultat<std::string> col_texte(int i) const {
    // The type is read before the text, because sqlite3_column_text may convert the value, after
    // which the reported type means nothing.
    if (sqlite3_column_type(s_, i) != SQLITE_TEXT) return echec(type_inattendu(i));
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
    // Copied by byte count: zero bytes inside the text survive, and the result stays valid after
    // the next step or finalisation.
    return std::string(p, static_cast<size_t>(sqlite3_column_bytes(s_, i)));
  }
  Resultat<std::optional<std::string>> col_texte_ou_nul(int i) const {
    // NULL gives an empty optional, while a stored empty text gives an optional holding "".
    if (sqlite3_column_type(s_, i) == SQLITE_NULL) return std::optional<std::string>();
    auto t = col_texte(i);
    if (!t) return echec(t.error());
    return std::optional<std::string>(std::move(*t));
  }
  Resultat<std::int64_t> col_entier(int i) const {
    if (sqlite3_column_type(s_, i) != SQLITE_INTEGER) return echec(type_inattendu(i));
    return sqlite3_column_int64(s_, i);
  }

 private:
  sqlite3* c_;
  // Starts null so that the destructor has a defined value to finalise whatever the prepare does.
  sqlite3_stmt* s_ = nullptr;
  int rc_;
};

// Milliseconds since the Unix epoch, truncated; 0 for a clock set before it.
std::int64_t maintenant() {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

// 16 random bytes as 32 hexadecimal digits. Without a working random source no identifier can be
// made safely: the process ends before anything is written.
std::string identifiant() {
  std::array<std::uint8_t, 16> octets{};
  if (auto r = tirer_alea(octets); !r) {
    std::fprintf(stderr, "aléa du système : %s\n", r.error().c_str());
    std::abort();
  }
  return encoder(octets);
}

// The first failure among column reads, if any.
template <class... R>
std::optional<ErreurStockage> premiere_erreur(const R&... lectures) {
  // The fold runs left to right and stops assigning once `e` is set, so the leftmost failure wins.
  // Callers read a whole row first, test this, and dereference the results only when it returns
  // nothing.
  std::optional<ErreurStockage> e;
  ((e || lectures ? void() : void(e = lectures.error())), ...);
  return e;
}

Resultat<std::optional<std::string>> json_compact(const std::optional<ordered_json>& v) {
  // An absent value stays absent and can be bound as NULL; a present JSON null becomes the text
  // "null".
  if (!v) return std::optional<std::string>();
  try {
    return std::optional<std::string>(v->dump());
  } catch (const ordered_json::exception&) {
    return echec(ErreurStockage::Json{"valeur JSON non enregistrable : un texte n'est pas en UTF-8 valide"});
  }
}

// "BEGIN DEFERRED", the body, "COMMIT"; on any failure "ROLLBACK" unless the connection is back in
// autocommit mode, its own failure ignored.
template <class F>
auto transaction(sqlite3* c, F&& corps) -> decltype(corps()) {
  // SQLite refuses a BEGIN inside an open transaction, so a body must not call another method that
  // uses this helper. DEFERRED takes no lock until the body's first statement needs one.
  if (sqlite3_exec(c, "BEGIN DEFERRED", nullptr, nullptr, nullptr) != SQLITE_OK) return echec(sqlite::erreur(c));
  auto r = corps();
  // A failed COMMIT replaces the body's result, so callers never get a success that was not
  // committed. The error is read here, before the ROLLBACK can change the connection's last error.
  if (r && sqlite3_exec(c, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) r = echec(sqlite::erreur(c));
  // SQLite rolls back by itself after some failures, such as a full disk. Autocommit is then on
  // again and a second ROLLBACK would itself be an error.
  if (!r && sqlite3_get_autocommit(c) == 0) sqlite3_exec(c, "ROLLBACK", nullptr, nullptr, nullptr);
  return r;
}

constexpr std::string_view kInsererMessage =
    "INSERT INTO messages (conversation, role, texte, complement, horodatage) VALUES (?1, ?2, ?3, ?4, ?5)";

Resultat<void> inserer_message(sqlite3* c, std::string_view id, std::string_view role, std::string_view texte,
                               const std::optional<ordered_json>& complement, std::int64_t t) {
  // Kept in a local because the statement below points into this text until it has run.
  auto json = json_compact(complement);
  if (!json) return echec(json.error());
  return Instruction(c, kInsererMessage).texte(1, id).texte(2, role).texte(3, texte).texte_ou_nul(4, *json).entier(5, t).executer();
}

}  // namespace

// Found by nlohmann::json through argument-dependent lookup. ordered_json keeps insertion order,
// so the order of these assignments is the order of the output.
void to_json(ordered_json& j, const MessageStocke& m) {
  j = ordered_json::object();
  j["id"] = m.id;
  j["role"] = m.role;
  j["texte"] = m.texte;
  // An absent complement is written as null, so the member is present in both cases.
  j["complement"] = m.complement ? *m.complement : ordered_json(nullptr);
  j["horodatage"] = m.horodatage;
}

void to_json(ordered_json& j, const Envoi& e) {
  j = ordered_json::object();
  j["horodatage"] = e.horodatage;
  j["route"] = e.route;
  j["conversation"] = e.conversation ? ordered_json(*e.conversation) : ordered_json(nullptr);
  j["octets"] = e.octets;
  j["empreinte"] = e.empreinte;
  j["statut"] = e.statut;
}

Resultat<std::optional<std::string>> Base::meta(std::string_view cle) {
  Instruction s(connexion_.get(), "SELECT valeur FROM meta WHERE cle = ?1");
  s.texte(1, cle);
  auto ligne = s.ligne();
  if (!ligne) return echec(ligne.error());
  // No row is a normal answer: an unknown key gives an empty optional, not an error.
  if (!*ligne) return std::optional<std::string>();
  auto v = s.col_texte(0);
  if (!v) return echec(v.error());
  return std::optional<std::string>(std::move(*v));
}

// Inserts the key or replaces its value in one statement. ON CONFLICT(cle) requires a unique
// constraint or primary key on `cle`.
Resultat<void> Base::definir_meta(std::string_view cle, std::string_view valeur) {
  return Instruction(connexion_.get(),
                     "INSERT INTO meta (cle, valeur) VALUES (?1, ?2) ON CONFLICT(cle) DO UPDATE SET valeur = "
                     "excluded.valeur")
      .texte(1, cle)
      .texte(2, valeur)
      .executer();
}

// Deleting a key that does not exist succeeds, since the number of rows removed is not tested.
Resultat<void> Base::supprimer_meta(std::string_view cle) {
  return Instruction(connexion_.get(), "DELETE FROM meta WHERE cle = ?1").texte(1, cle).executer();
}

// Creates two rows with separate identifiers, a coffre holding an empty mapping and the
// conversation that points to it. The coffre goes in first because the conversation row refers to
// it. Both share one timestamp, so creation and modification times start equal.
Resultat<std::string> Base::creer_conversation(std::string_view titre) {
  const std::string id = identifiant();
  const std::string coffre = identifiant();
  const std::int64_t t = maintenant();
  sqlite3* c = connexion_.get();
  return transaction(c, [&]() -> Resultat<std::string> {
    // Stores {"forward":[],"counters":[]} instead of an empty text, which conversation() could not
    // parse.
    auto vide = correspondance_vers_json({});
    if (!vide) return echec(vide.error());
    auto r = Instruction(c,
                         "INSERT INTO coffres (id, genre, cree_le, modifie_le, correspondance) VALUES (?1, "
                         "'conversation', ?2, ?2, ?3)")
                 .texte(1, coffre)
                 .entier(2, t)
                 .texte(3, *vide)
                 .executer();
    if (!r) return echec(r.error());
    r = Instruction(c,
                    "INSERT INTO conversations (id, coffre, titre, cree_le, modifie_le) VALUES (?1, ?2, ?3, ?4, ?4)")
            .texte(1, id)
            .texte(2, coffre)
            .texte(3, titre)
            .entier(4, t)
            .executer();
    if (!r) return echec(r.error());
    return id;
  });
}

// Saves one exchange with the resulting state and mapping. The two messages, the conversation and
// its coffre get the same timestamp, and a failure at any step undoes the earlier ones.
Resultat<void> Base::enregistrer_tour(std::string_view id, const Echange& echange,
                                      const std::optional<ordered_json>& etat,
                                      const merovan_core::store::Mapping& table) {
  const std::int64_t t = maintenant();
  sqlite3* c = connexion_.get();
  return transaction(c, [&]() -> Resultat<void> {
    // The question goes in before the answer: both have the same timestamp, and conversation()
    // orders messages by id.
    auto r = inserer_message(c, id, "user", echange.question, echange.complement_question, t);
    if (!r) return r;
    r = inserer_message(c, id, "assistant", echange.reponse, echange.complement_reponse, t);
    if (!r) return r;
    // Without a new state the stored one is kept and just the modification time moves.
    // definir_etat differs: there an absent state clears the column.
    if (etat) {
      auto texte = json_compact(etat);
      if (!texte) return echec(texte.error());
      // `**texte` goes through the result and then the optional, which is filled because `etat`
      // is.
      r = Instruction(c, "UPDATE conversations SET etat = ?2, modifie_le = ?3 WHERE id = ?1")
              .texte(1, id)
              .texte(2, **texte)
              .entier(3, t)
              .executer();
    } else {
      r = Instruction(c, "UPDATE conversations SET modifie_le = ?2 WHERE id = ?1").texte(1, id).entier(2, t).executer();
    }
    if (!r) return r;
    // `table` replaces the stored mapping whole, with no merging, so the caller must pass the
    // earlier entries as well.
    auto json = correspondance_vers_json(table);
    if (!json) return echec(json.error());
    return Instruction(c,
                       "UPDATE coffres SET correspondance = ?2, modifie_le = ?3 WHERE id = (SELECT coffre FROM "
                       "conversations WHERE id = ?1)")
        .texte(1, id)
        .texte(2, *json)
        .entier(3, t)
        .executer();
  });
}

// Loads a conversation in two queries, one for the row with its mapping and one for the messages,
// then parses the JSON texts. An unreadable state or mapping fails the whole load.
Resultat<Conversation> Base::conversation(std::string_view id) {
  sqlite3* c = connexion_.get();
  Conversation conv;
  std::optional<std::string> etat;
  std::string correspondance;
  {
    // The block finalises this statement before the next one is prepared. With an inner join, a
    // conversation whose coffre row is absent is also reported as not found.
    Instruction s(c,
                  "SELECT c.titre, c.etat, k.correspondance FROM conversations c JOIN coffres k ON k.id = c.coffre "
                  "WHERE c.id = ?1");
    s.texte(1, id);
    auto ligne = s.ligne();
    if (!ligne) return echec(ligne.error());
    if (!*ligne) return echec(ErreurStockage::ConversationIntrouvable{});
    auto titre = s.col_texte(0);
    auto e = s.col_texte_ou_nul(1);
    auto k = s.col_texte(2);
    if (auto erreur = premiere_erreur(titre, e, k)) return echec(*erreur);
    conv.titre = std::move(*titre);
    etat = std::move(*e);
    correspondance = std::move(*k);
  }
  {
    Instruction s(c, "SELECT id, role, texte, complement, horodatage FROM messages WHERE conversation = ?1 ORDER BY id");
    s.texte(1, id);
    for (;;) {
      auto ligne = s.ligne();
      if (!ligne) return echec(ligne.error());
      if (!*ligne) break;
      MessageStocke m;
      auto mid = s.col_entier(0);
      auto role = s.col_texte(1);
      auto texte = s.col_texte(2);
      auto complement = s.col_texte_ou_nul(3);
      auto horodatage = s.col_entier(4);
      if (auto e = premiere_erreur(mid, role, texte, complement, horodatage)) return echec(*e);
      m.id = *mid;
      m.role = std::move(*role);
      m.texte = std::move(*texte);
      // A complement that is not valid JSON is dropped and the message is still returned, unlike
      // the state and the mapping below.
      if (*complement) m.complement = json::lire_ou_rien(**complement);
      m.horodatage = *horodatage;
      conv.messages.push_back(std::move(m));
    }
  }
  // A NULL column skips the parsing and leaves `conv.etat` as it was constructed.
  if (etat) {
    auto v = json::lire(*etat, "état de la conversation illisible");
    if (!v) return echec(v.error());
    conv.etat = std::move(*v);
  }
  auto table = correspondance_depuis_json(correspondance);
  if (!table) return echec(table.error());
  conv.correspondance = std::move(*table);
  conv.id = std::string(id);
  return conv;
}

Resultat<std::vector<ResumeConversation>> Base::conversations() {
  // The count comes from a subquery instead of a join, so a conversation without messages is
  // listed with 0.
  Instruction s(connexion_.get(),
                "SELECT c.id, c.titre, c.cree_le, c.modifie_le, (SELECT count(*) FROM messages m WHERE m.conversation "
                "= c.id)\n             FROM conversations c ORDER BY c.modifie_le DESC");
  std::vector<ResumeConversation> liste;
  for (;;) {
    auto ligne = s.ligne();
    if (!ligne) return echec(ligne.error());
    if (!*ligne) return liste;
    auto id = s.col_texte(0);
    auto titre = s.col_texte(1);
    auto cree = s.col_entier(2);
    auto modifie = s.col_entier(3);
    auto nombre = s.col_entier(4);
    if (auto e = premiere_erreur(id, titre, cree, modifie, nombre)) return echec(*e);
    liste.push_back({std::move(*id), std::move(*titre), *cree, *modifie, *nombre});
  }
}

// An absent state is bound as NULL and clears the column. `modifie_le` is not touched, so this
// call does not move the conversation in the list from conversations().
Resultat<void> Base::definir_etat(std::string_view id, const std::optional<ordered_json>& etat) {
  auto texte = json_compact(etat);
  if (!texte) return echec(texte.error());
  auto r = Instruction(connexion_.get(), "UPDATE conversations SET etat = ?2 WHERE id = ?1")
               .texte(1, id)
               .texte_ou_nul(2, *texte)
               .executer();
  if (!r) return r;
  // An UPDATE that matches no row still succeeds, so the count tells whether the id exists. A
  // matched row counts even when its value does not change.
  if (sqlite3_changes(connexion_.get()) == 0) return echec(ErreurStockage::ConversationIntrouvable{});
  return {};
}

Resultat<void> Base::supprimer_conversation(std::string_view id) {
  sqlite3* c = connexion_.get();
  return transaction(c, [&]() -> Resultat<void> {
    // Copied out of the statement, whose column buffer is gone once the block finalises it.
    std::string coffre;
    {
      Instruction s(c, "SELECT coffre FROM conversations WHERE id = ?1");
      s.texte(1, id);
      auto ligne = s.ligne();
      if (!ligne) return echec(ligne.error());
      if (!*ligne) return echec(ErreurStockage::ConversationIntrouvable{});
      auto k = s.col_texte(0);
      if (!k) return echec(k.error());
      coffre = std::move(*k);
    }
    // The DELETE names `coffres` alone. The conversation row goes with it only through a rule of
    // the schema, such as a cascade, so such a rule must be kept in step with this method.
    return Instruction(c, "DELETE FROM coffres WHERE id = ?1").texte(1, coffre).executer();
  });
}

// Returns the entries with the highest ids first. SQLite reads a negative limit as no limit, and 0
// gives an empty list.
Resultat<std::vector<Envoi>> Base::journal(std::int64_t limite) {
  Instruction s(connexion_.get(),
                "SELECT horodatage, route, conversation, octets, empreinte, statut FROM journal_envois ORDER BY id DESC "
                "LIMIT ?1");
  s.entier(1, limite);
  std::vector<Envoi> lignes;
  for (;;) {
    auto ligne = s.ligne();
    if (!ligne) return echec(ligne.error());
    if (!*ligne) return lignes;
    auto horodatage = s.col_entier(0);
    auto route = s.col_texte(1);
    auto conversation = s.col_texte_ou_nul(2);
    auto octets = s.col_entier(3);
    auto empreinte = s.col_texte(4);
    auto statut = s.col_texte(5);
    if (auto e = premiere_erreur(horodatage, route, conversation, octets, empreinte, statut)) return echec(*e);
    lignes.push_back({*horodatage, std::move(*route), std::move(*conversation), *octets, std::move(*empreinte),
                      std::move(*statut)});
  }
}

// Stores the timestamp given in `e` and does not read the clock. An entry without a conversation
// gets NULL there.
Resultat<void> Base::journaliser(const Envoi& e) {
  return Instruction(connexion_.get(),
                     "INSERT INTO journal_envois (horodatage, route, conversation, octets, empreinte, statut) VALUES "
                     "(?1, ?2, ?3, ?4, ?5, ?6)")
      .entier(1, e.horodatage)
      .texte(2, e.route)
      .texte_ou_nul(3, e.conversation)
      .entier(4, e.octets)
      .texte(5, e.empreinte)
      .texte(6, e.statut)
      .executer();
}

}  // namespace ostrevia_local::stockage
