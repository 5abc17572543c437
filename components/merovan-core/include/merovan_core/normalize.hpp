// Normalisation of the caller's text before any detection: Unicode composition (form C), typographic
// quotes folded to ASCII, one stray mark at the start of each line removed, runs of blanks reduced,
// lines trimmed. Line feeds inside the text are never removed or added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace merovan_core::normalize {

template <class Offset>
struct BasicNormalized {
  std::string text;
  // One entry per character (code point) of `text`: the byte offset, in the input, of the first
  // character of the input segment that produced it. Absent when a composition joined characters
  // across segments (Hangul jamo, some Indic vowel signs), so that no such map exists.
  std::optional<std::vector<Offset>> offsets;
};
using Normalized = BasicNormalized<size_t>;
// The map in 32 bits, which every input below 4 GiB fits: half the memory of a long text's map.
using CompactNormalized = BasicNormalized<uint32_t>;

// A character of the working list and the input byte offset it is attributed to.
struct CharOffset {
  char32_t ch;
  size_t offset;
  friend bool operator==(const CharOffset&, const CharOffset&) = default;
};

// Never fails. A segment is one input character followed by every immediately following character of
// non-zero canonical combining class; the text is composed as a whole, the offset map segment by
// segment, and the map is kept only when both spell the same text.
Normalized normalize(std::string_view input);
// The same text and map, the map (and the working list behind it) held in 32 bits. `input` must be
// shorter than 4 GiB (UINT32_MAX bytes).
CompactNormalized normalize_compact(std::string_view input);

// The character steps applied after composition, in order: quotes; a '.', ':', ';' or '^' at a line
// start dropped with the spaces and tabs after it; runs of spaces and tabs to one space; each line
// trimmed of whitespace; leading whitespace of the text (line feeds included) removed. Offsets are
// carried, never invented; a line feed keeps the offset of the line feed it stands for.
std::vector<CharOffset> apply_steps(std::vector<CharOffset> chars);

}  // namespace merovan_core::normalize
