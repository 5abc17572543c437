// A child process with pipes on its standard streams, for tests that drive the executables.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantrel_test {

class Processus {
 public:
  // Starts `programme` with `arguments`; `environnement` entries are added to (or replace) the
  // test's own environment.
  Processus(const std::string& programme, const std::vector<std::string>& arguments = {},
            const std::map<std::string, std::string>& environnement = {});
  ~Processus();
  Processus(const Processus&) = delete;
  Processus& operator=(const Processus&) = delete;

  void ecrire(const std::string& ligne);  // adds the line feed
  void fermer_entree();
  // The next line of standard output, or none at the end of the stream or after `delai`.
  std::optional<std::string> lire_ligne(std::chrono::milliseconds delai = std::chrono::seconds(60));
  // Every line of standard output up to its end.
  std::vector<std::string> lire_tout(std::chrono::milliseconds delai = std::chrono::seconds(60));
  // Standard error so far (read without waiting), and at the end everything.
  std::string erreurs();
  // Waits for the end of the process: its exit status, or -signal; none after `delai`.
  std::optional<int> attendre(std::chrono::milliseconds delai = std::chrono::seconds(60));
  int pid() const { return pid_; }

 private:
  void lire_erreurs(int attente_ms);
  int pid_ = -1;
  int entree_ = -1;
  int sortie_ = -1;
  int err_ = -1;
  std::string tampon_;
  std::string erreurs_;
  bool fin_sortie_ = false;
  std::optional<int> statut_;
};

// Runs `corps` in a forked child whose files may not grow past `octets` bytes (SIGXFSZ ignored, so a
// write past the limit fails with EFBIG), and gives the text `corps` returned there. The child has
// none of the parent's threads: `corps` builds whatever it runs on.
std::string dans_enfant_sous_limite(std::uint64_t octets, const std::function<std::string()>& corps);

// The environment of a driver or window process under test: private XDG folders under `racine`,
// and the session bus `bus` (a private one the test runs). Without one, the bus address leads
// nowhere, so the process can never reach the user's own session bus and keyring.
std::map<std::string, std::string> environnement_prive(const std::string& racine,
                                                       const std::optional<std::string>& bus = std::nullopt);

}  // namespace vantrel_test
