// Passes B and C against plain reference versions of their rules, on random findings (fixed seeds):
// the sentences pass B opens, and the findings pass C drops around full addresses; and the whole
// stage on random French address material: every finding it gives back is the slice of its offsets.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "address_harness.hpp"

namespace merovan_core::address {
namespace {

using testing::build;
using testing::fixture_stage;
using testing::section_with;
using testing::shipped_stage;

Entity finding(std::string label, size_t start, size_t end, const Text& text) {
  Entity e;
  e.label = std::move(label);
  e.start = start;
  e.end = end;
  e.text = std::string(text.slice(start, end));
  return e;
}

TEST(AddressProperties, PassCDropsWhatLiesInsideOrAcrossAFullAddress) {
  const auto pp = build(section_with({}));
  const std::string content(60, 'x');
  const Text text(content);
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    std::vector<Entity> in;
    const int count = std::uniform_int_distribution<int>(1, 12)(random);
    for (int i = 0; i < count; ++i) {
      const char* labels[] = {"ADDR_FULL", "DATE", "PER", "LOC"};
      const size_t start = std::uniform_int_distribution<size_t>(0, 60)(random);
      // Mostly ordinary spans, some empty, a few reversed.
      size_t end = std::uniform_int_distribution<size_t>(0, 60)(random);
      if (random() % 4 != 0) end = std::min<size_t>(60, start + random() % 15);
      in.push_back(finding(labels[random() % 4], start, end, text));
    }

    std::vector<std::string> expected;
    std::vector<size_t> order(in.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return in[a].start < in[b].start; });
    for (const size_t i : order) {
      const Entity& e = in[i];
      bool dropped = false;
      for (const auto& f : in) {
        if (e.label == "ADDR_FULL" || f.label != "ADDR_FULL") continue;
        dropped = dropped || (e.start >= f.start && e.end <= f.end) || (e.start < f.end && f.start < e.end);
      }
      if (!dropped)
        expected.push_back(e.label + "[" + std::to_string(e.start) + "," + std::to_string(e.end) + ")");
    }

    auto es = Entities::with_aliases(in, {});
    detail::pass_c(pp, es, text);
    std::vector<std::string> got;
    for (size_t p = 0; p < es.positions.size(); ++p) {
      got.push_back(es.at(p).label + "[" + std::to_string(es.at(p).start) + "," +
                    std::to_string(es.at(p).end) + ")");
    }
    ASSERT_EQ(got, expected) << "round " << round;
  }
}

TEST(AddressProperties, PassBSearchesExactlyTheSentencesHoldingAnAnchor) {
  // Every digit is a number-first street of one character; "." ends a sentence.
  const auto pp = build(section_with({{"sentence_end", "\\."}, {"b_number_first", "\\d"}}));
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::string content;
    const size_t n = std::uniform_int_distribution<size_t>(0, 40)(random);
    for (size_t i = 0; i < n; ++i) content.push_back("x.1"[random() % 3]);
    const Text text(content);

    std::vector<Entity> in;
    const int count = std::uniform_int_distribution<int>(0, 4)(random);
    for (int i = 0; i < count; ++i) {
      const size_t start = std::uniform_int_distribution<size_t>(0, n)(random);
      size_t end = std::uniform_int_distribution<size_t>(0, n)(random);
      if (random() % 3 != 0) end = std::min(n, start + random() % 4);
      in.push_back(finding(random() % 2 ? "LOC" : "PER", start, end, text));
    }

    // Reference: sentences end after each ".", the last one at the end of the text.
    std::vector<std::pair<size_t, size_t>> sentences;
    size_t from = 0;
    for (size_t i = 0; i < n; ++i) {
      if (content[i] == '.') {
        sentences.emplace_back(from, i + 1);
        from = i + 1;
      }
    }
    sentences.emplace_back(from, n);
    std::vector<bool> covered(n + 60, false);
    for (const auto& e : in) {
      for (size_t i = e.start; i < e.end; ++i) covered[i] = true;
    }
    std::vector<size_t> expected;
    for (const auto& [a, b] : sentences) {
      const bool anchored = std::any_of(in.begin(), in.end(), [&](const Entity& e) {
        return e.label == "LOC" && e.start >= a && e.end <= b;
      });
      if (!anchored) continue;
      for (size_t i = a; i < b; ++i) {
        if (content[i] == '1' && !covered[i]) expected.push_back(i);
      }
    }

    auto es = Entities::with_aliases(in, {});
    detail::pass_b(pp, es, text);
    std::vector<size_t> got;
    for (size_t p = in.size(); p < es.positions.size(); ++p) got.push_back(es.at(p).start);
    ASSERT_EQ(got, expected) << "round " << round << " text \"" << content << "\"";
  }
}

// Pieces of French addresses and of what surrounds them, with the blanks, line feeds, brackets, bars
// and multi-byte characters that make the passes cut, strip and move offsets.
constexpr const char* kPieces[] = {
    "12",
    "7 bis",
    "3 ter",
    "10-12",
    "rue",
    "avenue",
    "bd",
    "allée",
    "des Lilas",
    "de la Gare",
    "Saint",
    "Exupéry",
    "Œuf",
    ",",
    ", ",
    " ",
    "  ",
    "\n",
    "\u00a0",
    ".",
    "75011",
    "7501",
    "Paris",
    "Lyon",
    "Cedex",
    "CEDEX 9",
    "BP 12",
    "(59000)",
    "-",
    "–",
    "tél :",
    "06 12 34 56 78",
    "(tél. 01 02 03 04 05)",
    "a@b.fr",
    "|",
    "| 15 €",
    "est",
    "habite",
    "domiciliée",
    "à",
    "et",
    "qui",
    "bât B",
    "appt 4",
    "France",
    "Mme Durand",
    "le 3 mai",
    ";",
};

constexpr const char* kLabels[] = {"PER",  "LOC",         "LOC_CITY",  "ORG",       "ETAB",
                                   "ADDR", "ADDR_STREET", "ADDR_FULL", "ADDR_APPT", "ADDR_BATIMENT_RESIDENCE",
                                   "DATE", "PHONE",       "ORG_CMPP"};

// Random findings over `text`, each the slice of its character offsets; some copies of earlier ones
// through the alias list.
std::pair<std::vector<Entity>, std::vector<size_t>> random_findings(const Text& text, std::mt19937& random) {
  std::vector<Entity> found;
  std::vector<size_t> alias_of;
  const int count = std::uniform_int_distribution<int>(0, 10)(random);
  for (int i = 0; i < count; ++i) {
    if (!found.empty() && random() % 6 == 0) {
      const size_t of = random() % found.size();
      found.push_back(found[of].clone());
      alias_of.push_back(of);
      continue;
    }
    // A finding as the resolver gives it: not empty, no blank at either end.
    const size_t from = std::uniform_int_distribution<size_t>(0, text.size())(random);
    const auto kept = detail::stripped_slice(text, from, from + 1 + random() % 40);
    if (kept.text.empty()) continue;
    Entity e;
    e.text = kept.text;
    e.label = kLabels[random() % std::size(kLabels)];
    e.start = kept.start;
    e.end = kept.end;
    e.set("source", "RULES");
    if (random() % 3 != 0) e.set_json("score", static_cast<double>(random() % 100) / 100.0);
    found.push_back(std::move(e));
    alias_of.push_back(found.size() - 1);
  }
  return {std::move(found), std::move(alias_of)};
}

TEST(AddressProperties, EveryFindingOfTheStageIsTheSliceOfItsOffsets) {
  std::mt19937 random(31337);
  for (const AddressPostprocessor* pp : {&shipped_stage(), &fixture_stage()}) {
    for (int round = 0; round < 400; ++round) {
      std::string content;
      const int pieces = std::uniform_int_distribution<int>(0, 30)(random);
      for (int i = 0; i < pieces; ++i) {
        content += kPieces[random() % std::size(kPieces)];
        if (random() % 3 != 0) content += ' ';
      }
      const Text text(content);
      auto [found, alias_of] = random_findings(text, random);
      auto es = Entities::with_aliases(std::move(found), alias_of);
      pp->process(es, content);
      normalize_labels(es);
      for (size_t p = 0; p < es.positions.size(); ++p) {
        ASSERT_LT(es.positions[p], es.unique.size()) << "round " << round;
        const Entity& e = es.at(p);
        ASSERT_LE(e.start, e.end) << "round " << round << " \"" << content << "\"";
        ASSERT_LE(e.end, text.size()) << "round " << round << " \"" << content << "\"";
        ASSERT_EQ(e.text, text.slice(e.start, e.end))
            << "round " << round << " " << e.label << " [" << e.start << ", " << e.end << ") of \"" << content
            << "\"";
        // No finding is cut down to nothing.
        ASSERT_FALSE(e.text.empty()) << "round " << round << " " << e.label << " " << e.attrs.dump() << " at "
                                     << e.start << " of \"" << content << "\"";
      }
    }
  }
}

}  // namespace
}  // namespace merovan_core::address
