// vantrel-pilote: the application without its window, for tests. Reads one bridge message a line on
// standard input, writes replies, events, channel messages, opened links and restarts as lines on
// standard output. Synchronous commands run on this main thread in input order. At the end of the
// input it waits for the calls still running, then leaves. Never installed or shipped.
//
// Options, for tests against local servers (the application itself has only its built-in addresses):
//   --passerelle URL  the assistant gateway, which also carries the account interface
//   --maj URL         the update manifest (its path ends in "/latest.json")
//   --oidc-emetteur URL --oidc-client ID --compte URL
//                     the identity provider, the application's client identifier and the account
//                     interface (the grants' resource), the three together
// Each URL is https with a host, or plain http to 127.0.0.1, [::1] or localhost; anything else is
// refused with exit status 2 before any command runs. The sign-in and sign-out windows have no page:
// they follow their address's redirects (see pilote/fenetres.hpp).
#include <fmt/core.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <optional>
#include <string_view>

#include "config/configuration.hpp"
#include "lib/demarrage.hpp"
#include "lib/etat_moteur.hpp"
#include "lib/repartiteur.hpp"
#include "maj/actualiseur.hpp"
#include "pilote/fenetres.hpp"
#include "shell/sans_tete.hpp"
#include "vantrel_passerelle/oidc.hpp"
#include "vantrel_passerelle/passerelle.hpp"

namespace {

struct Options {
  std::optional<std::string> passerelle;
  std::optional<std::string> maj;
  std::optional<std::string> emetteur;
  std::optional<std::string> client;
  std::optional<std::string> compte;
};

[[noreturn]] void refuser(std::string_view pourquoi) {
  fmt::print(stderr, "vantrel-pilote : {}\n", pourquoi);
  std::fflush(stderr);
  _exit(2);
}

bool adresse_admise(std::string_view adresse) {
  return vantrel_passerelle::oidc::adresse_acceptable(adresse, false) ||
         vantrel_passerelle::adresse_http_boucle_locale(adresse);
}

Options lire_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view nom = argv[i];
    std::optional<std::string>* cible = nom == "--passerelle"      ? &o.passerelle
                                        : nom == "--maj"           ? &o.maj
                                        : nom == "--oidc-emetteur" ? &o.emetteur
                                        : nom == "--oidc-client"   ? &o.client
                                        : nom == "--compte"        ? &o.compte
                                                                   : nullptr;
    if (cible == nullptr)
      refuser(fmt::format("option inconnue « {} » (--passerelle URL, --maj URL, --oidc-emetteur URL, "
                          "--oidc-client ID, --compte URL)",
                          nom));
    if (i + 1 == argc) refuser(fmt::format("{} attend {}", nom, cible == &o.client ? "un identifiant" : "une adresse"));
    if (*cible) refuser(fmt::format("{} donnée deux fois", nom));
    const std::string_view adresse = argv[++i];
    if (cible == &o.client) {
      if (adresse.empty() || !vantrel_passerelle::valeur_entete_valide(adresse))
        refuser("--oidc-client attend un identifiant d'ASCII visible");
      *cible = std::string(adresse);
      continue;
    }
    if (!adresse_admise(adresse))
      refuser(fmt::format("adresse « {} » refusée pour {} : https avec un hôte, ou http vers 127.0.0.1, "
                          "[::1] ou localhost seulement",
                          adresse, nom));
    if (cible == &o.maj && !adresse.ends_with("/latest.json"))
      refuser(fmt::format("adresse « {} » refusée pour --maj : son chemin finit par « /latest.json »", adresse));
    *cible = std::string(adresse);
  }
  if (o.emetteur.has_value() != o.client.has_value() || o.emetteur.has_value() != o.compte.has_value())
    refuser("--oidc-emetteur, --oidc-client et --compte vont ensemble");
  return o;
}

// The states aimed at the addresses given; the others are left to the application's defaults.
vantrel_lib::EtatsPrepares preparer(const Options& o) {
  vantrel_lib::EtatsPrepares p;
  if (o.passerelle) {
    auto client = vantrel_passerelle::Passerelle::nouvelle_boucle_locale(*o.passerelle, vantrel_config::kVersion);
    if (!client) refuser(fmt::format("client de la passerelle impossible : {}", client.error().message()));
    p.assistant = std::make_shared<vantrel_assistant::EtatAssistant>();
    p.assistant->passerelle_ = std::make_shared<vantrel_passerelle::Passerelle>(std::move(*client));
  }
  if (o.maj) {
    vantrel_maj::ReglagesMaj reglages = vantrel_maj::reglages_integres();
    reglages.adresse = *o.maj;
    reglages.http.http_boucle_locale = true;
    p.maj = std::make_shared<vantrel_maj::EtatMaj>(std::move(reglages));
  }
  if (o.emetteur) {
    p.compte = std::make_shared<vantrel_assistant::EtatCompte>();
    p.compte->configuration = vantrel_passerelle::oidc::Config::depuis(*o.emetteur, *o.client, *o.compte);
    p.compte->http_boucle_locale = true;
  }
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = lire_options(argc, argv);
  const auto& configuration = vantrel_config::configuration_integree();
  auto* application = new vantrel_shell::ApplicationSansTete(std::string(configuration.identifiant),
                                                             vantrel_lib::repartir, stdout);
  vantrel_lib::enregistrer_etats(*application, preparer(options));
  application->definir_fenetres(new vantrel_pilote::FenetresSansTete());
  std::thread([application] { vantrel_lib::lancer_moteur(*application); }).detach();

  std::string ligne;
  while (std::getline(std::cin, ligne)) application->traiter_ligne(ligne);
  while (application->appels_en_cours() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}
