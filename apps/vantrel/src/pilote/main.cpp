// vantrel-pilote: the application without its window, for tests. Reads one bridge message a line on
// standard input, writes replies, events, channel messages, opened links and restarts as lines on
// standard output. Synchronous commands run on this main thread in input order. At the end of the
// input it waits for the calls still running, then leaves. Never installed or shipped.
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "config/configuration.hpp"
#include "lib/demarrage.hpp"
#include "lib/etat_moteur.hpp"
#include "lib/repartiteur.hpp"
#include "shell/sans_tete.hpp"

int main() {
  const auto& configuration = vantrel_config::configuration_integree();
  auto* application = new vantrel_shell::ApplicationSansTete(std::string(configuration.identifiant),
                                                             vantrel_lib::repartir, stdout);
  vantrel_lib::enregistrer_etats(*application);
  std::thread([application] { vantrel_lib::lancer_moteur(*application); }).detach();

  std::string ligne;
  while (std::getline(std::cin, ligne)) application->traiter_ligne(ligne);
  while (application->appels_en_cours() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}
