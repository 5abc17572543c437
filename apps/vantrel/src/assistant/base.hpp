// The store file's place, its opening with the machine's key, the one rule that turns an error into
// the page's text, and the sending journal's rows.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "assistant/etats.hpp"
#include "ostrevia_local/erreur.hpp"
#include "ostrevia_local/stockage/base.hpp"
#include "vantrel_passerelle/envoi.hpp"
#include "vantrel_passerelle/erreur.hpp"

namespace vantrel_shell {
class Application;
}

namespace vantrel_assistant {

// The display text of an error, unchanged: no prefix, suffix, code or added context.
inline std::string message(const ostrevia_local::stockage::ErreurStockage& e) { return e.message(); }
inline std::string message(const vantrel_passerelle::ErreurPasserelle& e) { return e.message(); }
inline std::string message(const ostrevia_local::Erreur& e) { return e.message(); }
inline std::string message(const std::string& texte) { return texte; }  // the shell's errors
// A system error: "{description} (os error {number})".
std::string message(const std::error_code& e);

// The store file "vantrel.db" in the application's data folder, which is created (with its
// missing parents) on every call; or the folder's failure text.
std::expected<std::filesystem::path, std::string> chemin_base(vantrel_shell::Application& application);

// Opens the store with the machine's key (made and kept on a fresh install). A data-folder failure
// is the keychain case, "trousseau du système : {}".
std::expected<ostrevia_local::stockage::Base, ostrevia_local::stockage::ErreurStockage> ouvrir_base(
    vantrel_shell::Application& application);

// Milliseconds since the Unix epoch, the fraction truncated; 0 for a time before the epoch.
std::int64_t millisecondes_epoque(std::chrono::system_clock::time_point instant);

// The journal row of one described request, stamped now.
ostrevia_local::stockage::Envoi ligne_journal(const vantrel_passerelle::Envoi& description,
                                              std::optional<std::string> conversation, std::string statut);

// Appends the row on the store the caller holds; the store error's text on failure.
std::expected<void, std::string> ecrire_ligne(ostrevia_local::stockage::Base& base,
                                              const ostrevia_local::stockage::Envoi& ligne);

// The account calls' journal step: nothing without a row; otherwise the row is written under the
// store slot's lock, and a store that cannot be opened or a failed write is ignored.
void journaliser(vantrel_shell::Application& application, EtatAssistant& etat,
                 const std::optional<ostrevia_local::stockage::Envoi>& ligne);

}  // namespace vantrel_assistant
