/*
 * Opens the assistant's local store and its gateway client on first use and keeps both in
 * EtatAssistant, each behind its own mutex. Opening the store goes from the application's data
 * folder to the database path, then to the system key, then to Base::ouvrir. The store is handed
 * out together with its lock, while the client is a shared pointer whose lock is released on
 * return. Log lines are built separately from being written, so building one needs no store.
 */
#include "assistant/base.hpp"

#include <fmt/core.h>

#include <cstring>

#include "config/configuration.hpp"
#include "shell/application.hpp"

namespace vantrel_assistant {

namespace fs = std::filesystem;
using ostrevia_local::stockage::Base;
using ostrevia_local::stockage::ErreurStockage;

// System errors get their number after the text, as in "No such file or directory (os error 2)".
// Other categories keep their own message, because strerror_r only knows errno values.
std::string message(const std::error_code& e) {
  if (e.category() != std::system_category() && e.category() != std::generic_category()) return e.message();
  char tampon[256] = {};
  // GNU strerror_r: the text may or may not be written into the buffer.
  const char* texte = ::strerror_r(e.value(), tampon, sizeof tampon);
  return fmt::format("{} (os error {})", texte, e.value());
}

std::expected<fs::path, std::string> chemin_base(vantrel_shell::Application& application) {
  auto dossier = application.dossier_donnees();
  if (!dossier) return std::unexpected(message(dossier.error()));
  return *dossier / "vantrel.db";
}

std::expected<Base, ErreurStockage> ouvrir_base(vantrel_shell::Application& application) {
  auto chemin = chemin_base(application);
  if (!chemin) return std::unexpected(ErreurStockage::Trousseau{chemin.error()});
  std::error_code ec;
  // Looked up before Base::ouvrir, which can create the file. A link counts as existing even if
  // its target is missing, and a status that cannot be read counts as absent.
  const bool existe = fs::symlink_status(*chemin, ec).type() != fs::file_type::not_found && !ec;
  auto cle = ostrevia_local::stockage::cle_systeme(application.identifiant(), existe);
  if (!cle) return std::unexpected(cle.error());
  return Base::ouvrir(chemin->string(), *cle);
}

// A failed opening leaves base_ empty, so the next call tries again. On success the lock moves
// into the result, and other callers wait until it is released.
std::expected<AccesBase, std::string> EtatAssistant::base(vantrel_shell::Application& application) {
  std::unique_lock verrou(base_mutex_);
  if (!base_) {
    auto ouverte = ouvrir_base(application);
    if (!ouverte) return std::unexpected(message(ouverte.error()));
    base_.emplace(std::move(*ouverte));
  }
  return AccesBase(std::move(verrou), *base_);
}

// Unlike base(), this does not open the store, so the slot may be empty.
EmplacementBase EtatAssistant::verrouiller_base() { return {std::unique_lock(base_mutex_), base_}; }

std::expected<std::shared_ptr<vantrel_passerelle::Passerelle>, std::string> EtatAssistant::passerelle(
    vantrel_shell::Application& /*application*/) {
  std::lock_guard verrou(passerelle_mutex_);
  if (!passerelle_) {
    auto client = vantrel_passerelle::Passerelle::nouvelle(VANTREL_PASSERELLE_ADRESSE, vantrel_config::kVersion);
    if (!client) return std::unexpected(message(client.error()));
    passerelle_ = std::make_shared<vantrel_passerelle::Passerelle>(std::move(*client));
  }
  return passerelle_;
}

// Instants before 1970 give 0, and fractions of a millisecond are cut off.
std::int64_t millisecondes_epoque(std::chrono::system_clock::time_point instant) {
  const auto depuis = instant.time_since_epoch();
  if (depuis < std::chrono::system_clock::duration::zero()) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(depuis).count();
}

ostrevia_local::stockage::Envoi ligne_journal(const vantrel_passerelle::Envoi& description,
                                              std::optional<std::string> conversation, std::string statut) {
  return {.horodatage = millisecondes_epoque(std::chrono::system_clock::now()),
          .route = description.route,
          .conversation = std::move(conversation),
          .octets = static_cast<std::int64_t>(description.octets),
          .empreinte = description.empreinte,
          .statut = std::move(statut)};
}

std::expected<void, std::string> ecrire_ligne(Base& base, const ostrevia_local::stockage::Envoi& ligne) {
  auto ecrite = base.journaliser(ligne);
  if (!ecrite) return std::unexpected(message(ecrite.error()));
  return {};
}

// Does nothing without a line, and drops any failure to open or write the store, so the caller
// never sees a logging error.
void journaliser(vantrel_shell::Application& application, EtatAssistant& etat,
                 const std::optional<ostrevia_local::stockage::Envoi>& ligne) {
  if (!ligne) return;
  auto base = etat.base(application);
  if (!base) return;
  (void)ecrire_ligne(**base, *ligne);
}

}  // namespace vantrel_assistant
