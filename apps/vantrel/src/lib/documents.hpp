// The document commands: protecting a pasted text, protecting a file the user chose, and exporting
// a protected text to a file the user chose. Each runs as a task; the engine runs, the file reading,
// the Word export and the file write run on the runtime's blocking pool.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "shell/appel.hpp"
#include "shell/runtime.hpp"

namespace vantrel_lib {

inline constexpr std::string_view kExportDocxOuTxt = "Export possible en .docx ou en .txt.";

// "texte" → the `Resultat` JSON object; numbering starts afresh and nothing is stored.
vantrel_shell::Tache<void> pseudonymiser_texte(vantrel_shell::Appel& appel);
// "chemin", a path granted for reading → {"document": Document, "resultat": Resultat}.
vantrel_shell::Tache<void> pseudonymiser_fichier(vantrel_shell::Appel& appel);
// "texte", "chemin" (ending in .txt or .docx in any case, granted for writing) → null once the file
// holds the text, as UTF-8 bytes or as a Word file.
vantrel_shell::Tache<void> exporter(vantrel_shell::Appel& appel);

// The bytes `exporter` writes for `texte` at `chemin`, or the command's failure text; touches no file.
std::expected<std::vector<std::uint8_t>, std::string> octets_export(std::string_view texte, std::string_view chemin);

}  // namespace vantrel_lib
