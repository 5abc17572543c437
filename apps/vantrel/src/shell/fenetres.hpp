// Further top-level windows: a labelled window holding a web view on an external address, with a
// navigation hook, a page-load hook and window-event hooks. Their pages get no command bridge: the
// application's schemes are not reachable from them.
//
// Every operation of `Fenetres` runs on the main thread; from a task, go through `sur_principal`,
// which always passes through the main loop (never inside the signal handler that is running).
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "shell/runtime.hpp"

namespace vantrel_shell {

enum class Chargement { Debut, Fin };
enum class EvenementFenetre { FermetureDemandee, Detruite };

struct DescriptionFenetre {
  std::string etiquette;
  std::string adresse;  // an absolute external address
  std::string titre;
  int largeur = 800;
  int hauteur = 600;
  int largeur_min = 0;  // 0: no minimum
  int hauteur_min = 0;
  bool centree = false;
  bool visible = true;
  // For each navigation the page is about to make (main frame, frames, redirects, new-window
  // requests), with the target address: true lets it go. None: everything goes.
  std::function<bool(const std::string& adresse)> navigation;
  // The start and the end of each load of the page (a failed load ends too).
  std::function<void(Chargement)> chargement;
};

class Fenetres {
 public:
  virtual ~Fenetres() = default;

  // Creates the window; fails when the label is taken or the address is not absolute.
  virtual std::expected<void, std::string> creer(DescriptionFenetre description) = 0;
  virtual bool existe(std::string_view etiquette) const = 0;
  // Asks the window to close, as its close button does (the close-request event, then destruction).
  virtual std::expected<void, std::string> fermer(std::string_view etiquette) = 0;
  // Destroys the window at once, without a close request.
  virtual std::expected<void, std::string> detruire(std::string_view etiquette) = 0;
  // The hook called on the close request and on destruction; it never keeps the window open.
  virtual std::expected<void, std::string> sur_evenement(std::string_view etiquette,
                                                         std::function<void(EvenementFenetre)> hook) = 0;
  // Raises the window and gives it the keyboard focus.
  virtual std::expected<void, std::string> presenter(std::string_view etiquette) = 0;

  // Queues `f` on the main loop. Any thread.
  virtual void poster(std::function<void()> f) = 0;
};

// Whether `adresse` parses as an absolute URI; the parser's message otherwise.
std::expected<void, std::string> adresse_absolue(std::string_view adresse);

// The text of a failure to reach the windows (a shell without any, such as the headless driver).
inline constexpr std::string_view kSansFenetres = "aucune fenêtre ne peut être ouverte ici";

// Runs `f(fenetres)` on the main thread and resumes the task with its result.
template <class F>
Tache<std::invoke_result_t<F&, Fenetres&>> sur_principal(Fenetres& fenetres, F f) {
  using R = std::invoke_result_t<F&, Fenetres&>;
  auto canal = std::make_shared<CanalUnique<R>>();
  std::function<void()> tache = [canal, f = std::move(f), &fenetres]() mutable { canal->envoyer(f(fenetres)); };
  fenetres.poster(std::move(tache));
  co_return co_await canal->recevoir();
}

}  // namespace vantrel_shell
