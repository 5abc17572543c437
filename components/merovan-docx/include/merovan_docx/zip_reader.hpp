// Reading ZIP archives held in memory.
//
// An `Archive` indexes the central directory of a buffer it does not own (the buffer must outlive
// it); entries are listed in central-directory order. Stored and Deflate entries are read whole,
// their CRC-32 and sizes checked. Encrypted, multi-volume and other compression methods are
// refused. Opening failures are `ZipError`s whose message takes one of the three forms
// "invalid Zip archive: …", "unsupported Zip archive: …" or "i/o error: …"; failures met while
// reading an entry's content (`Kind::Content`) are the bare description, such as "Invalid checksum".
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace merovan_docx::zip {

struct ZipError {
  enum class Kind { InvalidArchive, UnsupportedArchive, Io, Content };
  Kind kind;
  std::string detail;

  std::string message() const;
};

struct Entry {
  // UTF-8 when the language-encoding flag (bit 11) is set, otherwise decoded from code page 437.
  std::string name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;

  bool encrypted() const { return (flags & 0x0001) != 0; }
  // A name ending with "/" or "\" names a directory.
  bool is_directory() const;
};

// Limits on what one archive may inflate to, so that a small hostile file cannot exhaust memory.
struct InflateLimits {
  // Total of the uncompressed bytes of every entry read from one archive.
  std::uint64_t max_total = std::uint64_t{256} << 20;
  // An entry larger than `ratio_floor` once inflated may not be more than `max_ratio` times its
  // compressed size (ordinary Word parts stay far below it).
  std::uint64_t max_ratio = 250;
  std::uint64_t ratio_floor = std::uint64_t{8} << 20;
};

// What is left of the limits while the entries of one archive are read; share one per archive.
class InflateBudget {
 public:
  explicit InflateBudget(InflateLimits limits = {}) : limits_(limits), remaining_(limits.max_total) {}
  const InflateLimits& limits() const { return limits_; }
  std::uint64_t remaining() const { return remaining_; }
  void consume(std::uint64_t n) { remaining_ -= n; }

 private:
  InflateLimits limits_;
  std::uint64_t remaining_;
};

// The compressed bytes of one entry, located through its local header.
struct EntryData {
  const Entry* entry;
  std::span<const std::uint8_t> compressed;
};

class Archive {
 public:
  // Reads the end-of-central-directory record (and the ZIP64 records when present) and the
  // central directory. Nothing is inflated.
  static std::expected<Archive, ZipError> open(std::span<const std::uint8_t> bytes);

  const std::vector<Entry>& entries() const { return entries_; }

  // Checks that the entry can be read without a password, that its local header is sound and
  // that its compression method is supported; gives its compressed bytes.
  std::expected<EntryData, ZipError> open_entry(const Entry& entry) const;

 private:
  std::span<const std::uint8_t> bytes_;
  std::vector<Entry> entries_;
};

// Inflates (or copies) an opened entry, checking its declared size and CRC-32, and charges the
// budget. The buffer is reserved at the declared size, never more than 64 MiB up front.
std::expected<std::string, ZipError> read_entry(const EntryData& data, InflateBudget& budget);

}  // namespace merovan_docx::zip
