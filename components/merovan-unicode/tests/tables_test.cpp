// The generated tables: sizes, ordering and the rows that tell a wrong generation apart.
#include "tables.hpp"

#include <gtest/gtest.h>

#include <string>

#include "merovan_unicode/unicode.hpp"
#include "test_util.hpp"

namespace merovan_unicode {
namespace {

using testing::hex;
using testing::u8;

using tables::FoldPair;
using tables::FoldRow;

// Exact counts catch a row that is lost or added while the order stays valid. The two final-sigma
// tables have no count here, so for them the range test below is the only structural check.
TEST(Tables, SizesMatchTheDatabase) {
  EXPECT_EQ(tables::kSpace.size(), 10u);
  EXPECT_EQ(tables::kAlpha.size(), 677u);
  EXPECT_EQ(tables::kDigit.size(), 90u);
  EXPECT_EQ(tables::kNumeric.size(), 226u);
  EXPECT_EQ(tables::kUpper.size(), 656u);
  EXPECT_EQ(tables::kDecimalRuns.size(), 71u);
  EXPECT_EQ(tables::kCase.size(), 2981u);
  EXPECT_EQ(tables::kFold.size(), 297u);
  EXPECT_EQ(tables::kFoldPairs.size(), 1486u);
}

// in_ranges and decimal_value binary-search on `last` and then look at a single range, so an
// unsorted or overlapping table would give wrong answers silently.
TEST(Tables, RangeTablesAreSortedDisjointAndNotAdjacent) {
  const std::pair<const char*, std::span<const Range>> all[] = {
      {"space", tables::kSpace}, {"alpha", tables::kAlpha},
      {"digit", tables::kDigit}, {"numeric", tables::kNumeric},
      {"upper", tables::kUpper}, {"decimal", tables::kDecimalRuns},
      {"cased", tables::kCased}, {"case_ignorable", tables::kCaseIgnorable},
  };
  for (const auto& [name, table] : all) {
    // An empty table would pass the loop below without checking anything.
    ASSERT_FALSE(table.empty()) << name;
    for (size_t i = 0; i < table.size(); ++i) {
      EXPECT_LE(table[i].first, table[i].last) << name << " #" << i;
      EXPECT_LE(table[i].last, 0x10FFFFu) << name << " #" << i;
      // Adjacent ranges would have been merged: a gap of at least one code point between pairs.
      if (i > 0) {
        // For whitespace, 0x1C must exceed 0x0D + 1. Being strict, the comparison proves order and
        // disjointness as well as the gap.
        EXPECT_GT(table[i].first, table[i - 1].last + 1) << name << " #" << i;
      }
    }
  }
}

// find_row and re_fold take the first row that is not below the key. With a duplicate key the
// second row could never be reached, hence the strict comparison.
TEST(Tables, RowTablesAreSortedAndUnique) {
  for (size_t i = 1; i < tables::kCase.size(); ++i) EXPECT_LT(tables::kCase[i - 1].cp, tables::kCase[i].cp);
  for (size_t i = 1; i < tables::kFold.size(); ++i) EXPECT_LT(tables::kFold[i - 1].cp, tables::kFold[i].cp);
  for (size_t i = 1; i < tables::kFoldPairs.size(); ++i)
    EXPECT_LT(tables::kFoldPairs[i - 1].from, tables::kFoldPairs[i].from);
}

TEST(Tables, WhitespaceIsExactlyTheListedSet) {
  const Range expected[] = {{0x09, 0x0D},     {0x1C, 0x20},     {0x85, 0x85},     {0xA0, 0xA0},
                            {0x1680, 0x1680}, {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F},
                            {0x205F, 0x205F}, {0x3000, 0x3000}};
  // The loop indexes kSpace by the expected length, so a shorter table has to stop the test here.
  ASSERT_EQ(tables::kSpace.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(tables::kSpace[i].first, expected[i].first) << i;
    EXPECT_EQ(tables::kSpace[i].last, expected[i].last) << i;
  }
}

// decimal_value returns (c - first) % 10, which is right only if a run starts at a digit zero and
// its length is a multiple of ten. The two exceptions hold 20 and 50 code points.
TEST(Tables, DecimalRunsHoldTenCodePointsExceptTwo) {
  size_t total = 0;
  for (const Range& r : tables::kDecimalRuns) {
    const size_t n = r.last - r.first + 1;
    total += n;
    if (r.first == 0x116D0) {
      EXPECT_EQ(r.last, 0x116E3u);
    } else if (r.first == 0x1D7CE) {
      EXPECT_EQ(r.last, 0x1D7FFu);
    } else {
      EXPECT_EQ(n, 10u) << hex(r.first);
    }
  }
  // 69 runs of 10, plus 20 and 50, make 760. The sum also fails if one of the long runs is
  // missing, which the branches above would not notice.
  EXPECT_EQ(total, 760u);
}

// Mappings need not round-trip: U+1E9E lowers to U+00DF, but U+00DF uppers to two letters. A row
// also stores the side that maps to itself.
TEST(Tables, TellingCaseRows) {
  struct Case {
    char32_t cp;
    std::u32string upper;
    std::u32string lower;
  };
  const Case cases[] = {
      {0x00DF, U"\u0053\u0053", U"\u00DF"}, {0x0130, U"\u0130", U"\u0069\u0307"},
      {0x0149, U"\u02BC\u004E", U"\u0149"}, {0x03A3, U"\u03A3", U"\u03C3"},
      {0x03C2, U"\u03A3", U"\u03C2"},       {0x1E9E, U"\u1E9E", U"\u00DF"},
      {0x1F80, U"\u1F08\u0399", U"\u1F80"}, {0xFB00, U"\u0046\u0046", U"\uFB00"},
      {0x13A0, U"\u13A0", U"\uAB70"},       {0xAB70, U"\u13A0", U"\uAB70"},
      {0x0041, U"\u0041", U"\u0061"},       {0x0061, U"\u0041", U"\u0061"},
  };
  for (const Case& c : cases) {
    const CaseRow* row = case_entry(c.cp);
    ASSERT_NE(row, nullptr) << hex(c.cp);
    EXPECT_EQ(row->cp, c.cp);
    EXPECT_EQ(row->upper, u8(c.upper)) << hex(c.cp);
    EXPECT_EQ(row->lower, u8(c.lower)) << hex(c.cp);
  }
  // Uncased characters and conditional-only mappings have no row.
  for (char32_t c : {U'0', U' ', U'\u00AA', U'\u4E00', U'\u0307'}) {
    EXPECT_EQ(case_entry(c), nullptr) << hex(c);
  }
}

TEST(Tables, TellingFoldRows) {
  const std::pair<char32_t, std::u32string> cases[] = {
      {0x00B5, U"\u03BC"}, {0x00DF, U"\u0073\u0073"}, {0x017F, U"\u0073"},       {0x0345, U"\u03B9"},
      {0x03C2, U"\u03C3"}, {0x1E9E, U"\u0073\u0073"}, {0xFB06, U"\u0073\u0074"}, {0x13A0, U"\u13A0"},
      {0xAB70, U"\u13A0"}, {0x13F8, U"\u13F0"},
  };
  for (const auto& [cp, fold] : cases) {
    // The search is written out because find_row is local to unicode.cpp.
    auto it = std::lower_bound(tables::kFold.begin(), tables::kFold.end(), cp,
                               [](const FoldRow& r, char32_t v) { return r.cp < v; });
    ASSERT_TRUE(it != tables::kFold.end() && it->cp == cp) << hex(cp);
    EXPECT_EQ(it->fold, u8(fold)) << hex(cp);
  }
}

// re_fold does a single lookup, so a target that folded further would leave members of one class
// with different results.
TEST(Tables, EveryFoldPairTargetIsItsOwnRepresentative) {
  for (const FoldPair& p : tables::kFoldPairs) {
    EXPECT_NE(p.from, p.to);
    EXPECT_EQ(re_fold(p.to), p.to) << hex(p.from);
  }
}

}  // namespace
}  // namespace merovan_unicode
