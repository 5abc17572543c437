// Required prefixes of patterns, and the matches found by trying a pattern only where they occur:
// always the matches of a search of the whole text.
#include "merovan_core/rules_prefix.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "merovan_core/literal.hpp"
#include "merovan_core/pack.hpp"
#include "merovan_core/regex_engine.hpp"
#include "merovan_core/rules.hpp"

namespace merovan_core::rules::prefix {
namespace {

using Strings = std::vector<std::string>;

struct PrefixCase {
  std::string pattern;
  Strings expected;
};

TEST(RequiredPrefixes, Table) {
  const std::vector<PrefixCase> cases = {
      {R"(\bASE\b)", {"ase"}},
      {R"(\b[Cc]onseil [Rr]égional\b)", {"conseil régional"}},
      // Assertions and \K consume nothing; the attempt starts before them.
      {R"((?<![\p{L}\p{N}_])(?=\p{Lu})Mme \K\p{Lu}+)", {"mme "}},
      // An optional part gives both ways.
      {R"((?:rue )?des \p{Lu})", {"des ", "rue des "}},
      {R"([a-c]d)", {"ad", "bd", "cd"}},
      // A repeated part: its first copy only.
      {R"(ab{2}c)", {"ab"}},
      {R"((?:ab)+cd)", {"ab"}},
      // Case-insensitive letters: every character that folds with them.
      {R"((?i:sk))", {"sk", "s\u212A", "\u017Fk", "\u017F\u212A"}},
      {R"((?i:école))", {"École", "école"}},
      {R"((?i:n°))", {"n°"}},
      // A shorter prefix makes longer ones redundant.
      {R"((?:ab|abc)x)", {"abcx", "abx"}},
      // Cut at a bounded length.
      {R"(abcdefghijklmnopqrstuvwxyz0123)", {"abcdefghijklmnopqrstuvwx"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(required_prefixes(c.pattern), c.expected) << c.pattern;
  }
}

// No prefix is known: the pattern must be tried everywhere.
TEST(RequiredPrefixes, NoneWhenNotKnownForCertain) {
  const Strings patterns = {
      R"(\p{Lu}abc)",      // opens with a property
      R"(a)",              // too short to filter anything
      R"([^a]bc)",         // negated class
      R"(\d+ ans)",        // class escape
      R"((?:abc)?)",       // may match the empty string
      R"(ab|c\w)",         // one alternative too short
      R"((*SKIP)abc)",     // verbs change which positions are tried
      R"(\Gabc)",          // \G depends on where the search starts
      R"((?i)abc)",        // inline option
      R"((?i:ß)xy)",       // a letter whose folds are not listed
      R"((?i:µ)xy)",       // µ folds with Greek mu
      R"((a)\1x)",         // back-reference
      R"(abc(?#note)d)",   // comment
      R"(\Qab\E)",         // quoted text
      R"((?:abc)", R"(abc))",  // unbalanced
  };
  for (const auto& p : patterns) EXPECT_EQ(required_prefixes(p), Strings{}) << p;
}

TEST(StartClass, LineStartOnlyOutsideAlternatives) {
  EXPECT_EQ(start_class(R"((?<=^|\n)\p{Lu}\p{Ll}+)"), StartClass::kLineStart);
  EXPECT_EQ(start_class(R"((?<=^|\n)\p{Lu}|x)"), StartClass::kNone);
  EXPECT_EQ(start_class(R"(x(?<=^|\n))"), StartClass::kNone);
  EXPECT_EQ(class_starts("ab\ncd\n", StartClass::kLineStart), (Positions{0, 3, 6}));
  EXPECT_EQ(class_starts("", StartClass::kLineStart), (Positions{0}));
}

TEST(RunAnchor, OnlyTheKnownOpeningOutsideAlternatives) {
  const auto anchor = run_anchor(R"(\b[A-Za-z0-9][A-Za-z0-9._%+-]*@[a-z]+)");
  ASSERT_TRUE(anchor);
  EXPECT_EQ(anchor->byte, '@');
  EXPECT_TRUE(anchor->first['7'] && !anchor->first['.'] && anchor->run['.'] && anchor->run['-']);
  EXPECT_FALSE(anchor->run['@'] || anchor->run['/']);
  for (const char* pattern : {
           R"(\b[A-Za-z0-9][A-Za-z0-9._%+-]*@x|y)",  // an alternative outside the opening
           R"(\b[A-Za-z0-9][A-Za-z0-9._%+-]+@x)",    // `+`, not `*`
           R"(\b[A-Za-z0-9][A-Za-z0-9._%+-]*@?x)",   // the byte may be skipped
           R"(\b[\w][A-Za-z0-9._%+-]*@x)",           // a class not read
           R"(\b[A-z][A-Za-z0-9._%+-]*@x)",          // a range across kinds
           R"(\b[A-Za-z0-9][A-Za-z0-9._%+@-]*@x)",   // the byte inside the run
           R"((?i)[a-z][a-z]*@x)",                   // an option first
           R"(\b[A-Za-z0-9][A-Za-z0-9._%+-]*x)",     // no punctuation byte
       }) {
    EXPECT_FALSE(run_anchor(pattern)) << pattern;
  }
}

TEST(RunAnchor, StartsAreTheMembersLeadingToTheByte) {
  const auto anchor = run_anchor(R"(\b[A-Za-z0-9][A-Za-z0-9._%+-]*@)");
  ASSERT_TRUE(anchor);
  // "a.b@" gives a and b (not the dot); "é" stops the run; "@@" and a leading "@" give nothing.
  EXPECT_EQ(anchor_starts("x a.b@c é9@ @@z-@ @", *anchor), (Positions{2, 4, 10, 15}));
  EXPECT_EQ(anchor_starts("", *anchor), Positions{});
}

// Where a pattern's prefixes occur in the folded text.
std::vector<uint32_t> starts_of(std::string_view pattern, std::string_view text) {
  std::vector<uint32_t> out;
  for (const auto& found : literal::occurrences(fold_ascii(text), required_prefixes(pattern))) {
    out.insert(out.end(), found.begin(), found.end());
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

struct SameHitsCase {
  std::string pattern;
  std::string text;
};

// The tricky cases: folds beyond ASCII, optional literals, look-behind reaching before the start,
// \K, a match at the very end, candidates that fail next to ones that match.
TEST(HitsAt, SameAsWholeSearch) {
  const std::vector<SameHitsCase> cases = {
      {R"((?i:école) \p{Lu}\w+)", "ÉCOLE Jules, école Ferry, ÉcOlE Zola et ecole Hugo"},
      {R"((?i:kilo)\w*)", "\u212Ailomètre, KILO, kilogramme, ki lo"},
      {R"((?i:sous)-\w+)", "\u017Fous-préfecture, SOUS-sol, Sous-bois"},
      {R"((?:rue )?des \p{Lu}\w+)", "12 rue des Lilas, place des Fêtes, des Ormes"},
      {R"((?<![\p{L}\p{N}_])(?i:née?) \K\d+)", "née 1985, aînée 12, NÉE 2001, Né 7"},
      {R"(\bASE\b)", "BASE ASE ASEs, l'ASE"},
      {R"((?<=\n)Nom : \K\p{Lu}+)", "Nom : A\nNom : DURAND\nxNom : B\nNom : MARTIN"},
      {R"(ab(?:c|)$)", "abab abc ab"},
      {R"(\bCCAS\b(?: de \p{Lu}\p{Ll}+)?)", "CCAS CCAS de Lens CCASx xCCAS CCAS"},
      {R"(aa)", "aaaaa"},
  };
  for (const auto& c : cases) {
    auto engine = regex_engine::compile_engine(c.pattern);
    ASSERT_TRUE(engine) << c.pattern;
    const auto starts = starts_of(c.pattern, c.text);
    ASSERT_FALSE(required_prefixes(c.pattern).empty()) << c.pattern;
    EXPECT_EQ(regex_engine::hits_at(*engine, c.text, starts, true), regex_engine::hits(*engine, c.text, true))
        << c.pattern;
  }
}

// Starts far apart and close together, so that both single searches and stretches are made.
TEST(HitsAt, SparseAndDenseStarts) {
  auto engine = regex_engine::compile_engine(R"(\bab\w)");
  ASSERT_TRUE(engine);
  std::string text;
  for (int i = 0; i < 300; ++i) text += i % 3 == 0 ? "abc " : "xab ";
  text += std::string(500, ' ') + "abz";
  EXPECT_EQ(regex_engine::hits_at(*engine, text, starts_of(R"(\bab\w)", text), false),
            regex_engine::hits(*engine, text, false));
}

// Every section pattern of the shipped pack, where the detector knows where it may match, gives
// the matches of a whole-text search on the handwritten notes of the quality corpus and on text
// written to reach the folds the analysis relies on.
TEST(HitsAt, ShippedPackPatternsOnNotes) {
  auto pack = pack::Pack::load(VANTREL_RESOURCES_DIR "/artefacts/pack/pack.json");
  ASSERT_TRUE(pack) << pack.error().message();
  auto rules = Rules::create(pack->rules);
  ASSERT_TRUE(rules) << rules.error().message();
  std::string text =
      "\nNom : DURAND\nPrénom : Léa\nNÉE LE 12/03/1990 À LENS\nSERVICE SOCIAL DE LA VILLE de Lille\n"
      "ÉDUCATRICE Léa Morel, \u017Foeur, \u212Aarine, l'ASE du Nord, CCAS de Lens. DOSSIER N° 2024-12\n"
      "Bailleur : Vilogia\nMme gaillard, sa fille linh\n"
      "jean.dupont@exemple.fr, x@y, a-b.c@d-e.fr. @@z.fr léa.m@ex.com _x@y.org 4@5.de\n";
  for (const char* name : {"01-note-sociale.txt", "02-rapport-aemo.txt", "03-courrier-mdph.txt"}) {
    std::ifstream in(std::string(VANTREL_SOURCE_DIR) + "/tools/quality/corpus/handwritten/" + name, std::ios::binary);
    ASSERT_TRUE(in) << name;
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const Rules::Starts starts = rules->match_starts(text);
  size_t filtered = 0;
  for (size_t i = 0; i < rules->patterns().size(); ++i) {
    if (!starts[i]) continue;
    ++filtered;
    const auto& engine = rules->patterns()[i].engine;
    EXPECT_EQ(regex_engine::hits_at(engine, text, *starts[i], true), regex_engine::hits(engine, text, true))
        << "pattern " << i;
  }
  EXPECT_GT(filtered, rules->patterns().size() / 2);
}

// The starts that a pattern's lead classes or literal anchor give, exactly one of which must be known.
Positions lead_or_literal_starts(std::string_view pattern, std::string_view text) {
  if (const auto anchor = literal_anchor(pattern)) {
    Positions found;
    for (const auto& at : literal::occurrences(fold_ascii(text), anchor->literals)) {
      found.insert(found.end(), at.begin(), at.end());
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return literal_starts(text, anchor->lead, found);
  }
  const auto classes = lead_classes(pattern);
  EXPECT_FALSE(classes.empty()) << pattern;
  const std::vector<const std::vector<ByteClass>*> lists{&classes};
  return lead_starts(text, lists).front();
}

// Patterns tried only where their first characters fit or where a lead reaches a literal: the
// matches of a whole-text search, whatever comes before the literal, beyond ASCII, under case
// folding, in a look-ahead, or in occurrences that share a lead.
TEST(HitsAt, LeadClassesAndLiteralAnchors) {
  const std::vector<SameHitsCase> cases = {
      {R"(\b([A-Z]{2}\d{2}[A-Z0-9]{3,}))", "FR76 3000 FR7630004 ÉT12ABCD AB٣4XYZ ab12CDE AB1 XY99"},
      {R"((?=\p{Lu})(?<![\p{L}\p{N}_])\p{Lu}\.(?: ?-?\p{Lu}\.)+)",
       "J. P. Sartre, J.-P. S., É.L. et x.Y. Z.Z."},
      {R"((?=\p{Lu}{2}|D')\p{L}+)", "DUPONT D'Arc Dupont ÉLODIE ÀB Db D'"},
      {R"(\b(?i:k)\p{Lu}\w)", "\u212AAb kAb KÉb ka"},
      {R"((?=[A-Z])\b\p{Lu}[\p{L}'-]+(?: \p{Lu}[\p{L}'-]+){0,3} Habitat\b)",
       "Lille Métropole Habitat, Partenord Habitat Habitat, Vilogia habitat, Habitat, Pas-de-Calais Habitat"},
      {R"((?=\p{Lu})\p{Lu}\p{Ll}+(?: \p{Lu}\p{Ll}+){1,2}(?=,? (?:née?|Née?) (?:le|en|à) ))",
       "Léa Morel, née le 2 mai, Jean Dupont né à Lens, Zoé Roux Née en 1990, Max Lenoir née"},
      {R"((?=\p{Lu}\p{Ll}+ (?:est|était) )\p{Lu}\p{Ll}+)",
       "Marie est là. Paul était parti, Jean estime, Éric est venu"},
      {R"(\b\d{1,2} (?i:janvier|février|août)\b)", "1 janvier, 12 FÉVRIER, 3 AOÛT, 31 aout, 7 Janvier"},
      {R"((?<=\w)bc d)", "abc d xbc dbc d"},
  };
  for (const auto& c : cases) {
    auto engine = regex_engine::compile_engine(c.pattern);
    ASSERT_TRUE(engine) << c.pattern;
    ASSERT_FALSE(engine->is_linear()) << c.pattern;
    const auto starts = lead_or_literal_starts(c.pattern, c.text);
    EXPECT_EQ(regex_engine::hits_at(*engine, c.text, starts, true), regex_engine::hits(*engine, c.text, true))
        << c.pattern;
  }
}

TEST(LiteralAnchor, LongestLiteralPastAKnownLead) {
  const auto habitat = literal_anchor(R"(\b\p{Lu}[\p{L}'-]+(?: \p{Lu}[\p{L}'-]+){0,3} Habitat\b)");
  ASSERT_TRUE(habitat);
  EXPECT_EQ(habitat->literals, (Strings{" habitat"}));
  EXPECT_TRUE(habitat->lead.ascii[' '] && habitat->lead.ascii['\''] && habitat->lead.wide);
  EXPECT_FALSE(habitat->lead.ascii[','] || habitat->lead.ascii['\n'] || habitat->lead.ascii['7']);
  // In a look-ahead that only assertions precede.
  const auto ahead = literal_anchor(R"((?=\d)(?=\w+ ans\b)\d+)");
  ASSERT_TRUE(ahead);
  EXPECT_EQ(ahead->literals, (Strings{" ans"}));
  // Unknown: a top-level alternative, literals too short, a back-reference in the lead, a look-ahead
  // after a character.
  EXPECT_FALSE(literal_anchor(R"(\w+ Habitat|CCAS)"));
  EXPECT_FALSE(literal_anchor(R"(\w+ d)"));
  EXPECT_FALSE(literal_anchor(R"((\w)\1 Habitat)"));
  EXPECT_FALSE(literal_anchor(R"(\w(?=\w+ Habitat))"));
}

TEST(LiteralAnchor, StartsWalkBackOverTheLead) {
  ByteClass lead;
  for (char c = 'a'; c <= 'z'; ++c) lead.ascii[static_cast<size_t>(c)] = true;
  // Occurrences at 3 and 5 of "-abcab": the walk back from 3 stops at "-", the one from 5 where the
  // previous occurrence begins (its starts already hold what lies before).
  EXPECT_EQ(literal_starts("-abcab", lead, {3, 5}), (Positions{1, 2, 3, 4, 5}));
  // "é" is two bytes beyond ASCII: a start only at its first byte, and only when the lead admits it.
  EXPECT_EQ(literal_starts("é!", lead, {2}), (Positions{2}));
  lead.wide = true;
  EXPECT_EQ(literal_starts("é!", lead, {2}), (Positions{0, 2}));
}

TEST(LeadClasses, NoneWhenNotKnownForCertain) {
  for (const char* pattern :
       {R"(a?b)", R"(\d+x)", R"((a)\1)", R"((?i)ab)", R"(\Qab\E)", R"([[:alpha:]]b)", R"(ab|c)", R"(\Rb)"}) {
    EXPECT_TRUE(lead_classes(pattern).empty()) << pattern;
  }
  const auto classes = lead_classes(R"((?=[A-Z])(?=\p{Lu}{2}|D')\w)");
  ASSERT_EQ(classes.size(), 2U);
  EXPECT_TRUE(classes[0].ascii['D'] && classes[0].ascii['X'] && !classes[0].ascii['d'] && !classes[0].wide);
  EXPECT_TRUE(classes[1].ascii['\''] && classes[1].ascii['X'] && !classes[1].ascii['x'] && classes[1].wide);
}

}  // namespace
}  // namespace merovan_core::rules::prefix
