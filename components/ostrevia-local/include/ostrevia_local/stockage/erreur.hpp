// The one error enumeration of the encrypted store: the key, the database, its operations and the
// correspondence JSON. Shown only through its French display text (`message()`), which never holds
// stored content (titles, texts, clear values) nor key material: only the fault and its position.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace ostrevia_local::stockage {

class ErreurStockage {
 public:
  // The database cannot be read with this machine's key (wrong or lost key, malformed stored key,
  // not a database encrypted with it).
  struct CleIllisible {};
  // The system's secret store (or the random source) failed: its text.
  struct Trousseau {
    std::string texte;
  };
  struct ConversationIntrouvable {};
  // A database failure: the library's message and its extended result code.
  struct Sqlite {
    std::string message;
    int code = 0;
  };
  // The JSON reader's or writer's fault.
  struct Json {
    std::string message;
  };

  using Variante = std::variant<CleIllisible, Trousseau, ConversationIntrouvable, Sqlite, Json>;

  template <class V>
  requires std::is_constructible_v<Variante, V&&> ErreurStockage(V&& v)
      : v_(std::forward<V>(v)) {}  // NOLINT(google-explicit-constructor)

  const Variante& variante() const { return v_; }
  template <class V>
  bool est() const {
    return std::holds_alternative<V>(v_);
  }
  template <class V>
  const V& comme() const {
    return std::get<V>(v_);
  }

  // "la base locale ne peut pas être ouverte avec la clé de ce poste : ses données sont illisibles",
  // "trousseau du système : {}", "conversation introuvable", "base locale : {}" (database or JSON
  // message).
  std::string message() const;

 private:
  Variante v_;
};

}  // namespace ostrevia_local::stockage
