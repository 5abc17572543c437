// Word export: a plain text with a light line markup becomes a complete .docx package in memory.
//
// Markup, decided on each line after stripping the engine whitespace at both ends (blank lines are
// dropped): "## ", "### ", "#### " open headings of levels 1 to 3; "---" gives a rule (a paragraph of
// 50 underscores, whatever follows on the line); "- " or "* " a bullet; decimal digits of any script
// followed by "." and a whitespace character a numbered line (written whole, number included); any
// other line is a justified body paragraph. Inside a paragraph a tab becomes a Word tab and a carriage
// return a line break.
//
// The package holds seventeen parts: word/document.xml and docProps/core.xml are written for each
// call, the fifteen others are fixed bytes of a built-in template. The output depends only on the
// arguments: no clock, no locale, no state kept between calls; it is safe to call from several
// threads at once. Nothing is read from or written to disk.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace merovan_docx {

// Document properties written to docProps/core.xml (dc:creator, dc:title, dc:subject). An absent
// creator is written as "python-docx"; an absent title or subject as an empty element.
struct Metadata {
  std::optional<std::string> creator;
  std::optional<std::string> title;
  std::optional<std::string> subject;
};

// Why an export failed. message() is the text shown after the caller's own context; the two
// validation texts are English and fixed, they are compared by callers and tests.
struct ExportError {
  enum class Kind {
    NotXmlCompatible,  // a character XML 1.0 cannot carry (code_point)
    PropertyTooLong,   // a property value of more than 255 characters
    InvalidUtf8,       // the bytes given are not well-formed UTF-8
    Zip,               // the archive could not be written (detail)
  };
  Kind kind;
  char32_t code_point = 0;
  std::string detail;

  std::string message() const;
};

// The bytes of the .docx file for `text`, or the first error met in this order: the title
// paragraph, the lines in text order, the creator, the title property, the subject, the packing.
// An empty `title` means no title paragraph; a non-empty one is written unchanged (not stripped) as
// a centred Title paragraph before the body. No partial file is ever returned.
std::expected<std::vector<std::uint8_t>, ExportError> export_to_word(std::string_view text,
                                                                     std::string_view title,
                                                                     const Metadata& metadata);

// The steps of the export, exposed for the tests and for callers that build their own parts.
// (Named export_ because `export` is a C++ keyword.)
namespace export_ {

// Appends one paragraph: <w:p>, <w:pPr>properties</w:pPr> unless `paragraph_properties` is empty,
// <w:r>, the run properties, the run content of `text`, </w:r></w:p>. Every character must be a tab,
// a line feed, a carriage return, or at least U+0020 and neither U+FFFE nor U+FFFF; otherwise nothing
// is appended and the first offending character is reported.
std::expected<void, ExportError> paragraph(std::string_view paragraph_properties,
                                           std::string_view run_properties, std::string_view text,
                                           std::string& out);

// Appends the content of one run for an already checked text: runs of ordinary characters as one
// w:t each (with xml:space="preserve" when the piece begins or ends with engine whitespace), a tab
// as <w:tab/>, each line feed or carriage return as <w:br/>.
void run_content(std::string_view text, std::string& out);

// Appends `text` escaped for XML character data: & < > become entity references, a carriage return
// becomes "&#13;" (so that a reader does not normalise it away); quotes are left as they are.
void escape_into(std::string_view text, std::string& out);

// Appends <name>value</name> for a value (at most 255 characters, each XML compatible), else
// <name>default</name> for a default (unchecked), else <name/>.
std::expected<void, ExportError> core_element(std::string_view name, const std::optional<std::string>& value,
                                              std::optional<std::string_view> fallback, std::string& out);

// The text of docProps/core.xml: fixed dates (2013-12-23T23:15:00Z), revision 1, and the three
// properties. The elements are checked creator first, then title, then subject.
std::expected<std::string, ExportError> core_xml(const Metadata& metadata);

}  // namespace export_
}  // namespace merovan_docx
