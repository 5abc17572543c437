/*
 * Runs the main window: a GTK toplevel holding one web view, fed by two URI schemes, and a bridge
 * between the page's calls and the program. A call enters through servir_ipc, which parks the
 * request in en_attente_ and hands it to pont_; the answer returns through pousser, waits in
 * file_, and vider_file finishes the parked request on the main thread. Messages to the page take
 * the same queue and leave as scripts, which keeps them in order with replies. page_ numbers each
 * load, so that late traffic for an earlier page can be told apart. Drags over the view follow
 * their own small state machine. Apart from pushing to the queue, the state here is meant for the
 * main thread.
 */
#include "shell/gtk/fenetre.hpp"

#include <fmt/core.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "lib/ressources.hpp"
#include "shell/lien.hpp"
#include "shell/gtk/depot.hpp"
#include "shell/schema_app.hpp"

namespace vantrel_shell {

namespace {

constexpr std::string_view kOrigine = "app://localhost";

// Answers one scheme request with a status, a type, a body and extra headers, and drops the local
// references once the request is finished. It does not release a reference the caller took on the
// request: vider_file drops its own after this returns.
void fin_requete(WebKitURISchemeRequest* requete, int statut, std::string_view type, std::string corps,
                 const std::vector<std::pair<std::string, std::string>>& entetes) {
  // The body moves to the heap because the stream reads these bytes after this function has
  // returned. GBytes points straight at the string's buffer without copying it, and its free
  // function deletes the string when the last reader lets go.
  auto* octets = new std::string(std::move(corps));
  GBytes* b = g_bytes_new_with_free_func(octets->data(), octets->size(),
                                         [](gpointer p) { delete static_cast<std::string*>(p); }, octets);
  GInputStream* flux = g_memory_input_stream_new_from_bytes(b);
  WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(flux, static_cast<gint64>(g_bytes_get_size(b)));
  webkit_uri_scheme_response_set_status(r, static_cast<guint>(statut), nullptr);
  const std::string type_texte(type);
  webkit_uri_scheme_response_set_content_type(r, type_texte.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(h, "Content-Type", type_texte.c_str());
  // These come after Content-Type and use replace, so an entry of the same name would override the
  // value set just before.
  for (const auto& [nom, valeur] : entetes) soup_message_headers_replace(h, nom.c_str(), valeur.c_str());
  webkit_uri_scheme_response_set_http_headers(r, h);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(requete, r);
  g_object_unref(r);
  g_object_unref(flux);
  g_bytes_unref(b);
}

// The headers of every answer to the page's calls: the page's origin may read them.
std::vector<std::pair<std::string, std::string>> entetes_ipc() {
  return {{"Access-Control-Allow-Origin", std::string(kOrigine)},
          {"Access-Control-Allow-Methods", "POST"},
          {"Access-Control-Allow-Headers", "Content-Type"},
          {"Cache-Control", "no-store"}};
}

bool sur_app(std::string_view uri) {
  return uri.starts_with(kOrigine) && (uri.size() == kOrigine.size() || uri[kOrigine.size()] == '/');
}

// Keeps navigation on the app origin. Returning TRUE tells WebKit the decision has been made here;
// FALSE, for response decisions, leaves WebKit's default in place.
gboolean politique(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // A missing URI counts as foreign and is ignored like any address outside the origin.
      if (uri != nullptr && sur_app(uri)) webkit_policy_decision_use(decision);
      else webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

// The configuration is kept by reference and must outlive this object. options_ is declared before
// pont_ in the class, so it is already filled when pont_ receives options_.permise; swapping those
// members would pass a permission not yet built.
ApplicationGtk::ApplicationGtk(const vantrel_config::Configuration& configuration, Repartiteur repartiteur,
                               OptionsFenetre options)
    : Application(std::string(configuration.identifiant)),
      configuration_(configuration),
      options_(std::move(options)),
      pont_(*this, std::move(repartiteur), *this, options_.permise) {
  contexte_ = options_.ephemere ? webkit_web_context_new_ephemeral() : webkit_web_context_new();
  WebKitSecurityManager* securite = webkit_web_context_get_security_manager(contexte_);
  // Both schemes need both registrations: "secure" keeps the engine from treating them as insecure
  // content, and "cors enabled" lets the page on app send cross-origin requests to ipc.
  for (const char* schema : {"app", "ipc"}) {
    webkit_security_manager_register_uri_scheme_as_secure(securite, schema);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(securite, schema);
  }
  // The scheme handlers receive this as a bare pointer with no destroy notice, so the object must
  // stay at the same address for as long as the context can call them.
  webkit_web_context_register_uri_scheme(
      contexte_, "app",
      [](WebKitURISchemeRequest* r, gpointer moi) { static_cast<ApplicationGtk*>(moi)->servir_app(r); }, this,
      nullptr);
  webkit_web_context_register_uri_scheme(
      contexte_, "ipc",
      [](WebKitURISchemeRequest* r, gpointer moi) { static_cast<ApplicationGtk*>(moi)->servir_ipc(r); }, this,
      nullptr);

  const auto& f = configuration_.fenetre;
  fenetre_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(fenetre_), std::string(f.titre).c_str());
  gtk_window_set_default_size(GTK_WINDOW(fenetre_), f.largeur, f.hauteur);
  GdkGeometry geometrie{};
  geometrie.min_width = f.largeur_min;
  geometrie.min_height = f.hauteur_min;
  gtk_window_set_geometry_hints(GTK_WINDOW(fenetre_), nullptr, &geometrie, GDK_HINT_MIN_SIZE);

  vue_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(contexte_));
  WebKitSettings* reglages = webkit_web_view_get_settings(vue_);
  webkit_settings_set_javascript_can_open_windows_automatically(reglages, FALSE);
  webkit_settings_set_enable_developer_extras(reglages, FALSE);
  g_signal_connect(vue_, "decide-policy", G_CALLBACK(politique), nullptr);
  // Windows the page asks for are never created.
  g_signal_connect(vue_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  // Only the start of a load counts, not its redirects, commit or end, so one navigation raises
  // the page number once.
  g_signal_connect(vue_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer moi) {
                     if (e == WEBKIT_LOAD_STARTED) static_cast<ApplicationGtk*>(moi)->page_commencee();
                   }),
                   this);
  // The page's alert and confirm as native message dialogs; confirm is true only for "OK".
  g_signal_connect(vue_, "script-dialog", G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* d, gpointer moi) -> gboolean {
                     auto* app = static_cast<ApplicationGtk*>(moi);
                     const std::string texte = webkit_script_dialog_get_message(d);
                     switch (webkit_script_dialog_get_dialog_type(d)) {
                       case WEBKIT_SCRIPT_DIALOG_ALERT:
                         app->dialogue_message(std::nullopt, texte, GenreDialogue::Info, {"OK"});
                         return TRUE;
                       case WEBKIT_SCRIPT_DIALOG_CONFIRM: {
                         const auto r = app->dialogue_message(std::nullopt, texte, GenreDialogue::Info, {"Annuler", "OK"});
                         // Closing the dialog without a button gives nullopt, which does not
                         // compare equal to "OK", so the page's confirm is false then too.
                         webkit_script_dialog_confirm_set_confirmed(d, r == "OK");
                         return TRUE;
                       }
                       default:
                         return FALSE;
                     }
                   }),
                   this);
  // Drops: only file lists are taken, and the page hears of them through "_depot".
  static const GtkTargetEntry kListeUri[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  // With no default flags GTK does nothing by itself for a drag: the handlers below must report a
  // status on each motion, request the data and finish the drop.
  gtk_drag_dest_set(GTK_WIDGET(vue_), static_cast<GtkDestDefaults>(0), kListeUri, 1, GDK_ACTION_COPY);
  g_signal_connect(vue_, "drag-motion",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext* c, gint, gint, guint t, gpointer moi) -> gboolean {
                     return static_cast<ApplicationGtk*>(moi)->glissement_mouvement(c, t);
                   }),
                   this);
  g_signal_connect(vue_, "drag-leave", G_CALLBACK(+[](GtkWidget* w, GdkDragContext*, guint, gpointer moi) {
                     // This signal returns nothing, so a handler cannot claim it by returning TRUE
                     // as in drag-motion and drag-drop. Stopping the emission is what keeps
                     // WebKit's own handler from running.
                     g_signal_stop_emission_by_name(w, "drag-leave");
                     static_cast<ApplicationGtk*>(moi)->glissement_sortie();
                   }),
                   this);
  g_signal_connect(vue_, "drag-drop",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext* c, gint, gint, guint t, gpointer moi) -> gboolean {
                     return static_cast<ApplicationGtk*>(moi)->glissement_depot(c, t);
                   }),
                   this);
  g_signal_connect(vue_, "drag-data-received",
                   G_CALLBACK(+[](GtkWidget* w, GdkDragContext* c, gint, gint, GtkSelectionData* d, guint, guint t,
                                  gpointer moi) {
                     g_signal_stop_emission_by_name(w, "drag-data-received");
                     static_cast<ApplicationGtk*>(moi)->glissement_donnees(c, d, t);
                   }),
                   this);
  gtk_container_add(GTK_CONTAINER(fenetre_), GTK_WIDGET(vue_));
  g_signal_connect(fenetre_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer moi) {
                     auto* app = static_cast<ApplicationGtk*>(moi);
                     // Both pointers are cleared before the callback, so that code it runs, and
                     // the destructor later, see that the window is gone. servir_ipc and
                     // vider_file test vue_ for the same reason.
                     app->fenetre_ = nullptr;
                     app->vue_ = nullptr;
                     if (app->options_.a_la_fermeture) {
                       app->options_.a_la_fermeture();
                       return;
                     }
                     // _exit does not flush the C streams, so output still buffered would be lost
                     // without these two calls.
                     std::fflush(stdout);
                     std::fflush(stderr);
                     _exit(0);
                   }),
                   this);
}

ApplicationGtk::~ApplicationGtk() {
  // The idle check holds a bare pointer to this object and would otherwise run after its
  // destruction.
  if (sortie_prevue_ != 0) g_source_remove(sortie_prevue_);
  // Gives back the reference taken in servir_ipc for each call still waiting; no answer is sent
  // for these.
  for (auto& [cle, requete] : en_attente_) g_object_unref(requete);
  if (fenetre_ != nullptr) {
    // Destroying the window emits "destroy", whose handler ends the whole process when there is no
    // callback. An empty callback makes it return instead, and also keeps the caller's own
    // callback from firing during destruction.
    options_.a_la_fermeture = [] {};
    gtk_widget_destroy(fenetre_);
  }
  if (contexte_ != nullptr) g_object_unref(contexte_);
}

void ApplicationGtk::ouvrir() {
  gtk_widget_show_all(fenetre_);
  const std::string adresse = fmt::format("{}/{}", kOrigine, configuration_.fenetre.adresse);
  webkit_web_view_load_uri(vue_, adresse.c_str());
}

void ApplicationGtk::boucle() { gtk_main(); }

std::expected<std::filesystem::path, std::string> ApplicationGtk::dossier_ressources() {
  if (options_.ressources) return options_.ressources();
  return vantrel_lib::dossier_ressources();
}

// reponse_app chooses the status, type and body from the path, with a null path taken as empty.
// Whatever it answers, the configuration's content policy goes along, and "nosniff" holds the
// engine to the declared type.
void ApplicationGtk::servir_app(WebKitURISchemeRequest* requete) {
  const char* chemin = webkit_uri_scheme_request_get_path(requete);
  ReponseApp r = reponse_app(*configuration_.fichiers, chemin == nullptr ? "" : chemin);
  fin_requete(requete, r.statut, r.type_contenu, std::move(r.corps),
              {{"Content-Security-Policy", std::string(configuration_.csp)}, {"X-Content-Type-Options", "nosniff"}});
}

// Takes one call from the page: it checks who is asking, then the method, then decodes the command
// name from the path and the envelope from the body. Each failed step answers at once and returns.
// A call that passes them all stays open in en_attente_ until its reply comes back through the
// queue.
void ApplicationGtk::servir_ipc(WebKitURISchemeRequest* requete) {
  // Also used for the preflight below, where it is no refusal: the empty 204 carries the headers
  // that allow the POST to follow.
  const auto refuser = [&](int statut, std::string texte) {
    fin_requete(requete, statut, "text/plain; charset=utf-8", std::move(texte), entetes_ipc());
  };
  // Only the page of this window, on the `app` scheme, is heard.
  const char* uri_page = vue_ == nullptr ? nullptr : webkit_web_view_get_uri(vue_);
  // The view's current address is tested as well as its identity, so a call is turned down while
  // the view shows anything outside the app origin.
  if (webkit_uri_scheme_request_get_web_view(requete) != vue_ || uri_page == nullptr || !sur_app(uri_page))
    return refuser(403, "refusé");
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(requete)) {
    const char* origine = soup_message_headers_get_one(h, "Origin");
    if (origine != nullptr && std::string_view(origine) != kOrigine) return refuser(403, "refusé");
  }
  const char* methode = webkit_uri_scheme_request_get_http_method(requete);
  if (methode != nullptr && std::string_view(methode) == "OPTIONS") return refuser(204, "");
  if (methode == nullptr || std::string_view(methode) != "POST") return refuser(405, "méthode refusée");

  const char* chemin = webkit_uri_scheme_request_get_path(requete);
  std::string_view brut = chemin == nullptr ? "" : chemin;
  // The command is the path without its leading slash, still percent-encoded: "/a%20b" leaves
  // "a%20b" for the decoder.
  if (brut.starts_with('/')) brut.remove_prefix(1);
  auto nom = decoder_pourcent(brut);
  if (!nom) return refuser(400, "nom de commande illisible");

  std::string corps;
  if (GInputStream* flux = webkit_uri_scheme_request_get_http_body(requete)) {
    char tampon[65536];
    for (;;) {
      gsize lus = 0;
      // read_all fills the buffer unless the stream ends, so a short count means the end. A body
      // of 70000 bytes gives 65536 and then 4464; one of exactly 65536 needs a second read that
      // returns 0. Each way out of the loop releases the stream.
      if (!g_input_stream_read_all(flux, tampon, sizeof tampon, &lus, nullptr, nullptr)) {
        g_object_unref(flux);
        return refuser(400, "corps illisible");
      }
      corps.append(tampon, lus);
      if (lus < sizeof tampon) break;
    }
    g_object_unref(flux);
  }
  auto enveloppe = lire_enveloppe(corps);
  if (!enveloppe) return refuser(400, enveloppe.error());
  // Identifiers need to be unique only within one page load, since the page number is part of the
  // key. A second call reusing an id still in flight is refused, because its reply could not be
  // told from the first one's.
  const auto cle = std::make_pair(page_, enveloppe->id);
  if (en_attente_.contains(cle)) return refuser(400, "identifiant d'appel déjà en cours");
  // The extra reference keeps the request alive after this handler returns. The entry is stored
  // before the bridge is called, as the reply is matched by this key; vider_file, page_commencee
  // or the destructor releases it.
  en_attente_.emplace(cle, WEBKIT_URI_SCHEME_REQUEST(g_object_ref(requete)));
  pont_.appeler(page_, enveloppe->id, std::move(*nom), std::move(enveloppe->arguments), std::move(enveloppe->refus));
}

void ApplicationGtk::page_commencee() {
  // The previous page has gone: its channels close and its pending calls are answered with an
  // error nobody reads; their late replies find nothing and are dropped.
  pont_.page_partie(page_);
  for (auto it = en_attente_.begin(); it != en_attente_.end();) {
    if (it->first.first != page_) {
      ++it;
      continue;
    }
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "page partie");
    webkit_uri_scheme_request_finish_error(it->second, e);
    g_error_free(e);
    g_object_unref(it->second);
    // erase returns the following entry, which is why the loop header does not advance the
    // iterator.
    it = en_attente_.erase(it);
  }
  // The first load takes page_ from 0 to 1, which leaves 0 free to mean "whatever page is current"
  // in vider_file.
  ++page_;
}

void ApplicationGtk::emettre(std::string_view evenement, const nlohmann::ordered_json& donnees) {
  pont_.emettre(evenement, donnees);
}

bool ApplicationGtk::envoyer_canal(uint64_t page, uint64_t canal, const nlohmann::ordered_json& message) {
  return pont_.envoyer_canal(page, canal, message);
}

// Queues a message for one page, or for the current one when page is 0. The id is left at 0
// because messages, unlike replies, are not matched to a request.
void ApplicationGtk::vers_page(uint64_t page, std::string message) {
  pousser({false, page, 0, std::move(message)});
}

void ApplicationGtk::reponse(uint64_t page, uint64_t id, std::string message) {
  pousser({true, page, id, std::move(message)});
}

// May be called from any thread. The lock covers both the queue and vidage_prevu_, so exactly one
// caller sees the flag change from false to true and schedules the drain. Three pushes before the
// loop turns cause one drain of three elements.
void ApplicationGtk::pousser(Element e) {
  bool prevoir = false;
  {
    std::lock_guard v(file_mutex_);
    file_.push_back(std::move(e));
    prevoir = !std::exchange(vidage_prevu_, true);
  }
  // Always through the loop, even from the main thread, so a reply is never sent from inside the
  // handler that is still delivering its call.
  if (prevoir)
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer moi) -> gboolean {
          static_cast<ApplicationGtk*>(moi)->vider_file();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

// Main thread. Consecutive page messages go out as one script; a reply waits until every script
// sent before it has run in the page, so a call's channel messages are there before its reply.
void ApplicationGtk::vider_file() {
  // Take the queue m1, m2, R, m3. The first turn sends m1 and m2 as one script and evaluations_
  // becomes 1. The second finds R in front with a script still running and returns. When the
  // script ends, evaluation_finie calls again: R is answered, then m3 goes out as a script of its
  // own.
  for (;;) {
    std::deque<Element> lot;
    {
      std::lock_guard v(file_mutex_);
      if (file_.empty() || (file_.front().est_reponse && evaluations_ > 0)) {
        // The flag stays true while a reply is held back, so new pushes do not schedule a drain
        // that could not move it. With an empty queue it goes back to false and the next push
        // schedules again.
        vidage_prevu_ = !file_.empty();  // resumed by evaluation_finie
        return;
      }
      while (!file_.empty() && !file_.front().est_reponse) {
        lot.push_back(std::move(file_.front()));
        file_.pop_front();
      }
      // Nothing was collected, so the front is a reply, and no script is running. Replies are
      // taken one at a time.
      if (lot.empty()) {
        lot.push_back(std::move(file_.front()));
        file_.pop_front();
      }
    }
    if (lot.front().est_reponse) {
      Element& r = lot.front();
      const auto it = en_attente_.find({r.page, r.id});
      if (it == en_attente_.end()) continue;  // its page has gone
      WebKitURISchemeRequest* requete = it->second;
      // The entry goes before the answer is sent; from here the local pointer carries the
      // reference, released after fin_requete.
      en_attente_.erase(it);
      fin_requete(requete, 200, "application/json", std::move(r.message), entetes_ipc());
      g_object_unref(requete);
      continue;
    }
    // The receiver is passed in and tested once, so in a page that has not defined it the messages
    // of this batch are dropped without a script error.
    std::string script = "(function(r){if(typeof r!=='function')return;";
    bool vide = true;
    for (Element& m : lot) {
      if (m.page != 0 && m.page != page_) continue;  // for a page that has gone
      script += "r(";
      // The message is inserted as source text, not as a quoted string, so it must already be a
      // valid script expression, such as serialized JSON.
      script += m.message;
      script += ");";
      vide = false;
    }
    script += "})(window.__vantrel_recevoir)";
    // A batch made up wholly of messages for earlier pages runs no script, and must not count in
    // evaluations_ because no completion would bring the count back down.
    if (vide || vue_ == nullptr) continue;
    ++evaluations_;
    webkit_web_view_evaluate_javascript(
        vue_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer moi) {
          // A script that failed gives a null value here, and its error is ignored. The count must
          // drop in both cases, or replies would wait for ever.
          if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, nullptr))
            g_object_unref(v);
          static_cast<ApplicationGtk*>(moi)->evaluation_finie();
        },
        this);
  }
}

void ApplicationGtk::evaluation_finie() {
  --evaluations_;
  // With several scripts in flight, only the last to finish resumes the queue, since a reply waits
  // for all of those sent before it.
  if (evaluations_ == 0) vider_file();
}

namespace {

GdkAtom cible_liste_uri(GtkWidget* vue, GdkDragContext* contexte) {
  return gtk_drag_dest_find_target(vue, contexte, nullptr);
}

}  // namespace

// Runs on each pointer move of a drag. The first move with a usable target asks for the file list,
// and later ones report "over" once "enter" has gone out. Moves arriving in between send nothing,
// because demandes_ is not empty. Returning true claims the signal, even for a drag that is
// refused.
bool ApplicationGtk::glissement_mouvement(GdkDragContext* contexte, unsigned temps) {
  GtkWidget* vue = GTK_WIDGET(vue_);
  const GdkAtom cible = cible_liste_uri(vue, contexte);
  if (cible == GDK_NONE) {
    gdk_drag_status(contexte, static_cast<GdkDragAction>(0), temps);
    return true;
  }
  if (sortie_prevue_ != 0) {
    // Back over the view before the pending "leave" went out: the drag goes on.
    g_source_remove(sortie_prevue_);
    sortie_prevue_ = 0;
  }
  if (glisse_) {
    deposer("over", {});
  } else if (demandes_.empty()) {
    // "enter" carries the paths: ask for the list first.
    demandes_.push_back(false);
    gtk_drag_get_data(vue, contexte, cible, temps);
  }
  gdk_drag_status(contexte, GDK_ACTION_COPY, temps);
  return true;
}

void ApplicationGtk::glissement_sortie() {
  // GTK reports a leave just before a drop too: decide once the drop had its chance to start.
  if (sortie_prevue_ != 0) return;
  sortie_prevue_ = g_idle_add(
      [](gpointer moi) -> gboolean {
        auto* app = static_cast<ApplicationGtk*>(moi);
        // The source removes itself on return, so its id is cleared first; otherwise a later
        // motion or the destructor would try to remove a source that no longer exists.
        app->sortie_prevue_ = 0;
        app->glissement_fin_sortie();
        return G_SOURCE_REMOVE;
      },
      this);
}

void ApplicationGtk::glissement_fin_sortie() {
  // A drop has started, so the leave that GTK reported before it is not passed on; the drop's own
  // data will close the drag.
  if (depot_) return;
  // An "enter" still waiting for its list is not sent any more.
  std::erase(demandes_, false);
  // "leave" goes out only if "enter" did, and resetting the flag in the same step keeps it from
  // being sent twice.
  if (std::exchange(glisse_, false)) deposer("leave", {});
}

bool ApplicationGtk::glissement_depot(GdkDragContext* contexte, unsigned temps) {
  GtkWidget* vue = GTK_WIDGET(vue_);
  const GdkAtom cible = cible_liste_uri(vue, contexte);
  if (cible == GDK_NONE) {
    gtk_drag_finish(contexte, FALSE, FALSE, temps);
    return true;
  }
  // Set before the data is requested, so that the leave check still pending in the idle queue
  // finds the drop under way and does nothing.
  depot_ = true;
  demandes_.push_back(true);
  gtk_drag_get_data(vue, contexte, cible, temps);
  return true;
}

void ApplicationGtk::glissement_donnees(GdkDragContext* contexte, GtkSelectionData* donnees, unsigned temps) {
  if (demandes_.empty()) return;  // an "enter" given up when the drag left
  // Answers are matched to requests by order. If the drop comes before the "enter" list has
  // arrived, demandes_ holds false, true: the first list is reported as "enter" and the second as
  // "drop".
  const bool depot = demandes_.front();
  demandes_.pop_front();
  std::vector<std::string> chemins;
  // The length is negative when the transfer failed. The paths then stay empty, but a drop is
  // still reported and finished, so neither the page nor the drag source is left waiting.
  const gint longueur = gtk_selection_data_get_length(donnees);
  if (const guchar* octets = gtk_selection_data_get_data(donnees); octets != nullptr && longueur > 0)
    chemins = chemins_uri_list(std::string_view(reinterpret_cast<const char*>(octets), static_cast<size_t>(longueur)));
  if (!depot) {
    glisse_ = true;
    deposer("enter", chemins);
    return;
  }
  glisse_ = false;
  depot_ = false;
  deposer("drop", chemins);
  // The drop counts as a success only if at least one local path came out of it. The second flag
  // is FALSE because this is a copy: the source must not delete its files.
  gtk_drag_finish(contexte, !chemins.empty(), FALSE, temps);
}

std::expected<void, std::string> ApplicationGtk::ouvrir_lien(const std::string& url) { return lancer_lien(url); }

// Shows the message and returns the label of the chosen button. gtk_dialog_run spins a nested main
// loop, so queue drains, page loads and other handlers can run before this returns; callers should
// not count on unchanged state.
std::optional<std::string> ApplicationGtk::dialogue_message(const std::optional<std::string>& titre,
                                                            const std::string& message, GenreDialogue genre,
                                                            const std::vector<std::string>& boutons) {
  const GtkMessageType type = genre == GenreDialogue::Erreur          ? GTK_MESSAGE_ERROR
                              : genre == GenreDialogue::Avertissement ? GTK_MESSAGE_WARNING
                                                                      : GTK_MESSAGE_INFO;
  // The text goes through "%s" so that a percent sign in it is shown as it stands instead of being
  // read as a format.
  GtkWidget* d = gtk_message_dialog_new(fenetre_ == nullptr ? nullptr : GTK_WINDOW(fenetre_), GTK_DIALOG_MODAL, type,
                                        GTK_BUTTONS_NONE, "%s", message.c_str());
  if (titre) gtk_window_set_title(GTK_WINDOW(d), titre->c_str());
  for (size_t i = 0; i < boutons.size(); ++i) gtk_dialog_add_button(GTK_DIALOG(d), boutons[i].c_str(), static_cast<int>(i));
  const int r = gtk_dialog_run(GTK_DIALOG(d));
  gtk_widget_destroy(d);
  // Each button's response is its index, from 0. GTK's own responses, such as closing the dialog,
  // are negative and give no choice.
  if (r < 0 || static_cast<size_t>(r) >= boutons.size()) return std::nullopt;
  return boutons[static_cast<size_t>(r)];
}

namespace {

// Shared by the open and save dialogs. An empty result covers a cancelled dialog as well as a
// choice without a local file name.
std::optional<std::filesystem::path> choisir(GtkWidget* parent, GtkFileChooserAction action,
                                             const std::optional<std::string>& titre,
                                             const std::optional<std::string>& defaut,
                                             const std::vector<FiltreFichiers>& filtres) {
  GtkWidget* d = gtk_file_chooser_dialog_new(titre ? titre->c_str() : nullptr,
                                             parent == nullptr ? nullptr : GTK_WINDOW(parent), action, "_Annuler",
                                             GTK_RESPONSE_CANCEL,
                                             action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Enregistrer" : "_Ouvrir",
                                             GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(d), FALSE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(d), TRUE);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(d), TRUE);
    if (defaut && !defaut->empty()) {
      // A default with a folder opens there; the name alone is offered for editing.
      const std::filesystem::path p(*defaut);
      // With "/tmp/a.txt" the dialog opens in /tmp and offers "a.txt". With "a.txt", or when the
      // folder does not exist, the starting folder is left to GTK and the name is still offered.
      if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path()))
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d), p.parent_path().c_str());
      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(d), p.filename().c_str());
    }
  }
  for (const auto& f : filtres) {
    GtkFileFilter* filtre = gtk_file_filter_new();
    gtk_file_filter_set_name(filtre, f.nom.c_str());
    // Extensions are given without their dot: "png" becomes the pattern "*.png".
    for (const auto& e : f.extensions) gtk_file_filter_add_pattern(filtre, ("*." + e).c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(d), filtre);
  }
  std::optional<std::filesystem::path> choix;
  if (gtk_dialog_run(GTK_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
    if (char* nom = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
      choix = std::filesystem::path(nom);
      g_free(nom);
    }
  }
  gtk_widget_destroy(d);
  return choix;
}

}  // namespace

std::optional<std::filesystem::path> ApplicationGtk::dialogue_ouvrir(const std::optional<std::string>& titre,
                                                                     const std::vector<FiltreFichiers>& filtres) {
  return choisir(fenetre_, GTK_FILE_CHOOSER_ACTION_OPEN, titre, std::nullopt, filtres);
}

std::optional<std::filesystem::path> ApplicationGtk::dialogue_enregistrer(
    const std::optional<std::string>& titre, const std::optional<std::string>& chemin_defaut,
    const std::vector<FiltreFichiers>& filtres) {
  return choisir(fenetre_, GTK_FILE_CHOOSER_ACTION_SAVE, titre, chemin_defaut, filtres);
}

// Replaces the process with a fresh run of the same executable, which keeps its process id.
// Streams are flushed first because both execv and _exit discard what they still hold. execv
// returns only on failure, so that case ends like an empty argument list: the process exits with
// status 0.
void ApplicationGtk::redemarrer() {
  std::vector<char*> argv;
  for (auto& a : options_.arguments) argv.push_back(a.data());
  // execv expects the argument array to end with a null pointer. The strings themselves belong to
  // options_ and stay in place until the call.
  argv.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  if (!options_.arguments.empty()) ::execv("/proc/self/exe", argv.data());
  _exit(0);
}

}  // namespace vantrel_shell
