/*
 * Maps between byte offsets and character indexes of a UTF-8 text without keeping an offset per
 * character. The constructor marks each character's first byte in a bitmap of 64-bit words and
 * keeps the running count before each word. Both lookups then finish inside a word by counting or
 * clearing bits, and clamp positions past the end.
 */
#include "merovan_core/char_index.hpp"

#include <algorithm>
#include <bit>

#include "merovan_unicode/unicode.hpp"

namespace merovan_core {

CharIndex::CharIndex(std::string_view text, bool sampled, size_t wide_from) : bytes_(text.size()) {
  // Below `wide_from` samples are narrowed to 32 bits, so that limit must not let a larger offset
  // through.
  const bool wide = sampled && text.size() >= wide_from;
  // The extra word keeps the bitmap non-empty even for an empty text.
  starts_.assign(text.size() / 64 + 1, 0);
  if (sampled) {
    if (wide) {
      wide_samples_.reserve(text.size() / kSampleEvery + 1);
    } else {
      samples_.reserve(text.size() / kSampleEvery + 1);
    }
  }
  for (size_t pos = 0; pos < text.size();) {
    starts_[pos / 64] |= uint64_t{1} << (pos % 64);
    if (sampled && count_ % kSampleEvery == 0) {
      if (wide) {
        wide_samples_.push_back(pos);
      } else {
        samples_.push_back(static_cast<uint32_t>(pos));
      }
    }
    ++count_;
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
    } else {
      merovan_unicode::decode_at(text, pos);  // steps over the sequence as the decoder reads it
    }
  }
  before_.reserve(starts_.size());
  size_t seen = 0;
  for (const uint64_t word : starts_) {
    before_.push_back(seen);
    seen += static_cast<size_t>(std::popcount(word));
  }
}

size_t CharIndex::chars_before(size_t byte) const {
  if (byte >= bytes_) return count_;
  // Masks the starts below `byte`: for byte 70, bits 0 to 5 of word 1. An offset inside a
  // character therefore counts that character too.
  const uint64_t below = (uint64_t{1} << (byte % 64)) - 1;
  return before_[byte / 64] + static_cast<size_t>(std::popcount(starts_[byte / 64] & below));
}

size_t CharIndex::byte_of(size_t index) const {
  if (index >= count_) return bytes_;
  size_t word = 0;
  size_t skip = 0;
  uint64_t bits = 0;
  if (!samples_.empty() || !wide_samples_.empty()) {
    // The sampled character's start, then the next set bits: at most 15 of them.
    const size_t from = wide_samples() ? wide_samples_[index / kSampleEvery] : samples_[index / kSampleEvery];
    word = from / 64;
    bits = starts_[word] & (~uint64_t{0} << (from % 64));
    skip = index % kSampleEvery;
    // Leaves a word while all its remaining starts precede the target; `index < count_` guarantees
    // that a later word holds it.
    for (size_t in_word = static_cast<size_t>(std::popcount(bits)); skip >= in_word;
         in_word = static_cast<size_t>(std::popcount(bits))) {
      skip -= in_word;
      bits = starts_[++word];
    }
  } else {
    // The last block with fewer characters before it than `index` + 1 holds the character.
    word = static_cast<size_t>(std::upper_bound(before_.begin(), before_.end(), index) - before_.begin()) - 1;
    bits = starts_[word];
    skip = index - before_[word];
  }
  // Each step clears the lowest set bit, so the lowest one left is the wanted start.
  for (; skip > 0; --skip) bits &= bits - 1;
  return word * 64 + static_cast<size_t>(std::countr_zero(bits));
}

}  // namespace merovan_core
