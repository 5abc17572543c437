/*
 * Turns the storage error held in `v_` into one French message. std::visit requires a branch for
 * each alternative, so a new kind of error needs its text here before the code compiles. Kinds
 * that carry a detail add it after a prefix.
 */
#include "ostrevia_local/stockage/erreur.hpp"

#include <fmt/core.h>

#include "lib/visiteur.hpp"

namespace ostrevia_local::stockage {

std::string ErreurStockage::message() const {
  return std::visit(
      Cas{
          [](const CleIllisible&) {
            return std::string(
                "la base locale ne peut pas être ouverte avec la clé de ce poste : ses données sont illisibles");
          },
          [](const Trousseau& e) { return fmt::format("trousseau du système : {}", e.texte); },
          [](const ConversationIntrouvable&) { return std::string("conversation introuvable"); },
          [](const Sqlite& e) { return fmt::format("base locale : {}", e.message); },
          [](const Json& e) { return fmt::format("base locale : {}", e.message); },
      },
      v_);
}

}  // namespace ostrevia_local::stockage
