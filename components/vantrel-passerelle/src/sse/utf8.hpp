// UTF-8 decoding for the event stream: each maximal invalid subpart becomes one U+FFFD, the way the
// Unicode standard recommends (F0 9F 98 41 gives U+FFFD then "A"; ED A0 80 gives three U+FFFD).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel_passerelle::sse {

// Appends the decoding of `octets` to `sortie` and returns how many bytes were consumed. Unless
// `fin`, an incomplete character at the very end is left unconsumed (at most 3 bytes), since later
// bytes may complete it; with `fin` it becomes one U+FFFD.
std::size_t decoder(std::string_view octets, bool fin, std::string& sortie);

// Unicode White_Space.
bool est_blanc(char32_t c);

// `texte` (valid UTF-8) without White_Space at either end.
std::string_view rogner(std::string_view texte);

}  // namespace vantrel_passerelle::sse
