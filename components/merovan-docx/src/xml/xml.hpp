// XML text decoding and a namespace-filtered element tree for the parts of a Word package.
//
// `decode` turns a part's bytes into UTF-8 text, `parse` builds a tree that keeps only what belongs
// to one target namespace, and `unescape_into` resolves the five predefined entities and character
// references (nothing else: a document type declaration declares nothing, so no entity is ever
// expanded). All three are pure; every failure is a French text beginning with "XML : ".
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace merovan_docx::xml {

struct Attr {
  bool in_ns = false;  // the prefix is bound to the (non-empty) target namespace
  std::string name;    // local name
  std::string value;   // unescaped in attribute mode
};

// One element of the tree. Outside the target namespace an element is a bare marker: its name and
// in_ns = false, with no attributes, text or children. `text` is the character data and CDATA
// before the first child element, comment or processing instruction. The tree owns all its texts.
// Elements are move-only, and a tree of any depth is destroyed without recursion.
struct Element {
  std::string name;
  std::vector<Attr> attrs;
  std::string text;
  std::vector<Element> children;
  bool in_ns = false;

  Element() = default;
  Element(Element&&) noexcept = default;
  Element& operator=(Element&& other) noexcept;
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;
  ~Element();

  // The children in the target namespace with this local name, in document order.
  std::vector<const Element*> kids(std::string_view local) const;
  // The first child in the target namespace with this local name, or null.
  const Element* first_kid(std::string_view local) const;
  // The first attribute entry with this local name and this in_ns flag, or null.
  const std::string* attr(std::string_view local, bool in_ns) const;
};

// The text of a part. UTF-8 input (with or without a byte-order mark) gives a view of `bytes`
// itself; UTF-16 input (FF FE or FE FF mark) is converted into `storage` and the view points there.
std::expected<std::string_view, std::string> decode(std::string_view bytes, std::string& storage);

// The most elements (start and empty-element tags, whatever their namespace) one part may hold: a
// few megabytes of compressed empty paragraphs would otherwise build a tree of gigabytes.
inline constexpr std::size_t kMaxElements = 1'000'000;

// Builds the tree of `text`, marking as in_ns what lies in `target_ns` (compared byte for byte; an
// element in no namespace is in it only when `target_ns` is empty). Returns the root element.
// More than `kMaxElements` elements is an error.
std::expected<Element, std::string> parse(std::string_view text, std::string_view target_ns);

// Appends the unescaped form of `raw` to `out`. In attribute mode tab, line feed and carriage
// return become spaces and "<" is refused. On failure part of the text may have been appended.
std::expected<void, std::string> unescape_into(std::string_view raw, bool attribute_mode, std::string& out);

// The namespace the prefix "xml" is always bound to.
inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

}  // namespace merovan_docx::xml
