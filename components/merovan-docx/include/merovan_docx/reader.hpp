// The Word reader: the plain text of a .docx file held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace merovan_docx {

// The reader's error: one French message, shown as it is.
struct DocxError {
  std::string text;

  const std::string& message() const { return text; }
};

// Upper bound on the extracted text (1 Mio, about five hundred dense pages): grid spans and vertical
// merges repeat a cell's text, so a small document could otherwise make far more text than the
// engine can protect.
inline constexpr std::size_t kMaxTextBytes = std::size_t{1} << 20;

// The text of the body of the main document part: the non-blank paragraphs first, then the
// non-blank cells of the body's tables, separated by blank lines. The package is checked strictly
// (content types, relationships, every internally related part); the first fault is the error.
// Opens no file and keeps no state: calls may run on several threads at once.
std::expected<std::string, DocxError> extract_text(std::span<const std::uint8_t> bytes);

}  // namespace merovan_docx
