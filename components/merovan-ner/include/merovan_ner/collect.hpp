// Turning one window's entity groups into spans of the analysed text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "merovan_ner/aggregate.hpp"
#include "merovan_ner/windows.hpp"

namespace merovan_ner::collect {

// One model finding in the analysed text.
struct Span {
  std::string label;    // "PER", "ORG" or "LOC"
  uint64_t start = 0;   // byte offset of the first character
  uint64_t end = 0;     // byte offset just after the last character
  uint64_t window = 0;  // index of the window that produced it
  float score = 0;      // the group's score (mean probability of its tokens)

  friend bool operator==(const Span&, const Span&) = default;
};

// For each group, in order: keeps only the labels "PER", "ORG" and "LOC" (case-sensitive); moves
// its offsets to the text (+ window.byte_start); trims engine white space (merovan_unicode::is_space)
// at both ends, dropping a group with nothing left; widens the start backwards and the end forwards
// over alphanumeric characters (merovan_unicode::is_alnum) of the whole text when the span's
// first / last character is alphanumeric; keeps the span only when its widened start lies in
// [window.keep_start, window.keep_end). `text` is the UTF-8 text the windows were cut from.
// Never fails; a group whose offsets fall outside the text or off its character boundaries (which
// a correct tokenizer never gives) is dropped.
std::vector<Span> collect_spans(std::string_view text, const windows::Window& window, uint64_t window_index,
                                std::span<const aggregate::Group> groups);

}  // namespace merovan_ner::collect
