// Where the database key is kept when no Secret Service is running: a private file under the XDG
// configuration home.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vantrel_lib {

// $XDG_CONFIG_HOME (default ~/.config) / identifier / "cle-base"; none when neither variable gives
// an absolute folder.
std::optional<std::filesystem::path> chemin_fichier_cle(std::string_view identifiant);

// Whether that key file exists (checked without reading it).
bool fichier_cle_present(std::string_view identifiant);

}  // namespace vantrel_lib
