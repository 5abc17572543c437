#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "merovan_ner/windows.hpp"

namespace merovan_ner::windows {
namespace {

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool on_boundary(std::string_view text, size_t offset) {
  return offset == text.size() || (offset < text.size() && !is_continuation_byte(text[offset]));
}

// Token offsets are trusted by everything downstream (byte ranges of the text, widening by
// characters); a tokenizer that breaks them must not make the engine read outside the text. Starts
// must not go backwards, so that window texts and owned ranges follow the text's order.
std::expected<void, NerError> check_offsets(std::string_view text, const Encoding& encoding) {
  size_t previous_start = 0;
  for (size_t i = 0; i < encoding.size(); ++i) {
    const auto [start, end] = encoding.offsets[i];
    const bool special = encoding.special_tokens_mask[i] != 0 && start == 0 && end == 0;
    if (special) continue;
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

std::expected<Encoding, NerError> encode(const Tokenizer& tokenizer, std::string_view text, bool special) {
  auto encoding = tokenizer.encode(text, special);
  if (!encoding) return std::unexpected(NerError::tokenizer(encoding.error().message()));
  if (auto checked = check_offsets(text, *encoding); !checked) return std::unexpected(checked.error());
  return std::move(*encoding);
}

}  // namespace

std::expected<std::vector<EncodedWindow>, NerError> split_windows(const Tokenizer& tokenizer,
                                                                  std::string_view text, uint64_t budget,
                                                                  const WindowSettings& settings) {
  auto whole = encode(tokenizer, text, false);
  if (!whole) return std::unexpected(whole.error());
  const auto& off = whole->offsets;
  const uint64_t count = whole->size();
  if (count == 0) return std::vector<EncodedWindow>{};

  budget = std::max<uint64_t>(budget, 1);
  const uint64_t overlap = std::min(budget / 2, settings.overlap);
  const uint64_t step_back = overlap & ~uint64_t{1};
  const uint64_t half_overlap = overlap / 2;
  const uint64_t smallest = overlap | 1;
  const uint64_t limit = settings.model_max_length;

  struct Accepted {
    uint64_t first;
    uint64_t last;  // one past
    Encoding encoding;
  };
  std::vector<Accepted> accepted;
  uint64_t first = 0;
  uint64_t last = std::min(count, budget);
  for (;;) {
    for (;;) {
      const auto window_text = text.substr(off[first].first, off[last - 1].second - off[first].first);
      auto encoding = encode(tokenizer, window_text, true);
      if (!encoding) return std::unexpected(encoding.error());
      const uint64_t size = encoding->size();
      if (size <= limit) {
        accepted.push_back({first, last, std::move(*encoding)});
        break;
      }
      if (last - first <= smallest) return std::unexpected(NerError::window_too_long(size, limit));
      const int64_t shrunk = static_cast<int64_t>(last) - static_cast<int64_t>(size - limit) - 8;
      last = std::max<int64_t>(static_cast<int64_t>(first + smallest), shrunk);
    }
    if (last >= count) break;
    first = last - step_back;
    last = std::min(count, first + budget);
  }

  std::vector<EncodedWindow> out;
  out.reserve(accepted.size());
  for (size_t k = 0; k < accepted.size(); ++k) {
    auto& a = accepted[k];
    Window w;
    w.tok_start = a.first;
    w.tok_end = a.last;
    w.byte_start = off[a.first].first;
    w.byte_end = off[a.last - 1].second;
    w.keep_start = k == 0 ? 0 : off[a.first + half_overlap].first;
    w.keep_end = k + 1 == accepted.size() ? text.size() : off[a.last - half_overlap].first;
    out.push_back({w, std::move(a.encoding)});
  }
  return out;
}

}  // namespace merovan_ner::windows
