/*
 * Prepares the private data folder, ties file dialogs and drops to the read and write grants, and
 * implements the handle that records calls for tests. The choosers call the virtual dialogs and
 * grant the answer before returning it, so the page never holds a chosen path that lacks its
 * grant. In the recording handle one mutex guards the recorded lists, the open channels and the
 * scripted answers, and all three dialogs draw on the same answer queue.
 */
#include "shell/application.hpp"

#include <fmt/core.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lib/ressources.hpp"

namespace vantrel_shell {

namespace fs = std::filesystem;

Runtime& Application::runtime() {
  // Threads racing on the first call wait until one has built the runtime. If its constructor
  // throws, the flag stays unset and the next call tries again.
  std::call_once(runtime_cree_, [this] { runtime_ = std::make_unique<Runtime>(); });
  return *runtime_;
}

std::expected<void, std::string> creer_dossier_prive(const fs::path& dossier) {
  if (!dossier.is_absolute())
    return std::unexpected(fmt::format("dossier de données « {} » : chemin non absolu", dossier.string()));
  fs::path courant;
  // The walk starts at the root and adds one component a turn: "/a/b" tries "/", "/a", then
  // "/a/b".
  for (const auto& partie : dossier) {
    courant /= partie;
    if (::mkdir(courant.c_str(), 0700) == 0) continue;
    // EEXIST only says the name is taken, perhaps by a file: one in mid-path makes the next mkdir
    // fail, one at the end is caught by the stat below.
    if (errno != EEXIST)
      return std::unexpected(
          fmt::format("création du dossier « {} » : {}", courant.string(), std::strerror(errno)));
  }
  struct stat s {};
  if (::stat(dossier.c_str(), &s) != 0 || !S_ISDIR(s.st_mode))
    return std::unexpected(fmt::format("« {} » n'est pas un dossier", dossier.string()));
  // The mask keeps the setuid, setgid and sticky bits, so 02700 is reset just as 0755 is. Parents
  // that already existed keep their modes.
  if ((s.st_mode & 07777) != 0700 && ::chmod(dossier.c_str(), 0700) != 0)
    return std::unexpected(
        fmt::format("droits du dossier « {} » : {}", dossier.string(), std::strerror(errno)));
  return {};
}

std::expected<fs::path, std::string> Application::dossier_donnees() {
  fs::path base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // An empty or relative value counts as unset and falls through to HOME. With HOME=/home/a the
  // base becomes /home/a/.local/share.
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = fs::path(home) / ".local" / "share";
  } else {
    return std::unexpected(std::string("dossier de données introuvable : ni XDG_DATA_HOME ni HOME"));
  }
  const fs::path dossier = base / identifiant();
  if (auto r = creer_dossier_prive(dossier); !r) return std::unexpected(r.error());
  return dossier;
}

std::optional<fs::path> Application::choisir_ouvrir(const std::optional<std::string>& titre,
                                                    const std::vector<FiltreFichiers>& filtres) {
  auto choix = dialogue_ouvrir(titre, filtres);
  // A closed dialog grants nothing.
  if (choix) autorisations_.accorder_lecture(*choix);
  return choix;
}

std::optional<fs::path> Application::choisir_enregistrer(const std::optional<std::string>& titre,
                                                         const std::optional<std::string>& chemin_defaut,
                                                         const std::vector<FiltreFichiers>& filtres) {
  auto choix = dialogue_enregistrer(titre, chemin_defaut, filtres);
  // Grants writing only; reading the same path back needs a grant of its own.
  if (choix) autorisations_.accorder_ecriture(*choix);
  return choix;
}

void Application::deposer(std::string_view type, const std::vector<std::string>& chemins) {
  // Paths that merely hover ("enter") are reported but not granted. The grants come before the
  // event, so a page reacting to it can read the files at once.
  if (type == "drop")
    for (const auto& c : chemins) autorisations_.accorder_lecture(fs::path(c));
  nlohmann::ordered_json d = nlohmann::ordered_json::object();
  d["type"] = type;
  d["chemins"] = chemins;
  emettre("_depot", d);
}

std::expected<fs::path, std::string> ApplicationEnregistreuse::dossier_ressources() {
  // A folder given to the constructor takes precedence over the library's lookup.
  if (ressources_) return *ressources_;
  return vantrel_lib::dossier_ressources();
}

void ApplicationEnregistreuse::emettre(std::string_view evenement, const nlohmann::ordered_json& donnees) {
  std::lock_guard v(mutex_);
  evenements_.push_back({std::string(evenement), donnees});
}

bool ApplicationEnregistreuse::envoyer_canal(uint64_t, uint64_t canal, const nlohmann::ordered_json& message) {
  std::lock_guard v(mutex_);
  // After ouvrir_canal(3), a message on channel 4 returns false and is not recorded. The page
  // number plays no part.
  if (!canaux_.empty() && std::find(canaux_.begin(), canaux_.end(), canal) == canaux_.end()) return false;
  messages_.push_back({canal, message});
  return true;
}

std::expected<void, std::string> ApplicationEnregistreuse::ouvrir_lien(const std::string& url) {
  std::lock_guard v(mutex_);
  liens_.push_back(url);
  return {};
}

std::optional<std::string> ApplicationEnregistreuse::dialogue_message(const std::optional<std::string>&,
                                                                      const std::string&, GenreDialogue,
                                                                      const std::vector<std::string>&) {
  std::lock_guard v(mutex_);
  // An empty queue and a queued nullopt look the same to the caller: a closed dialog.
  if (reponses_.empty()) return std::nullopt;
  auto r = std::move(reponses_.front());
  reponses_.erase(reponses_.begin());
  return r;
}

std::optional<fs::path> ApplicationEnregistreuse::dialogue_ouvrir(const std::optional<std::string>& titre,
                                                                  const std::vector<FiltreFichiers>&) {
  // Takes no lock here, because dialogue_message locks the same non-recursive mutex. The scripted
  // text becomes the path unchecked against the filters.
  auto r = dialogue_message(titre, "", GenreDialogue::Info, {});
  if (!r) return std::nullopt;
  return fs::path(*r);
}

std::optional<fs::path> ApplicationEnregistreuse::dialogue_enregistrer(const std::optional<std::string>& titre,
                                                                       const std::optional<std::string>&,
                                                                       const std::vector<FiltreFichiers>& f) {
  return dialogue_ouvrir(titre, f);
}

// Only counts the request and returns, so the code after the call still runs in a test.
void ApplicationEnregistreuse::redemarrer() {
  std::lock_guard v(mutex_);
  ++redemarrages_;
}

void ApplicationEnregistreuse::ouvrir_canal(uint64_t canal) {
  std::lock_guard v(mutex_);
  canaux_.push_back(canal);
}

void ApplicationEnregistreuse::repondre_dialogue(std::optional<std::string> reponse) {
  std::lock_guard v(mutex_);
  reponses_.push_back(std::move(reponse));
}

// Returns a copy made under the lock, so a test can walk it while other threads still record; the
// other getters do likewise.
std::vector<ApplicationEnregistreuse::Evenement> ApplicationEnregistreuse::evenements() const {
  std::lock_guard v(mutex_);
  return evenements_;
}
std::vector<ApplicationEnregistreuse::MessageCanal> ApplicationEnregistreuse::messages() const {
  std::lock_guard v(mutex_);
  return messages_;
}
std::vector<std::string> ApplicationEnregistreuse::liens() const {
  std::lock_guard v(mutex_);
  return liens_;
}
int ApplicationEnregistreuse::redemarrages() const {
  std::lock_guard v(mutex_);
  return redemarrages_;
}

}  // namespace vantrel_shell
