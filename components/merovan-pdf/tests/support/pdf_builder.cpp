/*
 * Assembles PDF files as strings, with no PDF library involved. PdfWriter collects object bodies
 * and hands out their numbers, and finish serialises them and works out the cross-reference
 * offsets. The document builders reserve a number wherever objects refer to each other, and fill
 * it in once the other side is known.
 */
#include "pdf_builder.hpp"

#include <fmt/format.h>

namespace merovan_pdf::testing {

int PdfWriter::add(std::string_view body) {
  bodies_.emplace_back(body);
  // The size after the insertion is the new number, so numbering starts at 1 and object n sits at
  // index n - 1.
  return static_cast<int>(bodies_.size());
}

int PdfWriter::add_stream(std::string_view dict, std::string_view data) {
  // The line break before endstream is not part of the data, so /Length leaves it out.
  return add(fmt::format("<< {} /Length {} >>\nstream\n{}\nendstream", dict, data.size(), data));
}

int PdfWriter::reserve() { return add("null"); }

// at() throws for a number that was never handed out, including 0, which wraps to a huge index.
void PdfWriter::set(int number, std::string_view body) { bodies_.at(static_cast<size_t>(number - 1)) = body; }

std::string PdfWriter::finish(int root) const {
  // The bytes above 127 in the comment line mark the file as binary for tools that guess the type.
  std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < bodies_.size(); ++i) {
    // Must be taken before the object is appended, since the table points at the first byte of its
    // number.
    offsets.push_back(pdf.size());
    pdf += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, bodies_[i]);
  }
  const size_t xref = pdf.size();
  // Entry 0 heads the free list, hence one entry more than there are objects. Each entry must be
  // exactly 20 bytes, so the space before the line break matters.
  pdf += fmt::format("xref\n0 {}\n0000000000 65535 f \n", bodies_.size() + 1);
  for (size_t offset : offsets) pdf += fmt::format("{:010} 00000 n \n", offset);
  pdf += fmt::format("trailer\n<< /Size {} /Root {} 0 R >>\nstartxref\n{}\n%%EOF\n", bodies_.size() + 1, root,
                     xref);
  return pdf;
}

std::string simple_pdf(const std::vector<SimplePage>& pages) {
  PdfWriter w;
  const int catalog = w.reserve();
  // Pages name the tree as /Parent while the tree lists the pages in /Kids, so its number must
  // exist before its body can.
  const int tree = w.reserve();
  const int f1 = w.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  const int f2 = w.add("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>");
  const int f3 = w.add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>");
  std::string kids;
  for (const SimplePage& p : pages) {
    const int content = w.add_stream("", p.content);
    const int page =
        w.add(fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [{}] /Rotate {} /Contents {} 0 R "
                          "/Resources << /Font << /F1 {} 0 R /F2 {} 0 R /F3 {} 0 R >> {} >> >>",
                          tree, p.media_box, p.rotate, content, f1, f2, f3, p.extra_resources));
    kids += fmt::format("{} 0 R ", page);
  }
  w.set(catalog, fmt::format("<< /Type /Catalog /Pages {} 0 R >>", tree));
  w.set(tree, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size()));
  return w.finish(catalog);
}

std::string form_fan_pdf(int depth, int fan, std::string_view text) {
  PdfWriter w;
  const int font = w.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  int below = w.add_stream(
      fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 {} 0 R >> >>", font),
      fmt::format("BT /F1 12 Tf 72 700 Td ({}) Tj ET", text));
  // Each round wraps the previous form in one drawing it fan times. Depth 3 and fan 10 give 1000
  // drawn texts from 9 objects; depth 0 draws the text form once.
  for (int k = 1; k <= depth; ++k) {
    std::string content;
    // q and Q confine the shift to one drawing, so copies within a form coincide, while nested
    // levels add up: at depth 3 the text lands at 75, 703.
    for (int i = 0; i < fan; ++i) content += "q 1 0 0 1 1 1 cm /X Do Q\n";
    below = w.add_stream(
        fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /XObject << /X {} 0 R >> >>",
                    below),
        content);
  }
  const int content = w.add_stream("", "/X Do");
  const int tree = w.reserve();
  const int page = w.add(fmt::format(
      "<< /Type /Page /Parent {} 0 R /MediaBox [0 0 612 792] /Contents {} 0 R /Resources << /XObject << /X {} 0 R >> >> >>",
      tree, content, below));
  w.set(tree, fmt::format("<< /Type /Pages /Kids [{} 0 R] /Count 1 >>", page));
  return w.finish(w.add(fmt::format("<< /Type /Catalog /Pages {} 0 R >>", tree)));
}

std::string text_at(double x, double y, std::string_view text, double size, std::string_view font) {
  // The slash is added here, so the font is passed as F2, not /F2.
  return fmt::format("BT /{} {} Tf {} {} Td ({}) Tj ET\n", font, size, x, y, text);
}

}  // namespace merovan_pdf::testing
