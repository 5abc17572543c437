#include "merovan_ner/windows.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ner_test_support.hpp"

namespace merovan_ner::windows {
namespace {

// Every word of these texts is one token ("[UNK]"); the tokenizer adds [CLS] and [SEP].
const Tokenizer& word_tokenizer() {
  static const Tokenizer tokenizer = *Tokenizer::from_json(testing::word_tokenizer_json());
  return tokenizer;
}

// `count` words of five bytes each ("w0000 w0001 ..."): token i starts at byte 6 i.
std::string words(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += fmt::format("{}w{:04}", i == 0 ? "" : " ", i);
  return text;
}
uint64_t start_of(uint64_t token) { return 6 * token; }
uint64_t end_of(uint64_t token) { return 6 * token + 5; }

std::vector<EncodedWindow> split(std::string_view text, uint64_t budget, WindowSettings settings = {}) {
  auto windows = split_windows(word_tokenizer(), text, budget, settings);
  EXPECT_TRUE(windows.has_value()) << windows.error().message();
  return windows ? std::move(*windows) : std::vector<EncodedWindow>{};
}

std::vector<std::pair<uint64_t, uint64_t>> token_ranges(const std::vector<EncodedWindow>& windows) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  for (const auto& w : windows) out.emplace_back(w.window.tok_start, w.window.tok_end);
  return out;
}

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;

TEST(SplitWindows, TextsWithoutTokensGiveNoWindow) {
  for (const char* text : {"", " ", " \t\n  "}) EXPECT_TRUE(split(text, 400).empty()) << '"' << text << '"';
}

TEST(SplitWindows, ShortTextIsOneWindowOwningEverything) {
  const std::string text = "  \t" + words(400) + " \n";
  const auto windows = split(text, 400);
  ASSERT_EQ(windows.size(), 1u);
  const Window want{0, 400, 3, 3 + end_of(399), 0, text.size()};
  EXPECT_EQ(windows[0].window, want);
  // The window's own encoding: the window text with [CLS] and [SEP].
  const auto& e = windows[0].encoding;
  ASSERT_EQ(e.size(), 402u);
  EXPECT_EQ(e.ids.front(), 7u);
  EXPECT_EQ(e.ids.back(), 14u);
  EXPECT_EQ(e.special_tokens_mask.front(), 1u);
  EXPECT_EQ(e.special_tokens_mask[1], 0u);
  EXPECT_EQ(e.offsets[1], (std::pair<size_t, size_t>{0, 5}));
}

TEST(SplitWindows, WorkedExampleOfAThousandTokens) {
  const std::string text = words(1000);
  const auto windows = split(text, 400);
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_EQ(windows[0].window, (Window{0, 400, 0, end_of(399), 0, start_of(368)}));
  EXPECT_EQ(windows[1].window, (Window{336, 736, start_of(336), end_of(735), start_of(368), start_of(704)}));
  EXPECT_EQ(windows[2].window, (Window{672, 1000, start_of(672), end_of(999), start_of(704), text.size()}));
  // Encodings are relative to the window text.
  EXPECT_EQ(windows[1].encoding.size(), 402u);
  EXPECT_EQ(windows[1].encoding.offsets[1], (std::pair<size_t, size_t>{0, 5}));
  EXPECT_EQ(windows[1].encoding.offsets[400], (std::pair<size_t, size_t>{6 * 399, 6 * 399 + 5}));
}

TEST(SplitWindows, OneTokenOverTheBudgetGivesTwoWindows) {
  const std::string text = words(401);
  EXPECT_EQ(token_ranges(split(text, 400)), (Ranges{{0, 400}, {336, 401}}));
}

TEST(SplitWindows, OddOverlap) {
  // Budget 19: effective overlap 9, step back 8, half overlap 4.
  const std::string text = words(30);
  const auto windows = split(text, 19);
  EXPECT_EQ(token_ranges(windows), (Ranges{{0, 19}, {11, 30}}));
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].window.keep_end, start_of(15));
  EXPECT_EQ(windows[1].window.keep_start, start_of(15));
}

TEST(SplitWindows, SmallBudgets) {
  const std::string text = words(5);
  // Budget 1: no overlap, one token a window; budget 2: overlap 1, step back 0.
  EXPECT_EQ(token_ranges(split(text, 1)), (Ranges{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}));
  EXPECT_EQ(token_ranges(split(text, 2)), (Ranges{{0, 2}, {2, 4}, {4, 5}}));
  // Budget 0 is taken as 1 rather than looping or reading before the first token.
  EXPECT_EQ(token_ranges(split(text, 0)), (Ranges{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}));
}

TEST(SplitWindows, OwnedRangesTileTheText) {
  const std::string text = "\n " + words(2000) + "  ";
  for (uint64_t budget : {16u, 19u, 100u, 400u}) {
    const auto windows = split(text, budget);
    ASSERT_FALSE(windows.empty());
    EXPECT_EQ(windows.front().window.keep_start, 0u);
    EXPECT_EQ(windows.back().window.keep_end, text.size());
    EXPECT_EQ(windows.back().window.tok_end, 2000u);
    const uint64_t step_back = std::min<uint64_t>(budget / 2, 64) & ~uint64_t{1};
    for (size_t k = 0; k + 1 < windows.size(); ++k) {
      const auto& a = windows[k].window;
      const auto& b = windows[k + 1].window;
      EXPECT_EQ(a.keep_end, b.keep_start) << budget << " " << k;
      EXPECT_LT(a.keep_start, a.keep_end);
      EXPECT_EQ(b.tok_start, a.tok_end - step_back);
      EXPECT_LE(a.tok_end - a.tok_start, budget);
    }
  }
}

TEST(SplitWindows, TooLongEncodingShrinksByTheExcessPlusEight) {
  // Budget 20 with overlap 4: the re-encoded window has 22 tokens; a limit of 21 exceeds it by 1, so
  // the window loses 9 tokens, and the next window still starts 4 tokens before its end.
  const std::string text = words(30);
  const auto windows = split(text, 20, {400, 4, 21});
  EXPECT_EQ(token_ranges(windows), (Ranges{{0, 11}, {7, 18}, {14, 30}}));
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_EQ(windows[0].encoding.size(), 13u);
  EXPECT_EQ(windows[0].window.byte_end, end_of(10));
  EXPECT_EQ(windows[0].window.keep_end, start_of(9));
  EXPECT_EQ(windows[1].window.keep_start, start_of(9));
}

TEST(SplitWindows, ShrinkingStopsAtTheSmallestWindow) {
  // Overlap 8: smallest window 9 tokens. A limit of 12 would ask for 12 - 10 - 8 tokens; the last
  // window, 10 tokens encoded as 12, fits.
  const auto windows = split(words(12), 20, {400, 8, 12});
  EXPECT_EQ(token_ranges(windows), (Ranges{{0, 9}, {1, 10}, {2, 12}}));
}

TEST(SplitWindows, WindowAtTheSmallestSizeStillTooLongFails) {
  // Smallest window 9 tokens, encoded with its two special tokens as 11 > 10.
  auto windows = split_windows(word_tokenizer(), words(30), 20, {400, 8, 10});
  ASSERT_FALSE(windows.has_value());
  EXPECT_EQ(windows.error().kind, NerError::Kind::WindowTooLong);
  EXPECT_EQ(windows.error().count, 11u);
  EXPECT_EQ(windows.error().limit, 10u);
  EXPECT_EQ(windows.error().message(), "fenêtre de 11 tokens au-delà de la limite 10");

  // A short text already below the smallest window is not shrunk either.
  auto short_text = split_windows(word_tokenizer(), words(3), 400, {400, 64, 4});
  ASSERT_FALSE(short_text.has_value());
  EXPECT_EQ(short_text.error().message(), "fenêtre de 5 tokens au-delà de la limite 4");
}

TEST(SplitWindows, TokenizerFailureIsReported) {
  auto windows = split_windows(word_tokenizer(), "Jean \xff Dupont", 400, {});
  ASSERT_FALSE(windows.has_value());
  EXPECT_EQ(windows.error().kind, NerError::Kind::Tokenizer);
  EXPECT_THAT(windows.error().message(), ::testing::StartsWith("tokenizer : "));
}

TEST(SplitWindows, EveryKindOfTokenizerGivesValidWindows) {
  // Byte-level tokens sharing one character's span, a prepended metaspace, normalizers that change
  // lengths: the offset checks must accept them all.
  const std::string text =
      "  L’Œuvre « Les Tilleuls » accueille Élodie LEFÈVRE 👨‍👩‍👧 à Saint-Étienne, Café et Amélie "
      "; "
      "王小明 réside au 12 bis rue du Général-de-Gaulle.\n";
  for (const char* file :
       {"wordpiece-cased.json", "wordpiece-uncased.json", "bpe-bytelevel.json", "bpe-bytelevel-legacy.json",
        "bpe-bytefallback.json", "bpe-classic.json", "unigram-first.json", "unigram-metaspace.json",
        "unigram-prepend.json", "wordpiece-nfc.json", "wordpiece-split.json", "added-tokens.json",
        "bpe-handmade.json"}) {
    auto tokenizer = Tokenizer::from_file(std::filesystem::path(VANTREL_TEST_DATA) / "tokenizers" / file);
    ASSERT_TRUE(tokenizer.has_value()) << file << ": " << tokenizer.error().message();
    auto windows = split_windows(*tokenizer, text, 16, {});
    ASSERT_TRUE(windows.has_value()) << file << ": " << windows.error().message();
    ASSERT_GE(windows->size(), 2u) << file;
    EXPECT_EQ(windows->front().window.keep_start, 0u) << file;
    EXPECT_EQ(windows->back().window.keep_end, text.size()) << file;
    for (size_t k = 0; k + 1 < windows->size(); ++k) {
      EXPECT_EQ((*windows)[k].window.keep_end, (*windows)[k + 1].window.keep_start) << file;
      EXPECT_LE((*windows)[k].window.keep_start, (*windows)[k].window.keep_end) << file;
    }
  }
}

TEST(SplitWindows, ShippedTokenizerOnALongFrenchText) {
  auto tokenizer = load_tokenizer(std::filesystem::path(VANTREL_RESOURCES_DIR) / "artefacts" / "ner7l_fp32");
  ASSERT_TRUE(tokenizer.has_value()) << tokenizer.error().message();
  std::string text;
  for (int i = 0; i < 60; ++i) {
    text += "Mme Élodie Lefèvre, née à Besançon, est suivie par le CCAS de Villeurbanne depuis l’été. ";
  }
  auto windows = split_windows(*tokenizer, text, 400, {});
  ASSERT_TRUE(windows.has_value()) << windows.error().message();
  ASSERT_GE(windows->size(), 3u);
  for (const auto& w : *windows) {
    EXPECT_LE(w.encoding.size(), 512u);
    // The window's encoding covers exactly its text: first and last real tokens at its edges.
    ASSERT_GE(w.encoding.size(), 3u);
    EXPECT_EQ(w.encoding.offsets[1].first, 0u);
    EXPECT_EQ(w.encoding.offsets[w.encoding.size() - 2].second, w.window.byte_end - w.window.byte_start);
  }
  EXPECT_EQ(windows->back().window.keep_end, text.size());
}

}  // namespace
}  // namespace merovan_ner::windows
