/*
 * Reads a single-volume ZIP archive, classic or ZIP64, that is already in memory. `Archive::open`
 * searches backwards for the end record, learns from it where the central directory lies and turns
 * each header there into an `Entry`. `Archive::open_entry` goes through the entry's local header
 * to its compressed bytes, and `read_entry` unpacks those under a ratio limit and the caller's
 * budget, then compares the checksum. Sizes, method and checksum come from the central directory
 * throughout. Archive bytes are viewed, not copied, so the buffer must outlive the archive.
 */
#include "merovan_docx/zip_reader.hpp"

#include "shown.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "merovan_unicode/unicode.hpp"
#include "utf8.hpp"

namespace merovan_docx::zip {
namespace {

constexpr std::uint32_t kLocalHeaderSig = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSig = 0x02014b50;
constexpr std::uint32_t kEndOfCentralDirSig = 0x06054b50;
constexpr std::uint32_t kZip64EndOfCentralDirSig = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSig = 0x07064b50;
constexpr std::size_t kEndOfCentralDirSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndOfCentralDirSize = 56;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kFlagUtf8 = 0x0800;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflate = 8;
// At most 64 MiB is reserved up front on the word of a declared size; longer output grows as real
// data arrives.
constexpr std::uint64_t kMaxReserve = std::uint64_t{64} << 20;

// Code page 437, bytes 0x80 to 0xFF (the lower half is ASCII).
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

ZipError invalid(std::string detail) { return {ZipError::Kind::InvalidArchive, std::move(detail)}; }
ZipError unsupported(std::string detail) { return {ZipError::Kind::UnsupportedArchive, std::move(detail)}; }
ZipError content(std::string detail) { return {ZipError::Kind::Content, std::move(detail)}; }

// Little-endian reads over a bounded window; callers check the bounds first.
class Cursor {
 public:
  Cursor(std::span<const std::uint8_t> bytes, std::size_t pos) : bytes_(bytes), pos_(pos) {}
  std::uint16_t u16() {
    std::uint16_t v = static_cast<std::uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  std::uint32_t u32() {
    // Starts at the highest byte and works down to the lowest: 50 4B 03 04 becomes 0x04034b50, the
    // local header signature.
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | bytes_[pos_ + static_cast<std::size_t>(i)];
    pos_ += 4;
    return v;
  }
  std::uint64_t u64() {
    std::uint64_t lo = u32();
    std::uint64_t hi = u32();
    return lo | (hi << 32);
  }
  void skip(std::size_t n) { pos_ += n; }
  std::size_t pos() const { return pos_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_;
};

std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t pos) {
  return Cursor(bytes, pos).u32();
}

// Without the UTF-8 flag each byte is read as code page 437: 0x82 gives index 2 of the table,
// U+00E9, stored as C3 A9. With the flag the bytes are kept unchanged once validated, so a
// returned name is UTF-8 either way.
std::expected<std::string, ZipError> decode_name(std::span<const std::uint8_t> raw, std::uint16_t flags) {
  std::string name;
  if (flags & kFlagUtf8) {
    name.assign(reinterpret_cast<const char*>(raw.data()), raw.size());
    if (!utf8::valid(name)) return std::unexpected(invalid("nom d'entrée en UTF-8 invalide"));
    return name;
  }
  name.reserve(raw.size());
  for (std::uint8_t b : raw) {
    if (b < 0x80) {
      name.push_back(static_cast<char>(b));
    } else {
      merovan_unicode::append_utf8(kCp437High[b - 0x80], name);
    }
  }
  return name;
}

struct Directory {
  std::uint64_t entries;
  std::uint64_t size;
  std::uint64_t offset;
};

// Only a trailing comment of at most 65535 bytes should stand between the end record and the end
// of the file, so the search goes backwards over that distance. The signature can also occur by
// chance inside the comment, so a hit counts only when its own comment length fits in the bytes
// that follow.
std::expected<std::size_t, ZipError> find_end_record(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kEndOfCentralDirSize)
    return std::unexpected(invalid("fin du répertoire central introuvable"));
  std::size_t last = bytes.size() - kEndOfCentralDirSize;
  std::size_t first = last > 0xFFFF ? last - 0xFFFF : 0;
  // The test sees `pos` before the decrement, so both `last` and `first` are tried, even when
  // `first` is 0.
  for (std::size_t pos = last + 1; pos-- > first;) {
    if (u32_at(bytes, pos) != kEndOfCentralDirSig) continue;
    std::size_t comment = Cursor(bytes, pos + 20).u16();
    if (pos + kEndOfCentralDirSize + comment <= bytes.size()) return pos;
  }
  return std::unexpected(invalid("fin du répertoire central introuvable"));
}

std::expected<Directory, ZipError> read_directory_location(std::span<const std::uint8_t> bytes) {
  auto end = find_end_record(bytes);
  if (!end) return std::unexpected(end.error());
  Cursor c(bytes, *end + 4);
  std::uint16_t disk = c.u16();
  std::uint16_t cd_disk = c.u16();
  std::uint16_t disk_entries = c.u16();
  std::uint16_t total_entries = c.u16();
  std::uint32_t cd_size = c.u32();
  std::uint32_t cd_offset = c.u32();
  Directory dir{total_entries, cd_size, cd_offset};

  // The locator sits directly before the end record. Its presence alone selects the ZIP64 values,
  // whether or not the 32-bit fields are saturated.
  bool has_locator = *end >= kZip64LocatorSize && u32_at(bytes, *end - kZip64LocatorSize) == kZip64LocatorSig;
  if (has_locator) {
    Cursor l(bytes, *end - kZip64LocatorSize + 4);
    std::uint32_t z64_disk = l.u32();
    std::uint64_t record = l.u64();
    std::uint32_t disks = l.u32();
    if (z64_disk != 0 || disks > 1) return std::unexpected(unsupported("archive en plusieurs volumes"));
    // `record` comes from the file. Subtracting after the first test avoids the wrap-around that
    // `record + 56` could have.
    if (record > bytes.size() || bytes.size() - record < kZip64EndOfCentralDirSize ||
        u32_at(bytes, static_cast<std::size_t>(record)) != kZip64EndOfCentralDirSig)
      return std::unexpected(invalid("enregistrement ZIP64 de fin du répertoire central invalide"));
    Cursor z(bytes, static_cast<std::size_t>(record) + 16);
    std::uint32_t z_disk = z.u32();
    std::uint32_t z_cd_disk = z.u32();
    std::uint64_t z_disk_entries = z.u64();
    std::uint64_t z_total = z.u64();
    std::uint64_t z_size = z.u64();
    std::uint64_t z_offset = z.u64();
    if (z_disk != 0 || z_cd_disk != 0 || z_disk_entries != z_total)
      return std::unexpected(unsupported("archive en plusieurs volumes"));
    dir = {z_total, z_size, z_offset};
  } else {
    if (disk != 0 || cd_disk != 0 || disk_entries != total_entries)
      return std::unexpected(unsupported("archive en plusieurs volumes"));
  }
  // With this range checked, `Archive::open` can convert offset and size to size_t and add them
  // without overflow.
  if (dir.offset > bytes.size() || dir.size > bytes.size() - dir.offset)
    return std::unexpected(invalid("répertoire central hors de l'archive"));
  // Each entry takes at least 46 bytes, so a 92-byte directory holds no more than 2. This also
  // keeps `Archive::open` from reserving memory for a count the file could not contain.
  if (dir.entries > dir.size / kCentralHeaderSize)
    return std::unexpected(invalid("nombre d'entrées incompatible avec la taille du répertoire central"));
  return dir;
}

// Replaces the saturated 32-bit fields by the values of the ZIP64 extended-information field.
std::optional<ZipError> apply_zip64_extra(std::span<const std::uint8_t> extra, Entry& e,
                                          bool need_uncompressed, bool need_compressed, bool need_offset) {
  // With no saturated field the extra data is not looked at, so a malformed one is not an error.
  if (!need_uncompressed && !need_compressed && !need_offset) return std::nullopt;
  std::size_t pos = 0;
  while (extra.size() - pos >= 4) {
    Cursor h(extra, pos);
    std::uint16_t id = h.u16();
    std::uint16_t size = h.u16();
    // A block claiming more bytes than remain ends the walk and is reported below as a missing
    // ZIP64 field. The test also keeps `pos` within the data, so the subtraction in the loop
    // condition cannot wrap.
    if (extra.size() - pos - 4 < size) break;
    if (id == kZip64ExtraId) {
      // The block holds only the values whose 32-bit field is saturated, in the fixed order read
      // below. If just the offset is saturated, 8 bytes are needed and the first value is the
      // offset.
      std::size_t need = 8 * (need_uncompressed + need_compressed + need_offset);
      if (size < need) return invalid(with_name("champ ZIP64 trop court pour", e.name));
      Cursor f(extra, pos + 4);
      if (need_uncompressed) e.uncompressed_size = f.u64();
      if (need_compressed) e.compressed_size = f.u64();
      if (need_offset) e.local_header_offset = f.u64();
      return std::nullopt;
    }
    pos += 4 + size;
  }
  return invalid(with_name("champ ZIP64 absent pour", e.name));
}

}  // namespace

std::string ZipError::message() const {
  switch (kind) {
    case Kind::InvalidArchive:
      return fmt::format("invalid Zip archive: {}", detail);
    case Kind::UnsupportedArchive:
      return fmt::format("unsupported Zip archive: {}", detail);
    case Kind::Io:
      return fmt::format("i/o error: {}", detail);
    case Kind::Content:
      return detail;
  }
  return detail;
}

bool Entry::is_directory() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

// Reads exactly the announced number of headers, and one faulty header fails the whole archive.
// Names are not compared, so duplicates stay separate entries in directory order.
std::expected<Archive, ZipError> Archive::open(std::span<const std::uint8_t> bytes) {
  auto dir = read_directory_location(bytes);
  if (!dir) return std::unexpected(dir.error());

  Archive archive;
  archive.bytes_ = bytes;
  archive.entries_.reserve(static_cast<std::size_t>(dir->entries));
  const std::size_t cd_end = static_cast<std::size_t>(dir->offset + dir->size);
  std::size_t pos = static_cast<std::size_t>(dir->offset);
  for (std::uint64_t i = 0; i < dir->entries; ++i) {
    // `pos` cannot be past `cd_end`, because it moves only by lengths checked below, so this
    // subtraction does not wrap.
    if (cd_end - pos < kCentralHeaderSize || u32_at(bytes, pos) != kCentralHeaderSig)
      return std::unexpected(invalid("en-tête du répertoire central invalide"));
    Cursor c(bytes, pos + 4);
    c.skip(4);  // versions made by and needed
    Entry e;
    e.flags = c.u16();
    e.method = c.u16();
    c.skip(4);  // modification time and date
    e.crc32 = c.u32();
    std::uint32_t compressed = c.u32();
    std::uint32_t uncompressed = c.u32();
    std::size_t name_len = c.u16();
    std::size_t extra_len = c.u16();
    std::size_t comment_len = c.u16();
    std::uint16_t disk_start = c.u16();
    c.skip(6);  // internal and external attributes
    std::uint32_t offset = c.u32();
    std::size_t var_start = c.pos();
    if (cd_end - var_start < name_len + extra_len + comment_len)
      return std::unexpected(invalid("en-tête du répertoire central tronqué"));
    auto name = decode_name(bytes.subspan(var_start, name_len), e.flags);
    if (!name) return std::unexpected(name.error());
    // The name must be set before `apply_zip64_extra`, whose errors quote it.
    e.name = std::move(*name);
    e.compressed_size = compressed;
    e.uncompressed_size = uncompressed;
    e.local_header_offset = offset;
    if (auto err =
            apply_zip64_extra(bytes.subspan(var_start + name_len, extra_len), e, uncompressed == 0xFFFFFFFF,
                              compressed == 0xFFFFFFFF, offset == 0xFFFFFFFF))
      return std::unexpected(*err);
    // 0xFFFF is the ZIP64 placeholder for a disk number, not a volume.
    if (disk_start != 0 && disk_start != 0xFFFF)
      return std::unexpected(unsupported("archive en plusieurs volumes"));
    archive.entries_.push_back(std::move(e));
    pos = var_start + name_len + extra_len + comment_len;
  }
  return archive;
}

// Finds the compressed bytes without unpacking them. The result keeps a pointer to `entry` and a
// view of the archive, so both must stay alive while it is used.
std::expected<EntryData, ZipError> Archive::open_entry(const Entry& entry) const {
  if (entry.encrypted()) return std::unexpected(unsupported("Password required to decrypt file"));
  if (entry.method != kMethodStored && entry.method != kMethodDeflate)
    return std::unexpected(
        unsupported(fmt::format("méthode de compression {} non prise en charge", entry.method)));
  const std::uint64_t at = entry.local_header_offset;
  if (at > bytes_.size() || bytes_.size() - at < kLocalHeaderSize ||
      u32_at(bytes_, static_cast<std::size_t>(at)) != kLocalHeaderSig)
    return std::unexpected(invalid(with_name("en-tête local invalide pour", entry.name)));
  // Offset 26 holds the two local lengths. The central ones cannot stand in for them, as the local
  // extra field may differ in length. With the header at 0, a 5-byte name and no extra field, the
  // data starts at 35.
  Cursor c(bytes_, static_cast<std::size_t>(at) + 26);
  std::uint64_t name_len = c.u16();
  std::uint64_t extra_len = c.u16();
  std::uint64_t data_start = at + kLocalHeaderSize + name_len + extra_len;
  if (data_start > bytes_.size() || entry.compressed_size > bytes_.size() - data_start)
    return std::unexpected(invalid(with_name("données hors de l'archive :", entry.name)));
  return EntryData{&entry, bytes_.subspan(static_cast<std::size_t>(data_start),
                                          static_cast<std::size_t>(entry.compressed_size))};
}

// Tests the declared size against budget and ratio before unpacking anything, then holds the data
// to that declaration. Output that is too long, too short or has a wrong checksum is an error, and
// no partial text is returned.
std::expected<std::string, ZipError> read_entry(const EntryData& data, InflateBudget& budget) {
  const Entry& e = *data.entry;
  const InflateLimits& limits = budget.limits();
  if (e.uncompressed_size > budget.remaining())
    return std::unexpected(content(
        fmt::format("contenu décompressé trop volumineux (plus de {} Mio pour l'ensemble du document)",
                    limits.max_total >> 20)));
  // Entries up to `ratio_floor` are exempt. The division rounds down: if the limit were 100, 1009
  // bytes from 10 would pass (100) and 1010 would fail (101). The `max` avoids a division by zero
  // when the compressed size is 0.
  if (e.uncompressed_size > limits.ratio_floor &&
      e.uncompressed_size / std::max<std::uint64_t>(e.compressed_size, 1) > limits.max_ratio)
    return std::unexpected(content(fmt::format("taux de compression suspect ({} octets pour {} compressés)",
                                               e.uncompressed_size, e.compressed_size)));

  std::string out;
  out.reserve(static_cast<std::size_t>(std::min(e.uncompressed_size, kMaxReserve)));
  if (e.method == kMethodStored) {
    if (e.compressed_size != e.uncompressed_size)
      return std::unexpected(content("tailles différentes pour une entrée non compressée"));
    out.assign(reinterpret_cast<const char*>(data.compressed.data()), data.compressed.size());
  } else {
    z_stream zs{};
    // Negative window bits select raw Deflate, since ZIP entries carry no zlib header or trailer.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return std::unexpected(content("zlib indisponible"));
    struct Guard {
      z_stream* z;
      ~Guard() { inflateEnd(z); }
    } guard{&zs};
    std::span<const std::uint8_t> in = data.compressed;
    std::array<unsigned char, 64 * 1024> chunk;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
      // zlib counts input in `uInt`, so very large input is fed in slices, each only when the
      // previous one is used up.
      if (zs.avail_in == 0 && !in.empty()) {
        std::size_t n = std::min<std::size_t>(in.size(), std::numeric_limits<uInt>::max());
        zs.next_in = const_cast<Bytef*>(in.data());
        zs.avail_in = static_cast<uInt>(n);
        in = in.subspan(n);
      }
      zs.next_out = chunk.data();
      zs.avail_out = static_cast<uInt>(chunk.size());
      rc = inflate(&zs, Z_NO_FLUSH);
      if (rc == Z_MEM_ERROR) return std::unexpected(content("mémoire insuffisante"));
      if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_STREAM_ERROR)
        return std::unexpected(content("données Deflate corrompues"));
      std::size_t produced = chunk.size() - zs.avail_out;
      // `out` never exceeds the declared size, so the subtraction cannot wrap. Testing before the
      // append stops an overlong stream after at most one extra 64 KiB chunk.
      if (produced > e.uncompressed_size - out.size())
        return std::unexpected(content("contenu plus long que la taille déclarée"));
      out.append(reinterpret_cast<const char*>(chunk.data()), produced);
      // Z_BUF_ERROR alone only says that this call made no progress. With no input left and
      // nothing produced, none can follow; without this test a truncated stream would keep the
      // loop running forever.
      if (rc == Z_BUF_ERROR && zs.avail_in == 0 && in.empty() && produced == 0)
        return std::unexpected(content("données Deflate tronquées"));
    }
    if (out.size() != e.uncompressed_size)
      return std::unexpected(content("contenu plus court que la taille déclarée"));
  }
  // Charged once the size is confirmed but before the checksum, so an entry with a bad checksum
  // still uses up budget while the earlier failures do not.
  budget.consume(out.size());
  uLong crc = 0;
  const auto* p = reinterpret_cast<const Bytef*>(out.data());
  // `crc32` also takes a `uInt` length, hence the slices. Empty output skips the loop and needs a
  // declared checksum of 0.
  for (std::size_t left = out.size(); left > 0;) {
    uInt n = static_cast<uInt>(std::min<std::size_t>(left, std::numeric_limits<uInt>::max()));
    crc = crc32(crc, p, n);
    p += n;
    left -= n;
  }
  if (crc != e.crc32) return std::unexpected(content("Invalid checksum"));
  return out;
}

}  // namespace merovan_docx::zip
