// Cutting a text's tokens into overlapping windows that the model can take in one run.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "merovan_ner/error.hpp"
#include "merovan_ner/tokenizer.hpp"

namespace merovan_ner::windows {

// The engine's window constants (these defaults are the values the engine uses).
struct WindowSettings {
  // Upper bound of the window budget; applied by the caller when it computes the budget.
  uint64_t max_tokens = 400;
  // Tokens shared by consecutive windows, before the cap at half the budget.
  uint64_t overlap = 64;
  // Largest token count, special tokens included, accepted for an encoded window.
  uint64_t model_max_length = 512;
};

// One window: a token range of the whole-text encoding, the bytes it spans and the bytes it owns.
// Owned ranges of consecutive windows tile the text: the first starts at 0, the last ends at the
// text's length, and each `keep_end` is the next window's `keep_start`.
struct Window {
  uint64_t tok_start = 0;   // first token, index into the whole-text encoding
  uint64_t tok_end = 0;     // one past the last token
  uint64_t byte_start = 0;  // start of the first token in the text: where the window text begins
  uint64_t byte_end = 0;    // end of the last token: where the window text ends
  uint64_t keep_start = 0;  // first byte owned by the window
  uint64_t keep_end = 0;    // end (exclusive) of the owned range

  friend bool operator==(const Window&, const Window&) = default;
};

// A window with its own encoding: the window text (bytes byte_start to byte_end of the text)
// encoded alone with special tokens; offsets are relative to the window text.
struct EncodedWindow {
  Window window;
  Encoding encoding;
};

// Cuts `text` into windows of at most `budget` tokens (budget >= 1; the engine passes
// max(16, min(max_tokens, model_max_length - special tokens))). Consecutive windows share
// (min(budget / 2, overlap) rounded down to even) tokens. A window whose own encoding exceeds
// `model_max_length` is shrunk by the excess plus 8 tokens and encoded again, never below
// (min(budget / 2, overlap) | 1) tokens.
//
// Returns the windows in text order (the index in the list is the window's index); an empty list
// for a text without tokens. Errors: NerError::Tokenizer when the tokenizer fails on the text or a
// window (or returns offsets outside the text or off its character boundaries);
// NerError::WindowTooLong {count, limit} when a window at the smallest size still encodes to more
// than `model_max_length` tokens. Nothing partial is returned.
std::expected<std::vector<EncodedWindow>, NerError> split_windows(const Tokenizer& tokenizer,
                                                                  std::string_view text, uint64_t budget,
                                                                  const WindowSettings& settings);

// The windows of `split_windows`, cut one at a time so that a long text never holds them all: the
// whole text is encoded once and only its token offsets are kept; each window is encoded when it is
// asked for. The sequence of windows, and its errors, are those of `split_windows` (which is this
// loop): the first error ends the sequence. Borrows `tokenizer` and `text` for its lifetime.
class WindowCutter {
 public:
  // Encodes the whole text; its errors are `split_windows`' errors on the whole text.
  static std::expected<WindowCutter, NerError> create(const Tokenizer& tokenizer, std::string_view text,
                                                      uint64_t budget, const WindowSettings& settings);

  // The next window in text order (its index is the number of windows given before it), nothing
  // after the last, or the error of that window; no call may follow an error.
  std::expected<std::optional<EncodedWindow>, NerError> next();

 private:
  WindowCutter(const Tokenizer& tokenizer, std::string_view text, uint64_t budget,
               const WindowSettings& settings, std::vector<std::pair<std::size_t, std::size_t>> offsets);

  const Tokenizer* tokenizer_;
  std::string_view text_;
  std::vector<std::pair<std::size_t, std::size_t>> offsets_;  // of the whole text's tokens
  uint64_t budget_;
  uint64_t step_back_;
  uint64_t half_overlap_;
  uint64_t smallest_;
  uint64_t limit_;
  uint64_t first_ = 0;  // token range of the next window, before any shrinking
  uint64_t last_ = 0;
  bool done_ = false;
  bool first_window_ = true;
};

}  // namespace merovan_ner::windows
