// Document intake: the formats a dropped or attached file may have, the description of a file once
// read, and the reading of plain-text files. The engine operations that read and protect a file
// (`Moteur::extraire`, `Moteur::pseudonymiser_fichier`) are declared with the engine.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrevia_local/erreur.hpp"
#include "ostrevia_local/resultat.hpp"

namespace ostrevia_local::documents {

// The largest file the intake reads, in bytes (200 Mio). A larger file is refused before it is read
// into memory, with a `LectureDocument` error that says so.
inline constexpr std::uint64_t kTailleMaxFichier = 200ULL * 1024 * 1024;

// The most text one document may give the engine (1 Mio, about five hundred dense pages): a plain-text
// file or standard input larger than this is refused before it is read, and the Word and PDF readers
// stop at the same bound.
inline constexpr std::uint64_t kTexteMax = std::uint64_t{1} << 20;

// Bounds on the process that reads one Word or PDF file (see `Moteur::extraire`): its resident
// memory, its processor time and its duration. A document that needs more is refused with
// "document trop complexe pour être lu : {}", the bound reached in place of {}.
inline constexpr std::uint64_t kMemoireMaxLecture = std::uint64_t{1} << 30;
inline constexpr std::chrono::seconds kTempsCalculMaxLecture{20};
inline constexpr std::chrono::seconds kDureeMaxLecture{30};

struct LimitesLecture {
  std::uint64_t memoire = kMemoireMaxLecture;  // bytes of resident memory
  std::chrono::seconds temps_calcul = kTempsCalculMaxLecture;
  std::chrono::milliseconds duree = kDureeMaxLecture;
};

// The document reader: the program that reads one Word or PDF file in a process of its own, the
// PDFium library it loads for a PDF, and its bounds.
struct Lecteur {
  std::filesystem::path programme;  // the "vantrel-lecteur" executable
  std::filesystem::path pdfium;
  LimitesLecture limites;
};

// The format of a document, chosen from its file name's extension. Converts to and from `Valeur`,
// so `switch (format)` and `format == Format::Pdf` work.
class Format {
 public:
  enum Valeur : std::uint8_t { Txt, Docx, Pdf };

  constexpr Format(Valeur v) : v_(v) {}             // NOLINT(google-explicit-constructor)
  constexpr operator Valeur() const { return v_; }  // NOLINT(google-explicit-constructor)

  // The format of the file at `chemin`, from the extension of its last component (a trailing
  // separator is ignored), lower-cased with full Unicode lower-casing: "txt", "docx" or "pdf".
  // Touches no file. Fails with `FormatNonPrisEnCharge` carrying "sans extension" (no last normal
  // component, no '.' after the name's first character, an empty or non-UTF-8 extension) or "."
  // followed by the lower-cased extension.
  static std::expected<Format, Erreur> depuis_chemin(const std::filesystem::path& chemin);

  // "txt", "docx" or "pdf" (also its JSON form).
  std::string_view nom() const;

 private:
  Valeur v_;
};

// The description of a file that was read.
struct Document {
  std::string nom;  // the path's last component, invalid UTF-8 as U+FFFD; empty when there is none
  Format format = Format::Txt;
  std::uint64_t taille = 0;            // bytes read from the file
  std::optional<std::uint64_t> pages;  // PDF only: the number of pages extracted

  // Compact JSON: {"nom", "format", "taille", "pages" (null unless a PDF)}.
  std::string json() const;

  friend bool operator==(const Document&, const Document&) = default;
};

void to_json(nlohmann::ordered_json& j, const Format& f);
void to_json(nlohmann::ordered_json& j, const Document& d);

// `octets` with every byte that belongs to no well-formed UTF-8 sequence replaced by U+FFFD: how a
// path or a file name is shown in a message, which must stay valid UTF-8 whatever the bytes.
std::string utf8_remplace(std::string_view octets);

// The text of a plain-text file: every well-formed UTF-8 sequence of its bytes as it stands, and
// every other byte read as the Windows-1252 character of that value (a superset of ISO-8859-1 for
// every printable character; the five bytes Windows-1252 leaves undefined give the C1 control of
// the same value), so that a file saved in Windows-1252, or a UTF-8 file with a stray byte, keeps
// every accent. Then every "\r\n", and every remaining "\r", becomes "\n". Nothing else changes
// (a byte-order mark stays as U+FEFF). Cannot fail.
std::string lire_txt(std::string_view octets);

// `texte` as a Word file titled "Document pseudonymisé — Ostrevia", creator "Ostrevia", subject
// "Pseudonymisation locale (Merovan)", no title property; for attachments and the export command.
// A text the writer refuses (a control character XML cannot carry) gives `LectureDocument` with
// "docx invalide : {}" around the writer's message.
std::expected<std::vector<std::uint8_t>, Erreur> exporter_word(std::string_view texte);

// What can be checked of the file at `chemin` without reading it, as `Moteur::extraire` checks it: its
// format (`FormatNonPrisEnCharge`), then that it opens, is a regular file and is not larger than
// `Moteur::extraire` reads (`LectureDocument`, with the same French texts). For callers that want to
// refuse a file before loading the engine.
std::expected<Format, Erreur> verifier_fichier(const std::filesystem::path& chemin);

// What `Moteur::extraire` returns: the description of the file and its extracted text.
struct Extraction {
  Document document;
  std::string texte;
};

// What `Moteur::pseudonymiser_fichier` returns: the description of the file and its protection.
struct FichierProtege {
  Document document;
  resultat::Resultat resultat;
};

}  // namespace ostrevia_local::documents
