// Writing an exported conversation (a PDF the page produced) to the path the user chose.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantrel_assistant {

// The extension of the path's last component (a trailing "/" ignored), lower-cased in ASCII; none
// for "." and "..", a name without a dot or with its only dot in front (".pdf"), and an extension
// that is not valid UTF-8.
std::optional<std::string> extension(std::string_view chemin);

// Replaces `chemin` whole with `octets`: a new file (0666 less the umask) is written beside it,
// synced, renamed over it and the folder synced, so a failure at any point leaves an earlier file
// at `chemin` as it was and no temporary file behind. A link at `chemin` is replaced, never
// followed. Failures: "{description} (os error {number})".
std::expected<void, std::string> remplacer_fichier(const std::string& chemin, std::span<const std::uint8_t> octets);

}  // namespace vantrel_assistant
