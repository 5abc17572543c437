/*
 * Simulates windows with a map, a task queue and one loop thread that runs the queued tasks in
 * order. Creating a window records it and starts a detached thread that follows its redirects;
 * that thread never touches the map itself but posts tasks, or waits for one when it needs an
 * answer. The mutex guards only the queue, so the window methods, which use the map without
 * locking, must be called from the loop thread, usually through poster.
 */
#include "pilote/fenetres.hpp"

#include <curl/curl.h>

#include <future>
#include <memory>

#include "vantrel_passerelle/passerelle.hpp"

namespace vantrel_pilote {

using vantrel_shell::Chargement;
using vantrel_shell::EvenementFenetre;

namespace {

constexpr int kRedirectionsMax = 10;

std::string absente(std::string_view etiquette) { return "aucune fenêtre « " + std::string(etiquette) + " »"; }

size_t ignorer(char*, size_t taille, size_t nombre, void*) { return taille * nombre; }

// One GET without following redirects: the redirect's absolute target, or none for any other
// reply and for a failure.
std::optional<std::string> redirection(const std::string& adresse) {
  const bool http = vantrel_passerelle::adresse_http_boucle_locale(adresse);
  // Applied to every hop, so a redirect to plain http on another host, or to any other scheme,
  // ends the load here.
  if (!http && !adresse.starts_with("https://")) return std::nullopt;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::nullopt;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, adresse.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, http ? "http" : "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Loads run on several threads, where libcurl's signal-based timeouts must not be used.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  // Without a write callback libcurl would print the body on standard output, which carries the
  // driver's own lines.
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, ignorer);
  if (curl_easy_perform(c) != CURLE_OK) return std::nullopt;
  long statut = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &statut);
  char* cible = nullptr;
  // A 3xx reply without a Location, such as a 304, leaves `cible` null and counts as no redirect.
  // The string belongs to the curl handle, so it is copied before the handle is freed.
  if (statut < 300 || statut > 399 || curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &cible) != CURLE_OK ||
      cible == nullptr) {
    return std::nullopt;
  }
  return std::string(cible);
}

}  // namespace

// `fil_` is the last member declared, so the queue, mutex and condition variable exist before the
// thread starts using them.
FenetresSansTete::FenetresSansTete() : fil_([this] { boucle(); }) {}

void FenetresSansTete::boucle() {
  for (;;) {
    std::function<void()> f;
    {
      // The lock is released before `f` runs; a task that posts another would otherwise deadlock
      // on the mutex.
      std::unique_lock verrou(mutex_);
      signal_.wait(verrou, [this] { return !file_.empty(); });
      f = std::move(file_.front());
      file_.pop_front();
    }
    f();
  }
}

void FenetresSansTete::poster(std::function<void()> f) {
  {
    std::lock_guard verrou(mutex_);
    file_.push_back(std::move(f));
  }
  signal_.notify_one();
}

bool FenetresSansTete::sur_boucle(std::function<bool()> f) {
  // std::function needs a copyable target and a promise can only be moved, hence the shared
  // pointer. Called from the loop thread, the wait below would never end, as the task could not be
  // reached.
  auto promesse = std::make_shared<std::promise<bool>>();
  auto resultat = promesse->get_future();
  poster([promesse, f = std::move(f)] { promesse->set_value(f()); });
  return resultat.get();
}

std::expected<void, std::string> FenetresSansTete::creer(vantrel_shell::DescriptionFenetre description) {
  if (fenetres_.contains(description.etiquette))
    return std::unexpected("la fenêtre « " + description.etiquette + " » existe déjà");
  if (auto valide = vantrel_shell::adresse_absolue(description.adresse); !valide) return valide;
  // Both are copied before `description` is moved into the map; the loading thread needs its own
  // strings, as the window may vanish meanwhile.
  const std::string etiquette = description.etiquette;
  const std::string adresse = description.adresse;
  const uint64_t numero = ++dernier_numero_;
  fenetres_.emplace(etiquette, Fenetre{std::move(description), nullptr, numero});
  std::thread([this, etiquette, numero, adresse] { charger(etiquette, numero, adresse); }).detach();
  return {};
}

void FenetresSansTete::charger(std::string etiquette, uint64_t numero, std::string adresse) {
  // Whether the window is still this one and lets the navigation go (its hook runs on the loop).
  const auto permise = [&](const std::string& cible) {
    // Capturing by reference works because sur_boucle blocks until the task has run. If "a" was
    // window 1 and has been recreated as window 2, the number differs and the old load stops.
    return sur_boucle([this, &etiquette, numero, &cible] {
      const auto it = fenetres_.find(etiquette);
      if (it == fenetres_.end() || it->second.numero != numero) return false;
      const auto& navigation = it->second.description.navigation;
      return !navigation || navigation(cible);
    });
  };
  const auto fin = [&] {
    // Captured by value, since charger may have returned before this task runs.
    poster([this, etiquette, numero] {
      const auto it = fenetres_.find(etiquette);
      if (it == fenetres_.end() || it->second.numero != numero) return;
      // Copied: the hook may destroy its own window.
      auto chargement = it->second.description.chargement;
      if (chargement) chargement(Chargement::Fin);
    });
  };
  // Posted before the first permise, so the queue's order puts the start hook ahead of the first
  // navigation hook.
  poster([this, etiquette, numero] {
    const auto it = fenetres_.find(etiquette);
    if (it == fenetres_.end() || it->second.numero != numero) return;
    auto chargement = it->second.description.chargement;
    if (chargement) chargement(Chargement::Debut);
  });
  // i runs from 0 to 10, so at most 11 requests are made: the first address and ten redirects. An
  // eleventh target is neither offered nor fetched.
  for (int i = 0; i <= kRedirectionsMax; ++i) {
    if (!permise(adresse)) return fin();
    auto suite = redirection(adresse);
    if (!suite) return fin();
    adresse = std::move(*suite);
  }
  fin();
}

bool FenetresSansTete::existe(std::string_view etiquette) const { return fenetres_.contains(etiquette); }

std::expected<void, std::string> FenetresSansTete::fermer(std::string_view etiquette) {
  const auto it = fenetres_.find(etiquette);
  if (it == fenetres_.end()) return std::unexpected(absente(etiquette));
  // Copied because the hook may destroy the window; detruire then looks the label up again and
  // reports it absent.
  auto hook = it->second.hook;
  if (hook) hook(EvenementFenetre::FermetureDemandee);
  return detruire(etiquette);
}

std::expected<void, std::string> FenetresSansTete::detruire(std::string_view etiquette) {
  const auto it = fenetres_.find(etiquette);
  if (it == fenetres_.end()) return std::unexpected(absente(etiquette));
  // The hook is taken out and the entry erased before the call, so the hook sees the window gone
  // and may create another under the same label.
  auto hook = std::move(it->second.hook);
  fenetres_.erase(it);
  if (hook) hook(EvenementFenetre::Detruite);
  return {};
}

std::expected<void, std::string> FenetresSansTete::sur_evenement(std::string_view etiquette,
                                                                 std::function<void(EvenementFenetre)> hook) {
  const auto it = fenetres_.find(etiquette);
  if (it == fenetres_.end()) return std::unexpected(absente(etiquette));
  it->second.hook = std::move(hook);
  return {};
}

// With no page to bring forward, only the label's existence is checked.
std::expected<void, std::string> FenetresSansTete::presenter(std::string_view etiquette) {
  if (!fenetres_.contains(etiquette)) return std::unexpected(absente(etiquette));
  return {};
}

}  // namespace vantrel_pilote
