// The package layer of the Word reader: the archive's parts in memory, content types and
// relationships, with part names resolved as the Open Packaging Conventions describe.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "merovan_docx/reader.hpp"

namespace merovan_docx {

inline constexpr std::string_view kContentTypesNs =
    "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr std::string_view kPackageRelationshipsNs =
    "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr std::string_view kOfficeDocumentRel =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr std::string_view kImageRel =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
inline constexpr std::string_view kWordMainNs =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr std::string_view kMainDocumentType =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";

// Every entry of the archive that is not a directory, by name (a part name without its leading
// slash). A later entry of the same name replaces an earlier one.
struct Zip {
  std::map<std::string, std::string, std::less<>> parts;

  // Reads every entry in central-directory order; the first fault is the error ("zip : …").
  static std::expected<Zip, DocxError> read(std::span<const std::uint8_t> bytes);

  // The bytes of an absolute part name ("/word/document.xml"), matched exactly; null when absent.
  const std::string* blob(std::string_view part_name) const;
};

struct Rel {
  std::string id;
  std::string rel_type;
  std::string target;
  bool is_external = false;
};

namespace opc {

// (head, tail) of an absolute part name: "/word/document.xml" gives "/word" and "document.xml".
std::pair<std::string_view, std::string_view> split(std::string_view part_name);

// The part name a relationship target designates from `base` (a head given by `split`).
// ".." never climbs above the package root.
std::string from_rel_ref(std::string_view base, std::string_view target);

// The relationships of a part (the package itself is "/"); empty when it has no relationship part.
std::expected<std::vector<Rel>, DocxError> load_rels(const Zip& zip, std::string_view part_name);

DocxError invalid();

// The content-type table of "[Content_Types].xml", keys lower-cased.
struct ContentTypes {
  std::map<std::string, std::string, std::less<>> overrides;  // part name → type
  std::map<std::string, std::string, std::less<>> defaults;   // extension → type

  static std::expected<ContentTypes, DocxError> load(const Zip& zip);
  // The content type of a part name (override first, then the default of its extension).
  std::optional<std::string_view> type_of(std::string_view part_name) const;
};

}  // namespace opc
}  // namespace merovan_docx
