// Hand-written PDF files for tests that run the real PDFium: objects numbered in order of addition,
// a cross-reference table with exact byte offsets, standard Type 1 fonts (no font file needed).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace merovan_pdf::testing {

class PdfWriter {
 public:
  // Adds an object (its dictionary or value, without "obj"/"endobj") and returns its number.
  int add(std::string_view body);
  // Adds a stream object with the extra dictionary entries `dict` (without << >>); /Length is added.
  int add_stream(std::string_view dict, std::string_view data);
  // Reserves a number whose body is given later with `set` (for objects that refer to each other).
  int reserve();
  void set(int number, std::string_view body);
  // The file with `root` as the catalog's object number.
  std::string finish(int root) const;

 private:
  std::vector<std::string> bodies_;
};

// One page of a simple document: its content stream, its media box and rotation, and extra entries
// for its /Resources dictionary besides the fonts.
struct SimplePage {
  SimplePage(std::string content = {}, std::string media_box = "0 0 612 792", int rotate = 0)
      : content(std::move(content)), media_box(std::move(media_box)), rotate(rotate) {}

  std::string content;
  std::string media_box;
  int rotate;
  std::string extra_resources;
};

// A document of the given pages whose resources hold /F1 Helvetica, /F2 Times-Roman, /F3 Courier.
std::string simple_pdf(const std::vector<SimplePage>& pages);

// One page drawing a form that draws the form below it `fan` times, `depth` levels deep, the last one
// writing `text`: PDFium expands fan^depth text objects when it loads the page, from a file of a few
// kilobytes.
std::string form_fan_pdf(int depth, int fan, std::string_view text);

// A content stream that writes `text` (a PDF literal string body, already escaped) at (x, y) with
// font /F1 at `size`.
std::string text_at(double x, double y, std::string_view text, double size = 12,
                    std::string_view font = "F1");

}  // namespace merovan_pdf::testing
