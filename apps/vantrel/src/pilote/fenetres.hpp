// The driver's further windows (sign-in, sign-out), without any page: a window "loads" its address
// with plain GET requests, offering each navigation to the window's hook first (the address itself,
// then every redirect), as a web view asks before it leaves for one. Only https, or plain http to a
// loopback host, is fetched; at most 10 redirects are followed. A load ends at the first reply that
// is no redirect, at a navigation the hook refuses, or at a failure; the page-load hook then gets its
// end. Every hook runs on the windows' own main loop, one thread. The object lives as long as the
// process.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "shell/fenetres.hpp"

namespace vantrel_pilote {

class FenetresSansTete final : public vantrel_shell::Fenetres {
 public:
  FenetresSansTete();
  FenetresSansTete(const FenetresSansTete&) = delete;
  FenetresSansTete& operator=(const FenetresSansTete&) = delete;

  std::expected<void, std::string> creer(vantrel_shell::DescriptionFenetre description) override;
  bool existe(std::string_view etiquette) const override;
  std::expected<void, std::string> fermer(std::string_view etiquette) override;
  std::expected<void, std::string> detruire(std::string_view etiquette) override;
  std::expected<void, std::string> sur_evenement(std::string_view etiquette,
                                                 std::function<void(vantrel_shell::EvenementFenetre)> hook) override;
  std::expected<void, std::string> presenter(std::string_view etiquette) override;
  void poster(std::function<void()> f) override;

 private:
  struct Fenetre {
    vantrel_shell::DescriptionFenetre description;
    std::function<void(vantrel_shell::EvenementFenetre)> hook;
    uint64_t numero = 0;  // tells a window from a later one under the same label
  };

  // The load of window `numero`, on a thread of its own; the hooks go through the main loop.
  void charger(std::string etiquette, uint64_t numero, std::string adresse);
  // Runs `f` on the main loop and waits for its result (never from the main loop itself).
  bool sur_boucle(std::function<bool()> f);
  void boucle();

  // Touched on the main loop only.
  std::map<std::string, Fenetre, std::less<>> fenetres_;
  uint64_t dernier_numero_ = 0;

  std::mutex mutex_;
  std::condition_variable signal_;
  std::deque<std::function<void()>> file_;  // under `mutex_`
  std::thread fil_;
};

}  // namespace vantrel_pilote
