// What the account command tests share: a real store in a temporary folder, the assistant and
// account states, a runtime, the loopback identity provider and gateway, and journal reading.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "compte/commandes.hpp"
#include "faux_fournisseur.hpp"
#include "ostrevia_local/stockage/base.hpp"

namespace vantrel_compte::essai {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using vantrel_passerelle::essai::FaussePasserelle;
using vantrel_passerelle::essai::FauxFournisseur;
using vantrel_passerelle::essai::RequeteRecue;
using vantrel_passerelle::essai::Script;

class Appui : public ::testing::Test {
 protected:
  void SetUp() override {
    dossier_ = fs::temp_directory_path() /
               ("vantrel-compte-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dossier_);
    fs::create_directories(dossier_);
    auto base = ostrevia_local::stockage::Base::ouvrir((dossier_ / "vantrel.db").string(), {});
    ASSERT_TRUE(base.has_value()) << base.error().message();
    assistant_.base_.emplace(std::move(*base));
    assistant_.passerelle_ = std::make_shared<vantrel_passerelle::Passerelle>(
        vantrel_passerelle::essai::passerelle_essai(passerelle_.adresse()));
  }
  void TearDown() override { fs::remove_all(dossier_); }

  FabriqueClient fabrique(std::chrono::milliseconds delai = 10s) {
    return [this, delai](std::shared_ptr<const vantrel_passerelle::Passerelle> http) {
      Client c(fournisseur_.config(), std::move(http));
      c.delai_total = delai;
      return std::optional<Client>(std::move(c));
    };
  }
  static FabriqueClient sans_configuration() {
    return [](std::shared_ptr<const vantrel_passerelle::Passerelle>) { return std::optional<Client>(); };
  }

  std::optional<std::string> meta(std::string_view cle) {
    auto slot = vantrel_assistant::base(assistant_, application_);
    return *(*slot)->meta(cle);
  }
  void definir(std::string_view cle, std::string_view valeur) {
    auto slot = vantrel_assistant::base(assistant_, application_);
    ASSERT_TRUE((*slot)->definir_meta(cle, valeur).has_value());
  }
  // A signed-in session: refresh token, ID token (unless `identite` is false) and profile stored.
  void session(bool identite = true) {
    definir(kCleRafraichissement, "r0");
    if (identite) definir(kCleIdentite, "ancien.jeton");
    definir(kCleProfil, R"({"sub":"u0","email":null,"emailVerified":null,"name":"Ancien","picture":null})");
  }
  bool sans_session() {
    return !meta(kCleRafraichissement) && !meta(kCleIdentite) && !meta(kCleProfil);
  }
  // A cached access token still valid: no refresh is needed.
  void connecte(std::string jeton = "t0k") {
    compte_.jeton = EtatCompte::JetonCache{std::move(jeton), std::chrono::steady_clock::now() + 1h};
  }
  std::vector<ostrevia_local::stockage::Envoi> journal() {
    auto slot = vantrel_assistant::base(assistant_, application_);
    return *(*slot)->journal(100);
  }

  // Starts the task on the application's runtime.
  template <class T>
  std::future<T> lancer(vantrel_shell::Tache<T> tache) {
    auto promesse = std::make_shared<std::promise<T>>();
    auto futur = promesse->get_future();
    application_.runtime().lancer(
        [](vantrel_shell::Tache<T> t, std::shared_ptr<std::promise<T>> p) -> vantrel_shell::Tache<void> {
          p->set_value(co_await std::move(t));
        }(std::move(tache), promesse));
    return futur;
  }
  // Runs the task to its end (without a main loop: no window may be involved).
  template <class T>
  T resultat(vantrel_shell::Tache<T> tache) {
    auto futur = lancer(std::move(tache));
    if (futur.wait_for(20s) != std::future_status::ready) throw std::runtime_error("tâche sans fin");
    return futur.get();
  }

  fs::path dossier_;
  FauxFournisseur fournisseur_;
  FaussePasserelle passerelle_;
  vantrel_shell::ApplicationEnregistreuse application_;
  EtatAssistant assistant_;
  EtatCompte compte_;
};

// The value of `nom` in the query of a request target, percent-decoded; none when absent.
inline std::optional<std::string> parametre_requete(std::string_view cible, std::string_view nom) {
  const auto point = cible.find('?');
  if (point == std::string_view::npos) return std::nullopt;
  for (const auto& [c, v] : vantrel_passerelle::essai::lire_formulaire(cible.substr(point + 1))) {
    if (c == nom) return v;
  }
  return std::nullopt;
}

}  // namespace vantrel_compte::essai
