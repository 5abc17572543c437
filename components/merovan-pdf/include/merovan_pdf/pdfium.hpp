// The PDFium C functions the PDF reader calls, declared here with the signatures PDFium publishes,
// and the table that holds them once looked up in a library loaded at run time.
//
// PDFium is never linked: the reader opens the shared library with dlopen and binds each function by
// its PDFium name. Handles are opaque pointers that PDFium hands out; the reader only passes them back
// and compares them as values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace merovan_pdf {

// Opaque handle types (PDFium's FPDF_DOCUMENT, FPDF_PAGE, ...). Only their pointers are ever used.
struct FpdfDocument;
struct FpdfPage;
struct FpdfTextPage;
struct FpdfPageObject;
struct FpdfPageObjectMark;
struct FpdfFont;

using FPDF_DOCUMENT = FpdfDocument*;
using FPDF_PAGE = FpdfPage*;
using FPDF_TEXTPAGE = FpdfTextPage*;
using FPDF_PAGEOBJECT = FpdfPageObject*;
using FPDF_PAGEOBJECTMARK = FpdfPageObjectMark*;
using FPDF_FONT = FpdfFont*;
using FPDF_BOOL = int;
using FPDF_BYTESTRING = const char*;

// PDFium's FS_MATRIX: the six values of a PDF transform, in the order a, b, c, d, e, f.
struct FS_MATRIX {
  float a;
  float b;
  float c;
  float d;
  float e;
  float f;
};

// PDFium's FS_RECTF: note the order left, top, right, bottom.
struct FS_RECTF {
  float left;
  float top;
  float right;
  float bottom;
};

// PDFium's page-object types that the reader distinguishes.
inline constexpr int kFpdfPageObjText = 1;
inline constexpr int kFpdfPageObjForm = 5;

// X(name, result type, parameter list): every function of the table, in one place, so that the
// member declarations and the dlsym look-ups cannot drift apart.
#define MEROVAN_PDFIUM_FUNCTIONS(X)                                                                          \
  X(FPDF_InitLibrary, void, ())                                                                              \
  X(FPDF_DestroyLibrary, void, ())                                                                           \
  X(FPDF_LoadMemDocument64, FPDF_DOCUMENT, (const void* data, size_t size, FPDF_BYTESTRING password))        \
  X(FPDF_GetLastError, unsigned long, ())                                                                    \
  X(FPDF_CloseDocument, void, (FPDF_DOCUMENT document))                                                      \
  X(FPDF_GetPageCount, int, (FPDF_DOCUMENT document))                                                        \
  X(FPDF_LoadPage, FPDF_PAGE, (FPDF_DOCUMENT document, int page_index))                                      \
  X(FPDF_ClosePage, void, (FPDF_PAGE page))                                                                  \
  X(FPDF_GetPageWidthF, float, (FPDF_PAGE page))                                                             \
  X(FPDF_GetPageHeightF, float, (FPDF_PAGE page))                                                            \
  X(FPDFPage_GetRotation, int, (FPDF_PAGE page))                                                             \
  X(FPDFPage_GetMediaBox, FPDF_BOOL, (FPDF_PAGE page, float* left, float* bottom, float* right, float* top)) \
  X(FPDFPage_CountObjects, int, (FPDF_PAGE page))                                                            \
  X(FPDFPage_GetObject, FPDF_PAGEOBJECT, (FPDF_PAGE page, int index))                                        \
  X(FPDFPageObj_GetType, int, (FPDF_PAGEOBJECT object))                                                      \
  X(FPDFPageObj_GetMatrix, FPDF_BOOL, (FPDF_PAGEOBJECT object, FS_MATRIX * matrix))                          \
  X(FPDFPageObj_GetBounds, FPDF_BOOL,                                                                        \
    (FPDF_PAGEOBJECT object, float* left, float* bottom, float* right, float* top))                          \
  X(FPDFPageObj_CountMarks, int, (FPDF_PAGEOBJECT object))                                                   \
  X(FPDFPageObj_GetMark, FPDF_PAGEOBJECTMARK, (FPDF_PAGEOBJECT object, unsigned long index))                 \
  X(FPDFPageObjMark_RemoveParam, FPDF_BOOL,                                                                  \
    (FPDF_PAGEOBJECT object, FPDF_PAGEOBJECTMARK mark, FPDF_BYTESTRING key))                                 \
  X(FPDFFormObj_CountObjects, int, (FPDF_PAGEOBJECT form))                                                   \
  X(FPDFFormObj_GetObject, FPDF_PAGEOBJECT, (FPDF_PAGEOBJECT form, unsigned long index))                     \
  X(FPDFTextObj_GetFont, FPDF_FONT, (FPDF_PAGEOBJECT text))                                                  \
  X(FPDFTextObj_GetFontSize, FPDF_BOOL, (FPDF_PAGEOBJECT text, float* size))                                 \
  X(FPDFFont_GetGlyphWidth, FPDF_BOOL, (FPDF_FONT font, uint32_t glyph, float font_size, float* width))      \
  X(FPDFFont_GetBaseFontName, size_t, (FPDF_FONT font, char* buffer, size_t length))                         \
  X(FPDFFont_GetDescent, FPDF_BOOL, (FPDF_FONT font, float font_size, float* descent))                       \
  X(FPDFText_LoadPage, FPDF_TEXTPAGE, (FPDF_PAGE page))                                                      \
  X(FPDFText_ClosePage, void, (FPDF_TEXTPAGE text_page))                                                     \
  X(FPDFText_CountChars, int, (FPDF_TEXTPAGE text_page))                                                     \
  X(FPDFText_IsGenerated, int, (FPDF_TEXTPAGE text_page, int index))                                         \
  X(FPDFText_IsHyphen, int, (FPDF_TEXTPAGE text_page, int index))                                            \
  X(FPDFText_HasUnicodeMapError, int, (FPDF_TEXTPAGE text_page, int index))                                  \
  X(FPDFText_GetUnicode, unsigned int, (FPDF_TEXTPAGE text_page, int index))                                 \
  X(FPDFText_GetTextObject, FPDF_PAGEOBJECT, (FPDF_TEXTPAGE text_page, int index))                           \
  X(FPDFText_GetFontSize, double, (FPDF_TEXTPAGE text_page, int index))                                      \
  X(FPDFText_GetMatrix, FPDF_BOOL, (FPDF_TEXTPAGE text_page, int index, FS_MATRIX* matrix))                  \
  X(FPDFText_GetCharOrigin, FPDF_BOOL, (FPDF_TEXTPAGE text_page, int index, double* x, double* y))           \
  X(FPDFText_GetLooseCharBox, FPDF_BOOL, (FPDF_TEXTPAGE text_page, int index, FS_RECTF* rect))               \
  X(FPDFText_GetCharBox, FPDF_BOOL,                                                                          \
    (FPDF_TEXTPAGE text_page, int index, double* left, double* right, double* bottom, double* top))

// Unloads a library opened with dlopen.
struct LibraryCloser {
  void operator()(void* library) const;
};

// The function table of one loaded PDFium library, each member named after the PDFium function it
// points to. Owning the table owns the library: destroying it unloads the library, after which no
// pointer of it may be called. A table built by hand (tests) leaves `library` empty.
struct Bindings {
  std::unique_ptr<void, LibraryCloser> library;
#define MEROVAN_PDFIUM_MEMBER(name, result, params) result(*name) params = nullptr;
  MEROVAN_PDFIUM_FUNCTIONS(MEROVAN_PDFIUM_MEMBER)
#undef MEROVAN_PDFIUM_MEMBER
};

// Opens the library at `path` with dlopen (RTLD_LAZY | RTLD_LOCAL) and binds every function of the
// table. The error is a French description of what failed (the loader's own text included), without
// the path; nothing stays loaded on failure.
std::expected<std::unique_ptr<Bindings>, std::string> load_bindings(const std::string& path);

}  // namespace merovan_pdf
