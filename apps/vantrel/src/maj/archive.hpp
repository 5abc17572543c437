// The update package: a gzip'd ustar archive, unpacked by our own reader over zlib. Only regular
// files and folders are accepted, under relative names without "..", within size limits.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace vantrel_maj {

struct LimitesArchive {
  uint64_t total = 1ull << 30;    // sum of the entries' sizes
  uint64_t entree = 512ull << 20;  // one entry's size
  uint64_t entrees = 100000;       // number of entries
};

// Unpacks the gzip'd ustar archive `paquet` into the existing empty folder `destination`: files
// with mode 0755 when the archive gives any execute bit (else 0644), folders 0755, each file and
// folder fsynced. A link, device, other entry kind, absolute name, ".." component, entry over the
// limits, bad header checksum or truncated stream fails with a French sentence; the caller removes
// `destination` then (what was written so far stays in it).
std::expected<void, std::string> deballer(std::span<const uint8_t> paquet, const std::filesystem::path& destination,
                                          const LimitesArchive& limites = {});

}  // namespace vantrel_maj
