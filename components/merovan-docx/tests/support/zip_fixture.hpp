// Builds ZIP archives and small Word packages in memory for the reader's tests, including the
// faulty forms a real writer never makes (wrong CRC, encryption flag, false sizes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace merovan_docx::fixtures {

struct ZipEntrySpec {
  std::string name;  // written as these bytes
  std::string data;
  bool deflate = true;
  bool utf8_name = true;                       // language-encoding flag (bit 11)
  bool encrypted = false;                      // sets the encryption flag only
  std::optional<std::uint16_t> method;         // overrides the compression method written
  std::optional<std::uint32_t> crc;            // overrides the CRC-32 written
  std::optional<std::uint64_t> declared_size;  // overrides the uncompressed size written
};

struct ZipOptions {
  bool zip64 = false;  // ZIP64 end records and extended-information fields for every entry
  std::string comment;
};

std::vector<std::uint8_t> build_zip(const std::vector<ZipEntrySpec>& entries, const ZipOptions& options = {});

inline constexpr std::string_view kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// "<w:document xmlns:w=…><w:body>" + body + "</w:body></w:document>".
std::string document_xml(std::string_view body);

// A package part: name without the leading slash, and its bytes.
struct Part {
  std::string name;
  std::string data;
};

// The three parts of the smallest valid package: content types (Default rels and xml, Override
// for the main part), package relationships to word/document.xml, and the main part itself.
std::vector<Part> minimal_package(std::string_view body);

// Replaces or adds a part by name.
void put(std::vector<Part>& parts, std::string name, std::string data);

std::vector<std::uint8_t> zip_parts(const std::vector<Part>& parts);

// A relationships part listing (Id, Type, Target[, TargetMode]) rows.
struct RelSpec {
  std::string id;
  std::string type;
  std::string target;
  std::string mode;  // empty: no TargetMode attribute
};
std::string rels_xml(const std::vector<RelSpec>& rels);

inline constexpr std::string_view kOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
// Prefix of the Transitional relationship types ("…/relationships/styles").
inline constexpr std::string_view kRelTypes =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

}  // namespace merovan_docx::fixtures
