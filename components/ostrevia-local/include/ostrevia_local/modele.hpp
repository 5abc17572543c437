// The description of the named-entity model directory shown in the engine status: its name, what
// its optional "manifest.json" announces, and the SHA-256 digest and size of "model.onnx", so that
// the interface can show which model runs and whether it is the announced one.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "ostrevia_local/erreur.hpp"

namespace ostrevia_local::modele {

struct InfoModele {
  // Last component of the directory path; empty when the path ends in ".", ".." or a root, or when
  // that component is not UTF-8.
  std::string nom;
  // manifest → "architecture" → "num_hidden_layers", when a non-negative JSON integer.
  std::optional<uint64_t> couches;
  // manifest → "cree_le", when a JSON string.
  std::optional<std::string> cree_le;
  // SHA-256 of "model.onnx": 64 lower-case hexadecimal digits.
  std::string empreinte;
  // manifest → "fichiers" → "model.onnx", when a JSON string, exactly as written (no case folding).
  std::optional<std::string> empreinte_attendue;
  // Number of bytes of "model.onnx" fed to the digest.
  uint64_t taille = 0;

  // Reads the directory: the manifest first (absent or unreadable means no manifest; present but not
  // exactly one JSON value fails with the JSON reader's text and position, before the model is
  // opened), then hashes "model.onnx" in 1 MiB reads through one buffer (failure: "{path} : {system
  // error}"). Every failure is `Erreur::Chargement`; nothing is cached.
  static std::expected<InfoModele, Erreur> lire(const std::filesystem::path& dossier);

  friend bool operator==(const InfoModele&, const InfoModele&) = default;
};

}  // namespace ostrevia_local::modele
