/*
 * Writes Zip archives field by field, so that a test can give an entry a checksum, size, method or
 * flag that disagrees with its data. Helpers above that produce the XML of a small Word package as
 * a list of named parts, which put alters and zip_parts turns into bytes through build_zip.
 * Nothing is validated or escaped on the way, which lets tests pass broken content through
 * unchanged.
 */
#include "zip_fixture.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <stdexcept>

namespace merovan_docx::fixtures {
namespace {

// Little-endian, as Zip requires; bits above the sixteenth are dropped. The wider writers build on
// this one, so u32 of 0x04034b50 comes out as 50 4B 03 04.
void u16(std::vector<std::uint8_t>& out, std::uint64_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void u32(std::vector<std::uint8_t>& out, std::uint64_t v) {
  u16(out, v & 0xFFFF);
  u16(out, (v >> 16) & 0xFFFF);
}
void u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  u32(out, v & 0xFFFFFFFF);
  u32(out, v >> 32);
}
void bytes(std::vector<std::uint8_t>& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

std::string raw_deflate(std::string_view data) {
  z_stream zs{};
  // The negative window size asks zlib for a bare deflate stream; its usual header and trailer
  // have no place in a Zip entry.
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // deflateBound gives the worst-case size, so one call with Z_FINISH can complete the stream. The
  // string is cut to the bytes really written afterwards.
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

}  // namespace

// Local headers and payloads go straight to out, while the matching central directory records
// collect in central and are appended once every entry is placed. Both copies take their values
// from the same variables, so an override shows up in both.
std::vector<std::uint8_t> build_zip(const std::vector<ZipEntrySpec>& entries, const ZipOptions& options) {
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> central;
  const bool z64 = options.zip64;
  for (const ZipEntrySpec& e : entries) {
    std::string payload = e.deflate ? raw_deflate(e.data) : e.data;
    // An explicit method changes the header field alone; the payload still follows e.deflate.
    std::uint16_t method = e.method.value_or(e.deflate ? 8 : 0);
    // Bit 11 marks the name as UTF-8 and bit 0 the entry as encrypted. Neither alters the bytes
    // that follow.
    auto flags = static_cast<std::uint16_t>((e.utf8_name ? 0x0800 : 0) | (e.encrypted ? 1 : 0));
    // Zip checksums cover the data before compression, hence e.data and not payload.
    std::uint32_t crc = e.crc.value_or(static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()))));
    std::uint64_t size = e.declared_size.value_or(e.data.size());
    // Taken before the local header is written, because the central record must point at its first
    // byte.
    std::uint64_t offset = out.size();

    u32(out, 0x04034b50);
    u16(out, z64 ? 45 : 20);
    u16(out, flags);
    u16(out, method);
    u32(out, 0);  // time, date
    u32(out, crc);
    // In Zip64 mode the 32-bit fields are filled with ones, which sends readers to the extra field
    // for the real values.
    u32(out, z64 ? 0xFFFFFFFF : payload.size());
    u32(out, z64 ? 0xFFFFFFFF : size);
    u16(out, e.name.size());
    // Four bytes of tag and length plus two 64-bit sizes make 20.
    u16(out, z64 ? 20 : 0);
    bytes(out, e.name);
    if (z64) {
      u16(out, 0x0001);
      u16(out, 16);
      // The uncompressed size comes first here, the reverse of the order in the header above.
      u64(out, size);
      u64(out, payload.size());
    }
    bytes(out, payload);

    u32(central, 0x02014b50);
    u16(central, z64 ? 45 : 20);
    u16(central, z64 ? 45 : 20);
    u16(central, flags);
    u16(central, method);
    u32(central, 0);
    u32(central, crc);
    u32(central, z64 ? 0xFFFFFFFF : payload.size());
    u32(central, z64 ? 0xFFFFFFFF : size);
    u16(central, e.name.size());
    // Longer than the local one by the 64-bit offset: 4 + 3 × 8 = 28.
    u16(central, z64 ? 28 : 0);
    u16(central, 0);  // comment
    u16(central, 0);  // disk
    u16(central, 0);  // internal attributes
    u32(central, 0);  // external attributes
    u32(central, z64 ? 0xFFFFFFFF : offset);
    bytes(central, e.name);
    if (z64) {
      u16(central, 0x0001);
      u16(central, 24);
      u64(central, size);
      u64(central, payload.size());
      u64(central, offset);
    }
  }
  // Must be read before the directory is appended, while out.size() is still its start.
  std::uint64_t cd_offset = out.size();
  out.insert(out.end(), central.begin(), central.end());
  if (z64) {
    std::uint64_t record = out.size();
    u32(out, 0x06064b50);
    // Counts what follows this field: 2 + 2 + 4 + 4 + 4 × 8 = 44 bytes.
    u64(out, 44);
    u16(out, 45);
    u16(out, 45);
    u32(out, 0);
    u32(out, 0);
    u64(out, entries.size());
    u64(out, entries.size());
    u64(out, central.size());
    u64(out, cd_offset);
    u32(out, 0x07064b50);
    u32(out, 0);
    // The locator leads back to the Zip64 end record, so its position was saved before that record
    // was written.
    u64(out, record);
    u32(out, 1);
  }
  u32(out, 0x06054b50);
  u16(out, 0);
  u16(out, 0);
  u16(out, z64 ? 0xFFFF : entries.size());
  u16(out, z64 ? 0xFFFF : entries.size());
  u32(out, z64 ? 0xFFFFFFFF : central.size());
  u32(out, z64 ? 0xFFFFFFFF : cd_offset);
  u16(out, options.comment.size());
  bytes(out, options.comment);
  return out;
}

// The body goes in verbatim, so unbalanced markup stays unbalanced. Braces in it are harmless,
// since fmt does not interpret its arguments.
std::string document_xml(std::string_view body) {
  return fmt::format(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                     R"(<w:document xmlns:w="{}"><w:body>{}</w:body></w:document>)",
                     kW, body);
}

std::string rels_xml(const std::vector<RelSpec>& rels) {
  std::string out = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  for (const RelSpec& r : rels) {
    out += fmt::format(R"(<Relationship Id="{}" Type="{}" Target="{}")", r.id, r.type, r.target);
    // An empty mode leaves the attribute out, which makes the relationship internal.
    if (!r.mode.empty()) out += fmt::format(R"( TargetMode="{}")", r.mode);
    out += "/>";
  }
  out += "</Relationships>";
  return out;
}

// The order of the parts matters: tests erase and modify them by position.
std::vector<Part> minimal_package(std::string_view body) {
  return {
      {"[Content_Types].xml",
       R"(<?xml version="1.0" encoding="UTF-8"?>)"
       R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
       R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
       R"(<Default Extension="xml" ContentType="application/xml"/>)"
       R"(<Override PartName="/word/document.xml")"
       R"( ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
       R"(</Types>)"},
      {"_rels/.rels", rels_xml({{"rId1", std::string(kOfficeDocument), "word/document.xml", ""}})},
      {"word/document.xml", document_xml(body)},
  };
}

// Replacing keeps a part at its position; a new name goes to the end.
void put(std::vector<Part>& parts, std::string name, std::string data) {
  for (Part& p : parts)
    if (p.name == name) {
      p.data = std::move(data);
      return;
    }
  parts.push_back({std::move(name), std::move(data)});
}

std::vector<std::uint8_t> zip_parts(const std::vector<Part>& parts) {
  std::vector<ZipEntrySpec> entries;
  for (const Part& p : parts) {
    ZipEntrySpec e;
    e.name = p.name;
    e.data = p.data;
    entries.push_back(std::move(e));
  }
  return build_zip(entries);
}

}  // namespace merovan_docx::fixtures
