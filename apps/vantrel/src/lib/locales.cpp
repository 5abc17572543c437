/*
 * Answers two page commands on the calling thread, each path ending in a single reply. The link
 * handler stops at the first refusal, so the application is asked to open a URL only after the
 * check has accepted it.
 */
#include "lib/locales.hpp"

#include "assistant/etats.hpp"
#include "ostrevia_local/stockage/erreur.hpp"
#include "shell/application.hpp"

namespace vantrel_lib {

bool lien_accepte(std::string_view url) {
  return url.size() >= 8 && url.size() <= 2048 && url.starts_with("https://");
}

void ouvrir_lien(vantrel_shell::Appel& appel) {
  auto url = vantrel_shell::decoder<std::string>(appel, "url");
  if (!url) return appel.reponse.echec(url.error());
  if (!lien_accepte(*url)) return appel.reponse.echec(std::string(kLienRefuse));
  if (auto ouvert = appel.application->ouvrir_lien(*url); !ouvert) return appel.reponse.echec(ouvert.error());
  appel.reponse.succes(nullptr);
}

void base_etat(vantrel_shell::Appel& appel) {
  using ostrevia_local::stockage::ErreurStockage;
  std::string etat;
  {
    // The inner block ends the life of this result before the reply goes out.
    auto base = appel.application->etat<vantrel_assistant::EtatAssistant>().base(*appel.application);
    if (base) {
      etat = "ok";
    } else if (base.error() == ErreurStockage(ErreurStockage::CleIllisible{}).message()) {
      // The error is plain text here, so this case is recognised by equality with the message the
      // storage error type builds.
      etat = "cle_invalide";
    } else {
      etat = std::move(base.error());
    }
  }
  appel.reponse.succes(std::move(etat));
}

}  // namespace vantrel_lib
