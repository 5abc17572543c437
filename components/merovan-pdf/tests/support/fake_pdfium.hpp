// A PDFium function table over an in-memory description of a document, for driving the reader's
// algorithms with exactly the values PDFium would return (including its failures).
//
// Handles are the addresses of the description's elements. One FakePdf is installed at a time (the
// table's functions are plain C function pointers and find it through a process-wide pointer); the
// description must outlive every call made through the table.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "merovan_pdf/pdfium.hpp"

namespace merovan_pdf::testing {

struct FakeChar {
  unsigned int unicode = 'a';
  bool generated = false;
  bool hyphen = false;
  bool map_error = false;
  int object = -1;  // index into FakePdf::objects; -1: PDFium gives no text object
  FS_MATRIX matrix{1, 0, 0, 1, 0, 0};
  double x = 0;  // origin
  double y = 0;
  FS_RECTF loose{0, 0, 0, 0};
  std::array<double, 4> box{};  // left, right, bottom, top
  double font_size = 10;
  // Whether the getters of matrix, origin and boxes succeed; a failure leaves the caller's preset.
  bool geometry_ok = true;
};

struct FakeObject {
  int type = kFpdfPageObjText;
  FS_MATRIX matrix{1, 0, 0, 1, 0, 0};
  bool matrix_ok = true;
  int font = -1;  // index into FakePdf::fonts; -1: no font
  float font_size = 10;
  std::optional<std::array<float, 4>> bounds;  // left, bottom, right, top; absent: the call fails
  int marks = 0;
  std::vector<int> null_marks;  // mark indices for which PDFium returns no mark
  std::vector<int> children;    // form objects: indices into FakePdf::objects
};

struct FakeFont {
  std::string name;                  // bytes of the base font name
  std::map<uint32_t, float> widths;  // glyph advances at size 1000; missing: the call fails
  std::optional<float> descent;      // at size 1000; absent: the call fails
};

struct FakePage {
  bool loadable = true;
  bool text_loadable = true;
  int rotation = 0;
  std::optional<std::array<float, 4>> media_box = std::array<float, 4>{0, 0, 612, 792};  // l, b, r, t
  float width = 612;
  float height = 792;
  std::vector<int> objects;  // top-level objects: indices into FakePdf::objects
  std::vector<FakeChar> chars;
};

struct FakePdf {
  bool openable = true;
  unsigned long last_error = 3;
  std::vector<FakePage> pages;
  std::vector<FakeObject> objects;
  std::vector<FakeFont> fonts;

  // What the table saw, in order: "init", "destroy live=L" (L: the value of LIVE then),
  // "open password=P", "load page N", "load text N", "close text N", "close page N" (pages counted
  // from 1), "close doc", "remove KEY O/M" (object index, mark index).
  std::vector<std::string> calls;
  int open_documents = 0;
  int open_pages = 0;
  int open_text_pages = 0;
};

// Installs `pdf` as the description the table's functions read (nullptr uninstalls).
void install(FakePdf* pdf);

// A table whose every function reads the installed FakePdf. `library` is empty.
std::unique_ptr<Bindings> fake_bindings();

// Handle of an object of the installed description, as the table hands it out.
FPDF_PAGEOBJECT object_handle(int index);

}  // namespace merovan_pdf::testing
