// Word and PDF files are read in a process of their own, the document reader "vantrel-lecteur",
// started for each document with bounds on its memory, its processor time, its duration and the
// text it may return. A hostile or broken file can then cost at most those bounds: the reader is
// stopped and the caller gets a French error naming the bound that was reached, while the engine,
// its model and every other document stay untouched. PDFium is loaded and started inside the reader
// only, so a fault of the library never reaches the application.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "ostrevia_local/documents.hpp"
#include "ostrevia_local/erreur.hpp"

namespace ostrevia_local::documents {

// The text of a Word or PDF document whose bytes are `octets`, and for a PDF its page count.
struct TexteLu {
  std::string texte;
  std::uint64_t pages = 0;
};

// Runs the reader on `octets` (a `Docx` or `Pdf` document) and waits for it. Errors, all
// `LectureDocument`: the reader's own ("docx invalide : {}", "pdf invalide : {}", "bibliothèque
// PDFium : {}"); a bound reached ("document trop complexe pour être lu : {}" with the bound); a reader
// that cannot be started or ends abnormally ("lecteur de documents : {}"). Never shows document content.
std::expected<TexteLu, Erreur> lire_par_lecteur(Format format, std::string_view octets, const Lecteur& lecteur);

// The reader's side: the program's whole work, given its arguments (format, PDFium path, bounds). The
// document comes on standard input and the result goes to standard output. Returns the exit status.
int servir_lecteur(int argc, char** argv);

}  // namespace ostrevia_local::documents
