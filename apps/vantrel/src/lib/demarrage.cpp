/*
 * Takes the process from the configuration check to its exit. `run` validates the record on a
 * thread with a larger stack, initialises GTK, registers the states, opens the window, starts the
 * engine load on a detached thread and enters the event loop. A failure along the way that is
 * caught here prints a line and leaves with status 101; the end of the loop leaves with 0.
 */
#include "lib/demarrage.hpp"

#include <fmt/core.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "assistant/etats.hpp"
#include "lib/etat_moteur.hpp"
#include "lib/repartiteur.hpp"
#include "maj/etat_maj.hpp"
#include "shell/gtk/fenetre.hpp"

namespace vantrel_lib {

namespace {

// `_exit` skips static destructors and stdio's own flush, hence the two explicit flushes. The
// detached engine thread may still be running at this point.
[[noreturn]] void quitter(int statut) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(statut);
}

// Runs `f` on a thread with an 8 MiB stack and waits for it; false when no such thread starts.
template <class F>
bool sur_pile_de_8_mio(F& f) {
  pthread_attr_t attributs;
  if (pthread_attr_init(&attributs) != 0) return false;
  // 8u << 20 is 8 × 1,048,576 = 8,388,608 bytes; std::thread has no way to ask for a stack size.
  pthread_attr_setstacksize(&attributs, 8u << 20);
  pthread_t fil;
  const int r = pthread_create(
      &fil, &attributs,
      [](void* p) -> void* {
        (*static_cast<F*>(p))();
        return nullptr;
      },
      &f);
  pthread_attr_destroy(&attributs);
  if (r != 0) return false;
  // The thread works on the caller's `f` through its address, so this frame must wait; the join
  // also makes what `f` wrote visible to the caller.
  pthread_join(fil, nullptr);
  return true;
}

}  // namespace

void enregistrer_etats(vantrel_shell::Application& application, EtatsPrepares prepares) {
  auto& etats = application.etats();
  etats.enregistrer(prepares.assistant ? std::move(prepares.assistant)
                                       : std::make_shared<vantrel_assistant::EtatAssistant>());
  etats.enregistrer(prepares.compte ? std::move(prepares.compte) : std::make_shared<vantrel_assistant::EtatCompte>());
  // Made only when none is handed in: building the built-in one also cleans the last update's folder.
  etats.enregistrer(prepares.maj ? std::move(prepares.maj) : std::make_shared<vantrel_maj::EtatMaj>());
  // `EtatsPrepares` has no engine member: the slot starts empty and `lancer_moteur` fills it, so
  // this must precede `installer`.
  etats.enregistrer(std::make_shared<EtatMoteur>());
}

void installer(vantrel_shell::Application& application) {
  vantrel_shell::Application* handle = &application;
  try {
    std::thread([handle] { lancer_moteur(*handle); }).detach();
  } catch (const std::exception& e) {
    fmt::print(stderr, "lancement de VANTREL : fil du moteur impossible : {}\n", e.what());
    quitter(101);
  }
}

void run(const vantrel_config::Configuration& configuration, int argc, char** argv) {
  // A default-built expected would hold an empty Contexte and read as success; this placeholder
  // failure is overwritten by `construire`.
  std::expected<vantrel_config::Contexte, std::string> contexte = std::unexpected(std::string());
  auto construire = [&] { contexte = vantrel_config::construire_contexte(configuration); };
  if (!sur_pile_de_8_mio(construire)) {
    fmt::print(stderr, "lancement de VANTREL : aucun fil avec une pile de 8 Mio n'a pu être créé\n");
    quitter(101);
  }
  if (!contexte) {
    fmt::print(stderr, "lancement de VANTREL : configuration intégrée invalide : {}\n", contexte.error());
    quitter(101);
  }
  // GTK removes the options it recognises from argc and argv, so the arguments copied below are
  // those left over.
  if (!gtk_init_check(&argc, &argv)) {
    fmt::print(stderr,
               "lancement de VANTREL : aucun écran n'est accessible (DISPLAY absent ou refusé). "
               "Sans écran, lancez : xvfb-run -a {}\n",
               argc > 0 ? argv[0] : "vantrel");
    quitter(101);
  }
  g_set_prgname(std::string(configuration.identifiant).c_str());
  vantrel_shell::OptionsFenetre options;
  for (int i = 0; i < argc; ++i) options.arguments.emplace_back(argv[i]);
  // Never destroyed: the process leaves with _exit when the window closes.
  auto* application = new vantrel_shell::ApplicationGtk(configuration, repartir, std::move(options));
  enregistrer_etats(*application);
  application->ouvrir();
  // The window is already open, so a command may arrive before the engine is ready; `moteur_pret`
  // then answers `kMoteurSePrepare`.
  installer(*application);
  application->boucle();
  quitter(0);
}

void run(int argc, char** argv) { run(vantrel_config::configuration_integree(), argc, argv); }

}  // namespace vantrel_lib
