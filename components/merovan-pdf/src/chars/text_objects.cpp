/*
 * Collects a page's text objects in the order PDFium lists them, each with the combined matrix of
 * the forms around it. Forms are entered recursively and other kinds of object are skipped. The
 * walk also changes the page, because it strips ActualText from the marks of text objects.
 */
#include "chars/chars.hpp"

namespace merovan_pdf {

// Applies l first, then m: moving by 10 and then scaling by 2 gives e = 10 * 2 = 20.
Matrix product(const Matrix& l, const Matrix& m) {
  return Matrix{
      .a = l.a * m.a + l.b * m.c,
      .b = l.a * m.b + l.b * m.d,
      .c = l.c * m.a + l.d * m.c,
      .d = l.c * m.b + l.d * m.d,
      .e = l.e * m.a + l.f * m.c + m.e,
      .f = l.e * m.b + l.f * m.d + m.f,
  };
}

Matrix widen(const FS_MATRIX& m) { return Matrix{m.a, m.b, m.c, m.d, m.e, m.f}; }

}  // namespace merovan_pdf

namespace merovan_pdf::chars::text_objects {

void visit(const Bindings& b, FPDF_PAGEOBJECT object, const Matrix& enclosing, std::vector<TextObject>& out) {
  switch (b.FPDFPageObj_GetType(object)) {
    case kFpdfPageObjText: {
      const int marks = b.FPDFPageObj_CountMarks(object);
      // Removing a parameter leaves its mark in place, so count and indices hold.
      for (int i = 0; i < marks; ++i) {
        if (FPDF_PAGEOBJECTMARK mark = b.FPDFPageObj_GetMark(object, static_cast<unsigned long>(i))) {
          b.FPDFPageObjMark_RemoveParam(object, mark, "ActualText");
        }
      }
      out.push_back(TextObject{enclosing, object});
      return;
    }
    case kFpdfPageObjForm: {
      FS_MATRIX own{1, 0, 0, 1, 0, 0};
      b.FPDFPageObj_GetMatrix(object, &own);
      const int n = b.FPDFFormObj_CountObjects(object);
      // Also catches the -1 PDFium returns on error.
      if (n < 1) return;
      // The objects form the tree PDFium parsed, whose depth PDFium bounds: the recursion ends.
      const Matrix inner = product(widen(own), enclosing);
      for (int i = 0; i < n; ++i) {
        visit(b, b.FPDFFormObj_GetObject(object, static_cast<unsigned long>(i)), inner, out);
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace merovan_pdf::chars::text_objects
