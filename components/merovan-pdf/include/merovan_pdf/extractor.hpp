// The PDF reader: the text of a PDF file, one text per page, through a PDFium library loaded at run
// time.
#pragma once

#include <atomic>
#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "merovan_pdf/chars.hpp"
#include "merovan_pdf/pdfium.hpp"

namespace merovan_pdf {

// True while a PDFium library is initialised by an Extractor in this process: from the start of the
// Extractor's creation until its destruction, or until its creation fails. Set by an atomic exchange,
// cleared by a release store; it keeps PDFium from being initialised twice.
extern std::atomic<bool> LIVE;

// Bounds on what one document may ask of the reader, each refused with a Document error: the pages
// of a document ("plus de {} pages"), the characters or text objects of one page ("page {} : plus de
// {} caractères", about forty dense pages' worth) and the text of all pages ("texte extrait démesuré
// (plus de {} Mio)", what the engine can protect in one run).
inline constexpr int kMaxPages = 5000;
inline constexpr std::size_t kMaxPageChars = 200'000;
inline constexpr std::size_t kMaxTextBytes = std::size_t{1} << 20;

// The reader's error. `message()` is the French detail; the caller puts its own context in front
// ("pdf invalide : {}" for Document, "bibliothèque PDFium : {}" for Library).
struct PdfError {
  enum class Kind {
    Document,  // the document or one of its pages cannot be read
    Library,   // the PDFium library cannot be started
  };
  Kind kind;
  std::string text;

  static PdfError document(std::string text) { return {Kind::Document, std::move(text)}; }
  static PdfError library(std::string text) { return {Kind::Library, std::move(text)}; }
  const std::string& message() const { return text; }
  bool operator==(const PdfError&) const = default;
};

// The handle on one loaded and initialised PDFium library. At most one exists in the process at a
// time (see LIVE). Its destruction calls FPDF_DestroyLibrary, clears LIVE, then unloads the library.
// It serves one call at a time: callers serialise its use. A moved-from Extractor holds nothing.
class Extractor {
 public:
  // Starts PDFium from the shared library at `library_path`: takes LIVE (failing with
  // "PDFium est déjà initialisé dans ce processus" when it is already taken, leaving it untouched),
  // loads the library and binds its functions (failing with the path, " : ", then what went wrong,
  // LIVE given back), then calls FPDF_InitLibrary. Every error is a Library error.
  static std::expected<Extractor, PdfError> open(const std::string& library_path);

  // The same over a table that is already bound (its library, if any, already loaded): takes LIVE,
  // then calls FPDF_InitLibrary. On failure the table is released.
  static std::expected<Extractor, PdfError> start(std::unique_ptr<Bindings> bindings);

  Extractor(Extractor&& other) noexcept = default;
  Extractor& operator=(Extractor&& other) noexcept;
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;
  ~Extractor();

  // The characters of every page of the PDF in `bytes` (borrowed for the call), in page order, or a
  // Document error: "PDFium ne peut pas ouvrir le document (erreur {})", "page {} illisible" or
  // "texte de la page {} illisible" (pages counted from 1). The first failing page fails the whole
  // document. Every PDFium handle opened here is closed before returning.
  std::expected<std::vector<PageChars>, PdfError> page_chars(std::string_view bytes);

  // The text of every page, in page order (a page without text gives the empty text), or the error
  // of page_chars unchanged.
  std::expected<std::vector<std::string>, PdfError> extract_pages(std::string_view bytes);

  const Bindings& bindings() const { return *bindings_; }

 private:
  explicit Extractor(std::unique_ptr<Bindings> bindings) : bindings_(std::move(bindings)) {}
  void release();

  std::unique_ptr<Bindings> bindings_;
};

// The non-empty page texts in order, with two line feeds between consecutive ones. Only the empty
// text is left out (a text of spaces counts). No text, or only empty ones, gives the empty text.
std::string join_pages(std::span<const std::string> pages);

}  // namespace merovan_pdf
