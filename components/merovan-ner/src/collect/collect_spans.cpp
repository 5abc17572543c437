#include <string_view>
#include <vector>

#include "merovan_ner/collect.hpp"
#include "merovan_unicode/unicode.hpp"

namespace merovan_ner::collect {
namespace {

using merovan_unicode::is_alnum;
using merovan_unicode::is_space;

bool on_boundary(std::string_view text, uint64_t offset) {
  return offset == text.size() ||
         (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80);
}

// The character that begins at `pos` (pos < text.size()); `pos` moves past it.
char32_t next_char(std::string_view text, size_t& pos) { return merovan_unicode::decode_at(text, pos); }
// The character that ends at `pos` (pos > 0); `pos` moves to its first byte.
char32_t previous_char(std::string_view text, size_t& pos) {
  return merovan_unicode::decode_before(text, pos);
}

}  // namespace

std::vector<Span> collect_spans(std::string_view text, const windows::Window& window, uint64_t window_index,
                                std::span<const aggregate::Group> groups) {
  std::vector<Span> spans;
  for (const auto& group : groups) {
    if (group.label != "PER" && group.label != "ORG" && group.label != "LOC") continue;

    size_t s = window.byte_start + group.start;
    size_t e = window.byte_start + group.end;
    if (s < window.byte_start || s > e || e > text.size() || !on_boundary(text, s) || !on_boundary(text, e)) {
      continue;
    }

    // Trim engine white space at both ends.
    for (size_t next = s; s < e && is_space(next_char(text, next)); next = s) s = next;
    for (size_t prev = e; e > s && is_space(previous_char(text, prev)); prev = e) e = prev;
    if (s == e) continue;

    // Widen to whole words over the whole text, not only the window text.
    size_t probe = s;
    if (is_alnum(next_char(text, probe))) {
      for (size_t prev = s; s > 0 && is_alnum(previous_char(text, prev)); prev = s) s = prev;
    }
    probe = e;
    if (is_alnum(previous_char(text, probe))) {
      for (size_t next = e; e < text.size() && is_alnum(next_char(text, next)); next = e) e = next;
    }

    if (s < window.keep_start || s >= window.keep_end) continue;
    spans.push_back({group.label, s, e, window_index, group.score});
  }
  return spans;
}

}  // namespace merovan_ner::collect
