/*
 * Feeds small JSON texts to read_document and compares either the decoded value or the full error
 * message, with its line and column. Three record structs each come with a read_json overload
 * selected by a Tag argument, declared in the reader's own namespace so that argument-dependent
 * lookup can find it. error_of turns a failed read into its message, so error tests can be tables
 * of texts and expected messages. The tests share no mutable state and can run alone or in any
 * order. The last one checks is_valid_utf8 directly, without the reader.
 */
#include "merovan_json/json_reader.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace merovan_json {

// Records used by these tests, read the way section readers read theirs.
struct Inner {
  std::string name;
  bool flag = false;
};
// The order of the fields is part of the behaviour: the array form fills them by position, so
// ["b", false] sets name and then flag, and an empty object reports `name` as missing before
// `flag`. The string "Inner" is what messages print as "struct Inner".
Result<Inner> read_json(Reader& in, Tag<Inner>) {
  return read_record<Inner>(in, "Inner", field("name", &Inner::name), field("flag", &Inner::flag));
}

struct Outer {
  uint32_t count = 0;
  std::vector<Inner> items;
  std::unordered_map<std::string, Inner> by_name;
  std::unordered_set<std::string> words;
  std::map<std::string, double> weights;
  // The optional covers a null third element only. A row with two elements is still an error, as
  // CollectionErrors checks.
  std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> rows;
};
// Keys not listed here, such as "comment" in kOuter, are skipped with their whole value.
Result<Outer> read_json(Reader& in, Tag<Outer>) {
  return read_record<Outer>(in, "Outer", field("count", &Outer::count), field("items", &Outer::items),
                            field("by_name", &Outer::by_name), field("words", &Outer::words),
                            field("weights", &Outer::weights), field("rows", &Outer::rows));
}

struct Single {
  std::string only;
};
Result<Single> read_json(Reader& in, Tag<Single>) {
  return read_record<Single>(in, "Single", field("only", &Single::only));
}

namespace {

template <class T>
std::string error_of(std::string_view text) {
  // A read that succeeds gives a marker text instead of touching error(), so a case that wrongly
  // passes shows up as an ordinary mismatch.
  auto r = read_document<T>(text);
  if (r) return "(no error)";
  return r.error().message();
}

struct ErrorCase {
  std::string_view text;
  std::string_view message;
};

TEST(JsonReader, SyntaxErrorsNameTheFaultAndItsPosition) {
  const ErrorCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e3", "invalid number at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"?", "expected value at line 1 column 1"},
      {"[]\n  x", "trailing characters at line 2 column 3"},
      {"{} {}", "trailing characters at line 1 column 4"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a failure. The text is printed
  // because all rows fail on the same source line.
  for (const auto& c : cases) {
    EXPECT_EQ(error_of<Value>(c.text), c.message) << "text: " << c.text;
  }
}

TEST(JsonReader, NestingDeeperThanTheLimitIsRefused) {
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  // The limit is 128 levels, so the 129th bracket is refused at column 129. In the record below,
  // the prefix {"x": takes 5 bytes and its brace uses one level, which leaves 127 for the
  // brackets; the 128th fails at column 5 + 128 = 133.
  EXPECT_EQ(error_of<Value>(deep), "recursion limit exceeded at line 1 column 129");
  // Skipping an unknown key walks the same guard; the record's own brace is one level.
  EXPECT_EQ(error_of<Single>("{\"x\":" + deep + ",\"only\":\"a\"}"),
            "recursion limit exceeded at line 1 column 133");
  const std::string ok = std::string(100, '[') + std::string(100, ']');
  EXPECT_TRUE(read_document<Value>(ok).has_value());
}

TEST(JsonReader, StringsDecodeEveryEscape) {
  auto s = read_document<std::string>(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00é")");
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(*s, "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80\xC3\xA9");
}

TEST(JsonReader, UnsignedIntegersAreCheckedAgainstTheirRange) {
  EXPECT_EQ(read_document<uint32_t>("0").value(), 0u);
  EXPECT_EQ(read_document<uint32_t>("4294967295").value(), 4294967295u);
  EXPECT_EQ(read_document<uint64_t>("18446744073709551615").value(), UINT64_MAX);
  // An integer that does not fit is an invalid value, while any other kind is an invalid type,
  // even 8.0, which is a whole number. The message prints the parsed number and not the source
  // text, so 8e0 appears as `8.0`. Scalars are reported at their last byte, arrays and objects at
  // their opening bracket, before their content is read.
  const ErrorCase cases[] = {
      {"4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
      {"-1", "invalid value: integer `-1`, expected u32 at line 1 column 2"},
      {"8.0", "invalid type: floating point `8.0`, expected u32 at line 1 column 3"},
      {"8e0", "invalid type: floating point `8.0`, expected u32 at line 1 column 3"},
      {"1.5", "invalid type: floating point `1.5`, expected u32 at line 1 column 3"},
      {"\"8\"", "invalid type: string \"8\", expected u32 at line 1 column 3"},
      {"true", "invalid type: boolean `true`, expected u32 at line 1 column 4"},
      {"null", "invalid type: null, expected u32 at line 1 column 4"},
      {" [8]", "invalid type: sequence, expected u32 at line 1 column 2"},
      {"{}", "invalid type: map, expected u32 at line 1 column 1"},
      // Beyond 64 bits an integer reads as a floating point number.
      {"18446744073709551616",
       "invalid type: floating point `1.8446744073709552e+19`, expected u32 at line 1 column 20"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of<uint32_t>(c.text), c.message) << "text: " << c.text;
  }
}

TEST(JsonReader, FloatsAcceptEveryNumber) {
  EXPECT_EQ(read_document<double>("3").value(), 3.0);
  EXPECT_EQ(read_document<double>("-2.5e1").value(), -25.0);
  // A number too small for a double becomes zero, whereas one too large, such as 1e400, is an
  // error.
  EXPECT_EQ(read_document<double>("1e-400").value(), 0.0);
  EXPECT_EQ(error_of<double>("\"1\""), "invalid type: string \"1\", expected f64 at line 1 column 3");
  EXPECT_EQ(error_of<bool>("1"), "invalid type: integer `1`, expected a boolean at line 1 column 1");
  EXPECT_EQ(error_of<std::string>("false"),
            "invalid type: boolean `false`, expected a string at line 1 column 5");
}

// Mixes the object and array forms of a record in one list, swaps the key order in the first "x",
// repeats a map key and a set element, and ends with an unknown key whose nested value must be
// skipped whole.
constexpr std::string_view kOuter = R"({
  "count": 2,
  "items": [{"name": "a", "flag": true}, ["b", false]],
  "by_name": {"x": {"flag": false, "name": "first"}, "x": {"name": "second", "flag": true}},
  "words": ["un", "deux", "un"],
  "weights": {"p": 1, "q": 0.5},
  "rows": [["a", "b", "c"], ["d", "e", null]],
  "comment": {"ignored": [1, {"deep": null}]}
})";

TEST(JsonReader, RecordsAndCollectionsReadInBothForms) {
  auto r = read_document<Outer>(kOuter);
  // ASSERT stops the test here on failure, since the lines below dereference the result. The size
  // checks further down guard the indexing in the same way.
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->count, 2u);
  ASSERT_EQ(r->items.size(), 2u);
  EXPECT_EQ(r->items[0].name, "a");
  EXPECT_TRUE(r->items[0].flag);
  EXPECT_EQ(r->items[1].name, "b");
  EXPECT_FALSE(r->items[1].flag);
  // A map keeps the later of two equal keys.
  ASSERT_EQ(r->by_name.size(), 1u);
  EXPECT_EQ(r->by_name.at("x").name, "second");
  // A set keeps repeated strings once.
  EXPECT_EQ(r->words, (std::unordered_set<std::string>{"un", "deux"}));
  EXPECT_EQ(r->weights, (std::map<std::string, double>{{"p", 1.0}, {"q", 0.5}}));
  ASSERT_EQ(r->rows.size(), 2u);
  EXPECT_EQ(std::get<2>(r->rows[0]), "c");
  EXPECT_EQ(std::get<2>(r->rows[1]), std::nullopt);
}

TEST(JsonReader, RecordErrors) {
  // An extra array element is reported at its first byte, without being read as a value: in ["a",
  // true, 3] the 3 is byte 13. A comma followed directly by the bracket is a trailing comma
  // instead, at the bracket.
  const ErrorCase cases[] = {
      // The first missing field in declaration order, at the closing brace.
      {R"({"flag": true})", "missing field `name` at line 1 column 14"},
      {"{}", "missing field `name` at line 1 column 2"},
      {R"({"name": "a"})", "missing field `flag` at line 1 column 13"},
      // A repeated key fails on the repetition (position of its closing quote), known keys only.
      {"{\"name\": \"a\",\n \"name\": \"b\", \"flag\": true}", "duplicate field `name` at line 2 column 7"},
      // The array form: too short, too long.
      {R"(["a"])", "invalid length 1, expected struct Inner with 2 elements at line 1 column 5"},
      {"[]", "invalid length 0, expected struct Inner with 2 elements at line 1 column 2"},
      {R"(["a", true, 3])", "trailing characters at line 1 column 13"},
      {R"(["a", true,])", "trailing comma at line 1 column 12"},
      // Any other type.
      {R"("Inner")", "invalid type: string \"Inner\", expected struct Inner at line 1 column 7"},
      {"7", "invalid type: integer `7`, expected struct Inner at line 1 column 1"},
      {"null", "invalid type: null, expected struct Inner at line 1 column 4"},
      // A field of the wrong type.
      {R"({"name": 1, "flag": true})", "invalid type: integer `1`, expected a string at line 1 column 10"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of<Inner>(c.text), c.message) << "text: " << c.text;
  }
  // Repeated unknown keys are skipped like any unknown key.
  EXPECT_TRUE(read_document<Inner>(R"({"x": 1, "x": 2, "name": "a", "flag": false})").has_value());
  // With a single field the message must use the singular "1 element".
  EXPECT_EQ(error_of<Single>("[]"),
            "invalid length 0, expected struct Single with 1 element at line 1 column 2");
}

TEST(JsonReader, CollectionErrors) {
  using Row = std::tuple<std::string, std::string, std::optional<std::string>>;
  EXPECT_EQ(error_of<Row>(R"(["a", "b"])"),
            "invalid length 2, expected a tuple of size 3 at line 1 column 10");
  EXPECT_EQ(error_of<Row>(R"(["a", "b", "c", "d"])"), "trailing characters at line 1 column 17");
  // A wrong type inside an optional is reported with the inner type, with no mention that null is
  // accepted too.
  EXPECT_EQ(error_of<Row>(R"(["a", "b", 3])"),
            "invalid type: integer `3`, expected a string at line 1 column 12");
  EXPECT_EQ(error_of<Row>(R"({"a": 1})"), "invalid type: map, expected a tuple of size 3 at line 1 column 1");
  // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
  // between the template arguments.
  EXPECT_EQ((error_of<std::pair<std::string, uint32_t>>(R"(["a"])")),
            "invalid length 1, expected a tuple of size 2 at line 1 column 5");
  EXPECT_EQ((error_of<std::array<uint32_t, 2>>("[1]")),
            "invalid length 1, expected an array of length 2 at line 1 column 3");
  EXPECT_EQ(error_of<std::vector<std::string>>(R"({"a": "b"})"),
            "invalid type: map, expected a sequence at line 1 column 1");
  EXPECT_EQ(error_of<std::set<std::string>>(R"(["a", 2])"),
            "invalid type: integer `2`, expected a string at line 1 column 7");
  EXPECT_EQ((error_of<std::unordered_map<std::string, uint32_t>>(R"(["a"])")),
            "invalid type: sequence, expected a map at line 1 column 1");
  EXPECT_EQ((error_of<std::unordered_map<std::string, uint32_t>>(R"({"a": -3})")),
            "invalid value: integer `-3`, expected u32 at line 1 column 8");
  auto pair = read_document<std::pair<std::string, uint32_t>>(R"(["a", 4])");
  ASSERT_TRUE(pair);
  EXPECT_EQ(*pair, (std::pair<std::string, uint32_t>{"a", 4}));
}

TEST(JsonReader, PositionsCountLinesAndBytes) {
  // Columns count bytes: "é" is two.
  EXPECT_EQ(error_of<Inner>("{\n\t\"name\": \"é\", \"flag\": 1\n}"),
            "invalid type: integer `1`, expected a boolean at line 2 column 24");
  EXPECT_EQ(error_of<Inner>("\r\n\r\n  {\"name\": \"a\"\r\n}"), "missing field `flag` at line 4 column 1");
  EXPECT_EQ(error_of<Inner>("{\"name\"\n\n:\"a\", \"name\": \"b\"}"),
            "duplicate field `name` at line 3 column 12");
}

// A Value keeps each member in source order, repeated keys included, so there are four members
// here where a map would hold three. A value's position is its first byte, so 2.5 is at column 15,
// but a key's position is its closing quote, column 4 for the first "a".
TEST(JsonReader, ValuesKeepTheirPositionsAndDuplicateKeys) {
  auto v = read_document<Value>("{\"a\": [1, -2, 2.5],\n \"a\": \"x\", \"b\": null, \"c\": true}");
  ASSERT_TRUE(v) << v.error().message();
  ASSERT_EQ(v->kind(), Kind::kObject);
  EXPECT_EQ(v->position(), (Position{1, 1}));
  const auto& m = v->members();
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0].key, "a");
  EXPECT_EQ(m[0].key_position, (Position{1, 4}));
  ASSERT_EQ(m[0].value.elements().size(), 3u);
  EXPECT_EQ(m[0].value.position(), (Position{1, 7}));
  // The member to read depends on the number: u for the non-negative integer, i for the negative
  // one, f for the fraction.
  EXPECT_EQ(m[0].value.elements()[0].as_number().u, 1u);
  EXPECT_EQ(m[0].value.elements()[1].as_number().i, -2);
  EXPECT_EQ(m[0].value.elements()[2].as_number().f, 2.5);
  EXPECT_EQ(m[0].value.elements()[2].position(), (Position{1, 15}));
  EXPECT_EQ(m[1].key, "a");
  EXPECT_EQ(m[1].value.as_string(), "x");
  EXPECT_EQ(m[1].value.position(), (Position{2, 7}));
  EXPECT_EQ(m[2].value.kind(), Kind::kNull);
  EXPECT_TRUE(m[3].value.as_bool());
}

TEST(JsonReader, Utf8Check) {
  struct Case {
    std::string_view bytes;
    bool valid;
  };
  // The invalid cases include sequences whose bit pattern looks right but whose value is not
  // allowed: C0 AF and E0 80 AF both spell 0x2F in too many bytes. In the Latin-1 case E9
  // announces a three-byte sequence, and the t after it is not a continuation byte.
  const Case cases[] = {
      {"", true},
      {"abc", true},
      {"\xC3\xA9t\xC3\xA9", true},  // été
      {"\xF0\x9F\x98\x80", true},   // U+1F600
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xC3", false},              // truncated
      {"\xC0\xAF", false},          // overlong '/'
      {"\xE0\x80\xAF", false},      // overlong, three bytes
      {"\xED\xA0\x80", false},      // surrogate U+D800
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\x80", false},              // lone continuation
      {"\xE9t\xE9", false},         // Latin-1
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

}  // namespace
}  // namespace merovan_json
