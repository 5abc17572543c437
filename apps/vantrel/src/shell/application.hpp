// The application handle: what commands and background threads reach of the shell. One GTK
// implementation (the window), one headless (the driver) and one recording fake for tests.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/autorisations.hpp"
#include "shell/etats.hpp"
#include "shell/fenetres.hpp"
#include "shell/runtime.hpp"

namespace vantrel_shell {

enum class GenreDialogue { Info, Avertissement, Erreur };

struct FiltreFichiers {
  std::string nom;
  std::vector<std::string> extensions;  // without the dot: "txt"
};

class Application {
 public:
  explicit Application(std::string identifiant) : identifiant_(std::move(identifiant)) {}
  virtual ~Application() = default;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The application identifier ("fr.ostrevia.vantrel").
  const std::string& identifiant() const { return identifiant_; }

  // The folder holding the engine's resources ("artefacts" lives in it), or a French sentence.
  virtual std::expected<std::filesystem::path, std::string> dossier_ressources() = 0;

  // The per-user data folder: $XDG_DATA_HOME (default ~/.local/share) joined with the identifier.
  // Created on each call with every missing parent, each folder it makes 0700, and an existing one
  // narrowed to 0700, so the database beside it is never open to others.
  virtual std::expected<std::filesystem::path, std::string> dossier_donnees();

  RegistreEtats& etats() { return etats_; }
  // The managed state T; aborts when it was never registered (a programming error).
  template <class T>
  T& etat() {
    auto e = etats_.obtenir<T>();
    if (!e) {
      fmt::print(stderr, "état géré absent : {}\n", typeid(T).name());
      std::abort();
    }
    return *e;
  }

  // The asynchronous runtime, created on first use.
  Runtime& runtime();

  // The files the user chose in a dialog or dropped, which the page may then name.
  Autorisations& autorisations() { return autorisations_; }

  // Sends the event to every listener (the window's page). Any thread; failures are ignored.
  virtual void emettre(std::string_view evenement, const nlohmann::ordered_json& donnees) = 0;
  // Sends a message on channel `canal` of page load `page`, which must be open (named in the
  // arguments of a call of that load still running); false otherwise, and nothing is sent. Any thread.
  virtual bool envoyer_canal(uint64_t page, uint64_t canal, const nlohmann::ordered_json& message) = 0;
  // Hands `url` to the system's default handler.
  virtual std::expected<void, std::string> ouvrir_lien(const std::string& url) = 0;

  // Dialogs (main thread). Each answers none when the user closes it.
  virtual std::optional<std::string> dialogue_message(const std::optional<std::string>& titre,
                                                      const std::string& message, GenreDialogue genre,
                                                      const std::vector<std::string>& boutons) = 0;
  virtual std::optional<std::filesystem::path> dialogue_ouvrir(const std::optional<std::string>& titre,
                                                               const std::vector<FiltreFichiers>& filtres) = 0;
  virtual std::optional<std::filesystem::path> dialogue_enregistrer(
      const std::optional<std::string>& titre, const std::optional<std::string>& chemin_defaut,
      const std::vector<FiltreFichiers>& filtres) = 0;

  // The open and save dialogs as the page reaches them: the chosen path is granted for reading
  // (open) or writing (save) before it is returned.
  std::optional<std::filesystem::path> choisir_ouvrir(const std::optional<std::string>& titre,
                                                      const std::vector<FiltreFichiers>& filtres);
  std::optional<std::filesystem::path> choisir_enregistrer(const std::optional<std::string>& titre,
                                                           const std::optional<std::string>& chemin_defaut,
                                                           const std::vector<FiltreFichiers>& filtres);
  // Files dragged over the window: `type` is "enter", "over", "leave" or "drop"; `chemins` the
  // local paths (for "enter" and "drop"). A drop grants reading of each path; the page gets the
  // event "_depot" {"type", "chemins"}.
  void deposer(std::string_view type, const std::vector<std::string>& chemins);

  // Starts the program again and ends this process. Does not return in the real shells.
  virtual void redemarrer() = 0;

  // The further windows (sign-in, sign-out), or null in a shell that has none.
  virtual Fenetres* fenetres() { return nullptr; }

 private:
  std::string identifiant_;
  RegistreEtats etats_;
  Autorisations autorisations_;
  std::once_flag runtime_cree_;
  std::unique_ptr<Runtime> runtime_;
};

// The folder `dossier` created with its missing parents 0700, and narrowed to 0700 when it exists.
std::expected<void, std::string> creer_dossier_prive(const std::filesystem::path& dossier);

// A handle that records what the code under test does with it: events, channel messages, opened
// links, restarts; dialogs answer from a scripted queue (none when it is empty). Thread-safe.
class ApplicationEnregistreuse : public Application {
 public:
  struct Evenement {
    std::string nom;
    nlohmann::ordered_json donnees;
  };
  struct MessageCanal {
    uint64_t canal;
    nlohmann::ordered_json message;
  };

  explicit ApplicationEnregistreuse(std::string identifiant = "fr.ostrevia.vantrel",
                                    std::optional<std::filesystem::path> ressources = std::nullopt)
      : Application(std::move(identifiant)), ressources_(std::move(ressources)) {}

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
  Fenetres* fenetres() override { return fenetres_; }

  // The windows the handle hands out (none by default).
  void definir_fenetres(Fenetres* fenetres) { fenetres_ = fenetres; }
  // Channels a test treats as open; every channel is open when none was named.
  void ouvrir_canal(uint64_t canal);
  void repondre_dialogue(std::optional<std::string> reponse);

  std::vector<Evenement> evenements() const;
  std::vector<MessageCanal> messages() const;
  std::vector<std::string> liens() const;
  int redemarrages() const;

 private:
  std::optional<std::filesystem::path> ressources_;
  mutable std::mutex mutex_;
  std::vector<Evenement> evenements_;
  std::vector<MessageCanal> messages_;
  std::vector<std::string> liens_;
  std::vector<uint64_t> canaux_;
  std::vector<std::optional<std::string>> reponses_;
  int redemarrages_ = 0;
  Fenetres* fenetres_ = nullptr;
};

}  // namespace vantrel_shell
