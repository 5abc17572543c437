/*
 * Checks how an entity keeps its attributes and how labels behave as strings. Several tests start
 * from one sample entity with three attributes, write to it, then compare the key order read back
 * through JSON, because a rewrite must keep a key's place and a new key must go last. Others check
 * that values keep their kind, that clones and copies do not share later writes, and that map
 * equality agrees with JSON equality. The label tests build equal labels on several threads and
 * compare their addresses, then compare and sort labels against plain strings.
 */
#include "merovan_core/entity.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace merovan_core::entity {
namespace {

// Goes through ordered_json because it keeps insertion order; a plain nlohmann::json would sort
// the keys and hide a misplaced one.
std::vector<std::string> keys(const Entity& e) {
  std::vector<std::string> out;
  // Held in a local because items() only refers to the object: called on a temporary in the loop
  // header, it could outlive what it iterates.
  const nlohmann::ordered_json attrs = e.attrs.to_json();
  for (const auto& [k, v] : attrs.items()) out.push_back(k);
  return out;
}

// The span fits the text: 15 - 4 = 11, the length of "Jean Dupont". Tests below rely on the order
// source, score, input_start and on the count of three.
Entity finding() {
  Entity e;
  e.text = "Jean Dupont";
  e.label = std::string(label::kPer);
  e.start = 4;
  e.end = 15;
  e.set(key::kSource, std::string(source::kRules));
  e.set_json(key::kScore, 1.0);
  e.set_json(key::kInputStart, 4u);
  return e;
}

TEST(Entity, NewEntityHasAnEmptyObjectOfAttributes) {
  Entity e;
  EXPECT_TRUE(e.attrs.empty());
  EXPECT_EQ(e.attrs.dump(), "{}");
  EXPECT_FALSE(e.sub_label.has_value());
  EXPECT_FALSE(e.attr("source"));
  // An absent key reads as an empty string here, so only attr() tells absent from empty.
  EXPECT_EQ(e.attr_str("source"), "");
}

// The keys are deliberately out of alphabetical order, so a sorting container would fail. The
// three writes also cover a string, a string_view and a literal.
TEST(Entity, SetAppendsNewKeysInOrder) {
  Entity e;
  e.set("b", std::string("1"));
  e.set("a", std::string_view("2"));
  e.set("c", "3");
  EXPECT_EQ(keys(e), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(e.attr_str("a"), "2");
  ASSERT_TRUE(e.attr("c"));
  // A character pointer converts to bool more readily than to a class type, so this guards against
  // a literal being stored as true.
  EXPECT_TRUE(e.attr("c")->is_string());
}

TEST(Entity, SettingAnExistingKeyReplacesInPlace) {
  Entity e = finding();
  e.set_json(key::kInputStart, 7u);
  EXPECT_EQ(keys(e), (std::vector<std::string>{"source", "score", "input_start"}));
  EXPECT_EQ(e.attr("input_start")->to_json(), 7u);

  e.set(key::kSource, "PROPAGATION");
  EXPECT_EQ(keys(e), (std::vector<std::string>{"source", "score", "input_start"}));
  EXPECT_EQ(e.attr_str("source"), "PROPAGATION");

  // A key can change type in place too (a string becomes null, a number becomes a string).
  e.set_json(key::kSource, nullptr);
  e.set(key::kScore, "x");
  EXPECT_EQ(keys(e), (std::vector<std::string>{"source", "score", "input_start"}));
  // A null value still counts as present for attr(), while attr_str() gives the same empty string
  // as for a missing key.
  EXPECT_TRUE(e.attr("source")->is_null());
  EXPECT_EQ(e.attr_str("source"), "");
  EXPECT_EQ(e.attr_str("score"), "x");
  EXPECT_EQ(e.attrs.size(), 3u);
}

// Writes that bypass Entity::set still replace "score" in second place and append "reclassified"
// at the end.
TEST(Entity, StagesWritingAttrsDirectlyFollowTheSameRule) {
  Entity e = finding();
  e.attrs.set("score", 0.9);
  e.attrs.set("reclassified", true);
  EXPECT_EQ(keys(e), (std::vector<std::string>{"source", "score", "input_start", "reclassified"}));
}

// Every kind keeps its JSON kind and value, whether stored under a usual key or another one, and
// whatever the neighbours' sizes (a value that grows or shrinks in place moves the entries after it).
TEST(Entity, ValuesReadBackAsTheyWereWritten) {
  // Longer than 255 bytes, so a length cut to one byte would show up.
  const std::string long_text(300, 'x');
  const struct {
    const char* name;
    AttrValue value;
    // Null skips the comparison of the dumped text, as for the long string; value and type are
    // still compared.
    const char* json;
  } cases[] = {
      {"null", nullptr, "null"},
      {"true", true, "true"},
      {"false", false, "false"},
      {"negative integer", -3, "-3"},
      {"int64 min", INT64_MIN, "-9223372036854775808"},
      {"unsigned max", UINT64_MAX, "18446744073709551615"},
      {"float", 0.1, "0.1"},
      {"whole float", 1.0, "1.0"},
      {"empty string", "", "\"\""},
      {"string", "é\n\"", "\"é\\n\\\"\""},
      {"long string", long_text, nullptr},
  };
  for (const auto& c : cases) {
    for (const std::string_view k : {key::kScore, std::string_view("clé libre")}) {
      Entity e;
      e.set(key::kSource, "NER");
      // Puts an 11-character value between two neighbours first, so the second write of the same
      // key has to shrink it (null, "") or grow it (300 characters) in place.
      e.set_json(k, "placeholder");
      e.set(key::kPseudo, "<PER_1>");
      e.set_json(k, c.value);
      const auto read = e.attr(k);
      ASSERT_TRUE(read) << c.name;
      EXPECT_EQ(read->to_json(), c.value.to_json()) << c.name;
      // JSON numbers compare by value, so 1.0 read back as 1 would pass the check above; only the
      // type shows the change.
      EXPECT_EQ(read->to_json().type(), c.value.to_json().type()) << c.name;
      if (c.json != nullptr) {
        EXPECT_EQ(read->to_json().dump(), c.json) << c.name;
      }
      EXPECT_EQ(e.attr_str(key::kSource), "NER") << c.name;
      EXPECT_EQ(e.attr_str(key::kPseudo), "<PER_1>") << c.name;
      EXPECT_EQ(keys(e), (std::vector<std::string>{"source", std::string(k), "pseudo"})) << c.name;
    }
  }
  Entity e;
  e.set("k", long_text);
  EXPECT_EQ(e.attr_str("k"), long_text);
}

TEST(Entity, AttributeMapsCompareAsJsonObjects) {
  const auto attrs = [](std::initializer_list<std::pair<std::string_view, AttrValue>> members) {
    Attrs a;
    for (const auto& [k, v] : members) a.set(k, v);
    return a;
  };
  // NaN differs from itself, so two maps built alike from it must compare unequal.
  const double nan = std::nan("");
  const struct {
    const char* name;
    Attrs a;
    Attrs b;
    bool equal;
  } cases[] = {
      {"same", attrs({{"source", "NER"}, {"score", 0.5}}), attrs({{"source", "NER"}, {"score", 0.5}}), true},
      {"order matters", attrs({{"source", "NER"}, {"score", 0.5}}),
       attrs({{"score", 0.5}, {"source", "NER"}}), false},
      {"numbers by value", attrs({{"score", 1}}), attrs({{"score", 1.0}}), true},
      {"unsigned and integer", attrs({{"chunk", 2u}}), attrs({{"chunk", 2}}), true},
      {"zero signs", attrs({{"score", 0.0}}), attrs({{"score", -0.0}}), true},
      {"NaN", attrs({{"score", nan}}), attrs({{"score", nan}}), false},
      {"boolean is no number", attrs({{"x", true}}), attrs({{"x", 1}}), false},
      {"null is no empty string", attrs({{"x", nullptr}}), attrs({{"x", ""}}), false},
      {"missing key", attrs({{"source", "NER"}}), attrs({{"source", "NER"}, {"score", nullptr}}), false},
      {"other keys", attrs({{"a", "1"}}), attrs({{"b", "1"}}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.name;
    // The same expectation on the JSON forms ties the map's own comparison to that of
    // ordered_json, where member order counts.
    EXPECT_EQ(c.a.to_json() == c.b.to_json(), c.equal) << c.name;
  }
}

TEST(Entity, AttributesComeBackFromTheirJson) {
  const auto j =
      nlohmann::ordered_json::parse(R"({"gazetteer":"g","source":"NER","score":0.5,"chunk":3,"x":null})");
  const auto a = Attrs::from_json(j);
  ASSERT_TRUE(a);
  // Comparing the dumps checks order and number form together: the keys are unsorted, and 0.5 and
  // 3 must come back as written.
  EXPECT_EQ(a->dump(), j.dump());
  EXPECT_EQ(a->size(), 5u);
  EXPECT_FALSE(Attrs::from_json(nlohmann::ordered_json::array()));
  // An attribute holds a single value, so one nested array makes the whole conversion fail.
  EXPECT_FALSE(Attrs::from_json(nlohmann::ordered_json::parse(R"({"a":[1]})")));
}

TEST(Entity, PseudonymiserKeysKeepTheirWritingOrder) {
  Entity e = finding();
  e.set(key::kPseudoStatus, "replaced");
  e.set(key::kPseudo, "<PER_1>");
  e.set_json(key::kPseudoReason, nullptr);
  // A second pass rewrites them without moving them.
  e.set(key::kPseudoStatus, "covered");
  EXPECT_EQ(keys(e), (std::vector<std::string>{"source", "score", "input_start", "pseudo_status", "pseudo",
                                               "pseudo_reason"}));
}

TEST(Entity, CloneIsDeepAndKeepsOrder) {
  Entity a = finding();
  a.sub_label = "NOM";
  Entity b = a.clone();
  EXPECT_EQ(b.text, a.text);
  EXPECT_EQ(b.label, a.label);
  EXPECT_EQ(b.sub_label, a.sub_label);
  EXPECT_EQ(b.start, a.start);
  EXPECT_EQ(b.end, a.end);
  EXPECT_EQ(b.attrs.dump(), a.attrs.dump());

  // Changes the clone by replacing, adding and clearing; each must leave the source as it was.
  b.set(key::kSource, "NER");
  b.set_json("extra", 1);
  b.sub_label.reset();
  EXPECT_EQ(a.attr_str("source"), "RULES");
  EXPECT_FALSE(a.attr("extra"));
  EXPECT_EQ(a.sub_label, "NOM");

  std::vector<Entity> list{a, finding()};
  // Copying the vector uses the ordinary copy constructor, which must separate the attributes just
  // as clone() does.
  std::vector<Entity> copy = list;
  copy[0].set(key::kSource, "NER");
  EXPECT_EQ(list[0].attr_str("source"), "RULES");
  EXPECT_EQ(copy[1].attrs.dump(), list[1].attrs.dump());
}

TEST(Entity, EmptySpanIsAnOrdinaryValue) {
  Entity e = finding();
  // The text stays "Jean Dupont" while the span becomes 9 to 9: cloning does not check one against
  // the other.
  e.start = e.end = 9;
  Entity c = e.clone();
  EXPECT_EQ(c.start, 9u);
  EXPECT_EQ(c.end, 9u);
}

TEST(Entity, MovedFromEntityCanBeWrittenAgain) {
  Entity e = finding();
  Entity moved = std::move(e);
  // The write must work on the moved-from entity without reaching the attributes that now belong
  // to the other one.
  e.set(key::kSource, "NER");
  EXPECT_EQ(e.attr_str("source"), "NER");
  EXPECT_EQ(moved.attr_str("source"), "RULES");
  EXPECT_EQ(moved.attrs.size(), 3u);
}

TEST(Label, EqualLabelsShareOneCopyWhateverTheThreadThatMadeThem) {
  // Labels are made from texts of every origin and from the model's windows at once.
  std::vector<Label> made(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < made.size(); ++i) {
    // The index is captured by value because the loop goes on changing it. Each thread writes only
    // its own element and the vector is never resized, so the test needs no lock of its own.
    threads.emplace_back([&made, i] {
      const std::string text = std::string("ETAB_") + (i % 2 ? "EHPAD" : "IME");
      for (int n = 0; n < 1000; ++n) made[i] = Label(text);
    });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < made.size(); ++i) {
    // Index i % 2 is the first label with the same text: 5 is compared with 1, 6 with 0.
    EXPECT_EQ(made[i], made[i % 2]);
    // Compares addresses, not characters: equal labels must point to the same stored copy.
    EXPECT_EQ(made[i].c_str(), made[i % 2].c_str());
    EXPECT_EQ(made[i], i % 2 ? "ETAB_EHPAD" : "ETAB_IME");
  }
  EXPECT_NE(made[0], made[1]);
}

TEST(Label, ReadsAndOrdersAsItsCharacters) {
  EXPECT_EQ(Label(), Label(""));
  EXPECT_TRUE(Label("").empty());
  EXPECT_EQ(Label().str(), "");
  // An empty label still gives a terminated string, never a null pointer.
  EXPECT_EQ(Label("").c_str()[0], '\0');

  const Label loc(label::kLocCity);
  EXPECT_EQ(loc, std::string("LOC_CITY"));
  EXPECT_EQ(loc, std::string_view("LOC_CITY"));
  EXPECT_NE(loc, "LOC");
  EXPECT_TRUE(loc.starts_with("LOC_"));
  EXPECT_EQ(loc.substr(4), "CITY");
  EXPECT_EQ(loc + "_X", "LOC_CITY_X");
  EXPECT_EQ("X_" + loc, "X_LOC_CITY");

  // Sorted as their texts would be, not by where their copies live.
  std::vector<std::string> texts{"PER", "ADDR_FULL", "LOC", "", "LOC_CITY", "ORG", "ADDR"};
  // Built before either list is sorted. The texts include an empty one and prefixes such as "LOC"
  // and "LOC_CITY", which must sort before the longer text.
  std::vector<Label> labels(texts.begin(), texts.end());
  std::sort(texts.begin(), texts.end());
  std::sort(labels.begin(), labels.end());
  ASSERT_EQ(labels.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(labels[i], texts[i]) << i;
  EXPECT_LT(Label("ADDR"), "ADDR_FULL");
  EXPECT_GT(Label("PER"), std::string("ORG"));

  nlohmann::ordered_json j;
  j["label"] = loc;
  EXPECT_EQ(j.dump(), R"({"label":"LOC_CITY"})");
}

}  // namespace
}  // namespace merovan_core::entity
