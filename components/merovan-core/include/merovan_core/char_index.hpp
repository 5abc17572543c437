// Where each character of a text starts (characters as `decode_at` steps through the text), without
// an entry per character: one bit per byte marks the characters' first bytes, and each block of 64
// bytes keeps the count of characters before it. That takes a quarter of a byte per byte of text,
// where a table of offsets takes four or eight per character. An index may also keep the offset of
// every 16th character (in four bytes for a text shorter than 4 GiB, in eight for a longer one), so
// that a character's offset is found without a search, for about a quarter of a byte more per
// character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace merovan_core {

class CharIndex {
 public:
  // `sampled`: whether the offsets of every 16th character are kept; `wide_from`: the length from
  // which they take eight bytes (lower only in tests).
  explicit CharIndex(std::string_view text, bool sampled = false, size_t wide_from = UINT32_MAX);

  // Number of characters.
  size_t size() const { return count_; }
  // Length of the text in bytes.
  size_t bytes() const { return bytes_; }
  // The number of characters that start before byte offset `byte`, so that an offset inside a
  // character moves to the next one; an offset at or past the end gives the character count.
  size_t chars_before(size_t byte) const;
  // Where character `index` starts; any index at or past the character count gives the length.
  size_t byte_of(size_t index) const;
  // Whether the sampled offsets take eight bytes.
  bool wide_samples() const { return !wide_samples_.empty(); }

 private:
  static constexpr size_t kSampleEvery = 16;
  size_t bytes_ = 0;
  size_t count_ = 0;
  std::vector<uint64_t> starts_;        // bit b of word k: byte 64k + b begins a character
  std::vector<size_t> before_;          // entry k: characters that begin before byte 64k
  std::vector<uint32_t> samples_;       // entry k: where character 16k starts, when sampled
  std::vector<uint64_t> wide_samples_;  // the same in eight bytes
};

}  // namespace merovan_core
