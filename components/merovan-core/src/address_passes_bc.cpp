// Passes B, C and C2: number-first streets, and streets joined with what follows them into full
// addresses.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "address_passes.hpp"
#include "merovan_unicode/unicode.hpp"

namespace merovan_core::address::detail {

namespace u = merovan_unicode;
namespace re = regex_engine;
namespace lbl = entity::label;

namespace {

template <class Set>
bool one_of(std::string_view value, const Set& set) {
  return std::find(std::begin(set), std::end(set), value) != std::end(set);
}
bool one_of(std::string_view value, std::initializer_list<std::string_view> set) {
  return one_of<std::initializer_list<std::string_view>>(value, set);
}

// Words that link a street to its flat or building ("12 rue Azur bât B").
constexpr std::string_view kGapWords[] = {"apt", "bat", "appt", "bât", "bâtiment", "appartement"};
// Narrative phrases between a street and a city that forbid joining them.
constexpr std::string_view kNarrativePhrases[] = {"a effectué", "qu'on peut", "qui se trouve", "il ne s'agit",
                                                  "a réalisé",  "est situé",  "est située",    ", situé"};

}  // namespace

void pass_b(const AddressPostprocessor& pp, Entities& es, const Text& text) {
  const size_t n = text.size();
  std::vector<std::pair<size_t, size_t>> anchors;
  size_t marks_size = n;
  for (size_t p = 0; p < es.positions.size(); ++p) {
    const Entity& e = es.at(p);
    marks_size = std::max(marks_size, e.end);
    if (one_of(e.label, {lbl::kLocCity, lbl::kEtab, lbl::kLoc, lbl::kOrg}))
      anchors.emplace_back(e.start, e.end);
  }
  if (anchors.empty()) return;

  // Sentence boundaries: the end of every sentence-end match, then the end of the text.
  std::vector<size_t> bounds;
  for (const auto& hit : re::hits(pp.re("sentence_end"), text.str(), false))
    bounds.push_back(text.char_index(hit.end));
  bounds.push_back(n);

  std::vector<unsigned char> covered(marks_size + 1, 0);
  const auto mark = [&](size_t from, size_t to) {
    for (size_t i = from; i < to && i < covered.size(); ++i) covered[i] = 1;
  };
  for (size_t p = 0; p < es.positions.size(); ++p) mark(es.at(p).start, es.at(p).end);

  // The sentences that hold an anchor whole. Sentence k is [starts[k], bounds[k]); both lists are
  // sorted, so the sentences holding one anchor form a range, found by two binary searches and
  // marked in a difference array.
  std::vector<size_t> starts(bounds.size(), 0);
  std::copy(bounds.begin(), bounds.end() - 1, starts.begin() + 1);
  std::vector<int> opened(bounds.size() + 1, 0);
  for (const auto& [s, t] : anchors) {
    const auto last = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), s) - starts.begin());
    const auto first =
        static_cast<size_t>(std::lower_bound(bounds.begin(), bounds.end(), t) - bounds.begin());
    if (first < last) {
      ++opened[first];
      --opened[last];
    }
  }

  const auto& number_first = pp.re("b_number_first");
  std::vector<size_t> made;
  int open = 0;
  for (size_t k = 0; k < bounds.size(); ++k) {
    open += opened[k];
    if (open == 0) continue;
    const size_t a = starts[k];
    const size_t b = bounds[k];
    const std::string_view sentence = text.slice(a, b);
    const size_t base = text.byte_offset(a);
    for (const auto& hit : re::hits(number_first, sentence, false)) {
      const size_t hs = text.char_index(base + hit.start);
      const size_t he = text.char_index(base + hit.end);
      bool overlaps = false;
      for (size_t i = hs; i < he && !overlaps; ++i) overlaps = covered[i] != 0;
      if (overlaps) continue;
      auto street = strip_piece(sentence.substr(hit.start, hit.end - hit.start), hs);
      // A hit of blanks alone, or an empty one, names no street.
      if (street.text.empty()) continue;
      es.unique.push_back(new_entity(std::move(street.text), street.start, street.end, lbl::kAddrStreet,
                                     entity::source::kAddrPostprocB, 0.9));
      made.push_back(es.unique.size() - 1);
      mark(hs, he);
    }
  }
  es.positions.insert(es.positions.end(), made.begin(), made.end());
}

void pass_c(const AddressPostprocessor& pp, Entities& es, const Text& text) {
  const auto& postcode = pp.re("postcode");
  const auto sorted = es.sorted_positions();
  std::vector<bool> consumed(es.positions.size(), false);
  std::vector<size_t> list;
  list.reserve(sorted.size());

  const auto joins = [&](std::string_view gap) {
    const std::string g = u::lower(u::strip(gap));
    return g.empty() || g == "," || pp.geo_preps().contains(g) || re::is_match(postcode, g) ||
           one_of(g, kGapWords);
  };

  for (size_t i = 0; i < sorted.size(); ++i) {
    const size_t p = sorted[i];
    if (consumed[p]) continue;
    const Entity& head = es.at(p);
    if (head.label != lbl::kAddr && head.label != lbl::kAddrStreet) {
      list.push_back(es.positions[p]);
      continue;
    }
    std::vector<size_t> group = {es.positions[p]};
    // The group's end never moves left: a follower nested inside what the group already covers
    // does not shorten the address.
    size_t group_end = head.end;
    for (size_t j = i + 1; j < sorted.size(); ++j) {
      const size_t q = sorted[j];
      if (consumed[q]) continue;
      const Entity& f = es.at(q);
      if (!one_of(f.label, {lbl::kAddrAppt, lbl::kAddrStreet, "ADDR_BATIMENT_RESIDENCE", lbl::kLoc,
                            lbl::kAddr, lbl::kLocCity})) {
        break;
      }
      if (static_cast<int64_t>(f.start) - static_cast<int64_t>(group_end) > 100) break;
      const std::string_view gap = text.slice(group_end, f.start);
      if (gap.find('\n') != std::string_view::npos || !joins(gap)) break;
      group.push_back(es.positions[q]);
      consumed[q] = true;
      group_end = std::max(group_end, f.end);
    }
    if (group.size() < 2) {
      list.push_back(group.front());
      continue;
    }
    auto score = score_or(es.unique[group.front()], 1.0);
    for (size_t k = 1; k < group.size(); ++k) {
      auto candidate = score_or(es.unique[group[k]], 1.0);
      if (smaller_score(candidate, score)) score = std::move(candidate);
    }
    auto full = stripped_slice(text, head.start, group_end);
    es.unique.push_back(new_entity(std::move(full.text), full.start, full.end, lbl::kAddrFull,
                                   entity::source::kAddrPostprocC, std::move(score)));
    list.push_back(es.unique.size() - 1);
  }

  for (auto& index : list) index = pp.truncate_contact_tail(es, index);

  // Findings that lie inside or across a full address are dropped; full addresses all stay.
  // With the full addresses sorted by start and the running maximum of their ends, "some F with
  // F.start < e.end ends after e.start" (across) and "some F with F.start <= e.start ends at or after
  // e.end" (inside) are each one binary search.
  std::vector<std::pair<size_t, size_t>> fulls;
  for (const size_t index : list) {
    const Entity& e = es.unique[index];
    if (e.label == lbl::kAddrFull) fulls.emplace_back(e.start, e.end);
  }
  if (!fulls.empty()) {
    std::sort(fulls.begin(), fulls.end());
    std::vector<size_t> full_starts;
    std::vector<size_t> max_end;
    for (const auto& [start, end] : fulls) {
      full_starts.push_back(start);
      max_end.push_back(max_end.empty() ? end : std::max(max_end.back(), end));
    }
    const auto furthest_end = [&](size_t count) {
      return count == 0 ? std::optional<size_t>() : max_end[count - 1];
    };
    std::erase_if(list, [&](size_t index) {
      const Entity& e = es.unique[index];
      if (e.label == lbl::kAddrFull) return false;
      const auto before_end = furthest_end(static_cast<size_t>(
          std::lower_bound(full_starts.begin(), full_starts.end(), e.end) - full_starts.begin()));
      const auto from_start = furthest_end(static_cast<size_t>(
          std::upper_bound(full_starts.begin(), full_starts.end(), e.start) - full_starts.begin()));
      const bool across = before_end && *before_end > e.start;
      const bool inside = from_start && *from_start >= e.end;
      return across || inside;
    });
  }
  es.positions = std::move(list);
}

void pass_c2(const AddressPostprocessor& pp, Entities& es, const Text& text) {
  const auto& postcode = pp.re("postcode");
  const auto& sentence_break = pp.re("c2_sentence_break");
  const size_t n = text.size();
  const auto sorted = es.sorted_positions();
  std::vector<bool> consumed(es.positions.size(), false);
  std::vector<size_t> list;
  list.reserve(sorted.size());

  for (size_t i = 0; i < sorted.size(); ++i) {
    const size_t p = sorted[i];
    if (consumed[p]) continue;
    const Entity& e = es.at(p);
    if (e.label != lbl::kAddrStreet) {
      list.push_back(es.positions[p]);
      continue;
    }
    const size_t s = e.start;
    const size_t t = e.end;
    // The street's sentence: at most 120 characters, up to a line feed or a sentence break.
    std::string_view window = text.slice(t, std::min(n, t + 120));
    size_t limit = t + 120;
    if (const size_t lf = window.find('\n'); lf != std::string_view::npos) {
      window = window.substr(0, lf);
      limit = t + chars_before(window, lf);
    }
    if (const auto stop = re::find(sentence_break, window)) {
      limit = t + chars_before(window, stop->start);
      window = window.substr(0, stop->start);
    }
    const bool window_has_postcode = re::is_match(postcode, window);

    std::optional<size_t> target;  // index into `sorted`
    for (size_t j = i + 1; j < sorted.size(); ++j) {
      const Entity& f = es.at(sorted[j]);
      if (f.start >= limit || f.label == lbl::kAddrFull || f.label == lbl::kAddrStreet) break;
      if (f.label == lbl::kLocCity ||
          (f.label == lbl::kLoc && window_has_postcode && re::is_match(postcode, text.slice(t, f.start)))) {
        target = j;
        break;
      }
    }
    if (!target) {
      list.push_back(es.positions[p]);
      continue;
    }

    const Entity& f = es.at(sorted[*target]);
    // Never shorter than the street, even for a city named inside it.
    const size_t end = std::max(t, f.end);
    auto joined = stripped_slice(text, s, end);
    size_t between = 0;
    for (size_t j = i + 1; j < *target; ++j) between += es.at(sorted[j]).start < f.start;
    const std::string gap = u::lower(text.slice(t, f.start));
    const bool narrative =
        std::any_of(std::begin(kNarrativePhrases), std::end(kNarrativePhrases),
                    [&](std::string_view phrase) { return gap.find(phrase) != std::string::npos; });
    if (between > 2 || u::char_count(joined.text) > 100 || narrative) {
      list.push_back(es.positions[p]);
      continue;
    }
    auto score = score_or(e, 1.0);
    if (auto city_score = score_or(f, 0.9); smaller_score(city_score, score)) score = std::move(city_score);
    consumed[sorted[*target]] = true;
    es.unique.push_back(new_entity(std::move(joined.text), joined.start, joined.end, lbl::kAddrFull,
                                   entity::source::kAddrPostprocC2, std::move(score)));
    list.push_back(es.unique.size() - 1);
  }
  es.positions = std::move(list);
}

}  // namespace merovan_core::address::detail
