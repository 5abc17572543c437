// The characters of a PDF page as the reader delivers them to the text layout.
#pragma once

#include <string>
#include <vector>

#include "merovan_pdf/pdfium.hpp"

namespace merovan_pdf {

// A PDF transform: a point (x, y) maps to (a·x + c·y + e, b·x + d·y + f).
struct Matrix {
  double a = 1;
  double b = 0;
  double c = 0;
  double d = 1;
  double e = 0;
  double f = 0;
};

// The product that applies `first`, then `second` (PDF's first × second).
Matrix product(const Matrix& first, const Matrix& second);
// PDFium's single-precision matrix, widened to doubles.
Matrix widen(const FS_MATRIX& m);

// A text object of a page with the product of the matrices of the forms that enclose it, innermost
// form first (the identity on the page itself); its own matrix is not included. `object` stays valid
// while its page is open.
struct TextObject {
  Matrix matrix;
  FPDF_PAGEOBJECT object = nullptr;
};

// One character of a page, in the units of the page's user space: x grows to the right, `top` and
// `bottom` are measured downwards from the top of the page as displayed (rotation undone). `upright`
// tells whether the glyph stands upright on the displayed page (upside-down text counts as upright:
// its baseline is horizontal). `reversed` tells that it is written against the direction the layout
// reads by default: right to left for upright text (upside down on a page turned by 180°), bottom to
// top for other text. `text` is UTF-8, never empty, and may hold several characters (one glyph with
// several code points).
struct Char {
  std::string text;
  double x0 = 0;
  double x1 = 0;
  double top = 0;
  double bottom = 0;
  bool upright = true;
  bool reversed = false;
};

// The characters of one page, ordered by the text objects that draw them.
using PageChars = std::vector<Char>;

}  // namespace merovan_pdf
