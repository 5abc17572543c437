/*
 * Serves small pages to a real GTK window and runs scripts in them from synchronous test code. A
 * test builds a ConfigurationTest, which compresses its files into a table, gives that
 * configuration to the application, and opens it with ouvrir_et_charger. From then on executer
 * sends scripts to the page and returns their JSON result. Every wait goes through attendre, which
 * turns the default GLib context itself, so timers, dialogs and WebKit callbacks run during the
 * wait on the calling thread.
 */
#include "outils.hpp"

#include <brotli/encode.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace vantrel_test {

// Each call takes a fresh id and checks that the reply bears it, so a mixed-up reply throws; an
// erreur field becomes an exception, which executer reports as a failed script.
const char* const kPontJs = R"js(
let compteur = 0;
window.recus = [];
window.__vantrel_recevoir = (m) => window.recus.push(m);
window.prochainId = () => ++compteur;
window.appeler = async (nom, args = {}) => {
  const id = ++compteur;
  const r = await fetch("ipc://localhost/" + encodeURIComponent(nom), {
    method: "POST", body: JSON.stringify({ id, arguments: args }) });
  if (r.status !== 200) throw new Error("statut " + r.status);
  const rep = await r.json();
  if (rep.id !== id) throw new Error("réponse d'un autre appel");
  if ("erreur" in rep) throw new Error(rep.erreur);
  return rep.ok;
};
window.statut = async (nom, corps) => (await fetch("ipc://localhost/" + nom, { method: "POST", body: corps })).status;
window.pret = true;
)js";

ConfigurationTest::ConfigurationTest(std::vector<std::tuple<std::string, std::string, std::string>> fichiers) {
  for (auto& [chemin, type, contenu] : fichiers) {
    std::vector<uint8_t> sortie(BrotliEncoderMaxCompressedSize(contenu.size()) + 16);
    // Holds the capacity on entry and the compressed length afterwards, to which the buffer is
    // then cut.
    size_t taille = sortie.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, contenu.size(),
                          reinterpret_cast<const uint8_t*>(contenu.data()), &taille, sortie.data());
    sortie.resize(taille);
    chemins_.push_back(chemin);
    types_.push_back(type);
    flux_.push_back(std::move(sortie));
  }
  // Done once the three vectors are complete, because a later push_back could move their elements
  // and break any view an entry holds on them.
  for (size_t i = 0; i < chemins_.size(); ++i) entrees_.push_back({chemins_[i], types_[i], flux_[i]});
  table_ = vantrel_config::TableFichiers(entrees_);
  // Starts from the embedded configuration and replaces the file table alone, so the test page
  // runs under the same policy. The pointer refers to this object's own member, so the object must
  // outlive the application using it.
  configuration_ = vantrel_config::configuration_integree();
  configuration_.fichiers = &table_;
}

ConfigurationTest page_pont() {
  return ConfigurationTest({
      {"/index.html", "text/html; charset=utf-8",
       "<!doctype html><html><head><script type=\"module\" src=\"/pont.js\"></script></head><body></body></html>"},
      {"/pont.js", "text/javascript; charset=utf-8", kPontJs},
  });
}

vantrel_shell::OptionsFenetre options_test() {
  vantrel_shell::OptionsFenetre o;
  o.ephemere = true;
  o.a_la_fermeture = [] {};
  return o;
}

bool attendre(const std::function<bool()>& condition, std::chrono::milliseconds delai) {
  const auto fin = std::chrono::steady_clock::now() + delai;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= fin) return false;
    // Does not block: when no event was ready it sleeps 1 ms, so that the condition is checked
    // again soon without spinning.
    g_main_context_iteration(nullptr, FALSE) || (g_usleep(1000), true);
  }
  return true;
}

void patienter(std::chrono::milliseconds duree) {
  const auto fin = std::chrono::steady_clock::now() + duree;
  // The limit is one second longer than the duration, so the condition ends the wait and not the
  // limit.
  attendre([&] { return std::chrono::steady_clock::now() >= fin; }, duree + std::chrono::seconds(1));
}

std::optional<nlohmann::json> executer(WebKitWebView* vue, const std::string& corps, std::chrono::milliseconds delai) {
  struct Etat {
    bool fini = false;
    std::optional<nlohmann::json> valeur;
    std::string erreur;
  };
  auto* etat = new Etat;  // leaked when the script never finishes: its callback may still come
  webkit_web_view_call_async_javascript_function(
      vue, corps.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer p) {
        auto* e = static_cast<Etat*>(p);
        GError* err = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &err);
        if (v != nullptr) {
          if (jsc_value_is_undefined(v)) {
            // An undefined result becomes a JSON null, so that an empty optional is left to mean
            // failure.
            e->valeur = nullptr;
          } else {
            char* texte = jsc_value_to_json(v, 0);
            e->valeur = texte == nullptr ? nlohmann::json(nullptr) : nlohmann::json::parse(texte);
            g_free(texte);
          }
          g_object_unref(v);
        } else {
          e->erreur = err != nullptr ? err->message : "?";
          if (err != nullptr) g_error_free(err);
        }
        e->fini = true;
      },
      etat);
  // On a timeout etat is not freed, since the callback would still write to it.
  if (!attendre([&] { return etat->fini; }, delai)) return std::nullopt;
  auto r = etat->valeur;
  if (!r) std::fprintf(stderr, "script en échec : %s\n", etat->erreur.c_str());
  delete etat;
  return r;
}

bool ouvrir_et_charger(vantrel_shell::ApplicationGtk& app) {
  app.ouvrir();
  // A view that has not started loading is not loading either, so the address must also be set.
  return attendre([&] { return !webkit_web_view_is_loading(app.vue()) && webkit_web_view_get_uri(app.vue()) != nullptr; });
}

}  // namespace vantrel_test
