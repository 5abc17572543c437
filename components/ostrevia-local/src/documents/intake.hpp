// The steps of document intake behind `Moteur::extraire`, over the engine's PDF lock and reader slot
// passed in, so that they can be exercised without a loaded engine.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "merovan_pdf/extractor.hpp"
#include "ostrevia_local/documents.hpp"
#include "ostrevia_local/erreur.hpp"

namespace ostrevia_local::documents {

// The PDF side of an engine: its lock, the reader slot it guards (empty until the first PDF) and
// the PDFium library to start from.
struct LecteurPdf {
  std::mutex& verrou;
  std::optional<merovan_pdf::Extractor>& lecteur;
  const std::filesystem::path& pdfium;
};

// `octets` with every byte that belongs to no well-formed UTF-8 sequence replaced by U+FFFD.
std::string utf8_remplace(std::string_view octets);

// The last component of `chemin` (a trailing separator ignored), or nothing when it is a root, "."
// or "..", or when the path is empty. Raw bytes, unchecked.
std::optional<std::string> dernier_composant(const std::filesystem::path& chemin);

// `Document::nom` for `chemin`: its last component with invalid UTF-8 as U+FFFD, or empty.
std::string nom_du_document(const std::filesystem::path& chemin);

// The whole file at `chemin`, or `LectureDocument` with the path, " : ", then the reason: the
// system's error text, or that the file is larger than `plafond` bytes (checked before reading
// when the size is known, and again while reading for files that grow or have no size).
std::expected<std::string, Erreur> lire_fichier(const std::filesystem::path& chemin,
                                                std::uint64_t plafond = kTailleMaxFichier);

// The text of a Word package, or `LectureDocument` "docx invalide : {}".
std::expected<std::string, Erreur> texte_docx(std::string_view octets);

// The text of a PDF (its non-empty pages joined) and its page count. Takes the PDF lock for the
// whole call, starting PDFium on the first PDF (a failed start leaves the slot empty, so a later
// PDF tries again), and releases it before returning. Errors are `LectureDocument`:
// "bibliothèque PDFium : {}" or "pdf invalide : {}".
struct TextePdf {
  std::string texte;
  std::uint64_t pages = 0;
};
std::expected<TextePdf, Erreur> texte_pdf(std::string_view octets, const LecteurPdf& pdf);

// `Moteur::extraire`: format, file, text, description.
std::expected<Extraction, Erreur> extraire(const std::filesystem::path& chemin, const LecteurPdf& pdf);

}  // namespace ostrevia_local::documents
