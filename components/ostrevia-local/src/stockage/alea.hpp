// The system's random source, one getentropy call per draw.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace ostrevia_local::stockage {

// Fills `octets` (at most 256 bytes) in one call, or gives the failure's text: "OS Error: {}" with
// a positive error number, "errno: did not return a positive value", or "unexpected situation".
std::expected<void, std::string> tirer_alea(std::span<std::uint8_t> octets);

}  // namespace ostrevia_local::stockage
