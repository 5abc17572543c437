#include "assistant/etats.hpp"

#include <filesystem>
#include <system_error>

#include "ostrevia_local/stockage/cle.hpp"
#include "shell/application.hpp"

namespace vantrel_assistant {

namespace stockage = ostrevia_local::stockage;

std::expected<BaseVerrouillee, std::string> base(EtatAssistant& etat, vantrel_shell::Application& application) {
  BaseVerrouillee slot{std::unique_lock(etat.verrou_base), nullptr};
  if (!etat.base_) {
    const auto dossier = application.dossier_donnees();
    if (!dossier) return std::unexpected(stockage::ErreurStockage(stockage::ErreurStockage::Trousseau{dossier.error()}).message());
    const std::filesystem::path chemin = *dossier / "vantrel.db";
    std::error_code ec;
    const bool existe = std::filesystem::exists(chemin, ec);
    auto cle = stockage::cle_systeme(application.identifiant(), existe || ec);
    if (!cle) return std::unexpected(cle.error().message());
    auto ouverte = stockage::Base::ouvrir(chemin.string(), *cle);
    if (!ouverte) return std::unexpected(ouverte.error().message());
    etat.base_.emplace(std::move(*ouverte));
  }
  slot.base = &*etat.base_;
  return slot;
}

std::expected<std::shared_ptr<const vantrel_passerelle::Passerelle>, std::string> passerelle(
    EtatAssistant& etat, vantrel_shell::Application& /*application*/) {
  std::lock_guard garde(etat.verrou_passerelle);
  if (!etat.passerelle_) {
    auto p = vantrel_passerelle::Passerelle::nouvelle(VANTREL_PASSERELLE_ADRESSE, VANTREL_VERSION);
    if (!p) return std::unexpected(p.error().message());
    etat.passerelle_ = std::make_shared<const vantrel_passerelle::Passerelle>(std::move(*p));
  }
  return etat.passerelle_;
}

}  // namespace vantrel_assistant
