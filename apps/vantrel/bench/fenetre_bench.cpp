// Measured only, in a real window (run under `xvfb-run -a` where there is no display): from the
// window's creation to its first frame on screen, and to the page's first `etat_moteur` answered;
// one `etat_moteur` round trip from the page to the dispatcher and back. The window is built as
// the application builds it (embedded interface, the dispatcher, the managed states); the process's
// own start (loading the executable and its libraries) comes before and is not counted.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "config/configuration.hpp"
#include "lib/demarrage.hpp"
#include "lib/repartiteur.hpp"
#include "shell/gtk/fenetre.hpp"

namespace {

using Horloge = std::chrono::steady_clock;

bool ecran() {
  static const bool ok = gtk_init_check(nullptr, nullptr);
  return ok;
}

// Turns the GTK loop until `condition` holds; false after `delai`.
bool attendre(const std::function<bool()>& condition, std::chrono::seconds delai = std::chrono::seconds(60)) {
  const auto fin = Horloge::now() + delai;
  while (!condition()) {
    if (Horloge::now() >= fin) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

vantrel_shell::OptionsFenetre options() {
  vantrel_shell::OptionsFenetre o;
  o.ephemere = true;
  o.a_la_fermeture = [] {};
  return o;
}

// Creation of the window to its first drawn frame (`fenetre`), or to the dispatcher's answer to
// the page's first `etat_moteur`.
void mesurer_demarrage(benchmark::State& state, bool jusqu_a_l_etat) {
  if (!ecran()) {
    state.SkipWithError("aucun écran : lancer sous xvfb-run -a");
    return;
  }
  for (auto _ : state) {
    std::atomic<bool> repondu = false;
    auto repartiteur = [&](vantrel_shell::Appel& appel) {
      const bool etat = appel.nom == "etat_moteur";
      const bool r = vantrel_lib::repartir(appel);
      if (etat) repondu = true;
      return r;
    };
    bool dessine = false;
    const auto debut = Horloge::now();
    vantrel_shell::ApplicationGtk app(vantrel_config::configuration_integree(), repartiteur, options());
    vantrel_lib::enregistrer_etats(app);
    g_signal_connect_swapped(app.fenetre(), "draw", G_CALLBACK(+[](bool* d) {
                               *d = true;
                               return FALSE;
                             }),
                             &dessine);
    app.ouvrir();
    const bool fini = jusqu_a_l_etat ? attendre([&] { return repondu.load(); }) : attendre([&] { return dessine; });
    const auto fin = Horloge::now();
    if (!fini) {
      state.SkipWithError("la fenêtre n'a pas atteint l'étape mesurée en 60 s");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(fin - debut).count());
  }
}

void BM_FenetreJusquAuPremierDessin(benchmark::State& state) { mesurer_demarrage(state, false); }
BENCHMARK(BM_FenetreJusquAuPremierDessin)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_FenetreJusquAEtatMoteurRepondu(benchmark::State& state) { mesurer_demarrage(state, true); }
BENCHMARK(BM_FenetreJusquAEtatMoteurRepondu)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// One round trip measured inside the page: a `fetch` to the ipc scheme, the dispatcher, the reply.
void BM_AllerRetourEtatMoteur(benchmark::State& state) {
  if (!ecran()) {
    state.SkipWithError("aucun écran : lancer sous xvfb-run -a");
    return;
  }
  vantrel_shell::ApplicationGtk app(vantrel_config::configuration_integree(), vantrel_lib::repartir, options());
  vantrel_lib::enregistrer_etats(app);
  app.ouvrir();
  if (!attendre([&] { return !webkit_web_view_is_loading(app.vue()); })) {
    state.SkipWithError("page non chargée");
    return;
  }
  constexpr int kParLot = 50;
  // Identifiers far above the page's own, which start at 1.
  int64_t prochain_id = 1'000'000'000;
  for (auto _ : state) {
    const std::string script = "const debut = performance.now();\nfor (let i = 0; i < " + std::to_string(kParLot) +
                               "; ++i) {\n  const r = await fetch('ipc://localhost/etat_moteur', { method: 'POST', "
                               "body: JSON.stringify({ id: " +
                               std::to_string(prochain_id) +
                               " + i, arguments: {} }) });\n  await r.json();\n}\nreturn performance.now() - debut;";
    prochain_id += kParLot;
    double ms = -1;
    bool fini = false;
    struct Retour {
      double* ms;
      bool* fini;
    } retour{&ms, &fini};
    webkit_web_view_call_async_javascript_function(
        app.vue(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer p) {
          auto* r = static_cast<Retour*>(p);
          if (JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, nullptr)) {
            *r->ms = jsc_value_to_double(v);
            g_object_unref(v);
          }
          *r->fini = true;
        },
        &retour);
    if (!attendre([&] { return fini; }) || ms < 0) {
      state.SkipWithError("le script de mesure n'a pas abouti");
      return;
    }
    state.SetIterationTime(ms / 1000.0 / kParLot);
  }
}
BENCHMARK(BM_AllerRetourEtatMoteur)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);

}  // namespace
