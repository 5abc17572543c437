// Where the engine's resource root "artefacts" is found for this executable.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace vantrel_lib {

// The first existing directory among: "artefacts" next to the executable (the build tree links it
// there), "../share/vantrel/artefacts" from the executable's directory (an installed copy), then
// "vantrel/artefacts" under $XDG_DATA_HOME (default ~/.local/share) and under each entry of
// $XDG_DATA_DIRS (default /usr/local/share:/usr/share). Fails with a French sentence listing the
// places searched.
std::expected<std::filesystem::path, std::string> racine_artefacts();

}  // namespace vantrel_lib

namespace vantrel_lib {

// The application's resource folder: the one holding "artefacts" (the parent of `racine_artefacts`).
std::expected<std::filesystem::path, std::string> dossier_ressources();

}  // namespace vantrel_lib
