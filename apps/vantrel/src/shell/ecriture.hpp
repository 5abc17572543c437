// Writing a file the user chose: the extension rule of export paths, and the one writer of every
// file the page has the application write (exported documents and conversations).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace vantrel_shell {

// The extension of the path's file name, lower-cased with full Unicode lower-casing. The file name
// is the last component, trailing separators and "." components ignored. None when there is no
// file name (a root, ".."), when the name has no dot or only a leading one (".pdf"), and when the
// extension is not valid UTF-8; a name ending with a dot has the empty extension.
std::optional<std::string> extension(std::string_view chemin);

// Replaces the file at `chemin` whole with `octets`: a new file (0666 less the umask) is created
// exclusively in the same folder, written, synced, renamed over `chemin`, and the folder synced. On
// any failure the new file is removed and an earlier file at `chemin` is left as it was; a symbolic
// link at `chemin` is replaced, never written through. The failure is the system's error.
std::expected<void, std::error_code> remplacer_fichier(const std::string& chemin,
                                                       std::span<const std::uint8_t> octets);

// The system's text for `erreur` ("No such file or directory").
std::string texte_systeme(const std::error_code& erreur);

}  // namespace vantrel_shell
