// Character collection of one PDF page: what PDFium reports, cleaned up (split glyphs merged back,
// generated characters dropped except spaces, advances filled in, blank space rebuilt as spaces) and
// turned into boxes measured from the top of the displayed page.
//
// Nothing here fails: a PDFium call that fails leaves its preset output (zeros, or the identity for a
// page object's matrix), and degenerate arithmetic yields infinities or NaN that flow on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "merovan_pdf/chars.hpp"
#include "merovan_pdf/pdfium.hpp"

namespace merovan_pdf::chars {

// Most spaces one page may rebuild from blank geometry. One run is bounded (10001 spaces), but a
// crafted page can hold any number of runs; past this budget no more spaces are rebuilt, which only
// loses blanks that the layout would drop anyway (they are whitespace, and a wide gap still splits
// words on its own).
inline constexpr size_t kMaxRebuiltSpacesPerPage = 100'000;

// One character while its page is read.
struct RawChar {
  std::optional<double> width;  // advance in thousandths of the font size
  std::string text;             // UTF-8, never empty
  double x = 0;                 // origin in the page's user space
  double y = 0;
  double a = 0;  // (a, b): writing direction; (c, d): upward direction
  double b = 0;
  double c = 0;
  double d = 0;
  double size = 0;
  FPDF_PAGEOBJECT object = nullptr;
  FPDF_FONT font = nullptr;
  std::array<float, 4> loose_box{};  // left, top, right, bottom
  std::array<double, 4> box{};       // left, right, bottom, top
  uint32_t unicode = 32;
  bool generated = false;
};

namespace text_objects {

// Appends to `out` the text objects under `object`: the object itself when it is a text object (after
// removing the "ActualText" parameter of each of its marks, so that the text page gives the glyphs
// drawn), or, for a form object, those of its children, depth first, with the form's matrix
// accumulated onto `enclosing`. Other objects add nothing.
void visit(const Bindings& b, FPDF_PAGEOBJECT object, const Matrix& enclosing, std::vector<TextObject>& out);

}  // namespace text_objects

// The characters of one page. `text_page` is the page's text page, loaded after the visit of every
// top-level object that produced `objects`.
PageChars page_chars(const Bindings& b, FPDF_PAGE page, FPDF_TEXTPAGE text_page,
                     std::span<const TextObject> objects);

// A space at the origin of the text object, with the object's font, size and transform.
RawChar space_at_object(const Bindings& b, const TextObject& object);

// Spaces along the unit direction (ux, uy) from (ox, oy), one space advance apart from `start` to
// `end` when that distance is a whole number of advances (at most 10001 spaces), else at the distances
// of `fallback`. At most `limit` spaces are made (the first ones).
std::vector<RawChar> space_run(const Bindings& b, const TextObject& object, std::span<const double> fallback,
                               double ox, double oy, double ux, double uy, double start, double end,
                               size_t limit = 10'001);

// How far the object's bounds (mapped by its enclosing forms' matrix) reach along (ux, uy) from
// (ox, oy); nothing when PDFium gives no bounds.
std::optional<double> object_far_edge(const Bindings& b, const TextObject& object, double ox, double oy,
                                      double ux, double uy);

// The descent of a font at size 1000 (negative below the baseline): fixed for the standard fonts that
// PDFium substitutes, otherwise the font's own.
double font_descent(const Bindings& b, FPDF_FONT font);

}  // namespace merovan_pdf::chars
