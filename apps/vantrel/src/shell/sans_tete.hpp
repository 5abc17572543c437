// The headless shell of the test driver: the same bridge, dispatcher, states and runtime as the
// window, with JSON lines for transport. Every outgoing message passes one writer.
#pragma once

#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

#include "shell/application.hpp"
#include "shell/pont.hpp"

namespace vantrel_shell {

class ApplicationSansTete final : public Application, private SortiePont {
 public:
  ApplicationSansTete(std::string identifiant, Repartiteur repartiteur, std::FILE* sortie);

  // One input line, on the main thread: a call, a queued dialog answer or a drop. A line that is
  // none of them is reported on the standard error stream and ignored.
  void traiter_ligne(std::string_view ligne);
  // Calls whose reply has not been written yet.
  size_t appels_en_cours() const;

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
  // The further windows it hands out; none until this is called, before any command runs.
  void definir_fenetres(Fenetres* fenetres) { fenetres_ = fenetres; }

 private:
  void vers_page(uint64_t page, std::string message) override;
  void reponse(uint64_t page, uint64_t id, std::string message) override;
  void ecrire(const std::string& ligne);
  std::optional<nlohmann::ordered_json> prochaine_reponse_dialogue();

  Pont pont_;
  std::FILE* sortie_;
  mutable std::mutex mutex_;
  size_t en_cours_ = 0;
  std::deque<nlohmann::ordered_json> reponses_dialogue_;
  Fenetres* fenetres_ = nullptr;
};

}  // namespace vantrel_shell
