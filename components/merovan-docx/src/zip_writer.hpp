// A minimal ZIP writer for packages built in memory: Deflate entries, no ZIP64, no encryption.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace merovan_docx::zip {

// Fixed header fields every entry gets, so that the same parts always give the same bytes.
struct EntrySettings {
  int deflate_level = 6;
  std::uint16_t dos_date = 0x0021;    // 1980-01-01
  std::uint16_t dos_time = 0x0000;    // 00:00:00
  std::uint16_t unix_mode = 0100644;  // regular file, rw-r--r--
};

// Writes entries one after the other into a growing buffer, then the central directory and the end
// record. Errors are French descriptions (the caller puts its own context in front).
class Writer {
 public:
  explicit Writer(std::size_t expected_size = 0, EntrySettings settings = {});

  // Appends one compressed entry. `name` must be non-empty ASCII of at most 65535 bytes; each entry
  // and the whole archive must stay below 4 GiB (no ZIP64). After an error the writer is unusable.
  std::expected<void, std::string> add(std::string_view name, std::string_view data);

  // The complete archive. Only once.
  std::expected<std::vector<std::uint8_t>, std::string> finish();

 private:
  struct Central {
    std::string name;
    std::uint32_t crc;
    std::uint32_t compressed_size;
    std::uint32_t size;
    std::uint32_t offset;
  };

  EntrySettings settings_;
  std::vector<std::uint8_t> out_;
  std::vector<Central> entries_;
  bool failed_ = false;
};

}  // namespace merovan_docx::zip
