// Helpers of the document command tests: a recording application handle with an engine slot, and
// calls of the asynchronous entry points that wait for their reply.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "lib/etat_moteur.hpp"
#include "lib/repartiteur.hpp"
#include "shell/application.hpp"

namespace vantrel_documents_test {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Corps = vantrel_shell::Tache<void> (*)(vantrel_shell::Appel&);

// Runs `corps` as the dispatcher does; the reply, or a failure text when none came within 20 s.
inline vantrel_shell::Issue appeler(vantrel_shell::Application& application, Corps corps, const std::string& nom,
                                    Json arguments) {
  auto promesse = std::make_shared<std::promise<vantrel_shell::Issue>>();
  auto futur = promesse->get_future();
  vantrel_lib::lancer_tache(
      vantrel_shell::Appel{nom, std::move(arguments),
                           vantrel_shell::Reponse([promesse](vantrel_shell::Issue i) { promesse->set_value(std::move(i)); }),
                           &application, 1},
      corps);
  if (futur.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
    return std::unexpected(std::string("pas de réponse en 20 s"));
  return futur.get();
}

// The names in `dossier`, sorted.
inline std::vector<std::string> entrees(const fs::path& dossier) {
  std::vector<std::string> noms;
  for (const auto& e : fs::directory_iterator(dossier)) noms.push_back(e.path().filename().string());
  std::sort(noms.begin(), noms.end());
  return noms;
}

inline std::string contenu(const fs::path& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void ecrire(const fs::path& chemin, const std::string& octets) {
  std::ofstream(chemin, std::ios::binary) << octets;
}

}  // namespace vantrel_documents_test
