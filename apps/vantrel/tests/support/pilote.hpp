// The test driver (vantrel-pilote) as a child process on the test's private session bus: the
// folders of that bus's home, gnome-keyring on it when the test started one. Programs that use it
// build the store tests' bus support (stockage/bus_prive.cpp) and define VANTREL_PILOTE.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "processus.hpp"
#include "stockage/bus_prive.hpp"

namespace vantrel_test {

using BusPrive = ostrevia_local::stockage::test::BusPrive;

// The process's private bus, its home folders emptied, with gnome-keyring started on it.
inline BusPrive& bus_avec_trousseau() {
  BusPrive& bus = BusPrive::commun();
  bus.reinitialiser();
  bus.demarrer_trousseau();
  return bus;
}

class Pilote {
 public:
  using Json = nlohmann::ordered_json;

  // The driver's data and configuration folders are the bus's (XDG_DATA_HOME, XDG_CONFIG_HOME of
  // the test process), so the test can seed and read back the store the driver uses.
  explicit Pilote(const BusPrive& bus) : p(VANTREL_PILOTE, {}, environnement_prive(bus.racine().string(), bus.adresse())) {}

  void appel(uint64_t id, std::string_view commande, const Json& arguments) {
    Json m = Json::object();
    m["id"] = id;
    m["commande"] = commande;
    m["arguments"] = arguments;
    p.ecrire(m.dump());
  }
  // Every reply line, by id, once the input is closed; other lines in `autres`.
  std::map<uint64_t, Json> fin(std::vector<Json>* autres = nullptr) {
    p.fermer_entree();
    std::map<uint64_t, Json> r;
    for (const auto& l : p.lire_tout()) {
      Json j = Json::parse(l);
      if (j.contains("id")) r[j["id"].get<uint64_t>()] = j;
      else if (autres) autres->push_back(j);
    }
    EXPECT_EQ(p.attendre(), 0) << p.erreurs();
    return r;
  }

  Processus p;
};

}  // namespace vantrel_test
