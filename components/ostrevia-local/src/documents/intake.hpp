// The steps of document intake behind `Moteur::extraire`, over the reader program passed in, so
// that they can be exercised without a loaded engine.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "documents/lecteur.hpp"
#include "ostrevia_local/documents.hpp"
#include "ostrevia_local/erreur.hpp"

namespace ostrevia_local::documents {

// The last component of `chemin` (a trailing separator ignored), or nothing when it is a root, "."
// or "..", or when the path is empty. Raw bytes, unchecked.
std::optional<std::string> dernier_composant(const std::filesystem::path& chemin);

// `Document::nom` for `chemin`: its last component with invalid UTF-8 as U+FFFD, or empty.
std::string nom_du_document(const std::filesystem::path& chemin);

// Opens `chemin` for reading without ever blocking (a FIFO or a device never holds the caller) and
// checks that it is a regular file. Fails with `LectureDocument`: the path, " : ", then a French
// reason ("fichier introuvable", "accès refusé", "c'est un dossier", "ce n'est pas un fichier
// ordinaire", …). The descriptor is closed on exec.
std::expected<int, Erreur> ouvrir_fichier(const std::filesystem::path& chemin);

// The whole regular file at `chemin` (see `ouvrir_fichier`), or `LectureDocument` with the path,
// " : ", then the reason: a French system error, or that the file is larger than `plafond` bytes
// (checked before reading, and again while reading for a file that grows).
std::expected<std::string, Erreur> lire_fichier(const std::filesystem::path& chemin,
                                                std::uint64_t plafond = kTailleMaxFichier);

// The French text for a system error number met while opening or reading a file.
std::string erreur_systeme(int code);

// `Moteur::extraire`: format, file, text, description. Plain text is read here (at most `kTexteMax`
// bytes); Word and PDF files go through the reader process `lecteur`.
std::expected<Extraction, Erreur> extraire(const std::filesystem::path& chemin, const Lecteur& lecteur);

}  // namespace ostrevia_local::documents
