/*
 * Fills the caller's buffer with a single getentropy call and turns its result into success or an
 * error text.
 */
#include "stockage/alea.hpp"

#include <fmt/core.h>
#include <unistd.h>

#include <cerrno>

namespace ostrevia_local::stockage {

std::expected<void, std::string> tirer_alea(std::span<std::uint8_t> octets) {
  // Cleared first, so a positive value tested below comes from this call.
  errno = 0;
  const int rc = ::getentropy(octets.data(), octets.size());
  if (rc == 0) return {};
  if (rc == -1 && errno > 0) return std::unexpected(fmt::format("OS Error: {}", errno));
  if (rc == -1) return std::unexpected(std::string("errno: did not return a positive value"));
  return std::unexpected(std::string("unexpected situation"));
}

}  // namespace ostrevia_local::stockage
