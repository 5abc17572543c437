// A private session bus for the key tests, in a temporary home of its own (HOME, XDG data,
// configuration and runtime folders), with or without a gnome-keyring Secret Service on it. The
// process's environment points at it while it lives; both daemons are stopped by process id.
//
// One bus serves the whole test process (`commun`): libsecret keeps the process's session
// connection for good, so the bus must outlive every test; each test starts from `reinitialiser`.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace ostrevia_local::stockage::test {

class BusPrive {
 public:
  // Starts dbus-daemon with the bus configuration kept in the tests (no service folder: nothing is
  // activated). Fails the test when it cannot.
  BusPrive();
  ~BusPrive();

  // The process's bus, started on first use and stopped when the tests end.
  static BusPrive& commun();
  // Stops the keyring, empties the home folders and points the environment back at the bus.
  void reinitialiser();
  BusPrive(const BusPrive&) = delete;
  BusPrive& operator=(const BusPrive&) = delete;

  // Starts gnome-keyring-daemon (secrets only), which creates or unlocks the "login" collection
  // with a fixed password, and waits until it owns org.freedesktop.secrets.
  void demarrer_trousseau();
  void arreter_trousseau();

  // Locks the default collection through libsecret.
  void verrouiller_collection();
  // The number of items of the key's schema for (service, "base-locale"), locked or not.
  int nombre_items(const std::string& service);

  const std::filesystem::path& racine() const { return racine_; }
  const std::string& adresse() const { return adresse_; }

 private:
  void lancer_bus();

  std::filesystem::path racine_;
  std::string adresse_;
  pid_t bus_ = -1;
  pid_t trousseau_ = -1;
};

}  // namespace ostrevia_local::stockage::test
