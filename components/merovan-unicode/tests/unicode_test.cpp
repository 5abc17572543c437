/*
 * Checks the text primitives, from single code points up to whole UTF-8 strings, against
 * hand-written expectations and, for the character classes, against a plain scan of the tables.
 * Most string cases are written as UTF-32 and encoded by u8, which itself calls append_utf8, so a
 * broken encoder would disturb many tests at once. The Utf8 tests therefore check encoded sizes,
 * decoding and ill-formed bytes separately. The tests share no state and can run in any order.
 */
#include "merovan_unicode/unicode.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tables.hpp"
#include "test_util.hpp"

namespace merovan_unicode {
namespace {

using testing::hex;
using testing::u8;

// Reference answer for the class tests: it shares no code with in_ranges and does not depend on
// the table being sorted. Both ends of a range are included.
bool in_table(std::span<const Range> table, char32_t c) {
  for (const Range& r : table)
    if (r.first <= c && c <= r.last) return true;
  return false;
}

// Below 0x80 these functions answer from hard-coded comparisons and never read their table, so the
// two sources could drift apart unnoticed.
TEST(Classes, AsciiShortcutsAgreeWithTheTables) {
  for (char32_t c = 0; c < 0x80; ++c) {
    EXPECT_EQ(is_space(c), in_table(tables::kSpace, c)) << hex(c);
    EXPECT_EQ(is_alpha(c), in_table(tables::kAlpha, c)) << hex(c);
    EXPECT_EQ(is_digit(c), in_table(tables::kDigit, c)) << hex(c);
    EXPECT_EQ(is_numeric(c), in_table(tables::kNumeric, c)) << hex(c);
    EXPECT_EQ(is_upper(c), in_table(tables::kUpper, c)) << hex(c);
    EXPECT_EQ(re_fold(c), (c >= 'A' && c <= 'Z') ? c + 0x20 : c) << hex(c);
  }
}

// An error in the search would show at the edges of a range, so each one is probed just outside
// and just inside both ends.
TEST(Classes, BinarySearchAgreesWithALinearScanAtEveryBoundary) {
  const std::span<const Range> all[] = {tables::kSpace, tables::kAlpha, tables::kDigit, tables::kNumeric,
                                        tables::kUpper};
  // Paired with `all` by index, so both arrays must keep the same order.
  bool (*const tests[])(char32_t) = {is_space, is_alpha, is_digit, is_numeric, is_upper};
  for (size_t t = 0; t < std::size(all); ++t) {
    for (const Range& r : all[t]) {
      const char32_t probes[] = {r.first - 1, r.first, r.last, r.last + 1};
      for (char32_t c : probes) {
        // Skips last + 1 when a range ends at the top of Unicode, and first - 1 should it wrap
        // around from zero.
        if (c > 0x10FFFF) continue;
        EXPECT_EQ(tests[t](c), in_table(all[t], c)) << "table " << t << " " << hex(c);
      }
    }
  }
}

// The classes overlap without nesting: U+00B2 is a digit, U+00BD is numeric but no digit, and
// U+2160 is upper case and numeric without being alphabetic.
TEST(Classes, Examples) {
  struct Case {
    char32_t c;
    bool space, alpha, digit, numeric, upper;
  };
  const Case cases[] = {
      {U'a', false, true, false, false, false},
      {U'É', false, true, false, false, true},
      {U'5', false, false, true, true, false},
      {0x001F, true, false, false, false, false},
      {0x0085, true, false, false, false, false},
      {0x00A0, true, false, false, false, false},
      {0x202F, true, false, false, false, false},
      {0x200B, false, false, false, false, false},
      {0xFEFF, false, false, false, false, false},
      {0x00B2, false, false, true, true, false},
      {0x00BD, false, false, false, true, false},
      {0x0663, false, false, true, true, false},
      {0x2160, false, false, false, true, true},
      {0x4E00, false, true, false, true, false} /* Unihan numeric */,
      {0x02B0, false, true, false, false, false},
      {0x1F600, false, false, false, false, false},
      {0x10FFFF, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_space(c.c), c.space) << hex(c.c);
    EXPECT_EQ(is_alpha(c.c), c.alpha) << hex(c.c);
    EXPECT_EQ(is_digit(c.c), c.digit) << hex(c.c);
    EXPECT_EQ(is_numeric(c.c), c.numeric) << hex(c.c);
    // Alphanumeric means alphabetic or numeric, so U+2160 and U+00BD count although neither is
    // alphabetic.
    EXPECT_EQ(is_alnum(c.c), c.alpha || c.numeric) << hex(c.c);
    EXPECT_EQ(is_upper(c.c), c.upper) << hex(c.c);
  }
}

// A long run restarts at zero every ten code points: 0x1D7D8 - 0x1D7CE is 10, giving 0, and
// 0x116E3 - 0x116D0 is 19, giving 9. U+00B2 passes is_digit yet has no decimal value, so callers
// cannot infer one from the other.
TEST(DecimalValue, RunsAndTheModuloOfLongRuns) {
  const std::pair<char32_t, std::optional<uint32_t>> cases[] = {
      {U'0', 0},
      {U'9', 9},
      {U'a', std::nullopt},
      {0x00B2, std::nullopt},
      {0x0663, 3},
      {0x0669, 9},
      {0x066A, std::nullopt},
      {0x1D7CE, 0},
      {0x1D7D7, 9},
      {0x1D7D8, 0},
      {0x1D7FF, 9},
      {0x116D0, 0},
      {0x116DA, 0},
      {0x116E3, 9},
      {0x116E4, std::nullopt},
      {0x00BD, std::nullopt},
  };
  for (const auto& [c, v] : cases) EXPECT_EQ(decimal_value(c), v) << hex(c);
}

TEST(StrIsAlpha, Cases) {
  // Empty text is rejected explicitly; the loop alone would accept it.
  EXPECT_FALSE(str_is_alpha(""));
  EXPECT_TRUE(str_is_alpha("Éléonore"));
  EXPECT_FALSE(str_is_alpha("Jean-Paul"));
  EXPECT_FALSE(str_is_alpha("abc1"));
  EXPECT_FALSE(str_is_alpha("a b"));
}

TEST(AnyAlphaDigit, Cases) {
  EXPECT_FALSE(any_alpha(""));
  EXPECT_FALSE(any_digit(""));
  EXPECT_TRUE(any_alpha("12 é"));
  EXPECT_FALSE(any_alpha("12-34 ½"));
  // The degree sign is no digit, so the superscript two alone decides this. The one-half sign in
  // the next case is merely numeric.
  EXPECT_TRUE(any_digit("n°²"));
  EXPECT_FALSE(any_digit("½ bis"));
}

struct Mapping {
  std::u32string in;
  std::u32string out;
};

// Sigma becomes U+03C2 only after a cased character and with none following. In U+0391 U+03A3
// U+03A3 the first sigma is followed by a cased one and gives U+03C3, while the second ends the
// text and gives U+03C2. An apostrophe is skipped in the search, but a space stops it, so a sigma
// after a space counts as having nothing before it.
TEST(Lower, Cases) {
  const Mapping cases[] = {
      {U"", U""},
      {U"Hello WORLD 42", U"hello world 42"},
      {U"ÉLÉONORE Dupré", U"éléonore dupré"},
      {U"\u039F\u0394\u039F\u03A3", U"\u03BF\u03B4\u03BF\u03C2"},
      {U"\u03A3", U"\u03C3"},
      {U"\u03A3\u039F", U"\u03C3\u03BF"},
      // Case-ignorable characters are skipped on both sides of the sigma.
      {U"\u0391\u03A3.", U"\u03B1\u03C2."},
      {U"\u0391\u03A3'\u0391", U"\u03B1\u03C3'\u03B1"},
      {U"\u0391'\u03A3", U"\u03B1'\u03C2"},
      {U"\u0391 \u03A3", U"\u03B1 \u03C3"},
      {U"\u0391\u03A3\u03A3", U"\u03B1\u03C3\u03C2"},
      // The context path lowers ASCII and other letters as well.
      {U"ABC \u0391\u03A3 DÉF", U"abc \u03B1\u03C2 déf"},
      {U"\u0130", U"\u0069\u0307"},
      {U"\u1E9E", U"\u00DF"},
      {U"\u13A0", U"\uAB70"},
      {U"\u2160\u24B6", U"\u2170\u24D0"},
      {U"\U00010400", U"\U00010428"},
      {U"日本", U"日本"},
  };
  for (const Mapping& m : cases) EXPECT_EQ(lower(u8(m.in)), u8(m.out)) << u8(m.in);
}

// U+0130 takes two bytes and lowers to `i` plus U+0307, three bytes, so two of them grow from 4 to
// 6. The input size is therefore only a starting reservation in lower, not a bound.
TEST(Lower, ResultCanBeLongerThanTheInput) {
  const std::string in = u8(U"\u0130\u0130");
  EXPECT_EQ(in.size(), 4u);
  EXPECT_EQ(lower(in).size(), 6u);
}

// The text is 386 bytes long: ascii_case handles 384 of them as 48 eight-byte words and the last
// two, 0x7F and `a`, one at a time.
TEST(LowerUpper, AsciiPathsChangeOnlyLettersOfTheOtherCase) {
  std::string all;
  for (int b = 0; b < 0x80; ++b) all.push_back(static_cast<char>(b));
  // Every ASCII byte at every alignment, long enough for the 64- and 8-byte loops and a tail.
  const std::string text = all + "Z" + all + all + "a";
  // The expected texts are built byte by byte, independently of the word arithmetic being tested.
  std::string want_lower = text, want_upper = text;
  for (char& b : want_lower)
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 0x20);
  for (char& b : want_upper)
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 0x20);
  EXPECT_EQ(lower(text), want_lower);
  EXPECT_EQ(upper(text), want_upper);
  // One non-ASCII character anywhere leaves the fast path and must give the same ASCII result.
  for (size_t at : {size_t{0}, size_t{7}, size_t{63}, size_t{64}, size_t{200}, text.size()}) {
    std::string mixed = text;
    // The insertion cuts the ASCII text into at most two runs, each mapped on its own. With `at` =
    // 7 the first run is too short for the word loop, and the second starts right after the
    // two-byte character.
    mixed.insert(at, "É");
    std::string lo = want_lower, up = want_upper;
    lo.insert(at, "é");
    up.insert(at, "É");
    EXPECT_EQ(lower(mixed), lo) << at;
    EXPECT_EQ(upper(mixed), up) << at;
  }
}

// The function sees one character at a time, so sigma after alpha stays U+03C3 where lower would
// write U+03C2. The initial `x` shows that it appends and keeps what `out` already holds.
TEST(PushLowerChar, HasNoContext) {
  std::string out = "x";
  push_lower_char(U'\u0391', out);
  push_lower_char(U'\u03A3', out);
  push_lower_char(U'Q', out);
  push_lower_char(U'\u0130', out);
  push_lower_char(U'\u4E00', out);
  EXPECT_EQ(out, u8(U"x\u03B1\u03C3q\u0069\u0307\u4E00"));
}

// Upper-casing needs no context but loses information: both small sigmas become U+03A3, and
// dotless i becomes a plain I. One character may also turn into two.
TEST(Upper, Cases) {
  const Mapping cases[] = {
      {U"", U""},
      {U"hello, World 42", U"HELLO, WORLD 42"},
      {U"\u00DF", U"\u0053\u0053"},
      {U"\uFB06", U"\u0053\u0054"},
      {U"\u0149", U"\u02BC\u004E"},
      {U"éléonore", U"ÉLÉONORE"},
      {U"\u03C2\u03C3", U"\u03A3\u03A3"},
      {U"\u1F80", U"\u1F08\u0399"},
      {U"\uAB70", U"\u13A0"},
      {U"\u0131i", U"II"},
  };
  for (const Mapping& m : cases) EXPECT_EQ(upper(u8(m.in)), u8(m.out)) << u8(m.in);
}

TEST(Casefold, Cases) {
  const Mapping cases[] = {
      {U"", U""},
      {U"ABC", U"abc"},
      {U"\u00DF", U"ss"},
      {U"\u1E9E", U"ss"},
      {U"Stra\u00DFe", U"strasse"},
      {U"\u13A0", U"\u13A0"},
      {U"\uAB70", U"\u13A0"},
      {U"\u03A3", U"\u03C3"},
      {U"\u0391\u03A3", U"\u03B1\u03C3"},  // no final sigma in folding
      {U"\u03C2", U"\u03C3"},
      {U"\u00B5", U"\u03BC"},
      {U"\u017F", U"s"},
      {U"\u0130", U"\u0069\u0307"},
      {U"\uFB06", U"st"},
      {U"Éé", U"éé"},
  };
  for (const Mapping& m : cases) EXPECT_EQ(casefold(u8(m.in)), u8(m.out)) << u8(m.in);
  // Lowering takes this character the opposite way from folding, so casefold cannot fall back on
  // the lower case here and needs a row of its own.
  EXPECT_EQ(lower(u8(U"\u13A0")), u8(U"\uAB70"));
}

// The result is a class representative for comparison, not a lower case to display: U+03BC gives
// U+00B5, and U+0399, U+03B9 and U+1FBE all give U+0345. It is one code point for one, so U+1E9E
// gives U+00DF where casefold gives `ss`.
TEST(ReFold, TellingRows) {
  const std::pair<char32_t, char32_t> cases[] = {
      {0x0049, 0x0069}, {0x0130, 0x0069}, {0x0131, 0x0069}, {0x0069, 0x0069}, {0x017F, 0x0073},
      {0x212A, 0x006B}, {0x039C, 0x00B5}, {0x03BC, 0x00B5}, {0x00B5, 0x00B5}, {0x0399, 0x0345},
      {0x03B9, 0x0345}, {0x1FBE, 0x0345}, {0x03A3, 0x03C2}, {0x03C3, 0x03C2}, {0x03C2, 0x03C2},
      {0x1E9E, 0x00DF}, {0x1C80, 0x0432}, {0xA64A, 0x1C88}, {0xA64B, 0x1C88}, {0x1FD3, 0x0390},
      {0xFB06, 0xFB05}, {0x13A0, 0xAB70}, {0x00C9, 0x00E9}, {0x4E00, 0x4E00}, {0x10FFFF, 0x10FFFF},
  };
  for (const auto& [c, f] : cases) EXPECT_EQ(re_fold(c), f) << hex(c);
}

TEST(ReFold, IsIdempotentOverEveryScalarValue) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Jumps over the surrogates, which are not scalar values.
    if (c == 0xD800) c = 0xE000;
    const char32_t f = re_fold(c);
    if (f != c) {
      // Unchanged code points are idempotent already, so only moved ones are folded again. The
      // assertion ends the test at the first failure instead of reporting across the whole range.
      ASSERT_EQ(re_fold(f), f) << hex(c);
    }
  }
}

TEST(Strip, Cases) {
  EXPECT_EQ(strip(""), "");
  EXPECT_EQ(strip(" \t\n"), "");
  // The string made by u8 lives until the comparison is finished, so the view returned by strip is
  // still valid here.
  EXPECT_EQ(strip(u8(U"\u3000x ")), "x");
  EXPECT_EQ(strip(u8(U"\u00A0\u202F a  b\u2029\r\n")), "a  b");
  EXPECT_EQ(strip("é"), "é");
  // Zero-width space and U+FEFF are not in the whitespace set, so they stay at the ends.
  EXPECT_EQ(strip(u8(U"\u200Bx\uFEFF")), u8(U"\u200Bx\uFEFF"));
  // The result points into the input.
  const std::string in = u8(U"\u3000x ");
  const std::string_view out = strip(in);
  // U+3000 takes three bytes in UTF-8. Since the result is a view, it must not outlive the input.
  EXPECT_EQ(out.data(), in.data() + 3);
}

TEST(SplitWhitespace, Cases) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(split_whitespace(""), V{});
  EXPECT_EQ(split_whitespace(" \n "), V{});
  EXPECT_EQ(split_whitespace("a"), V{"a"});
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(split_whitespace(u8(U"  rue\u00A0des\u2003\u2003Lilas\n")), (V{"rue", "des", "Lilas"}));
  const std::string in = "x  yz";
  const V words = split_whitespace(in);
  ASSERT_EQ(words.size(), 2u);
  // Equal text would not reveal a copy; the address shows that the word still lies in the input,
  // at offset 3.
  EXPECT_EQ(words[1].data(), in.data() + 3);
}

// The separator is written before each word except the first, so no space can appear at either
// end.
TEST(CollapseWhitespace, Cases) {
  EXPECT_EQ(collapse_whitespace(""), "");
  EXPECT_EQ(collapse_whitespace(u8(U"\u00A0 \n")), "");
  EXPECT_EQ(collapse_whitespace(u8(U"a\u00A0\u00A0b\nc")), "a b c");
  EXPECT_EQ(collapse_whitespace("  Jean \t Dupont  "), "Jean Dupont");
}

TEST(Utf8, DecodeAppendAndCount) {
  // The explicit length is needed because U+0000 would otherwise end the literal early.
  const std::u32string cps(U"a\u00E9\u20AC\U0001F600\u0000z", 6);
  const std::string text = u8(cps);
  EXPECT_EQ(text.size(), 1 + 2 + 3 + 4 + 1 + 1u);
  EXPECT_EQ(char_count(text), cps.size());
  size_t pos = 0;
  for (char32_t want : cps) {
    // decode_at reads the byte at `pos` without checking it, so the position must be inside the
    // text before each call.
    ASSERT_LT(pos, text.size());
    EXPECT_EQ(decode_at(text, pos), want);
  }
  EXPECT_EQ(pos, text.size());
  EXPECT_EQ(char_count(""), 0u);
}

// The cases cover a stray continuation byte, cut-off sequences of each length, an overlong form, a
// surrogate, a value above 0x10FFFF and a byte that never occurs in UTF-8. One byte is consumed
// even when more seem to belong together.
TEST(Utf8, IllFormedBytesDecodeToReplacementOneByteAtATime) {
  const std::string cases[] = {
      "\x80", "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF",
  };
  for (const std::string& s : cases) {
    size_t pos = 0;
    EXPECT_EQ(decode_at(s, pos), 0xFFFDu);
    EXPECT_EQ(pos, 1u);
  }
  // Operations stay within the text and copy bytes they cannot decode.
  EXPECT_EQ(lower("\xC3"
                  "A\xE9"),
            "\xC3"
            "a\xE9");
  EXPECT_EQ(strip("\x80 "), "\x80");
}

// Substituting U+FFFD keeps the output well-formed whatever value is passed in.
TEST(Utf8, AppendReplacesNonScalarValues) {
  std::string out;
  append_utf8(0xD800, out);
  append_utf8(0x110000, out);
  EXPECT_EQ(out, u8(U"\uFFFD\uFFFD"));
}

// White_Space is the whitespace set without the four information separators.
TEST(Unicode, WhiteSpaceLeavesOutTheInformationSeparators) {
  for (char32_t c : {U'\t', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2028', U'\u202F', U'\u3000'})
    EXPECT_TRUE(is_white_space(c)) << hex(c);
  // is_space accepts U+001C and U+001F, the two ends of the excluded block; the other three are
  // not whitespace under either function.
  for (char32_t c : {U'\u001C', U'\u001F', U'\u180E', U'\u200B', U'a'})
    EXPECT_FALSE(is_white_space(c)) << hex(c);
}

}  // namespace
}  // namespace merovan_unicode
