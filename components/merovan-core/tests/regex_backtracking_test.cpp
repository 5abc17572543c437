// Patterns forced onto the backtracking engine with a bound on the work of one match.
#include <gtest/gtest.h>

#include <string>

#include "merovan_core/regex_engine.hpp"

namespace merovan_core::regex_engine {
namespace {

TEST(CompileBacktracking, HoldsEveryPatternOnTheBacktrackingEngine) {
  auto e = compile_backtracking(R"(\p{Lu}\w+)", 100'000'000);
  ASSERT_TRUE(e) << e.error().message();
  EXPECT_FALSE(e->is_linear());
  EXPECT_EQ(find(*e, "à Évry"), (Span{3, 8}));
  // Look-around, which the linear-time engine refuses.
  auto look = compile_backtracking(R"((?<![\p{L}\p{N}_])[A-ZÀ-Ÿ][\p{L}']*)", 100'000'000);
  ASSERT_TRUE(look) << look.error().message();
  EXPECT_EQ(find(*look, "xParis Lyon"), (Span{7, 11}));
}

TEST(CompileBacktracking, AMatchThatReachesTheLimitIsNoMatch) {
  const std::string text = std::string(28, 'a') + "b";
  auto bounded = compile_backtracking("(a+)+$", 10'000);
  ASSERT_TRUE(bounded);
  const uint64_t errors = match_error_count();
  EXPECT_FALSE(is_match(*bounded, text));
  EXPECT_GT(match_error_count(), errors);
  // The same pattern within its limit matches as usual.
  EXPECT_EQ(find(*bounded, "aaa"), (Span{0, 3}));
}

TEST(CompileBacktracking, CompileErrorsHaveTheEnginesForm) {
  auto e = compile_backtracking("(a", 1000);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(),
            "(a : PCRE2: error compiling pattern at offset 2: missing closing parenthesis");
}

}  // namespace
}  // namespace merovan_core::regex_engine
