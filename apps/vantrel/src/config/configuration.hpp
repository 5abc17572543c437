// The application's built-in configuration: identity, its one window, the page's content security
// policy, the updater's settings, the permission check and the embedded front-end files. Fixed at
// build time; nothing of it is read from disk.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "config/construction.hpp"
#include "config/fichiers.hpp"

namespace vantrel_config {

struct Fenetre {
  std::string_view label;
  std::string_view adresse;  // inside the embedded files
  std::string_view titre;
  int largeur = 0;
  int hauteur = 0;
  int largeur_min = 0;
  int hauteur_min = 0;
};

struct Configuration {
  std::string_view identifiant;  // also the data folder's name and the key store's service
  std::string_view nom_produit;
  std::string_view version;      // a semantic version, parsed at start
  std::string_view description;
  Fenetre fenetre;
  std::string_view csp;          // sent with every answer of the `app` scheme
  std::string_view maj_adresse;  // the update manifest: https, path ending in "latest.json"
  std::string_view maj_cle;      // minisign public-key file, standard Base64 (152 characters, fewer for an identifier with leading zeros)
  const TableFichiers* fichiers = nullptr;
};

// The record built into this executable (its file table is the embedded front end).
const Configuration& configuration_integree();

// The one version text of the build, shared by `--version`, the engine status and the configuration.
inline constexpr std::string_view kVersion = VANTREL_VERSION;

struct Version {
  uint64_t majeure = 0;
  uint64_t mineure = 0;
  uint64_t correctif = 0;
  std::string pre_version;  // after "-", empty when none
  std::string construction;  // after "+", empty when none
  friend bool operator==(const Version&, const Version&) = default;
};

// A semantic version "MAJ.MIN.PATCH[-pre][+build]": numbers without leading zero, identifiers of
// [0-9A-Za-z-]. Fails with a French sentence.
std::expected<Version, std::string> analyser_version(std::string_view texte);

// What start-up builds from the record before any window exists.
struct Contexte {
  const Configuration* configuration = nullptr;
  Version version;
  std::array<uint8_t, 32> cle_maj{};  // the update key's Ed25519 public key
  uint64_t cle_maj_id = 0;            // its minisign key identifier
};

// Checks the record: the version parses, the window has its label, address and sizes, the file
// table holds the window's address, the update address is https ending in "latest.json", and the
// update key is a minisign public-key file (an "untrusted comment:" line, then the Base64 of "Ed",
// an 8-byte key id and a 32-byte key). Fails with a French sentence naming the faulty setting.
std::expected<Contexte, std::string> construire_contexte(const Configuration& configuration);

// Whether the page of window `fenetre` may call `commande`: only the window "main", and there only
// the application's 27 commands and the bridge's reserved kinds (dialogs).
bool commande_permise(std::string_view fenetre, std::string_view commande);

}  // namespace vantrel_config
