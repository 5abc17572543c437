// The text of the body of a Word main part: paragraphs first, then the cells of the body's
// tables, each non-blank piece one block, blocks separated by a blank line.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "merovan_docx/reader.hpp"
#include "xml/xml.hpp"

namespace merovan_docx::extract {

// Upper bound on the entries of one row's cell list (each grid column a cell covers counts once):
// a row wider than the widest grid a cell may span is refused before its text is made.
inline constexpr std::int64_t kMaxRowCells = 4096;

// `body` is the w:body element of a tree parsed with the WordprocessingML main namespace as target.
// A text that would pass `max_bytes` is an error.
std::expected<std::string, DocxError> body_text(const xml::Element& body,
                                                std::size_t max_bytes = kMaxTextBytes);

// The text of a paragraph's runs (direct runs and runs of hyperlinks); never fails.
std::string paragraph_text(const std::vector<xml::Element>& children);

// Appends the text of one run's children.
void run_text(const std::vector<xml::Element>& children, std::string& out);

// The number of grid columns a cell spans (1 without w:gridSpan); a value above 4096 is an error.
std::expected<std::int64_t, DocxError> grid_span(const std::vector<xml::Element>& children);

// The integer in the w:val attribute of an element: optional sign, Unicode decimal digits, single
// "_" between digits, magnitude at most 2^63 - 1.
std::expected<std::int64_t, DocxError> decimal_val(const xml::Element& element);

}  // namespace merovan_docx::extract
