// Test helpers of the updater: temporary folders, minisign keys made with libsodium, ustar
// archives written by hand, the loopback HTTPS server and command calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/appel.hpp"
#include "shell/application.hpp"

namespace maj_test {

namespace fs = std::filesystem;

struct DossierTemporaire {
  DossierTemporaire();
  ~DossierTemporaire();
  DossierTemporaire(const DossierTemporaire&) = delete;
  DossierTemporaire& operator=(const DossierTemporaire&) = delete;
  fs::path chemin;
};

std::vector<uint8_t> lire(const fs::path& chemin);
void ecrire(const fs::path& chemin, std::string_view contenu);
std::string base64(std::string_view octets);
// The output of `commande` run by the shell, and its exit status.
int executer(const std::string& commande, std::string* sortie = nullptr);

// A minisign key pair made at test time.
struct CleTest {
  CleTest();
  uint64_t id = 0;
  std::vector<uint8_t> publique;  // 32 bytes
  std::vector<uint8_t> secrete;   // 64 bytes
  // The public-key file, and its Base64 (the updater's setting).
  std::string fichier_public() const;
  std::string reglage() const { return base64(fichier_public()); }
  // A minisign signature file of `donnees`: "ED" (pre-hashed) or "Ed", under key id `id_signe`.
  std::string signer(const std::vector<uint8_t>& donnees, bool prehache, const std::string& commentaire,
                     std::optional<uint64_t> id_signe = std::nullopt) const;
};

// One hand-made ustar entry; fields left at their defaults make a regular file.
struct Entree {
  std::string nom;
  std::string contenu;
  char type = '0';
  uint32_t mode = 0644;
  std::optional<uint64_t> taille;  // the size the header claims (default: the content's)
};
std::vector<uint8_t> tar(const std::vector<Entree>& entrees);
std::vector<uint8_t> gzip(const std::vector<uint8_t>& donnees);
std::vector<uint8_t> tgz(const std::vector<Entree>& entrees);

// Every regular file of a tree with its content, and every folder (as ""), for before/after checks.
std::map<std::string, std::string> instantane(const fs::path& racine);

// A test CA and server certificates, made once per process by openssl.
struct Certificats {
  static const Certificats& communs();
  fs::path ca;
  fs::path cert, cle;                 // valid for 127.0.0.1
  fs::path cert_autre_nom;            // for another name, same key
  fs::path cert_expire;               // expired, same key
 private:
  DossierTemporaire dossier_;
  Certificats();
};

// The loopback HTTPS server (serveur.py), stopped by its process id.
class ServeurHttps {
 public:
  explicit ServeurHttps(const fs::path& certificat = Certificats::communs().cert);
  ~ServeurHttps();
  ServeurHttps(const ServeurHttps&) = delete;
  ServeurHttps& operator=(const ServeurHttps&) = delete;
  std::string adresse(const std::string& chemin) const;  // "https://127.0.0.1:PORT/" + chemin
  const fs::path& racine() const { return racine_; }
  std::vector<std::string> journal() const;  // request lines, in order

 private:
  DossierTemporaire dossier_;
  fs::path racine_;
  int pid_ = -1;
  int port_ = 0;
};

// Calls a command through the dispatcher and waits for its reply (at most `delai_s` seconds).
vantrel_shell::Issue appeler(vantrel_shell::Application& application, const std::string& nom,
                             nlohmann::ordered_json arguments, int delai_s = 60);

}  // namespace maj_test
