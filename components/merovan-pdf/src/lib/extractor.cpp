#include "merovan_pdf/extractor.hpp"

#include <fmt/format.h>

#include "chars/chars.hpp"
#include "text/text.hpp"

namespace merovan_pdf {

std::atomic<bool> LIVE{false};

namespace {

constexpr std::string_view kAlreadyLive = "PDFium est déjà initialisé dans ce processus";

using DocumentHandle = std::unique_ptr<FpdfDocument, void (*)(FPDF_DOCUMENT)>;
using PageHandle = std::unique_ptr<FpdfPage, void (*)(FPDF_PAGE)>;
using TextPageHandle = std::unique_ptr<FpdfTextPage, void (*)(FPDF_TEXTPAGE)>;

// Opens the document in `bytes` and hands each page's characters, in page order, to `on_page`. The
// first page that cannot be read stops the walk with its error. Every handle is closed on return:
// each text page before its page, every page before the document.
template <class OnPage>
std::expected<void, PdfError> walk_pages(const Bindings& b, std::string_view bytes, OnPage&& on_page) {
  DocumentHandle doc(b.FPDF_LoadMemDocument64(bytes.data(), bytes.size(), ""), b.FPDF_CloseDocument);
  if (!doc) {
    return std::unexpected(PdfError::document(
        fmt::format("PDFium ne peut pas ouvrir le document (erreur {})", b.FPDF_GetLastError())));
  }
  const int pages = b.FPDF_GetPageCount(doc.get());
  if (pages > kMaxPages) return std::unexpected(PdfError::document(fmt::format("plus de {} pages", kMaxPages)));
  for (int i = 0; i < pages; ++i) {
    const int number = i + 1;
    PageHandle page(b.FPDF_LoadPage(doc.get(), i), b.FPDF_ClosePage);
    if (!page) return std::unexpected(PdfError::document(fmt::format("page {} illisible", number)));

    std::vector<TextObject> objects;
    const int count = b.FPDFPage_CountObjects(page.get());
    for (int j = 0; j < count; ++j) {
      chars::text_objects::visit(b, b.FPDFPage_GetObject(page.get(), j), Matrix{}, objects);
    }
    // Loaded only now: the visit changed the objects' marks, and the text page must see that.
    TextPageHandle text_page(b.FPDFText_LoadPage(page.get()), b.FPDFText_ClosePage);
    if (!text_page) {
      return std::unexpected(PdfError::document(fmt::format("texte de la page {} illisible", number)));
    }
    const long long chars = b.FPDFText_CountChars(text_page.get());
    if (chars > static_cast<long long>(kMaxPageChars) || objects.size() > kMaxPageChars) {
      return std::unexpected(
          PdfError::document(fmt::format("page {} : plus de {} caractères", number, kMaxPageChars)));
    }
    if (auto r = on_page(chars::page_chars(b, page.get(), text_page.get(), objects)); !r)
      return std::unexpected(std::move(r.error()));
  }
  return {};
}

}  // namespace

std::expected<Extractor, PdfError> Extractor::open(const std::string& library_path) {
  if (LIVE.exchange(true, std::memory_order_acq_rel)) {
    return std::unexpected(PdfError::library(std::string(kAlreadyLive)));
  }
  auto bindings = load_bindings(library_path);
  if (!bindings) {
    LIVE.store(false, std::memory_order_release);
    return std::unexpected(PdfError::library(fmt::format("{} : {}", library_path, bindings.error())));
  }
  (*bindings)->FPDF_InitLibrary();
  return Extractor(std::move(*bindings));
}

std::expected<Extractor, PdfError> Extractor::start(std::unique_ptr<Bindings> bindings) {
  if (LIVE.exchange(true, std::memory_order_acq_rel)) {
    return std::unexpected(PdfError::library(std::string(kAlreadyLive)));
  }
  bindings->FPDF_InitLibrary();
  return Extractor(std::move(bindings));
}

void Extractor::release() {
  if (!bindings_) return;
  bindings_->FPDF_DestroyLibrary();
  LIVE.store(false, std::memory_order_release);
  bindings_.reset();
}

Extractor& Extractor::operator=(Extractor&& other) noexcept {
  if (this != &other) {
    release();
    bindings_ = std::move(other.bindings_);
  }
  return *this;
}

Extractor::~Extractor() { release(); }

std::expected<std::vector<PageChars>, PdfError> Extractor::page_chars(std::string_view bytes) {
  std::vector<PageChars> pages;
  auto walked = walk_pages(*bindings_, bytes, [&](PageChars chars) -> std::expected<void, PdfError> {
    pages.push_back(std::move(chars));
    return {};
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return pages;
}

std::expected<std::vector<std::string>, PdfError> Extractor::extract_pages(std::string_view bytes) {
  // Each page's characters are laid out as soon as they are collected and dropped at once, so only
  // one page's characters are held at a time; the result is the same as laying out all pages after
  // collecting them.
  std::vector<std::string> texts;
  std::size_t total = 0;
  auto walked = walk_pages(*bindings_, bytes, [&](const PageChars& chars) -> std::expected<void, PdfError> {
    texts.push_back(text::extract_text(chars));
    total += texts.back().size() + 2;
    if (total > kMaxTextBytes + 2) {
      return std::unexpected(
          PdfError::document(fmt::format("texte extrait démesuré (plus de {} Mio)", kMaxTextBytes >> 20)));
    }
    return {};
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return texts;
}

std::string join_pages(std::span<const std::string> pages) {
  std::string out;
  for (const std::string& page : pages) {
    if (page.empty()) continue;
    if (!out.empty()) out += "\n\n";
    out += page;
  }
  return out;
}

}  // namespace merovan_pdf
