/*
 * Keeps a set of extra web windows, each found by its label and sharing one ephemeral web context
 * that is created on first use. creer builds a window, ties its signals to a shared Fenetre record
 * and enters it in the map; the signal handlers then forward navigation, loading and closing to
 * the hooks stored in that record. A window leaves the map through its "destroy" signal, whether
 * the user, fermer or detruire caused it, and the label can then be used again. The GTK work
 * belongs on the main thread, which poster reaches from elsewhere.
 */
#include "shell/gtk/fenetres.hpp"

#include <fmt/core.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace vantrel_shell {

// The record of one window, shared by the map and the signal handlers. It refers to its widgets by
// bare pointers, so the references held by their handlers form no cycle.
struct FenetresGtk::Fenetre {
  // The owner's list, from which the window removes itself when it is destroyed.
  std::map<std::string, std::shared_ptr<Fenetre>, std::less<>>* liste = nullptr;
  std::string etiquette;
  GtkWidget* fenetre = nullptr;  // null once destroyed
  WebKitWebView* vue = nullptr;
  // An empty hook lets every navigation through; otherwise its answer decides.
  std::function<bool(const std::string&)> navigation;
  std::function<void(Chargement)> chargement;
  std::function<void(EvenementFenetre)> evenement;
};

namespace {

using Fenetre = FenetresGtk::Fenetre;
using Partage = std::shared_ptr<Fenetre>;

// Each signal handler holds its own reference, released when the handler goes with its object.
template <class Gestionnaire>
void connecter(gpointer objet, const char* signal, Gestionnaire gestionnaire, const Partage& f) {
  // The handler's data is a heap copy of the shared pointer, so the record outlives its map entry
  // for as long as a handler may still use it. GLib calls the deleter when the handler is
  // disconnected or the object is finalized.
  g_signal_connect_data(objet, signal, G_CALLBACK(gestionnaire), new Partage(f),
                        [](gpointer p, GClosure*) { delete static_cast<Partage*>(p); }, GConnectFlags{});
}

// The data pointer leads to a shared pointer on the heap, hence the two dereferences.
Fenetre& de(gpointer p) { return **static_cast<Partage*>(p); }

gboolean politique(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer p) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The hook is copied before the call, here and in the handlers below, so that it stays valid if
  // it replaces the stored one or destroys the window while running. A missing URI reaches it as
  // an empty string.
  const auto navigation = de(p).navigation;
  const bool permise = !navigation || navigation(uri == nullptr ? std::string() : std::string(uri));
  // A page never opens a window of its own: a new-window request is only shown to the hook.
  if (permise && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void chargement(WebKitWebView*, WebKitLoadEvent e, gpointer p) {
  const auto hook = de(p).chargement;
  if (!hook) return;
  // Redirects and the commit between these two events are not reported.
  if (e == WEBKIT_LOAD_STARTED) hook(Chargement::Debut);
  if (e == WEBKIT_LOAD_FINISHED) hook(Chargement::Fin);
}

GtkWidget* fenetre_surgissante(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean fermeture_demandee(GtkWidget*, GdkEvent*, gpointer p) {
  if (const auto hook = de(p).evenement) hook(EvenementFenetre::FermetureDemandee);
  // GTK goes on to destroy the window, so the hook sees FermetureDemandee and then Detruite.
  // detruire skips the first.
  return FALSE;  // the window closes whatever the hook did
}

void detruite(GtkWidget*, gpointer p) {
  Fenetre& f = de(p);
  // GTK can emit "destroy" more than once for a widget; the cleared pointer makes a second pass do
  // nothing.
  if (f.fenetre == nullptr) return;
  f.fenetre = nullptr;
  f.vue = nullptr;
  // The label is free again before the hook runs, so that what it starts may reuse it.
  if (f.liste != nullptr) {
    const auto it = f.liste->find(f.etiquette);
    // The entry is erased only if it is this very window, not another one under the same label. f
    // remains valid afterwards, because the running handler still holds its own reference.
    if (it != f.liste->end() && it->second.get() == &f) f.liste->erase(it);
  }
  if (const auto hook = f.evenement) hook(EvenementFenetre::Detruite);
}

std::string introuvable(std::string_view etiquette) { return fmt::format("aucune fenêtre « {} »", etiquette); }

}  // namespace

// Accepts a URI that has a scheme and parses; a relative one such as "page.html" is refused with
// GLib's message. The copy provides the terminating zero that a string_view does not promise.
std::expected<void, std::string> adresse_absolue(std::string_view adresse) {
  const std::string texte(adresse);
  GError* e = nullptr;
  if (g_uri_is_valid(texte.c_str(), G_URI_FLAGS_NONE, &e)) return {};
  std::string message = e != nullptr ? e->message : "adresse invalide";
  if (e != nullptr) g_error_free(e);
  return std::unexpected(std::move(message));
}

FenetresGtk::FenetresGtk() = default;

FenetresGtk::~FenetresGtk() {
  // Each record is taken out of the map and cut off from it before its window is destroyed, so
  // detruite does not touch the map during the teardown. The event hook still runs. Starting again
  // from begin() each time holds up even if a hook changes the map.
  while (!fenetres_.empty()) {
    auto f = fenetres_.begin()->second;
    f->liste = nullptr;
    fenetres_.erase(fenetres_.begin());
    if (f->fenetre != nullptr) gtk_widget_destroy(f->fenetre);
  }
  if (contexte_ != nullptr) g_object_unref(contexte_);
}

// Created on first use and then shared, so a window opened later sees the cookies left by an
// earlier one. Being ephemeral, it writes none of that to disk.
WebKitWebContext* FenetresGtk::contexte() {
  if (contexte_ == nullptr) contexte_ = webkit_web_context_new_ephemeral();
  return contexte_;
}

FenetresGtk::Fenetre* FenetresGtk::trouver(std::string_view etiquette) const {
  const auto it = fenetres_.find(etiquette);
  // A record whose widget is already gone counts as absent, so callers can use the fenetre and vue
  // pointers without testing them.
  return it == fenetres_.end() || it->second->fenetre == nullptr ? nullptr : it->second.get();
}

// Both checks come before any widget is made, so a refusal leaves nothing to undo. The event hook
// is not part of this step: sur_evenement adds it once the label exists.
std::expected<void, std::string> FenetresGtk::creer(DescriptionFenetre d) {
  if (fenetres_.contains(d.etiquette)) {
    return std::unexpected(fmt::format("une fenêtre « {} » existe déjà", d.etiquette));
  }
  if (auto valide = adresse_absolue(d.adresse); !valide) return std::unexpected(valide.error());

  auto f = std::make_shared<Fenetre>();
  f->liste = &fenetres_;
  f->etiquette = d.etiquette;
  f->navigation = std::move(d.navigation);
  f->chargement = std::move(d.chargement);

  GtkWidget* fenetre = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(fenetre), d.titre.c_str());
  gtk_window_set_default_size(GTK_WINDOW(fenetre), d.largeur, d.hauteur);
  if (d.largeur_min > 0 || d.hauteur_min > 0) {
    GdkGeometry geometrie{};
    geometrie.min_width = d.largeur_min;
    geometrie.min_height = d.hauteur_min;
    gtk_window_set_geometry_hints(GTK_WINDOW(fenetre), nullptr, &geometrie, GDK_HINT_MIN_SIZE);
  }
  if (d.centree) gtk_window_set_position(GTK_WINDOW(fenetre), GTK_WIN_POS_CENTER);

  auto* vue = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(contexte()));
  WebKitSettings* reglages = webkit_web_view_get_settings(vue);
  webkit_settings_set_javascript_can_open_windows_automatically(reglages, FALSE);
  webkit_settings_set_enable_developer_extras(reglages, FALSE);
  gtk_container_add(GTK_CONTAINER(fenetre), GTK_WIDGET(vue));
  f->fenetre = fenetre;
  f->vue = vue;

  connecter(vue, "decide-policy", politique, f);
  connecter(vue, "load-changed", chargement, f);
  connecter(vue, "create", fenetre_surgissante, f);
  connecter(fenetre, "delete-event", fermeture_demandee, f);
  connecter(fenetre, "destroy", detruite, f);
  // Registered before the window is shown and the load starts, so hooks triggered by either can
  // already find it by its label.
  fenetres_.emplace(d.etiquette, f);

  if (d.visible) {
    gtk_widget_show_all(fenetre);
  } else {
    // The view is made visible inside its hidden window, so that presenter, which shows just the
    // window, brings up the page with it.
    gtk_widget_show(GTK_WIDGET(vue));
  }
  webkit_web_view_load_uri(vue, d.adresse.c_str());
  return {};
}

bool FenetresGtk::existe(std::string_view etiquette) const { return trouver(etiquette) != nullptr; }

// Asks the window to close as a user would, so the hook hears of the request first. GTK delivers
// the request from the main loop: the window still exists when this returns.
std::expected<void, std::string> FenetresGtk::fermer(std::string_view etiquette) {
  Fenetre* f = trouver(etiquette);
  if (f == nullptr) return std::unexpected(introuvable(etiquette));
  // GTK ignores a close request on a window that was never shown, such as the sign-out window.
  if (!gtk_widget_get_realized(f->fenetre)) gtk_widget_realize(f->fenetre);
  gtk_window_close(GTK_WINDOW(f->fenetre));
  return {};
}

std::expected<void, std::string> FenetresGtk::detruire(std::string_view etiquette) {
  Fenetre* f = trouver(etiquette);
  if (f == nullptr) return std::unexpected(introuvable(etiquette));
  // Takes effect at once: detruite has run and the label is free before this returns, so f must
  // not be used afterwards.
  gtk_widget_destroy(f->fenetre);
  return {};
}

std::expected<void, std::string> FenetresGtk::sur_evenement(std::string_view etiquette,
                                                            std::function<void(EvenementFenetre)> hook) {
  Fenetre* f = trouver(etiquette);
  if (f == nullptr) return std::unexpected(introuvable(etiquette));
  // A window has a single event hook: a new one replaces the old, and an empty one silences it.
  f->evenement = std::move(hook);
  return {};
}

std::expected<void, std::string> FenetresGtk::presenter(std::string_view etiquette) {
  Fenetre* f = trouver(etiquette);
  if (f == nullptr) return std::unexpected(introuvable(etiquette));
  gtk_window_present(GTK_WINDOW(f->fenetre));
  return {};
}

// Runs f once on the main loop, and may be called from any thread. The function lives on the heap
// until then, and the destroy notice frees it after the call or if the source is removed without
// having run.
void FenetresGtk::poster(std::function<void()> f) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(f)), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

WebKitWebView* FenetresGtk::vue(std::string_view etiquette) const {
  Fenetre* f = trouver(etiquette);
  return f == nullptr ? nullptr : f->vue;
}

#ifdef VANTREL_FENETRES_CERTIFICAT_ESSAI
// Makes the shared context accept this certificate for this host, creating the context if needed,
// so it applies to the windows made from it. When GLib gives no reason for a failed load, the file
// name serves as the error.
std::expected<void, std::string> FenetresGtk::autoriser_certificat(const std::string& fichier_pem,
                                                                   const std::string& hote) {
  GError* e = nullptr;
  GTlsCertificate* certificat = g_tls_certificate_new_from_file(fichier_pem.c_str(), &e);
  if (certificat == nullptr) {
    std::string message = e != nullptr ? e->message : fichier_pem;
    if (e != nullptr) g_error_free(e);
    return std::unexpected(std::move(message));
  }
  webkit_web_context_allow_tls_certificate_for_host(contexte(), certificat, hote.c_str());
  g_object_unref(certificat);
  return {};
}
#endif

}  // namespace vantrel_shell
