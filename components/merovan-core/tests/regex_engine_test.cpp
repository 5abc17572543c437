#include "merovan_core/regex_engine.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <gtest/gtest.h>
#include <pcre2.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace merovan_core::regex_engine {
namespace {

// RE2 refuses look-around, PCRE2 treats an empty look-ahead as always true: prefixing it sends a
// pattern to the backtracking engine without changing what it matches.
std::string backtracking(std::string_view pattern) { return "(?=)" + std::string(pattern); }

Engine compile_ok(std::string_view pattern) {
  auto e = compile_engine(pattern);
  EXPECT_TRUE(e.has_value()) << pattern << ": " << (e ? "" : e.error().message());
  if (!e) std::abort();
  return std::move(*e);
}

// Each pattern compiled as written and forced onto the backtracking engine.
std::vector<Engine> both_engines(std::string_view pattern) {
  std::vector<Engine> out;
  out.push_back(compile_ok(pattern));
  out.push_back(compile_ok(backtracking(pattern)));
  EXPECT_FALSE(out[1].is_linear()) << pattern;
  return out;
}

std::vector<Span> spans_of(const std::vector<Hit>& hs) {
  std::vector<Span> out;
  for (const Hit& h : hs) out.push_back({h.start, h.end});
  return out;
}

std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

TEST(CompileEngine, ChoosesTheLinearEngineWheneverItCan) {
  struct Case {
    const char* pattern;
    bool linear;
  };
  const Case cases[] = {
      {"madame|monsieur", true},  {R"((?i)\d{5}\s+\w+)", true}, {R"([\w.-]+@[\w-]+\.\w+)", true},
      {R"([^\s\d]+)", true},      {R"(\p{Lu}\p{Ll}+)", true},   {R"(foo(?=bar))", false},  // look-ahead
      {R"((?<!\d)\d{2})", false},                                                          // look-behind
      {R"((\w)\1)", false},                                                                // back-reference
      {R"(\bRue\b)", false},                                   // word boundary: ASCII-only in RE2
      {R"(\Bx)", false},          {R"([[:alpha:]]+)", false},  // POSIX class: ASCII-only in RE2
      {R"([^\W\d]+)", false},                                  // \W inside brackets
      {R"(a++)", false},                                       // possessive quantifier
  };
  for (const Case& c : cases) {
    auto e = compile_engine(c.pattern);
    ASSERT_TRUE(e.has_value()) << c.pattern << ": " << e.error().message();
    EXPECT_EQ(e->is_linear(), c.linear) << c.pattern;
  }
}

TEST(CompileEngine, RefusedByBothGivesThePatternThenPcre2Error) {
  struct Case {
    const char* pattern;
    const char* message;
  };
  const Case cases[] = {
      {"(", "( : PCRE2: error compiling pattern at offset 1: missing closing parenthesis"},
      {"(?<=a+)b",
       "(?<=a+)b : PCRE2: error compiling pattern at offset 0: lookbehind assertion is not fixed length"},
      {"a{2,1}",
       "a{2,1} : PCRE2: error compiling pattern at offset 5: numbers out of order in {} quantifier"},
      {R"(x\)", R"(x\ : PCRE2: error compiling pattern at offset 2: \ at end of pattern)"},
      // A class escape cannot end a range, however many items it stands for.
      {R"([\w-z])",
       R"([\w-z] : PCRE2: error compiling pattern at offset 3: invalid range in character class)"},
      {R"([a-\s])",
       R"([a-\s] : PCRE2: error compiling pattern at offset 5: invalid range in character class)"},
  };
  for (const Case& c : cases) {
    auto e = compile_engine(c.pattern);
    ASSERT_FALSE(e.has_value()) << c.pattern;
    EXPECT_EQ(e.error().message(), c.message);
  }
}

// The Perl classes mean the Unicode classes under both engines, in and out of brackets.
TEST(UnicodeClasses, PerlClassesOnFrenchText) {
  struct Case {
    const char* pattern;
    std::string text;
    std::vector<Span> expected;
  };
  const std::string nbsp = "\u00A0";
  const Case cases[] = {
      {R"(\w+)", "café crème", {{0, 5}, {6, 12}}},
      {R"(\w+)", "Œuvre n°2", {{0, 6}, {7, 8}, {10, 11}}},  // ° is not a word character
      {R"(\W)", "é!à", {{2, 3}}},
      {R"(\s)", "a" + nbsp + "b\u202Fc\td", {{1, 3}, {4, 7}, {8, 9}}},
      {R"(\S+)", "12" + nbsp + "rue", {{0, 2}, {4, 7}}},
      {R"(\d+)", "n° ٣٤ et 56", {{4, 8}, {12, 14}}},  // Arabic-Indic digits are Nd
      {R"(\D+)", "a1é", {{0, 1}, {2, 4}}},
      {R"([\w-]+)", "Jean-Éric Lefèvre", {{0, 10}, {11, 19}}},
      {R"([-\w]+)", "Jean-Éric Lefèvre", {{0, 10}, {11, 19}}},
      {R"([\d\s]+)", "75" + nbsp + "011 Paris", {{0, 8}}},
      {R"([^\s]+)", "a" + nbsp + "é", {{0, 1}, {3, 5}}},
      {R"([\S]+)", "a" + nbsp + "é", {{0, 1}, {3, 5}}},
      {R"([^\w]+)", "l'été,", {{1, 2}, {7, 8}}},
      {R"([\D]+)", "é1", {{0, 2}}},
      {R"([]\w]+)", "]é]", {{0, 4}}},     // ] first in a class is a literal
      {R"(\\d)", R"(a\d1)", {{1, 3}}},    // escaped backslash, then a plain d
      {R"(\Q\w\E)", R"(é\w)", {{2, 4}}},  // quoted text is literal
      {R"(\x{E9}\w)", "éé", {{0, 4}}},
      {R"(\p{Lu}\w+)", "Émile", {{0, 6}}},
      {R"((?i)ÉLODIE)", "élodie", {{0, 7}}},
      {R"(\w)", "²", {{0, 2}}},  // any number (No) is a word character, as under PCRE2
  };
  for (const Case& c : cases) {
    for (const Engine& e : both_engines(c.pattern)) {
      EXPECT_EQ(spans_of(hits(e, c.text, false)), c.expected)
          << c.pattern << " on \"" << c.text << "\" (linear: " << e.is_linear() << ")";
    }
  }
}

// Over every scalar value, the translated classes given to RE2 and PCRE2's own agree exactly. The
// two libraries' Unicode tables are not of the same version (RE2 knows the letters and digits that
// Unicode 15 added, PCRE2 10.42 does not): code points on which their own \p{L} or \p{N} differ
// say nothing about the translation and are left out.
TEST(UnicodeClasses, BothEnginesAgreeOnEveryCodePoint) {
  std::vector<char32_t> cps;
  std::vector<size_t> offsets;
  std::string all;
  for (char32_t c = 1; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    cps.push_back(c);
    offsets.push_back(all.size());
    all += utf8(c);
  }
  // Which code points the engine's matches cover. Patterns match runs rather than single
  // characters: far fewer matches, same membership.
  auto members = [&](const Engine& e) {
    std::vector<bool> in(cps.size(), false);
    for (const Hit& h : hits(e, all, false)) {
      auto first = std::lower_bound(offsets.begin(), offsets.end(), h.start);
      auto last = std::lower_bound(offsets.begin(), offsets.end(), h.end);
      for (auto it = first; it != last; ++it) in[static_cast<size_t>(it - offsets.begin())] = true;
    }
    return in;
  };
  std::vector<Engine> tables = both_engines(R"([\p{L}\p{N}]+)");
  std::vector<bool> re2_table = members(tables[0]);
  std::vector<bool> pcre2_table = members(tables[1]);
  size_t disputed = 0;
  for (size_t i = 0; i < cps.size(); ++i) disputed += re2_table[i] != pcre2_table[i];
  ASSERT_LT(disputed, 5000u);

  for (const char* pattern :
       {R"(\w+)", R"(\W+)", R"(\d+)", R"(\D+)", R"(\s+)", R"(\S+)", R"([\w]+)", R"([^\w]+)", R"([\s]+)",
        R"([^\s]+)", R"([\S]+)", R"([\d]+)", R"([\D]+)", R"([\w\s]+)"}) {
    std::vector<Engine> engines = both_engines(pattern);
    ASSERT_TRUE(engines[0].is_linear()) << pattern;
    std::vector<bool> linear = members(engines[0]);
    std::vector<bool> backtrack = members(engines[1]);
    size_t differing = 0;
    size_t matched = 0;
    for (size_t i = 0; i < cps.size(); ++i) {
      matched += linear[i];
      if (re2_table[i] != pcre2_table[i] || linear[i] == backtrack[i]) continue;
      if (++differing <= 3) {
        ADD_FAILURE() << pattern << " U+" << std::hex << static_cast<uint32_t>(cps[i]) << " linear "
                      << linear[i] << " backtracking " << backtrack[i];
      }
    }
    EXPECT_EQ(differing, 0u) << pattern;
    EXPECT_GT(matched, 0u) << pattern;
  }
}

TEST(Hits, ScanOrderAndEmptyMatches) {
  struct Case {
    const char* pattern;
    std::string text;
    std::vector<Span> expected;
  };
  const Case cases[] = {
      {"a*", "baaac", {{0, 0}, {1, 4}, {5, 5}}},  // no empty match right after "aaa"
      {"", "", {{0, 0}}},
      {"x*", "", {{0, 0}}},
      {"", "aé", {{0, 0}, {1, 1}, {3, 3}}},  // one character on, not one byte
      {"é*", "éaé", {{0, 2}, {3, 5}}},
      {"a|ab", "abab", {{0, 1}, {2, 3}}},  // alternation order, not the longest
      {"a+?", "aaa", {{0, 1}, {1, 2}, {2, 3}}},
      {"aa", "aaaaa", {{0, 2}, {2, 4}}},  // never overlapping
      {"^a", "aaa", {{0, 1}}},            // ^ only at the start of the text
      {"a$", "a\na", {{2, 3}}},
      {"[a-z]+", "abé", {{0, 2}}},  // ends just before a two-byte letter
      {".", "é€😀", {{0, 2}, {2, 5}, {5, 9}}},
      {"a.b", "a\nb", {}},  // . does not match a line feed
      {"zzz", "abc", {}},
  };
  for (const Case& c : cases) {
    for (const Engine& e : both_engines(c.pattern)) {
      EXPECT_EQ(spans_of(hits(e, c.text, false)), c.expected)
          << c.pattern << " on \"" << c.text << "\" (linear: " << e.is_linear() << ")";
    }
  }
}

TEST(Hits, GroupOneOnlyWhenAskedAndTakingPart) {
  const std::string text = "Mme Dupont, M. Martin, Dupré";
  for (const Engine& e : both_engines(R"((?:(M(?:me|\.)) )?(\p{Lu}\w+))")) {
    std::vector<Hit> with = hits(e, text, true);
    std::vector<Hit> expected = {{0, 10, Span{0, 3}}, {12, 21, Span{12, 14}}, {23, 29, std::nullopt}};
    EXPECT_EQ(with, expected) << e.is_linear();
    for (Hit& h : expected) h.group.reset();
    EXPECT_EQ(hits(e, text, false), expected) << e.is_linear();
  }
  for (const Engine& e : both_engines(R"(\d+)")) {
    std::vector<Hit> expected = {{0, 2, std::nullopt}, {3, 5, std::nullopt}};
    EXPECT_EQ(hits(e, "12 34", true), expected) << e.is_linear();
  }
  // An empty group 1 that took part is a span, not an absence.
  for (const Engine& e : both_engines(R"((x*)b)")) {
    std::vector<Hit> expected = {{0, 1, Span{0, 0}}};
    EXPECT_EQ(hits(e, "b", true), expected) << e.is_linear();
  }
}

TEST(Captures, AllGroupsOfTheFirstMatch) {
  for (const Engine& e : both_engines(R"((\d{2})/(\d{2})?/?(x)?)")) {
    auto c = captures(e, "le 14/07 et 15/08");
    ASSERT_TRUE(c.has_value());
    Captures expected = {Span{3, 8}, Span{3, 5}, Span{6, 8}, std::nullopt};
    EXPECT_EQ(*c, expected) << e.is_linear();
    EXPECT_FALSE(captures(e, "aucune date").has_value());
  }
  for (const Engine& e : both_engines("(a)|(b)")) {
    auto c = captures(e, "éb");
    ASSERT_TRUE(c.has_value());
    Captures expected = {Span{2, 3}, std::nullopt, Span{2, 3}};
    EXPECT_EQ(*c, expected) << e.is_linear();
  }
  for (const Engine& e : both_engines("")) {
    auto c = captures(e, "");
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(*c, (Captures{Span{0, 0}}));
  }
}

TEST(ReplaceAll, RemovesEveryMatch) {
  struct Case {
    const char* pattern;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {R"(\d)", "sans chiffre", "sans chiffre"},
      {R"(\w+|\s+)", "tout est motif", ""},
      {R"(\s*\(.*?\))", "Lyon (Rhône) et Nice (Alpes)", "Lyon et Nice"},
      {"x*", "aé", "aé"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    for (const Engine& e : both_engines(c.pattern)) {
      EXPECT_EQ(replace_all(e, c.text), c.expected) << c.pattern << " (linear: " << e.is_linear() << ")";
    }
  }
}

TEST(Find, LeftmostMatchAndIsMatch) {
  struct Case {
    const char* pattern;
    std::string text;
    std::optional<Span> expected;
  };
  const Case cases[] = {
      {"é", "café é", Span{3, 5}}, {"b|ab", "xab", Span{1, 3}},  // leftmost start wins over alternation order
      {"x?", "abc", Span{0, 0}},   {"z", "abc", std::nullopt},  {"z", "", std::nullopt},
  };
  for (const Case& c : cases) {
    for (const Engine& e : both_engines(c.pattern)) {
      EXPECT_EQ(find(e, c.text), c.expected) << c.pattern << " (linear: " << e.is_linear() << ")";
      EXPECT_EQ(is_match(e, c.text), c.expected.has_value()) << c.pattern;
    }
  }
}

TEST(Hits, BacktrackingWordBoundariesFollowUnicode) {
  Engine e = compile_ok(R"(\b\w+\b)");
  ASSERT_FALSE(e.is_linear());
  EXPECT_EQ(spans_of(hits(e, "Hélène à l'école", false)),
            (std::vector<Span>{{0, 8}, {9, 11}, {12, 13}, {14, 20}}));
  Engine posix = compile_ok(R"([[:alpha:]]+)");
  EXPECT_EQ(spans_of(hits(posix, "Noël 24", false)), (std::vector<Span>{{0, 5}}));
}

// A long alternation loop that PCRE2's default 32 KiB JIT stack cannot hold.
std::string long_subject(size_t pairs) {
  std::string s;
  s.reserve(pairs * 2 + 1);
  for (size_t i = 0; i < pairs; ++i) s += "ab";
  return s + "c";
}
constexpr const char* kDeepPattern = R"((?:a|b)*(?=c))";

int match_with_default_jit_stack(const char* pattern, const std::string& subject) {
  int err = 0;
  PCRE2_SIZE off = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &err, &off, nullptr);
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, md, nullptr);
  pcre2_match_data_free(md);
  pcre2_code_free(code);
  return rc;
}

TEST(MatchErrors, LongMatchesSucceedBeyondTheDefaultJitStack) {
  const std::string subject = long_subject(5000);
  ASSERT_EQ(match_with_default_jit_stack(kDeepPattern, subject), PCRE2_ERROR_JIT_STACKLIMIT);

  Engine e = compile_ok(kDeepPattern);
  uint64_t errors = match_error_count();
  EXPECT_EQ(find(e, subject), (Span{0, 10000}));
  EXPECT_EQ(spans_of(hits(e, subject, true)), (std::vector<Span>{{0, 10000}}));
  EXPECT_EQ(replace_all(e, subject), "c");
  EXPECT_EQ(match_error_count(), errors);
}

TEST(MatchErrors, ExhaustedJitStackIsRetriedWithoutJit) {
  // Long enough to exhaust even the large pooled JIT stack; the interpreter still matches it.
  const std::string subject = long_subject(200'000);
  Engine e = compile_ok(kDeepPattern);
  uint64_t errors = match_error_count();
  EXPECT_EQ(find(e, subject), (Span{0, 400'000}));
  EXPECT_EQ(match_error_count(), errors);
}

TEST(MatchErrors, AreCountedAndStopTheScanOfThatPattern) {
  // Nested quantifiers on a run of a's with no b reach PCRE2's match limit.
  Engine e = compile_ok(R"(z|(a+)+(?=b))");
  ASSERT_FALSE(e.is_linear());
  const std::string text = "z z " + std::string(40, 'a') + " z";
  uint64_t before = match_error_count();

  EXPECT_EQ(spans_of(hits(e, text, false)), (std::vector<Span>{{0, 1}, {2, 3}}));
  EXPECT_EQ(match_error_count(), before + 1);

  // Text from the failed position on is kept as it stands.
  EXPECT_EQ(replace_all(e, text), "  " + std::string(40, 'a') + " z");
  EXPECT_EQ(match_error_count(), before + 2);

  Engine first = compile_ok(R"((a+)+(?=b)|z)");
  EXPECT_EQ(find(first, std::string(40, 'a') + " z"), std::nullopt);
  EXPECT_FALSE(captures(first, std::string(40, 'a') + " z").has_value());
  EXPECT_EQ(match_error_count(), before + 4);
}

TEST(Concurrency, OneEngineMatchedFromSeveralThreads) {
  const std::string text = "Mme Lefèvre habite 12 rue de l'Église à Évreux ; M. Noël aussi. ";
  std::string big;
  for (int i = 0; i < 50; ++i) big += text;
  for (const Engine& e : both_engines(R"((\p{Lu}\w+))")) {
    const std::vector<Hit> expected = hits(e, big, true);
    ASSERT_EQ(expected.size(), 250u);
    std::vector<int> ok(8, 0);
    {
      std::vector<std::jthread> threads;
      for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
          for (int round = 0; round < 20; ++round) ok[t] += hits(e, big, true) == expected ? 1 : 0;
        });
      }
    }
    for (int t = 0; t < 8; ++t) EXPECT_EQ(ok[t], 20) << "thread " << t << " linear " << e.is_linear();
  }
}

}  // namespace
}  // namespace merovan_core::regex_engine
