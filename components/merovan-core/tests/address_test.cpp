// The address stage's pack section, its construction, its entity list and the entity operations the
// passes share.
#include "merovan_core/address.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "address_harness.hpp"
#include "entity_fixtures.hpp"
#include "merovan_core/pack.hpp"
#include "test_pack.hpp"

namespace merovan_core::address {
namespace {

using merovan_core::testing::entity_at_chars;
using merovan_core::testing::kNeverMatches;
using merovan_core::testing::minimal_address;
using nlohmann::ordered_json;
using testing::build;
using testing::expect_texts_are_slices;
using testing::read_section;
using testing::section_with;

// A failed read carries the line and column of the text, so the tests below can compare error
// messages whole.
merovan_json::Result<pack::AddressResources> read_text(std::string_view text) {
  return merovan_json::read_document<pack::AddressResources>(text);
}

// ---------------------------------------------------------------------------------------------
// Pack section

TEST(AddressResources, ReadsEveryFieldAsWritten) {
  // Two things must not fail here: the unknown key `_commentaire`, whatever JSON it holds, and the
  // unused pattern name `autre`, which is kept in `code`. The repeated "de" also survives, since
  // the section holds plain lists; it is folded only when the stage builds its set.
  auto r = read_text(R"({"street_prefixes": ["Rue", "av."], "prefix_word": ["(?i)rue "],
    "street_titles": ["saint"], "geo_preps": ["de", "de"], "narrative_verbs": ["habite"],
    "code": {"postcode": "\\d{5}", "autre": "x"}, "_commentaire": [1, {"a": null}]})");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->street_prefixes, (std::vector<std::string>{"Rue", "av."}));
  EXPECT_EQ(r->prefix_word, (std::vector<std::string>{"(?i)rue "}));
  EXPECT_EQ(r->street_titles, (std::vector<std::string>{"saint"}));
  EXPECT_EQ(r->geo_preps, (std::vector<std::string>{"de", "de"}));
  EXPECT_EQ(r->narrative_verbs, (std::vector<std::string>{"habite"}));
  EXPECT_EQ(r->code.size(), 2u);
  EXPECT_EQ(r->code.at("postcode"), "\\d{5}");
}

TEST(AddressResources, ArrayFormAndLaterDuplicatePatternName) {
  // In array form the fields are taken by position, with `code` last. Inside the `code` map a
  // repeated name is accepted and the later value wins, unlike a repeated field of the section
  // itself, which is an error below.
  auto r = read_text(R"([["rue"], [], [], [], [], {"digit": "a", "digit": "\\d"}])");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->street_prefixes, (std::vector<std::string>{"rue"}));
  EXPECT_EQ(r->code.at("digit"), "\\d");
}

TEST(AddressResources, Errors) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The position is where the reader stops. A missing field is noticed at the closing brace:
  // `{"code": {}}` is 12 characters long, hence column 12, and of the five absent fields the first
  // is named. A repeated field is noticed at the end of its second key, column 41, before its
  // value is read. The array with a seventh element stops on the `1` itself, column 26.
  const Case cases[] = {
      {R"({"street_prefixes": [], "prefix_word": [], "street_titles": [], "geo_preps": [],
 "narrative_verbs": []})",
       "missing field `code` at line 2 column 23"},
      {R"({"code": {}})", "missing field `street_prefixes` at line 1 column 12"},
      {R"({"street_prefixes": [], "street_prefixes": []})",
       "duplicate field `street_prefixes` at line 1 column 41"},
      {R"([[], [], [], [], []])",
       "invalid length 5, expected struct AddressResources with 6 elements at line 1 column 20"},
      {R"([[], [], [], [], [], {}, 1])", "trailing characters at line 1 column 26"},
      {R"("adresses")",
       "invalid type: string \"adresses\", expected struct AddressResources at line 1 column 10"},
      {R"({"geo_preps": ["de", 3]})", "invalid type: integer `3`, expected a string at line 1 column 22"},
      {R"({"code": {"postcode": {"exact": "\\d{5}"}}})",
       "invalid type: map, expected a string at line 1 column 23"},
      {R"({"code": ["\\d"]})", "invalid type: sequence, expected a map at line 1 column 10"},
  };
  for (const auto& c : cases) {
    auto r = read_text(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message(), c.message) << c.text;
  }
}

TEST(AddressResources, ThePackLoaderReadsTheSection) {
  merovan_core::testing::ScratchDir dir;
  auto doc = merovan_core::testing::minimal_pack();
  doc["address"]["street_titles"] = {"saint"};
  auto pack = pack::Pack::load(dir.write_pack(doc));
  ASSERT_TRUE(pack) << pack.error().message();
  EXPECT_EQ(pack->address.street_titles, (std::vector<std::string>{"saint"}));
  // Compares counts only: the minimal pack carries as many patterns as the stage requires.
  EXPECT_EQ(pack->address.code.size(), AddressPostprocessor::kRequiredPatterns.size());

  // The loader puts its own prefix before the reader's message, so the check searches for the
  // joined text instead of comparing the whole message.
  doc["address"].erase("geo_preps");
  auto missing = pack::Pack::load(dir.write_pack(doc));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("pack invalide : missing field `geo_preps`"), std::string::npos)
      << missing.error().message();
}

// ---------------------------------------------------------------------------------------------
// Construction

std::string create_error(const ordered_json& section) {
  // Success becomes the text "(built)", so one string comparison covers both outcomes and an
  // unexpected success shows up in the failure output.
  auto pp = AddressPostprocessor::create(read_section(section));
  return pp ? std::string("(built)") : pp.error().message();
}

TEST(AddressPostprocessor, MissingNamedPatterns) {
  auto section = minimal_address();
  // Two names are absent but one is reported, the first in the order the stage looks them up. That
  // order is not alphabetical: with every pattern gone, `contact_paren` is named ahead of
  // `a2_right_cp_city`.
  section["code"].erase("a2_right_cp_city");
  section["code"].erase("e_city_comma");
  EXPECT_EQ(create_error(section), "motif a2_right_cp_city absent du pack");

  section["code"] = ordered_json::object();
  EXPECT_EQ(create_error(section), "motif contact_paren absent du pack");
}

TEST(AddressPostprocessor, CompilationErrorsInConstructionOrder) {
  auto section = minimal_address();
  // Both a prefix entry and a named pattern are broken at once, so the message tells which one is
  // compiled first.
  section["prefix_word"] = {"(?i)rue ", "(rue"};
  section["code"]["e_parasite"] = "[x";
  section["code"]["sans_usage"] = "(";  // not a required name: never compiled
  // A named pattern is compiled before any "prefix_word" entry.
  const std::string named = create_error(section);
  // `rfind(..., 0) == 0` means "starts with". Only the pattern and the separator are pinned; the
  // rest is the regex engine's own wording.
  EXPECT_EQ(named.rfind("[x : ", 0), 0u) << named;

  // With the named pattern repaired, the prefix error surfaces. The first entry compiles, so the
  // message quotes the second.
  section["code"]["e_parasite"] = kNeverMatches;
  const std::string prefix = create_error(section);
  EXPECT_EQ(prefix.rfind("(rue : ", 0), 0u) << prefix;

  section["prefix_word"] = {"(?i)rue "};
  EXPECT_EQ(create_error(section), "(built)");
}

TEST(AddressPostprocessor, KeepsWordListsAndCompiledPatterns) {
  auto section = section_with({{"postcode", "\\b\\d{5}\\b"}});
  section["street_prefixes"] = {"rue", "av."};
  section["prefix_word"] = {"rue ", "av\\. "};
  section["street_titles"] = {"saint"};
  // The repeated "de" becomes one entry in the built stage, because prepositions and narrative
  // verbs are kept as sets, while prefixes and titles stay lists in pack order.
  section["geo_preps"] = {"de", "à", "de"};
  section["narrative_verbs"] = {"habite"};
  const auto pp = build(section);
  EXPECT_EQ(pp.street_prefixes(), (std::vector<std::string>{"rue", "av."}));
  EXPECT_EQ(pp.prefix_word().size(), 2u);
  EXPECT_EQ(pp.street_titles(), (std::vector<std::string>{"saint"}));
  EXPECT_EQ(pp.geo_preps(), (std::unordered_set<std::string>{"de", "à"}));
  EXPECT_EQ(pp.narrative_verbs(), (std::unordered_set<std::string>{"habite"}));
  const auto m = regex_engine::find(pp.re("postcode"), "à 75011 Paris");
  ASSERT_TRUE(m);
  // Match offsets count bytes, not characters: "à" takes two bytes and the blank one, so the
  // postcode starts at 3, although it is the third character.
  EXPECT_EQ(m->start, 3u);
  // Only `postcode` was given a real pattern; the others come from the section helper and must not
  // match even an obvious candidate such as "123" for `digit`.
  EXPECT_FALSE(regex_engine::find(pp.re("digit"), "123"));
}

TEST(AddressPostprocessor, TheFrenchPackBuildsTheStage) {
  // The directory macro is a string literal joined to the path at compile time, so the build must
  // define it and the real pack must be readable when the test runs.
  auto pack = pack::Pack::load(VANTREL_RESOURCES_DIR "/artefacts/pack/pack.json");
  ASSERT_TRUE(pack) << pack.error().message();
  auto pp = AddressPostprocessor::create(pack->address);
  ASSERT_TRUE(pp) << pp.error().message();
  EXPECT_FALSE(pp->street_prefixes().empty());
  EXPECT_FALSE(pp->prefix_word().empty());
}

// ---------------------------------------------------------------------------------------------
// Text view

TEST(Text, SlicesByCharacters) {
  const Text t("Aé€𝄞z");  // 1-, 2-, 3- and 4-byte characters
  ASSERT_EQ(t.size(), 5u);
  struct Case {
    size_t start, end;
    std::string_view slice;
  };
  // A range past the end is clamped, as {3, 15} gives the last two characters. A reversed range,
  // or one starting beyond the text, gives an empty slice instead of failing.
  const Case cases[] = {
      {0, 5, "Aé€𝄞z"}, {1, 3, "é€"},  {3, 4, "𝄞"}, {5, 3, ""}, {2, 2, ""},
      {5, 15, ""},     {3, 15, "𝄞z"}, {9, 12, ""}, {0, 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(t.slice(c.start, c.end), c.slice) << c.start << ", " << c.end;
  // The first three characters take 1 + 2 + 3 bytes, so character 3 begins at byte 6. Any index
  // past the end maps to the full length, 11 bytes.
  EXPECT_EQ(t.byte_offset(3), 6u);
  EXPECT_EQ(t.byte_offset(99), 11u);
  EXPECT_EQ(t.char_index(6), 3u);
  EXPECT_EQ(t.char_index(11), 5u);
  EXPECT_EQ(t.at(2), U'€');

  const Text empty("");
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(empty.slice(0, 10), "");
}

// ---------------------------------------------------------------------------------------------
// Entity list

std::vector<Entity> numbered(size_t n) {
  std::vector<Entity> out;
  for (size_t i = 0; i < n; ++i) {
    Entity e;
    e.text = "e" + std::to_string(i);
    e.label = "LOC";
    // Starts fall as the index rises, so the fold must follow list order: sorting by start would
    // change the expected results. The subtraction is unsigned, so `n` must stay at 11 or below.
    e.start = 10 - i;
    e.end = 12 - i;
    out.push_back(e);
  }
  return out;
}

TEST(Entities, AliasesFoldIntoTheirFirstEntity) {
  struct Case {
    const char* name;
    size_t count;
    std::vector<size_t> alias_of;
    std::vector<std::string> unique;
    std::vector<size_t> positions;
  };
  // An entry counts as an alias only when it is below its own index. In {0, 2, 1}, index 1 points
  // ahead to 2 and stays its own entity, then index 2 folds into it. In the chain, index 2 points
  // to 1, which already folded into 0, so all three positions share `e0`. With the short list,
  // index 2 has no entry and becomes the second unique entity.
  const Case cases[] = {
      {"chain", 3, {0, 0, 1}, {"e0"}, {0, 0, 0}},
      {"no aliases", 3, {0, 1, 2}, {"e0", "e1", "e2"}, {0, 1, 2}},
      {"short alias list", 3, {0, 0}, {"e0", "e2"}, {0, 0, 1}},
      {"entry not below its index", 3, {0, 2, 1}, {"e0", "e1"}, {0, 1, 1}},
      {"empty alias list", 2, {}, {"e0", "e1"}, {0, 1}},
      {"later copy of the second", 4, {0, 1, 0, 1}, {"e0", "e1"}, {0, 1, 0, 1}},
  };
  for (const auto& c : cases) {
    const auto es = Entities::with_aliases(numbered(c.count), c.alias_of);
    std::vector<std::string> unique;
    for (const auto& e : es.unique) unique.push_back(e.text);
    EXPECT_EQ(unique, c.unique) << c.name;
    EXPECT_EQ(es.positions, c.positions) << c.name;
  }

  // `to_vec` undoes the sharing: it gives one entity per position, so the single unique entity
  // comes back three times.
  const auto es = Entities::with_aliases(numbered(3), std::vector<size_t>{0, 0, 1});
  const auto list = es.to_vec();
  ASSERT_EQ(list.size(), 3u);
  for (const auto& e : list) {
    EXPECT_EQ(e.text, "e0");
    EXPECT_EQ(e.start, 10u);
  }
}

TEST(Entities, SortedPositionsAreStableByStart) {
  Entities es;
  for (size_t start : {7, 3, 7, 1}) {
    Entity e;
    e.start = start;
    e.end = start + 1;
    es.unique.push_back(e);
  }
  // The result holds indices into `positions`, not into `unique`. The starts seen through the
  // positions are 7, 3, 7, 1, 3, so index 3 comes first, then 1 and 4 for the two starts of 3,
  // then 0 and 2. Equal starts keep their list order.
  es.positions = {0, 1, 2, 3, 1};
  EXPECT_EQ(es.sorted_positions(), (std::vector<size_t>{3, 1, 4, 0, 2}));
}

// ---------------------------------------------------------------------------------------------
// Entity operations

TEST(EntityOperations, NewEntityAndToStreet) {
  const auto e = new_entity("12 rue Azur", 4, 15, "ADDR_STREET", "ADDR_POSTPROC_B", 0.9);
  EXPECT_EQ(e.text, "12 rue Azur");
  EXPECT_EQ(e.sub_label, "ADDR_STREET");
  // Comparing the dump pins the order of the attributes as well as their values.
  EXPECT_EQ(e.attrs.dump(), R"({"source":"ADDR_POSTPROC_B","score":0.9})");
  EXPECT_EQ(e.start, 4u);
  EXPECT_EQ(e.end, 15u);

  Entity loc;
  loc.text = "Azur";
  loc.label = "LOC";
  // The source sits between two other attributes, so the check after `to_street` shows that it is
  // overwritten in place, while the score and the gazetteer stay.
  loc.attrs =
      *entity::Attrs::from_json(ordered_json::parse(R"({"gazetteer": "g", "source": "NER", "score": 0.5})"));
  to_street(loc, "rue Azur", 2, 10);
  EXPECT_EQ(loc.text, "rue Azur");
  EXPECT_EQ(loc.label, "ADDR_STREET");
  EXPECT_EQ(loc.sub_label, "ADDR_STREET");
  EXPECT_EQ(loc.attrs.dump(), R"({"gazetteer":"g","source":"ADDR_POSTPROC_A","score":0.5})");
  EXPECT_EQ(loc.start, 2u);
  EXPECT_EQ(loc.end, 10u);
}

TEST(EntityOperations, NormalizeLabels) {
  struct Case {
    const char* label;
    std::optional<std::string> sub_label;
    const char* new_label;
    std::optional<std::string> new_sub_label;
  };
  // A label with a mapping of its own wins over the sub-label: PATHOLOGIE with ORG_CMP gives
  // PATHOLOGY for both. A plain ORG takes its new name from the sub-label ORG_CMPP, but keeps
  // ORG_CAF untouched. NIR keeps its label and its finer sub-label is replaced by it. Matching is
  // case-sensitive, so `org_cmp` stays.
  const Case cases[] = {
      {"ORG", "ORG_CMPP", "ETAB_CMPP", "ETAB_CMPP"},
      {"PATHOLOGIE", "ORG_CMP", "PATHOLOGY", "PATHOLOGY"},
      {"ORG_CAMSP", std::nullopt, "ETAB_CAMSP", "ETAB_CAMSP"},
      {"CMPP", "CMPP", "ETAB_CMPP", "ETAB_CMPP"},
      {"NIR", "NIR_LABEL_LED", "NIR", "NIR"},
      {"ORG", "ORG_CAF", "ORG", "ORG_CAF"},
      {"PER", std::nullopt, "PER", std::nullopt},
      {"org_cmp", std::nullopt, "org_cmp", std::nullopt},
  };
  Entities es;
  for (const auto& c : cases) {
    Entity e;
    e.label = c.label;
    e.sub_label = c.sub_label;
    es.positions.push_back(es.unique.size());
    es.unique.push_back(e);
  }
  es.positions.push_back(0);  // a second position on the first entity changes nothing more
  normalize_labels(es);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(es.unique[i].label, cases[i].new_label) << cases[i].label;
    EXPECT_EQ(es.unique[i].sub_label, cases[i].new_sub_label) << cases[i].label;
  }
}

// Patterns shaped like the pack's: a bracketed telephone, or a separated telephone or e-mail.
ordered_json contact_section() {
  // The closing bracket is optional, so a telephone whose bracket was cut off still matches up to
  // the end of the value.
  return section_with({{"contact_paren", "\\((?i:t[ée]l|port)[^)]*\\)?"},
                       {"contact_sep", "[-–—] ?0[1-9][ .]?\\d|(?i:t[ée]l ?:)|\\S+@\\S+"}});
}

TEST(ContactTail, CutsBeforeTheContactDetails) {
  const auto pp = build(contact_section());
  struct Case {
    const char* name;
    std::string text;
    std::string value;
    const char* label;
    std::string kept;  // "" when the index comes back unchanged
  };
  // The cut falls at the earlier match of the two patterns, then blanks and separators are
  // stripped from what remains. In "1 av Foch tél : 0102 (port 06)" the separated form comes first
  // and wins over the bracket. If nothing is left before the contact, the entity is not cut.
  // Blanks stripped in front move the start: the value beginning at character 1 with two blanks
  // gives a cut starting at 3.
  const Case cases[] = {
      {"dash and telephone", "Voir rue Azur - 06 12 34 56 78.", "rue Azur - 06 12 34 56 78", "ADDR_STREET",
       "rue Azur"},
      {"bracketed telephone", "au 3 rue Lys (tél. 01 02 03 04 05)", "3 rue Lys (tél. 01 02 03 04 05)",
       "ADDR_FULL", "3 rue Lys"},
      {"e-mail after a comma", "5 bd Ney, 75018 Paris, a@b.fr", "5 bd Ney, 75018 Paris, a@b.fr", "ADDR",
       "5 bd Ney, 75018 Paris"},
      {"earlier of the two matches", "1 av Foch tél : 0102 (port 06)", "1 av Foch tél : 0102 (port 06)",
       "ADDR", "1 av Foch"},
      {"contact at the start", "tél : 01 02 03", "tél : 01 02 03", "ADDR_STREET", ""},
      {"only separators before it", " - 06 12 34 56 78", " - 06 12 34 56 78", "ADDR_STREET", ""},
      {"no contact", "8 rue des Lilas", "8 rue des Lilas", "ADDR_FULL", ""},
      {"not an address", "Azur - 06 12 34 56 78", "Azur - 06 12 34 56 78", "LOC", ""},
      {"leading blank", "x\u00a0 9 rue Lys - 06 11", "\u00a0 9 rue Lys - 06 11", "ADDR", "9 rue Lys"},
  };
  for (const auto& c : cases) {
    Entities es;
    es.unique.push_back(entity_at_chars(c.text, c.value, c.label));
    // Gives the original an attribute, so the later comparison proves that the cut copy inherits
    // them.
    es.unique[0].set_json("score", 0.8);
    es.positions = {0};
    // The return value is an index into `unique`: the one passed in when nothing is cut, otherwise
    // that of a new entity appended at the end. Appending matters because several positions may
    // share the original.
    const size_t got = pp.truncate_contact_tail(es, 0);
    if (c.kept.empty()) {
      EXPECT_EQ(got, 0u) << c.name;
      EXPECT_EQ(es.unique.size(), 1u) << c.name;
      continue;
    }
    ASSERT_EQ(got, 1u) << c.name;
    const Entity& cut = es.unique[1];
    EXPECT_EQ(cut.text, c.kept) << c.name;
    // Slicing the full text again checks that the offsets moved together with the value.
    EXPECT_EQ(cut.text, Text(c.text).slice(cut.start, cut.end)) << c.name;
    EXPECT_EQ(cut.label, c.label) << c.name;
    EXPECT_EQ(cut.attrs, es.unique[0].attrs) << c.name;
    EXPECT_EQ(es.unique[0].text, c.value) << c.name << ": the original is left as it was";
  }
}

TEST(ContactTail, EightCharactersBeforeADash) {
  const auto pp = build(contact_section());
  const std::string text = "rue Azur - 06 12 34 56 78";
  Entities es;
  es.unique.push_back(entity_at_chars(text, text, "ADDR_STREET"));
  es.unique[0].start = 40;  // offsets of a text further on
  // Byte length serves as character length here only because the text is plain ASCII.
  es.unique[0].end = 40 + text.size();
  es.positions = {0};
  ASSERT_EQ(pp.truncate_contact_tail(es, 0), 1u);
  EXPECT_EQ(es.unique[1].text, "rue Azur");
  // The method is given no document text, so it must derive the new offsets from the entity's own
  // start: 40 plus the eight characters of "rue Azur" makes 48.
  EXPECT_EQ(es.unique[1].start, 40u);
  EXPECT_EQ(es.unique[1].end, 48u);
}

}  // namespace
}  // namespace merovan_core::address
