// A pull tokenizer for XML markup: reports tags, raw character data, CDATA, comments, processing
// instructions, the XML declaration and the document type declaration, in document order.
//
// It resolves nothing: references stay raw in text and attribute values, names are not split, and
// the internal subset of a document type declaration is skipped (it declares nothing here). It
// checks that every end tag closes the open start tag. Error texts are bare descriptions in French;
// the caller puts "XML : " in front.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace merovan_docx::xml::detail {

enum class EventKind {
  Start,
  Empty,
  End,
  Text,
  CData,
  Comment,
  ProcessingInstruction,
  Declaration,
  DocType,
  Eof
};

struct Event {
  EventKind kind = EventKind::Eof;
  // Start, Empty, End: the qualified name. Text: the raw text. CData: the section's content.
  std::string_view name;
  std::string_view content;
  // Start, Empty: what follows the name inside the tag (the attributes), "/" excluded.
  std::string_view attributes;
};

struct RawAttr {
  std::string_view qname;
  std::string_view raw_value;
};

// The attributes of a tag up to the first syntax error, and that error's description if any.
struct AttrScan {
  std::vector<RawAttr> attrs;
  std::optional<std::string> error;
};

AttrScan scan_attributes(std::string_view region);

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : text_(text) {}

  // The next event; Eof at the end of the text (repeatedly). An error ends the tokenizing.
  std::expected<Event, std::string> next();

 private:
  std::expected<Event, std::string> markup();
  std::expected<Event, std::string> end_tag();
  std::expected<Event, std::string> start_tag();
  std::expected<Event, std::string> doctype();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::vector<std::string_view> open_;
  bool declared_ = false;      // the XML declaration was met
  bool element_seen_ = false;  // a start or empty-element tag was met
};

}  // namespace merovan_docx::xml::detail
