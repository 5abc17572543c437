// The journal's description of one request body: which route, how many bytes, and the SHA-256 of
// exactly those bytes (the digest is over the bytes, not over their meaning).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel_passerelle {

struct Envoi {
  std::string route;
  std::string empreinte;  // 64 lower-case hexadecimal digits
  std::uint64_t octets = 0;

  bool operator==(const Envoi&) const = default;
};

// Pure; cannot fail.
Envoi decrire(std::string_view route, std::string_view corps);

}  // namespace vantrel_passerelle
