/*
 * Answers PDFium's C calls from the installed FakePdf, so the reader can be driven without the
 * real library. Handles are casts of addresses inside that description, and a text page handle is
 * the address of its page, so either leads back to the same FakePage. Opening, loading and closing
 * append to the call log and move the open counters, which lets a test check both the order of the
 * calls and that each successful load was closed. The description must be installed before any
 * call that goes through the shared pointer.
 */
#include "fake_pdfium.hpp"

#include <cstdint>
#include <cstring>

#include "merovan_pdf/extractor.hpp"

namespace merovan_pdf::testing {
namespace {

// Not owned. It is null until install runs, and pdf() dereferences it without a check.
FakePdf* g_pdf = nullptr;

FakePdf& pdf() { return *g_pdf; }

// Pointer subtraction recovers the index, so the handle must be the address of an element of the
// installed pages vector. Growing that vector while a handle is held may move the elements and
// make the handle stale.
int page_index(const void* page) {
  return static_cast<int>(static_cast<const FakePage*>(page) - pdf().pages.data());
}
// Taking const void* lets page handles and text page handles share this one conversion.
FakePage& page_of(const void* page) { return *const_cast<FakePage*>(static_cast<const FakePage*>(page)); }
FakeObject* object_of(FPDF_PAGEOBJECT o) { return reinterpret_cast<FakeObject*>(o); }
int object_index(FPDF_PAGEOBJECT o) { return static_cast<int>(object_of(o) - pdf().objects.data()); }
FakeFont* font_of(FPDF_FONT f) { return reinterpret_cast<FakeFont*>(f); }

// Gives null outside 0..size-1. The character getters below dereference the result directly, so
// their index must be below what count_chars reports.
const FakeChar* char_at(FPDF_TEXTPAGE tp, int i) {
  FakePage& p = page_of(tp);
  if (i < 0 || static_cast<size_t>(i) >= p.chars.size()) return nullptr;
  return &p.chars[static_cast<size_t>(i)];
}

std::string page_label(const void* page) { return std::to_string(page_index(page) + 1); }

// Marks are never dereferenced: their handle only has to name (object, mark index).
FPDF_PAGEOBJECTMARK mark_handle(int object, int mark) {
  // Adding one to both parts keeps the handle of object 0, mark 0 from being null. Object 2, mark
  // 3 gives 3 * 65536 + 3 + 1 = 196612. The mark index must stay below 65536 or it would spill
  // into the object part.
  return reinterpret_cast<FPDF_PAGEOBJECTMARK>(static_cast<uintptr_t>((object + 1) * 65536 + mark + 1));
}
std::pair<int, int> mark_of(FPDF_PAGEOBJECTMARK m) {
  // Undoes mark_handle: 196612 - 1 = 196611, whose quotient by 65536 is 3, so object 2, and whose
  // remainder is mark 3.
  const auto v = reinterpret_cast<uintptr_t>(m) - 1;
  return {static_cast<int>(v / 65536) - 1, static_cast<int>(v % 65536)};
}

void init() { pdf().calls.push_back("init"); }
void destroy() { pdf().calls.push_back(std::string("destroy live=") + (LIVE.load() ? "1" : "0")); }

FPDF_DOCUMENT load_document(const void*, size_t, FPDF_BYTESTRING password) {
  // Logged before the openable check, so refused attempts show up too. A null password is spelled
  // out to keep it distinct from an empty one.
  pdf().calls.push_back(std::string("open password=") + (password != nullptr ? password : "(null)"));
  if (!pdf().openable) return nullptr;
  ++pdf().open_documents;
  // The handle is the FakePdf itself. The functions taking a document ignore it and go through the
  // installed pointer.
  return reinterpret_cast<FPDF_DOCUMENT>(g_pdf);
}
unsigned long last_error() { return pdf().last_error; }
void close_document(FPDF_DOCUMENT) {
  pdf().calls.push_back("close doc");
  --pdf().open_documents;
}
int page_count(FPDF_DOCUMENT) { return static_cast<int>(pdf().pages.size()); }
FPDF_PAGE load_page(FPDF_DOCUMENT, int index) {
  // Logged before the range and loadable checks: a failed load leaves an entry in the log but does
  // not raise open_pages, so it needs no matching close.
  pdf().calls.push_back("load page " + std::to_string(index + 1));
  if (index < 0 || static_cast<size_t>(index) >= pdf().pages.size()) return nullptr;
  FakePage& p = pdf().pages[static_cast<size_t>(index)];
  if (!p.loadable) return nullptr;
  ++pdf().open_pages;
  return reinterpret_cast<FPDF_PAGE>(&p);
}
void close_page(FPDF_PAGE page) {
  pdf().calls.push_back("close page " + page_label(page));
  --pdf().open_pages;
}
float page_width(FPDF_PAGE page) { return page_of(page).width; }
float page_height(FPDF_PAGE page) { return page_of(page).height; }
int rotation(FPDF_PAGE page) { return page_of(page).rotation; }
FPDF_BOOL media_box(FPDF_PAGE page, float* l, float* b, float* r, float* t) {
  const auto& box = page_of(page).media_box;
  // Failure returns before writing, so the caller's four values stay as they were.
  if (!box) return 0;
  *l = (*box)[0], *b = (*box)[1], *r = (*box)[2], *t = (*box)[3];
  return 1;
}
int count_objects(FPDF_PAGE page) { return static_cast<int>(page_of(page).objects.size()); }
FPDF_PAGEOBJECT get_object(FPDF_PAGE page, int index) {
  const auto& objs = page_of(page).objects;
  if (index < 0 || static_cast<size_t>(index) >= objs.size()) return nullptr;
  // The page lists indices, not objects, so one object listed twice, or also as a form's child,
  // yields the same handle each time.
  return object_handle(objs[static_cast<size_t>(index)]);
}

int object_type(FPDF_PAGEOBJECT o) { return o != nullptr ? object_of(o)->type : 0; }
FPDF_BOOL object_matrix(FPDF_PAGEOBJECT o, FS_MATRIX* m) {
  // A null handle and a cleared matrix_ok fail alike, with the output untouched.
  if (o == nullptr || !object_of(o)->matrix_ok) return 0;
  *m = object_of(o)->matrix;
  return 1;
}
FPDF_BOOL object_bounds(FPDF_PAGEOBJECT o, float* l, float* b, float* r, float* t) {
  if (o == nullptr || !object_of(o)->bounds) return 0;
  const auto& box = *object_of(o)->bounds;
  *l = box[0], *b = box[1], *r = box[2], *t = box[3];
  return 1;
}
int count_marks(FPDF_PAGEOBJECT o) { return object_of(o)->marks; }
FPDF_PAGEOBJECTMARK get_mark(FPDF_PAGEOBJECT o, unsigned long index) {
  const FakeObject& obj = *object_of(o);
  // A listed index is still included in count_marks, so a caller walking the marks meets a null in
  // the middle of the range. The index is not compared with the mark count here.
  for (int n : obj.null_marks) {
    if (static_cast<unsigned long>(n) == index) return nullptr;
  }
  return mark_handle(object_index(o), static_cast<int>(index));
}
FPDF_BOOL remove_param(FPDF_PAGEOBJECT o, FPDF_PAGEOBJECTMARK m, FPDF_BYTESTRING key) {
  // Only the log changes; the object keeps its mark count. The mark is decoded to check that it
  // came from the object passed with it: a mark of object 1 used with object 2 is logged under 2
  // with a suffix saying so.
  const auto [obj, mark] = mark_of(m);
  pdf().calls.push_back("remove " + std::string(key) + " " + std::to_string(object_index(o)) + "/" +
                        std::to_string(mark) + (obj == object_index(o) ? "" : " (mark of another object)"));
  return 1;
}
int form_count(FPDF_PAGEOBJECT o) { return static_cast<int>(object_of(o)->children.size()); }
FPDF_PAGEOBJECT form_object(FPDF_PAGEOBJECT o, unsigned long index) {
  const auto& children = object_of(o)->children;
  // The index is unsigned, so the upper bound is the only check needed.
  if (index >= children.size()) return nullptr;
  return object_handle(children[index]);
}
FPDF_FONT text_font(FPDF_PAGEOBJECT o) {
  const int f = object_of(o)->font;
  return f < 0 ? nullptr : reinterpret_cast<FPDF_FONT>(&pdf().fonts[static_cast<size_t>(f)]);
}
FPDF_BOOL text_font_size(FPDF_PAGEOBJECT o, float* size) {
  *size = object_of(o)->font_size;
  return 1;
}
// Widths are stored for size 1000 and scaled linearly: 500 at font size 12 gives 500 * 12 / 1000 =
// 6. A glyph missing from the map fails and leaves width untouched.
FPDF_BOOL glyph_width(FPDF_FONT f, uint32_t glyph, float font_size, float* width) {
  const auto& widths = font_of(f)->widths;
  const auto it = widths.find(glyph);
  if (it == widths.end()) return 0;
  *width = it->second * font_size / 1000.0f;
  return 1;
}
// Returns the size needed including the terminating zero, whether or not anything was copied, so a
// caller can ask with a null buffer first. A three-letter name returns 4 and is copied only into a
// buffer of at least 4 bytes, never truncated. An empty name returns 0.
size_t base_font_name(FPDF_FONT f, char* buffer, size_t length) {
  const std::string& name = font_of(f)->name;
  if (name.empty()) return 0;
  if (buffer != nullptr && length >= name.size() + 1) std::memcpy(buffer, name.c_str(), name.size() + 1);
  return name.size() + 1;
}
// Scaled like the glyph widths: a descent of -200 at size 10 gives -2.
FPDF_BOOL font_descent(FPDF_FONT f, float font_size, float* descent) {
  const auto& d = font_of(f)->descent;
  if (!d) return 0;
  *descent = *d * font_size / 1000.0f;
  return 1;
}

FPDF_TEXTPAGE load_text(FPDF_PAGE page) {
  pdf().calls.push_back("load text " + page_label(page));
  if (!page_of(page).text_loadable) return nullptr;
  ++pdf().open_text_pages;
  // Same address as the page handle, which is why page_of and page_label work on both. Page and
  // text page are still counted separately.
  return reinterpret_cast<FPDF_TEXTPAGE>(page);
}
void close_text(FPDF_TEXTPAGE tp) {
  pdf().calls.push_back("close text " + page_label(tp));
  --pdf().open_text_pages;
}
int count_chars(FPDF_TEXTPAGE tp) { return static_cast<int>(page_of(tp).chars.size()); }
int is_generated(FPDF_TEXTPAGE tp, int i) { return char_at(tp, i)->generated ? 1 : 0; }
int is_hyphen(FPDF_TEXTPAGE tp, int i) { return char_at(tp, i)->hyphen ? 1 : 0; }
int map_error(FPDF_TEXTPAGE tp, int i) { return char_at(tp, i)->map_error ? 1 : 0; }
unsigned int unicode(FPDF_TEXTPAGE tp, int i) { return char_at(tp, i)->unicode; }
FPDF_PAGEOBJECT text_object(FPDF_TEXTPAGE tp, int i) {
  const int o = char_at(tp, i)->object;
  return o < 0 ? nullptr : object_handle(o);
}
double char_font_size(FPDF_TEXTPAGE tp, int i) { return char_at(tp, i)->font_size; }
// One flag per character governs matrix, origin and both boxes, so these four getters fail
// together.
FPDF_BOOL char_matrix(FPDF_TEXTPAGE tp, int i, FS_MATRIX* m) {
  if (!char_at(tp, i)->geometry_ok) return 0;
  *m = char_at(tp, i)->matrix;
  return 1;
}
FPDF_BOOL char_origin(FPDF_TEXTPAGE tp, int i, double* x, double* y) {
  if (!char_at(tp, i)->geometry_ok) return 0;
  *x = char_at(tp, i)->x, *y = char_at(tp, i)->y;
  return 1;
}
FPDF_BOOL loose_box(FPDF_TEXTPAGE tp, int i, FS_RECTF* r) {
  if (!char_at(tp, i)->geometry_ok) return 0;
  *r = char_at(tp, i)->loose;
  return 1;
}
FPDF_BOOL char_box(FPDF_TEXTPAGE tp, int i, double* l, double* r, double* b, double* t) {
  if (!char_at(tp, i)->geometry_ok) return 0;
  // Stored as left, right, bottom, top, matching this function's parameters; object bounds and
  // media boxes use left, bottom, right, top instead.
  const auto& box = char_at(tp, i)->box;
  *l = box[0], *r = box[1], *b = box[2], *t = box[3];
  return 1;
}

}  // namespace

void install(FakePdf* p) { g_pdf = p; }

// The index is not checked, and the handle holds only while the objects vector is not reallocated,
// so fill the description before handing out handles.
FPDF_PAGEOBJECT object_handle(int index) {
  return reinterpret_cast<FPDF_PAGEOBJECT>(&pdf().objects[static_cast<size_t>(index)]);
}

// The table carries no state of its own: installing another FakePdf redirects tables that already
// exist.
std::unique_ptr<Bindings> fake_bindings() {
  auto b = std::make_unique<Bindings>();
  b->FPDF_InitLibrary = init;
  b->FPDF_DestroyLibrary = destroy;
  b->FPDF_LoadMemDocument64 = load_document;
  b->FPDF_GetLastError = last_error;
  b->FPDF_CloseDocument = close_document;
  b->FPDF_GetPageCount = page_count;
  b->FPDF_LoadPage = load_page;
  b->FPDF_ClosePage = close_page;
  b->FPDF_GetPageWidthF = page_width;
  b->FPDF_GetPageHeightF = page_height;
  b->FPDFPage_GetRotation = rotation;
  b->FPDFPage_GetMediaBox = media_box;
  b->FPDFPage_CountObjects = count_objects;
  b->FPDFPage_GetObject = get_object;
  b->FPDFPageObj_GetType = object_type;
  b->FPDFPageObj_GetMatrix = object_matrix;
  b->FPDFPageObj_GetBounds = object_bounds;
  b->FPDFPageObj_CountMarks = count_marks;
  b->FPDFPageObj_GetMark = get_mark;
  b->FPDFPageObjMark_RemoveParam = remove_param;
  b->FPDFFormObj_CountObjects = form_count;
  b->FPDFFormObj_GetObject = form_object;
  b->FPDFTextObj_GetFont = text_font;
  b->FPDFTextObj_GetFontSize = text_font_size;
  b->FPDFFont_GetGlyphWidth = glyph_width;
  b->FPDFFont_GetBaseFontName = base_font_name;
  b->FPDFFont_GetDescent = font_descent;
  b->FPDFText_LoadPage = load_text;
  b->FPDFText_ClosePage = close_text;
  b->FPDFText_CountChars = count_chars;
  b->FPDFText_IsGenerated = is_generated;
  b->FPDFText_IsHyphen = is_hyphen;
  b->FPDFText_HasUnicodeMapError = map_error;
  b->FPDFText_GetUnicode = unicode;
  b->FPDFText_GetTextObject = text_object;
  b->FPDFText_GetFontSize = char_font_size;
  b->FPDFText_GetMatrix = char_matrix;
  b->FPDFText_GetCharOrigin = char_origin;
  b->FPDFText_GetLooseCharBox = loose_box;
  b->FPDFText_GetCharBox = char_box;
  return b;
}

}  // namespace merovan_pdf::testing
