// The GTK shell: the one window "main", its web view on the `app` scheme (the embedded files) and
// the `ipc` scheme (the page's calls), and the application handle built on them.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "config/configuration.hpp"
#include "shell/application.hpp"
#include "shell/gtk/fenetres.hpp"
#include "shell/pont.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _GdkDragContext GdkDragContext;
typedef struct _GtkSelectionData GtkSelectionData;

namespace vantrel_shell {

struct OptionsFenetre {
  // A context that keeps no data on disk (tests).
  bool ephemere = false;
  // What closing the window does; by default the event loop ends and the process leaves with
  // _exit(0), so no static destructor runs beside a still-running background thread.
  std::function<void()> a_la_fermeture;
  // The program's arguments, for a restart.
  std::vector<std::string> arguments;
  // The names the page may call; by default the application's permission set.
  Pont::Permission permise;
  // Where the engine's resources are; by default found beside the executable or under XDG folders.
  std::function<std::expected<std::filesystem::path, std::string>()> ressources;
};

class ApplicationGtk final : public Application, private SortiePont {
 public:
  // GTK must be initialised. Creates the window from the configuration's window table, hidden.
  ApplicationGtk(const vantrel_config::Configuration& configuration, Repartiteur repartiteur,
                 OptionsFenetre options = {});
  ~ApplicationGtk() override;

  // Shows the window and starts loading the configured address.
  void ouvrir();
  // Runs the GTK event loop until the window closes (only returns when `a_la_fermeture` lets it).
  void boucle();

  GtkWidget* fenetre() const { return fenetre_; }
  WebKitWebView* vue() const { return vue_; }
  // The current page load (changes at every navigation of the main frame).
  uint64_t page() const { return page_; }

  std::expected<std::filesystem::path, std::string> dossier_ressources() override;
  void emettre(std::string_view evenement, const nlohmann::ordered_json& donnees) override;
  bool envoyer_canal(uint64_t page, uint64_t canal, const nlohmann::ordered_json& message) override;
  std::expected<void, std::string> ouvrir_lien(const std::string& url) override;
  std::optional<std::string> dialogue_message(const std::optional<std::string>& titre, const std::string& message,
                                              GenreDialogue genre, const std::vector<std::string>& boutons) override;
  std::optional<std::filesystem::path> dialogue_ouvrir(const std::optional<std::string>& titre,
                                                       const std::vector<FiltreFichiers>& filtres) override;
  std::optional<std::filesystem::path> dialogue_enregistrer(const std::optional<std::string>& titre,
                                                            const std::optional<std::string>& chemin_defaut,
                                                            const std::vector<FiltreFichiers>& filtres) override;
  void redemarrer() override;
  Fenetres* fenetres() override { return &fenetres_; }

  // Scheme handlers and signal handlers (GTK main thread).
  void servir_app(WebKitURISchemeRequest* requete);
  void servir_ipc(WebKitURISchemeRequest* requete);
  void page_commencee();
  void vider_file();
  void evaluation_finie();
  // Files dragged over the web view (GTK drag-and-drop signals). WebKit's own handling, which would
  // load a dropped file into the window, never runs.
  bool glissement_mouvement(GdkDragContext* contexte, unsigned temps);
  void glissement_sortie();
  bool glissement_depot(GdkDragContext* contexte, unsigned temps);
  void glissement_donnees(GdkDragContext* contexte, GtkSelectionData* donnees, unsigned temps);
  void glissement_fin_sortie();

 private:
  // SortiePont: any thread; everything passes one FIFO drained on the main thread.
  void vers_page(uint64_t page, std::string message) override;
  void reponse(uint64_t page, uint64_t id, std::string message) override;

  struct Element {
    bool est_reponse = false;
    uint64_t page = 0;
    uint64_t id = 0;
    std::string message;
  };
  void pousser(Element e);

  const vantrel_config::Configuration& configuration_;
  OptionsFenetre options_;
  Pont pont_;
  WebKitWebContext* contexte_ = nullptr;
  GtkWidget* fenetre_ = nullptr;
  WebKitWebView* vue_ = nullptr;
  uint64_t page_ = 0;  // main thread only
  std::map<std::pair<uint64_t, uint64_t>, WebKitURISchemeRequest*> en_attente_;  // main thread only
  int evaluations_ = 0;  // scripts sent to the page and not finished yet (main thread only)

  // The drag in progress (main thread only): its "enter" was sent; the data requests not answered
  // yet, in order (true for the drop's); a drop started; the pending "leave" check.
  bool glisse_ = false;
  std::deque<bool> demandes_;
  bool depot_ = false;
  unsigned sortie_prevue_ = 0;

  std::mutex file_mutex_;
  std::deque<Element> file_;
  bool vidage_prevu_ = false;

  // The sign-in and sign-out windows, on a web context of their own.
  FenetresGtk fenetres_;
};

}  // namespace vantrel_shell
