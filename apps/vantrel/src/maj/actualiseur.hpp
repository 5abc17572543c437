// The self-updater: reads the update manifest, compares versions, downloads the package, verifies
// its minisign signature, installs it and restarts the program.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/configuration.hpp"
#include "maj/archive.hpp"
#include "maj/http.hpp"
#include "maj/installation.hpp"
#include "maj/minisign.hpp"

namespace vantrel_maj {

// This build's platform key in the manifest's "platforms".
inline constexpr std::string_view kPlateforme = "linux-x86_64";
inline constexpr uint64_t kPlafondManifeste = 1u << 20;

struct ReglagesMaj {
  std::string adresse;    // the manifest: https, path ending in "latest.json"
  std::string cle;        // the minisign public-key file in Base64 (152 characters, fewer for an identifier with leading zeros)
  std::string version;    // the running version
  uint64_t plafond_paquet = VANTREL_MAJ_PLAFOND_PAQUET;
  LimitesArchive limites;
  ReglagesHttp http;
  std::optional<Installation> installation;  // resolved at start-up; none: installing is refused
  // Starts the installed program; returns only on failure, with its text.
  std::function<std::string(const Installation&)> relancer = vantrel_maj::relancer;
};

// The settings built into the executable, with the installation resolved now.
ReglagesMaj reglages_integres();

// An update offered by the manifest.
struct MiseAJourTrouvee {
  std::string version;
  std::string actuelle;
  std::optional<std::string> notes;
  std::optional<std::string> date;  // RFC 3339 with a numeric offset: "2026-12-16T10:00:00+01:00"
  std::string url;
  std::string signature;  // the minisign signature file's text
  std::string fichier;    // the package's file name, the last segment of `url`'s path
};

// Semantic-version precedence: negative, zero or positive (build metadata ignored).
int comparer_versions(const vantrel_config::Version& a, const vantrel_config::Version& b);

// An RFC 3339 date-time rewritten with a numeric offset ("Z" becomes "+00:00"); none when invalid.
std::optional<std::string> date_rfc3339(std::string_view texte);

// Reads a manifest body against the running version: none when it offers nothing newer.
std::expected<std::optional<MiseAJourTrouvee>, std::string> lire_manifeste(std::string_view corps,
                                                                           const vantrel_config::Version& actuelle,
                                                                           std::string_view texte_actuelle);

class Actualiseur {
 public:
  // Checks the settings: the address, the key and the running version.
  static std::expected<Actualiseur, std::string> construire(const ReglagesMaj& reglages);

  // GETs the manifest: 204 means no update; else it must be a manifest of at most 1 MiB.
  std::expected<std::optional<MiseAJourTrouvee>, std::string> verifier() const;
  // Downloads the package, at most `plafond_paquet` bytes, kept in memory.
  std::expected<std::vector<uint8_t>, std::string> telecharger(const MiseAJourTrouvee& maj,
                                                               const SuiviReception& suivi) const;
  // The signature must hold with the configured key, and its trusted comment name this version and file.
  std::expected<void, std::string> verifier_signature(const MiseAJourTrouvee& maj,
                                                      std::span<const uint8_t> paquet) const;
  std::expected<void, std::string> installer(std::span<const uint8_t> paquet) const;
  // Does not return on success.
  std::string redemarrer() const;

 private:
  explicit Actualiseur(const ReglagesMaj& r) : reglages_(&r) {}
  const ReglagesMaj* reglages_;
  CleMinisign cle_;
  vantrel_config::Version version_;
};

}  // namespace vantrel_maj
