// Reads a ZIP archive back for the writer's tests, independently of the writer's code: walks the
// end record, the central directory and each local header, inflates each entry with zlib and checks
// its CRC-32 and sizes. Every structural fault is a test failure reported through `error`.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zip_read_back {

// Values come from the central header. Those that the local header repeats have been compared with
// it before an entry is stored; external_attributes and comment_length exist in the central header
// only.
struct Entry {
  std::string name;
  std::uint16_t version_made_by = 0;
  std::uint16_t version_needed = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint32_t crc = 0;
  std::uint32_t external_attributes = 0;
  std::uint16_t extra_length = 0;    // central and local extra fields added up
  std::uint16_t comment_length = 0;  // entry comment
  std::string data;                  // inflated content
};

// On a fault, entries still holds what was read before it, so test error before relying on the
// list.
struct Archive {
  std::vector<Entry> entries;
  std::uint16_t comment_length = 0;
  std::string error;  // empty when the archive is sound

  // Returns the first entry of that name, or null. The pointer refers into entries and lasts only
  // as long as that vector is left unchanged.
  const Entry* find(std::string_view name) const {
    for (const Entry& e : entries)
      if (e.name == name) return &e;
    return nullptr;
  }
};

inline Archive read(std::span<const std::uint8_t> zip) {
  Archive archive;
  // ZIP fields are little-endian. Neither reader checks its range, so the size tests before the
  // fixed parts of the records (22, 46 and 30 bytes) have to stay ahead of the calls.
  auto u16 = [&](std::size_t at) -> std::uint16_t {
    return static_cast<std::uint16_t>(zip[at] | (zip[at + 1] << 8));
  };
  // Bytes are widened to unsigned before shifting; a byte of 0x80 or more shifted by 24 as an int
  // would reach the sign bit.
  auto u32 = [&](std::size_t at) -> std::uint32_t {
    return static_cast<std::uint32_t>(zip[at]) | (static_cast<std::uint32_t>(zip[at + 1]) << 8) |
           (static_cast<std::uint32_t>(zip[at + 2]) << 16) | (static_cast<std::uint32_t>(zip[at + 3]) << 24);
  };
  auto fail = [&](std::string why) {
    archive.error = std::move(why);
    return archive;
  };

  // The writer puts no archive comment, so the end record is the last 22 bytes.
  if (zip.size() < 22) return fail("too short for an end record");
  const std::size_t eocd = zip.size() - 22;
  if (u32(eocd) != 0x06054b50) return fail("no end record in the last 22 bytes");
  const std::uint16_t count = u16(eocd + 10);
  // The count for this disk must equal the total, and both disk numbers must be zero.
  if (u16(eocd + 8) != count || u16(eocd + 4) != 0 || u16(eocd + 6) != 0)
    return fail("multi-disk end record");
  const std::uint32_t cd_size = u32(eocd + 12);
  const std::uint32_t cd_offset = u32(eocd + 16);
  archive.comment_length = u16(eocd + 20);
  // Widened before the addition, so that two large 32-bit values do not wrap round to a matching
  // sum where size_t has 64 bits.
  if (std::size_t{cd_offset} + cd_size != eocd)
    return fail("central directory does not end at the end record");

  std::size_t at = cd_offset;
  std::size_t expected_local = 0;  // entries must follow each other with no gap
  for (std::uint16_t i = 0; i < count; ++i) {
    if (at + 46 > eocd || u32(at) != 0x02014b50) return fail("bad central header");
    Entry e;
    e.version_made_by = u16(at + 4);
    e.version_needed = u16(at + 6);
    e.flags = u16(at + 8);
    e.method = u16(at + 10);
    e.dos_time = u16(at + 12);
    e.dos_date = u16(at + 14);
    e.crc = u32(at + 16);
    const std::uint32_t csize = u32(at + 20);
    const std::uint32_t usize = u32(at + 24);
    const std::uint16_t name_len = u16(at + 28);
    const std::uint16_t extra_len = u16(at + 30);
    e.comment_length = u16(at + 32);
    e.external_attributes = u32(at + 38);
    const std::uint32_t local = u32(at + 42);
    e.name.assign(reinterpret_cast<const char*>(zip.data() + at + 46), name_len);
    at += 46 + name_len + extra_len + e.comment_length;

    if (local != expected_local) return fail("gap or overlap before local header of " + e.name);
    if (local + 30 > cd_offset || u32(local) != 0x04034b50) return fail("bad local header of " + e.name);
    const std::uint16_t local_name_len = u16(local + 26);
    const std::uint16_t local_extra_len = u16(local + 28);
    // Lengths are compared before the names. An entry with a data descriptor, whose local CRC and
    // sizes are normally zero, is refused here.
    if (u16(local + 4) != e.version_needed || u16(local + 6) != e.flags || u16(local + 8) != e.method ||
        u16(local + 10) != e.dos_time || u16(local + 12) != e.dos_date || u32(local + 14) != e.crc ||
        u32(local + 18) != csize || u32(local + 22) != usize || local_name_len != name_len ||
        std::string_view(reinterpret_cast<const char*>(zip.data() + local + 30), local_name_len) != e.name)
      return fail("local header disagrees with central header for " + e.name);
    e.extra_length = static_cast<std::uint16_t>(extra_len + local_extra_len);
    const std::size_t data_at = local + 30 + local_name_len + local_extra_len;
    if (data_at + csize > cd_offset) return fail("data of " + e.name + " runs past the central directory");
    // Where the next local header has to start. A first entry named "a" with no extra field and 5
    // compressed bytes gives 30 + 1 + 5 = 36.
    expected_local = data_at + csize;

    if (e.method != 8) return fail("entry " + e.name + " is not deflated");
    e.data.resize(usize);
    z_stream z{};
    // Negative window bits select raw Deflate, as ZIP stores it, without a zlib header or trailer.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return fail("inflateInit2");
    z.next_in = const_cast<Bytef*>(zip.data() + data_at);
    z.avail_in = csize;
    z.next_out = reinterpret_cast<Bytef*>(e.data.data());
    z.avail_out = usize;
    const int status = inflate(&z, Z_FINISH);
    // One call is enough, as all input and output space is supplied. Input left over means the
    // compressed size is too large, output left over that the stated size is; a stated size too
    // small keeps the stream from ending.
    const bool whole = status == Z_STREAM_END && z.avail_in == 0 && z.avail_out == 0;
    // Comes before the test of whole so that the failure path frees zlib's state too.
    inflateEnd(&z);
    if (!whole) return fail("entry " + e.name + " does not inflate to its stated size");
    const auto crc = crc32_z(0, reinterpret_cast<const Bytef*>(e.data.data()), e.data.size());
    if (crc != e.crc) return fail("CRC mismatch for " + e.name);
    archive.entries.push_back(std::move(e));
  }
  // Catches a count lower than the number of records present, which the loop alone would not
  // notice.
  if (at != eocd) return fail("central directory size disagrees with its entries");
  // Holds for an empty archive too: with no entries the directory must start at offset 0.
  if (expected_local != cd_offset) return fail("bytes between the last entry and the central directory");
  return archive;
}

}  // namespace zip_read_back
