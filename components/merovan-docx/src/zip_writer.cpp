/*
 * Builds a ZIP archive in one memory buffer. `Writer::add` appends a local header and the stream
 * that `Deflater` writes straight into the buffer, then goes back to fill in the compressed size
 * and records what the central directory will need. `Writer::finish` writes that directory and the
 * end record and gives the buffer away. Sizes and counts are checked on the way because the 32-bit
 * and 16-bit fields have no ZIP64 fallback. An error in `add` sets `failed_`, as does calling
 * `finish`, and both methods then refuse to run.
 */
#include "zip_writer.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <limits>

namespace merovan_docx::zip {
namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndOfCentralDirectorySignature = 0x06054b50;
constexpr std::uint16_t kVersionNeeded = 20;  // 2.0: Deflate
// Made by Unix (3), version 2.0: readers then take the high half of the external attributes as the
// file mode.
constexpr std::uint16_t kVersionMadeBy = (3 << 8) | 20;
constexpr std::uint16_t kMethodDeflate = 8;
// Sizes and offsets of 0xFFFFFFFF (and entry counts of 0xFFFF) announce ZIP64 records.
constexpr std::uint64_t kMax32 = 0xFFFFFFFEu;
constexpr std::size_t kMaxEntries = 0xFFFEu;
// zlib counts in uInt: feed it at most this much at a time.
constexpr std::size_t kZlibChunk = std::size_t{1} << 30;

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Overwrites four bytes that must already be in `out`; it never grows the buffer.
void patch32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put_bytes(std::vector<std::uint8_t>& out, std::string_view bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Owns a raw-deflate stream for the length of one entry.
class Deflater {
 public:
  explicit Deflater(int level) {
    // Negative window bits give raw Deflate, the form ZIP entries use. If this fails, `ok_` stays
    // false and the destructor does not release a state that was never set up.
    ok_ = deflateInit2(&z_, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Deflater() {
    if (ok_) deflateEnd(&z_);
  }
  // zlib's internal state points back to its `z_stream`, so a copied object could not use or free
  // it correctly.
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  bool ok() const { return ok_; }

  // Compresses all of `data` and appends the stream to `out`; returns the zlib status on failure.
  int deflate_all(std::string_view data, std::vector<std::uint8_t>& out) {
    const std::size_t start = out.size();
    // Room for the estimated worst case, so one pass usually suffices; the unused part is cut off
    // at the end.
    out.resize(start + deflateBound(&z_, data.size()));
    std::size_t in_pos = 0;
    std::size_t out_pos = start;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
      // Grows by half plus 64 bytes, so 100 becomes 214. The pointers are set anew in each pass
      // because a resize can move the buffer.
      if (out_pos == out.size()) out.resize(out.size() + out.size() / 2 + 64);
      const std::size_t in_chunk = std::min(data.size() - in_pos, kZlibChunk);
      const std::size_t out_chunk = std::min(out.size() - out_pos, kZlibChunk);
      z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + in_pos));
      z_.avail_in = static_cast<uInt>(in_chunk);
      z_.next_out = out.data() + out_pos;
      z_.avail_out = static_cast<uInt>(out_chunk);
      // Z_FINISH starts with the chunk that reaches the end of the data and then stays in force,
      // as zlib requires, because `in_pos` never goes back. Empty data begins with Z_FINISH and
      // still gives a valid stream.
      const bool last = in_pos + in_chunk == data.size();
      status = deflate(&z_, last ? Z_FINISH : Z_NO_FLUSH);
      // Z_BUF_ERROR only means no progress was possible, and the next pass offers more room. Other
      // errors cut `out` back to its length before the call, but the header that `Writer::add`
      // wrote remains, which is why the writer cannot continue.
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
        out.resize(start);
        return status;
      }
      in_pos += in_chunk - z_.avail_in;
      out_pos += out_chunk - z_.avail_out;
    }
    out.resize(out_pos);
    return Z_OK;
  }

 private:
  z_stream z_{};
  bool ok_ = false;
};

std::uint32_t crc_of(std::string_view data) {
  return static_cast<std::uint32_t>(
      crc32_z(crc32_z(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

}  // namespace

Writer::Writer(std::size_t expected_size, EntrySettings settings) : settings_(settings) {
  out_.reserve(expected_size);
}

std::expected<void, std::string> Writer::add(std::string_view name, std::string_view data) {
  if (failed_) return std::unexpected(std::string("archive déjà en échec"));
  auto fail = [this](std::string message) {
    failed_ = true;
    return std::unexpected(std::move(message));
  };
  // Stricter than plain ASCII: control characters and 0x7F are refused too. Bytes from 0x80 fail
  // whether `char` is signed (they are negative) or unsigned.
  if (name.empty() || name.size() > std::numeric_limits<std::uint16_t>::max() ||
      !std::all_of(name.begin(), name.end(), [](char c) { return c > 0x1F && c < 0x7F; }))
    return fail(fmt::format("nom d'entrée invalide « {} »", name));
  if (entries_.size() >= kMaxEntries) return fail(std::string("trop d'entrées pour une archive ZIP"));
  // `out_.size()` is about to become this entry's header offset, which has only 32 bits.
  if (data.size() > kMax32 || out_.size() > kMax32)
    return fail(fmt::format("« {} » : trop volumineux pour une archive ZIP (plus de 4 Gio)", name));

  const std::size_t header = out_.size();
  const std::uint32_t crc = crc_of(data);
  put32(out_, kLocalHeaderSignature);
  put16(out_, kVersionNeeded);
  put16(out_, 0);  // flags: no encryption, no data descriptor, ASCII name
  put16(out_, kMethodDeflate);
  put16(out_, settings_.dos_time);
  put16(out_, settings_.dos_date);
  put32(out_, crc);
  // A position rather than a pointer, since `out_` may be reallocated during compression. It lies
  // 18 bytes into the header.
  const std::size_t compressed_size_at = out_.size();
  put32(out_, 0);  // compressed size, patched below
  put32(out_, static_cast<std::uint32_t>(data.size()));
  put16(out_, static_cast<std::uint16_t>(name.size()));
  put16(out_, 0);  // no extra field
  put_bytes(out_, name);

  const std::size_t data_start = out_.size();
  Deflater deflater(settings_.deflate_level);
  if (!deflater.ok()) return fail(std::string("échec de la compression (initialisation de zlib)"));
  if (int status = deflater.deflate_all(data, out_); status != Z_OK)
    return fail(fmt::format("échec de la compression de « {} » (zlib {})", name, status));
  const std::size_t compressed = out_.size() - data_start;
  // The compressed size is known only now. These tests make the narrowing casts below lossless.
  if (compressed > kMax32 || out_.size() > kMax32)
    return fail(fmt::format("« {} » : trop volumineux pour une archive ZIP (plus de 4 Gio)", name));
  patch32(out_, compressed_size_at, static_cast<std::uint32_t>(compressed));

  entries_.push_back(Central{std::string(name), crc, static_cast<std::uint32_t>(compressed),
                             static_cast<std::uint32_t>(data.size()), static_cast<std::uint32_t>(header)});
  return {};
}

std::expected<std::vector<std::uint8_t>, std::string> Writer::finish() {
  if (failed_) return std::unexpected(std::string("archive déjà en échec"));
  failed_ = true;  // a second call has nothing left to give
  const std::size_t directory_start = out_.size();
  for (const Central& e : entries_) {
    put32(out_, kCentralHeaderSignature);
    put16(out_, kVersionMadeBy);
    put16(out_, kVersionNeeded);
    put16(out_, 0);
    put16(out_, kMethodDeflate);
    put16(out_, settings_.dos_time);
    put16(out_, settings_.dos_date);
    put32(out_, e.crc);
    put32(out_, e.compressed_size);
    put32(out_, e.size);
    put16(out_, static_cast<std::uint16_t>(e.name.size()));
    put16(out_, 0);  // extra field
    put16(out_, 0);  // comment
    put16(out_, 0);  // disk number
    put16(out_, 0);  // internal attributes
    // The mode goes into the high half: 0100644 is 0x81A4 and gives 0x81A40000.
    put32(out_, static_cast<std::uint32_t>(settings_.unix_mode) << 16);
    put32(out_, e.offset);
    put_bytes(out_, e.name);
  }
  const std::size_t directory_size = out_.size() - directory_start;
  if (directory_start > kMax32 || directory_size > kMax32)
    return std::unexpected(std::string("archive trop volumineuse (plus de 4 Gio)"));
  put32(out_, kEndOfCentralDirectorySignature);
  put16(out_, 0);  // this disk
  put16(out_, 0);  // disk of the central directory
  // The count fits in 16 bits because `add` stops at 0xFFFE entries. Without entries the whole
  // archive is this 22-byte record.
  put16(out_, static_cast<std::uint16_t>(entries_.size()));
  put16(out_, static_cast<std::uint16_t>(entries_.size()));
  put32(out_, static_cast<std::uint32_t>(directory_size));
  put32(out_, static_cast<std::uint32_t>(directory_start));
  put16(out_, 0);  // no archive comment
  // Moved explicitly, as returning a member by name would copy the whole archive.
  return std::move(out_);
}

}  // namespace merovan_docx::zip
