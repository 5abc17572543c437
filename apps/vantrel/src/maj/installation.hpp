// The installation the running program belongs to, its in-place replacement and the restart.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "maj/archive.hpp"

namespace vantrel_maj {

// The file `scripts/install` puts into an installation's folder; a folder without it (a build
// tree, a system package) is never updated.
inline constexpr std::string_view kMarqueur = ".vantrel-installation";

struct Installation {
  std::filesystem::path dossier;     // the executable's folder
  std::filesystem::path executable;  // its path, inside `dossier`
  std::vector<std::string> arguments;  // the process's arguments, the program name first
};

// The running process's installation, read from the system at start-up: the executable's
// resolved path and its arguments. None when they cannot be read.
std::optional<Installation> installation_courante();

// Whether `installation` may be updated by this user: its folder is a real folder owned by the
// effective user and holds the installation marker. A French sentence otherwise.
std::expected<void, std::string> verifier_installation(const Installation& installation);

// The sibling names used while replacing the folder "F": ".F.nouvelle-XXXXXX" while unpacking,
// ".F.ancienne" for the replaced version until the next start.
std::filesystem::path dossier_ancien(const Installation& installation);

// Replaces the installation's folder with the package's content: checks the folder, unpacks beside
// it, checks the new tree holds the marker and the executable, fsyncs, swaps both folders
// atomically and keeps the old one as `dossier_ancien`. On any failure nothing is changed and the
// unpacked folder is removed.
std::expected<void, std::string> installer_paquet(const Installation& installation, std::span<const uint8_t> paquet,
                                                  const LimitesArchive& limites);

// Removes the folder left by the last update, when this is an updatable installation.
void nettoyer_ancienne(const Installation& installation);

// Executes the installation's executable with the same arguments, every descriptor above 2 closed
// on exec. Returns only on failure, with a French sentence.
std::string relancer(const Installation& installation);

}  // namespace vantrel_maj
