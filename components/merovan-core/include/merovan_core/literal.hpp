// Word-character tests on UTF-8 text at byte positions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace merovan_core::literal {

// Whether the character that begins at byte `position` is a word character: "_" or a character for
// which merovan_unicode::is_alnum holds. False at the end of the text. `position` must be a
// character boundary.
bool word_at(std::string_view text, size_t position);

// Whether the character that ends at byte `position` is a word character. False at position 0.
// `position` must be a character boundary.
bool word_before(std::string_view text, size_t position);

// Byte length of the character that begins at `position` (1 for a stray byte, 0 at the end).
size_t char_len_at(std::string_view text, size_t position);

// Every occurrence in `text` of each of `values` (none empty), found in one pass over the text
// whatever their number: for each value, the byte offsets where it starts, in increasing order,
// overlapping occurrences included.
std::vector<std::vector<size_t>> occurrences(std::string_view text, const std::vector<std::string>& values);

}  // namespace merovan_core::literal
