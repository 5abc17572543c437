// Helpers of the assistant tests: an application handle with the assistant's state registered, on
// the private session bus with gnome-keyring unlocked, and synchronous command calls.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "assistant/etats.hpp"
#include "lib/repartiteur.hpp"
#include "shell/application.hpp"
#include "stockage/bus_prive.hpp"

namespace vantrel_assistant::test {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

class AvecTrousseau : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_.reinitialiser();
    bus_.demarrer_trousseau();
    application_.etats().enregistrer(etat_);
  }
  void TearDown() override { bus_.reinitialiser(); }

  fs::path dossier_donnees() const { return bus_.racine() / "donnees" / "fr.ostrevia.vantrel"; }
  fs::path fichier_base() const { return dossier_donnees() / "vantrel.db"; }

  // The open store under its lock; fails the test when it cannot be opened.
  AccesBase base() {
    auto b = etat_->base(application_);
    if (!b) ADD_FAILURE() << b.error();
    return std::move(b.value());
  }

  // Runs a synchronous command entry point and gives its reply.
  vantrel_shell::Issue appeler(void (*corps)(vantrel_shell::Appel&), const std::string& nom, json arguments) {
    vantrel_shell::Issue issue = std::unexpected(std::string("pas de réponse"));
    bool repondu = false;
    vantrel_shell::Appel appel{nom, std::move(arguments),
                               vantrel_shell::Reponse([&](vantrel_shell::Issue i) {
                                 issue = std::move(i);
                                 repondu = true;
                               }),
                               &application_, 1};
    corps(appel);
    EXPECT_TRUE(repondu);
    return issue;
  }

  ostrevia_local::stockage::test::BusPrive& bus_ = ostrevia_local::stockage::test::BusPrive::commun();
  vantrel_shell::ApplicationEnregistreuse application_;
  std::shared_ptr<EtatAssistant> etat_ = std::make_shared<EtatAssistant>();
};

// Runs an asynchronous entry point as the dispatcher does and waits for its reply.
inline vantrel_shell::Issue appeler_tache(vantrel_shell::Application& application,
                                          vantrel_shell::Tache<void> (*corps)(vantrel_shell::Appel&),
                                          const std::string& nom, json arguments) {
  auto promesse = std::make_shared<std::promise<vantrel_shell::Issue>>();
  auto futur = promesse->get_future();
  vantrel_lib::lancer_tache(vantrel_shell::Appel{nom, std::move(arguments),
                                                 vantrel_shell::Reponse([promesse](vantrel_shell::Issue i) {
                                                   promesse->set_value(std::move(i));
                                                 }),
                                                 &application, 1},
                            corps);
  return futur.get();
}

}  // namespace vantrel_assistant::test
