/*
 * Cuts a text into overlapping token windows, each encoded again on its own with special tokens so
 * that it fits the model's maximum length. Creating a cutter encodes the whole text once for its
 * token offsets; each call to next then slices the text by a token range, encodes the slice,
 * shrinks the range while it is too long, and moves on. The byte ranges the windows keep meet end
 * to end and cover the text. Offsets go through one check before they are used to slice, and
 * split_windows simply drains a cutter into a vector.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "merovan_ner/windows.hpp"

namespace merovan_ner::windows {
namespace {

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The text's end counts as a boundary and is tested first, so the byte at `offset` is read only
// when it exists.
bool on_boundary(std::string_view text, size_t offset) {
  return offset == text.size() || (offset < text.size() && !is_continuation_byte(text[offset]));
}

// Token offsets are trusted by everything downstream (byte ranges of the text, widening by
// characters); a tokenizer that breaks them must not make the engine read outside the text. Starts
// must not go backwards, so that window texts and owned ranges follow the text's order.
// `mask` is the encoding's special-tokens mask, or nothing for offsets without special tokens.
std::expected<void, NerError> check_offsets(std::string_view text,
                                            std::span<const std::pair<size_t, size_t>> offsets,
                                            std::span<const uint32_t> mask) {
  size_t previous_start = 0;
  for (size_t i = 0; i < offsets.size(); ++i) {
    const auto [start, end] = offsets[i];
    // An empty mask makes no token special, so there a (0, 0) following a token that starts later
    // is refused.
    const bool special = i < mask.size() && mask[i] != 0 && start == 0 && end == 0;
    // Skipped before previous_start is updated: a closing special token at (0, 0) would otherwise
    // look like a step backwards.
    if (special) continue;
    // The range tests come before the boundary tests. Equal starts are accepted, since several
    // tokens may come from one character.
    if (start > end || end > text.size() || !on_boundary(text, start) || !on_boundary(text, end) ||
        start < previous_start) {
      return std::unexpected(NerError::tokenizer(
          fmt::format("décalages incohérents du token {} ({}, {}) dans un texte de {} octets", i, start, end,
                      text.size())));
    }
    previous_start = start;
  }
  return {};
}

// The offsets returned are relative to `text`, which for a window is the slice and not the whole
// text.
std::expected<Encoding, NerError> encode(const Tokenizer& tokenizer, std::string_view text, bool special) {
  auto encoding = tokenizer.encode(text, special);
  if (!encoding) return std::unexpected(NerError::tokenizer(encoding.error().message()));
  if (auto checked = check_offsets(text, encoding->offsets, encoding->special_tokens_mask); !checked)
    return std::unexpected(checked.error());
  return std::move(*encoding);
}

}  // namespace

std::expected<WindowCutter, NerError> WindowCutter::create(const Tokenizer& tokenizer, std::string_view text,
                                                           uint64_t budget, const WindowSettings& settings) {
  // Only the whole text's offsets are read again: the rest of its encoding is never made.
  auto whole = tokenizer.encode_offsets(text);
  if (!whole) return std::unexpected(NerError::tokenizer(whole.error().message()));
  if (auto checked = check_offsets(text, *whole, {}); !checked) return std::unexpected(checked.error());
  return WindowCutter(tokenizer, text, budget, settings, std::move(*whole));
}

// Keeps a pointer to the tokenizer, which must outlive the cutter. A text without tokens is done
// at once and gives no window.
WindowCutter::WindowCutter(const Tokenizer& tokenizer, std::string_view text, uint64_t budget,
                           const WindowSettings& settings,
                           std::vector<std::pair<std::size_t, std::size_t>> offsets)
    : tokenizer_(&tokenizer), text_(text), offsets_(std::move(offsets)) {
  budget_ = std::max<uint64_t>(budget, 1);
  const uint64_t overlap = std::min(budget_ / 2, settings.overlap);
  // Rounded down to even so that it is exactly twice half_overlap_, which makes neighbouring kept
  // ranges meet. A budget of 10 and an overlap of 5 give a step back of 4, a half of 2 and a
  // smallest window of 5.
  step_back_ = overlap & ~uint64_t{1};
  half_overlap_ = overlap / 2;
  // Odd, so larger than step_back_ even when the overlap is 0: a window shrunk to this size still
  // moves first_ forward by at least one token.
  smallest_ = overlap | 1;
  limit_ = settings.model_max_length;
  last_ = std::min<uint64_t>(offsets_.size(), budget_);
  done_ = offsets_.empty();
}

std::expected<std::optional<EncodedWindow>, NerError> WindowCutter::next() {
  if (done_) return std::nullopt;
  const auto& off = offsets_;
  const uint64_t count = off.size();
  for (;;) {
    const auto window_text = text_.substr(off[first_].first, off[last_ - 1].second - off[first_].first);
    auto encoding = encode(*tokenizer_, window_text, true);
    if (!encoding) return std::unexpected(encoding.error());
    // Counts the special tokens too, and may differ from last_ - first_ because the slice is
    // tokenized apart from its surroundings.
    const uint64_t size = encoding->size();
    if (size <= limit_) {
      Window w;
      w.tok_start = first_;
      w.tok_end = last_;
      w.byte_start = off[first_].first;
      w.byte_end = off[last_ - 1].second;
      w.keep_start = first_window_ ? 0 : off[first_ + half_overlap_].first;
      const bool final_window = last_ >= count;
      // The next window starts at last_ - 2 * half_overlap_, so its keep_start is the start of
      // this same token: no gap and no overlap between kept ranges.
      w.keep_end = final_window ? text_.size() : off[last_ - half_overlap_].first;
      first_window_ = false;
      if (final_window) {
        done_ = true;
      } else {
        first_ = last_ - step_back_;
        last_ = std::min(count, first_ + budget_);
      }
      return EncodedWindow{w, std::move(*encoding)};
    }
    if (last_ - first_ <= smallest_) return std::unexpected(NerError::window_too_long(size, limit_));
    // Takes off the excess and eight more tokens: last_ 510, size 520 and limit 512 give 494.
    // Signed, because a large excess can go below zero; the floor on the next line then applies.
    const int64_t shrunk = static_cast<int64_t>(last_) - static_cast<int64_t>(size - limit_) - 8;
    last_ = std::max<int64_t>(static_cast<int64_t>(first_ + smallest_), shrunk);
  }
}

// Holds every window's encoding at once. The first failure discards the windows already made.
std::expected<std::vector<EncodedWindow>, NerError> split_windows(const Tokenizer& tokenizer,
                                                                  std::string_view text, uint64_t budget,
                                                                  const WindowSettings& settings) {
  auto cutter = WindowCutter::create(tokenizer, text, budget, settings);
  if (!cutter) return std::unexpected(cutter.error());
  std::vector<EncodedWindow> out;
  for (;;) {
    auto window = cutter->next();
    if (!window) return std::unexpected(window.error());
    if (!*window) return out;
    out.push_back(std::move(**window));
  }
}

}  // namespace merovan_ner::windows
