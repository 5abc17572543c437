// Feeds arbitrary bytes to the PDF reader over the real PDFium library: page walk, character
// collection and layout must neither crash nor leak, whatever the document holds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "merovan_pdf/extractor.hpp"

namespace {

merovan_pdf::Extractor& extractor() {
  // One PDFium per process, started on the first input and kept until exit.
  static merovan_pdf::Extractor* e = [] {
    auto opened = merovan_pdf::Extractor::open(VANTREL_PDFIUM_LIBRARY);
    if (!opened) {
      std::fprintf(stderr, "%s\n", opened.error().message().c_str());
      std::abort();
    }
    return new merovan_pdf::Extractor(std::move(*opened));
  }();
  return *e;
}

// PDFium expands forms drawn by forms without any bound while it loads a page, so a mutated file of
// 2 KB can take minutes and gigabytes before our code sees a character. Such inputs are set aside:
// the application reads them in a bounded process of its own. More than a few dozen form or image
// drawings ("Do") is the one way to that expansion.
bool set_aside(std::string_view bytes) {
  size_t draws = 0;
  for (size_t at = bytes.find("Do"); at != std::string_view::npos; at = bytes.find("Do", at + 2))
    if (++draws > 32) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (set_aside(bytes)) return 0;
  auto texts = extractor().extract_pages(bytes);
  if (texts) {
    const std::string joined = merovan_pdf::join_pages(*texts);
    if (!texts->empty() && joined.size() > 0 && joined.size() < texts->front().size()) std::abort();
  } else if (texts.error().kind != merovan_pdf::PdfError::Kind::Document) {
    std::abort();
  }
  return 0;
}
