// The last stages of the run: places relabelled as cities or départements, street parts that are only
// a city, removal of undifferentiated findings, arbitration of overlaps, courtesy titles cut off
// person names, and the alias list.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "address_passes.hpp"
#include "merovan_core/gazetteer.hpp"
#include "merovan_core/parallel.hpp"
#include "merovan_core/store.hpp"
#include "resolver_internal.hpp"
#include "resolver_slices.hpp"
#include "resolver_stages_common.hpp"

namespace merovan_core::resolver {
namespace {

namespace u = merovan_unicode;
using detail::chars;
using detail::contains;
using detail::is_reclassified;
using detail::length;
using detail::relabel;

constexpr std::array<std::string_view, 11> kStreetWords = {
    "rue", "avenue", "av", "bd", "boulevard", "allée", "impasse", "chemin", "route", "place", "pl"};

constexpr std::array<std::string_view, 10> kUndifferentiated = {
    "du", "des", "Les", "de l", "de la", "Pôle", "rue de l", "place de l", "avenue de l", "boulevard de l",
};

constexpr std::array<std::string_view, 14> kCourtesyTitles = {
    "Monsieur le Maire",
    "Madame la Maire",
    "Monsieur",
    "Madame",
    "Mademoiselle",
    "Docteur",
    "Professeur",
    "Maître",
    "Mlle",
    "Mme",
    "M.",
    "Dr",
    "Pr",
    "Me",
};

// Two findings conflict when they share more than this share of the shorter one.
constexpr double kOverlapRatio = 0.3;
// Above this difference in length the longer finding wins; at or below it the priority decides.
constexpr size_t kLengthDifference = 3;
// From this many words on, a person is a name only when the findings inside it agree.
constexpr size_t kLongPersonWords = 6;

void set_reclassified(Entity& e, std::string_view label) {
  relabel(e, label);
  e.set_json(entity::key::kReclassified, true);
}

std::string replaced(std::string s, char from, char to) {
  std::replace(s.begin(), s.end(), from, to);
  return s;
}

// Whether `c` and `k` overlap on more than the share of the shorter one that makes a conflict.
bool conflict(const Entity& c, const Entity& k) {
  const long long ov =
      static_cast<long long>(std::min(c.end, k.end)) - static_cast<long long>(std::max(c.start, k.start));
  const size_t m = std::min(length(c), length(k));
  if (ov <= 0 || m == 0) return false;
  return static_cast<double>(ov) / static_cast<double>(m) > kOverlapRatio;
}

// A person's text without the courtesy title in front of it, when what follows is a name.
void trim_courtesy_title(const Text& text, Entity& e) {
  const std::string low = u::lower(e.text);
  for (const auto title : kCourtesyTitles) {
    if (!low.starts_with(u::lower(title))) continue;
    // The character right after the title, counted in characters of the text.
    const size_t title_chars = chars(title);
    size_t pos = 0;
    for (size_t i = 0; i < title_chars && pos < e.text.size(); ++i) u::decode_at(e.text, pos);
    if (pos >= e.text.size()) continue;
    size_t next = pos;
    const char32_t after = u::decode_at(e.text, next);
    if (after != U' ' && after != U'\u00A0') continue;
    std::string_view name = std::string_view(e.text).substr(pos);
    while (!name.empty()) {
      size_t q = 0;
      if (!u::is_white_space(u::decode_at(name, q))) break;
      name.remove_prefix(q);
    }
    const size_t name_chars = chars(name);
    if (name_chars < 2) return;
    const size_t start = e.start + chars(e.text) - name_chars;
    if (text.slice(start, e.end) != name) return;
    std::string source = source_or(e, "UNK") + "_TITLE_TRIMMED";
    e.text = std::string(name);
    e.start = start;
    e.set(entity::key::kSource, std::move(source));
    return;
  }
}

}  // namespace

void refine_places(Run& run) {
  const Resolver& r = run.resolver;
  const gazetteer::Gazetteer& gazetteer = run.gazetteer;
  std::vector<Entity>& candidates = run.candidates;
  for (Entity& e : candidates) {
    if (e.label != entity::label::kLoc || is_reclassified(e)) continue;
    const std::string k = u::lower(u::strip(e.text));
    const auto& cities = r.reclassify_cities();
    if (cities.contains(k) || cities.contains(replaced(k, '-', ' ')) ||
        cities.contains(replaced(k, ' ', '-'))) {
      set_reclassified(e, entity::label::kLocCity);
    }
  }
  for (Entity& e : candidates) {
    if (e.label != entity::label::kAddrStreet) continue;
    const std::string low = u::lower(e.text);
    const bool street = std::any_of(kStreetWords.begin(), kStreetWords.end(),
                                    [&](std::string_view w) { return contains(low, w); });
    if (street || matches(r, "digit", e.text) || !gazetteer.is_city(e.text)) continue;
    relabel(e, entity::label::kLocCity);
    e.set(entity::key::kSource, entity::source::kAddrCorrectedToCity);
    e.set_json(entity::key::kReclassified, true);
  }
  for (Entity& e : candidates) {
    if (e.label != entity::label::kLoc || is_reclassified(e) || e.text.empty()) continue;
    if (gazetteer.is_departement(u::lower(u::strip(e.text))))
      set_reclassified(e, entity::label::kLocDepartement);
  }
}

namespace {

// A person's name wrapped onto the next line (text extracted from a PDF, a hard-wrapped letter) is
// still a name, and dropping the finding would leave every part of it in clear: such a finding is
// cut at its line feeds instead, each non-blank line (stripped) going on as a finding of its own with
// the same label and attributes. Findings of other kinds that span lines are dropped as before.
std::vector<Entity> cut_wrapped_names(std::vector<Entity> candidates) {
  const auto wrapped = [](const Entity& e) {
    return e.label == entity::label::kPer && contains(u::strip(e.text), "\n");
  };
  // Nothing to cut, as in most texts: the list is kept, not copied.
  if (std::none_of(candidates.begin(), candidates.end(), wrapped)) return candidates;
  std::vector<Entity> out;
  out.reserve(candidates.size());
  for (Entity& e : candidates) {
    if (!wrapped(e)) {
      out.push_back(std::move(e));
      continue;
    }
    // A line feed is one byte in UTF-8: the lines are found by bytes and placed by characters.
    const std::string_view whole = e.text;
    size_t from = 0;         // the line's first byte in the text
    size_t first = e.start;  // and its first character in the resolved text
    for (;;) {
      const size_t feed = std::min(whole.find('\n', from), whole.size());
      const std::string_view line = whole.substr(from, feed - from);
      if (auto name = address::detail::strip_piece(line, first); !name.text.empty()) {
        Entity piece = e;
        piece.start = name.start;
        piece.end = name.end;
        piece.text = std::move(name.text);
        out.push_back(std::move(piece));
      }
      if (feed == whole.size()) break;
      from = feed + 1;
      first += u::char_count(line) + 1;
    }
  }
  return out;
}

}  // namespace

void finalize_arbitrate(Run& run) {
  const Resolver& r = run.resolver;
  std::vector<Entity>& candidates = run.candidates;
  candidates = cut_wrapped_names(std::move(candidates));
  // Lines, exclusions, length and the undifferentiated values: no pattern, so on slices at once.
  detail::erase_where(candidates, [&](const Entity& e) {
    const std::string_view s = u::strip(e.text);
    return contains(s, "\n") || r.exclusions().contains(s) || r.exclusions().contains(u::lower(s)) ||
           chars(s) < 2 ||
           std::find(kUndifferentiated.begin(), kUndifferentiated.end(), s) != kUndifferentiated.end();
  });
  detail::sort_by_start(candidates);

  // A finding that the store will refuse stays in clear; were it to win, every finding it displaced
  // would go with it. So a refused finding never wins over one the store accepts, and one the store
  // accepts always wins over a refused one ("Le Centre communal d'action sociale de la ville de
  // Roubaix", too long to be replaced, gives way to "Roubaix"). Between two accepted or two refused
  // findings, length and priority decide.
  //
  // A person of six words or more is a name only when the rule and gazetteer findings inside it
  // agree: one of them that is not a person ("Roubaix" inside a model span that ran over a heading)
  // makes it a refused finding too, so that those inner findings stand.
  //
  // Candidates are in order of start: the findings inside one are those that start within it.
  const auto by_start = [](const Entity& a, size_t start) { return a.start < start; };
  std::set<std::pair<size_t, size_t>> contradicted;
  for (const Entity& e : candidates) {
    if (e.label != entity::label::kPer || u::split_whitespace(e.text).size() < kLongPersonWords) continue;
    const auto from = std::lower_bound(candidates.begin(), candidates.end(), e.start, by_start);
    const auto to = std::upper_bound(candidates.begin(), candidates.end(), e.end,
                                     [](size_t end, const Entity& f) { return end < f.start; });
    const bool other_inside = std::any_of(from, to, [&](const Entity& f) {
      return f.end <= e.end && length(f) < length(e) && f.label != entity::label::kPer &&
             f.attr_str(entity::key::kSource) != entity::source::kNer;
    });
    if (other_inside) contradicted.emplace(e.start, e.end);
  }
  // No finding is longer than this, so one that starts this far before another cannot reach it.
  size_t longest = 0;
  for (const Entity& e : candidates) longest = std::max(longest, length(e));
  // The positions in `list` (in order of start) of the findings that conflict with `c`, in order.
  const auto conflicts_in = [&](const std::vector<Entity>& list, const Entity& c, std::vector<size_t>& out) {
    out.clear();
    const auto end = std::lower_bound(list.begin(), list.end(), c.end, by_start);
    for (auto it = end; it != list.begin();) {
      --it;
      if (it->start + longest <= c.start) break;
      if (conflict(c, *it)) out.push_back(static_cast<size_t>(it - list.begin()));
    }
    std::reverse(out.begin(), out.end());
  };
  const store::Store judge(run.store);
  const auto refused = [&](const Entity& e) {
    if (e.label == entity::label::kPer && contradicted.contains({e.start, e.end})) return true;
    std::optional<std::string_view> sub;
    if (e.sub_label && !e.sub_label->empty()) sub = *e.sub_label;
    return judge.refusal_for(e.text, e.label, sub).has_value();
  };

  // Every candidate's refusal and priority, asked of each on its own (on slices at once): the walk
  // below only reads them, and neither answer changes while a finding is a candidate or kept.
  std::vector<unsigned char> refused_at(candidates.size());
  std::vector<double> priority_at(candidates.size());
  detail::over_ranges(candidates.size(), detail::slice_count(candidates.size(), parallel::available_cores()),
                      [&](size_t, size_t begin, size_t end) {
                        for (size_t i = begin; i < end; ++i) {
                          refused_at[i] = refused(candidates[i]) ? 1 : 0;
                          priority_at[i] = r.priority(candidates[i]);
                        }
                      });

  std::vector<Entity> kept;
  kept.reserve(candidates.size());
  // A candidate that loses stays where it is in `candidates`, and a kept one that loses goes back
  // there: the losers are only named, by their index, so that no third list of findings is held.
  std::vector<size_t> kept_from;  // entry i: the index in `candidates` of kept[i]
  kept_from.reserve(candidates.size());
  const auto refused_kept = [&](size_t i) { return refused_at[kept_from[i]] != 0; };
  const auto priority_kept = [&](size_t i) { return priority_at[kept_from[i]]; };
  std::vector<size_t> lost;  // every candidate that lost a conflict, in the order it lost
  std::vector<size_t> conflicts;
  for (size_t ci = 0; ci < candidates.size(); ++ci) {
    Entity& c = candidates[ci];
    conflicts_in(kept, c, conflicts);
    if (conflicts.empty()) {
      kept.push_back(std::move(c));
      kept_from.push_back(ci);
      continue;
    }
    const double pc = priority_at[ci];
    const bool c_refused = refused_at[ci] != 0;
    bool wins = true;
    for (const size_t i : conflicts) {
      if (const bool k_refused = refused_kept(i); k_refused != c_refused) {
        if (c_refused) {
          wins = false;
          break;
        }
        continue;
      }
      const size_t lc = length(c);
      const size_t lk = length(kept[i]);
      const size_t diff = lc > lk ? lc - lk : lk - lc;
      if (diff > kLengthDifference ? lc < lk : priority_kept(i) >= pc) {
        wins = false;
        break;
      }
    }
    if (!wins) {
      lost.push_back(ci);
      continue;
    }
    // Removing by position leaves the same list as removing the first equal entity: equal entities
    // are interchangeable.
    for (auto it = conflicts.rbegin(); it != conflicts.rend(); ++it) {
      const auto at = static_cast<std::ptrdiff_t>(*it);
      candidates[kept_from[*it]] = std::move(kept[*it]);
      lost.push_back(kept_from[*it]);
      kept.erase(kept.begin() + at);
      kept_from.erase(kept_from.begin() + at);
    }
    kept.push_back(std::move(c));
    kept_from.push_back(ci);
  }
  std::vector<size_t>().swap(kept_from);

  // A candidate can lose to one that a later candidate then removes ("Pauline Girard" losing to the
  // model's "Pauline Girard <pauline", which loses to the e-mail address after it): it conflicts with
  // nothing that stays, and dropping it would leave its text in clear. Such candidates come back, in
  // order of start (ties in the order they lost), as long as they conflict with nothing kept.
  std::stable_sort(lost.begin(), lost.end(),
                   [&](size_t a, size_t b) { return candidates[a].start < candidates[b].start; });
  //
  // A person that lost to another person it runs past with a capital letter ("Anne Marlon" and the
  // model's "arlon Berthe") comes back as well: the name it holds beyond the winner would otherwise
  // stay in clear, and the protected text gives that rest its own placeholder. A part beyond the
  // winner without a capital ("😀 " or "vu " before "Jean Dupont") is no name and brings nothing back.
  const auto capital_in = [&](size_t start, size_t end) {
    if (start >= end) return false;
    const std::string_view part = run.text.slice(start, end);
    for (size_t pos = 0; pos < part.size();) {
      if (u::is_upper(u::decode_at(part, pos))) return true;
    }
    return false;
  };
  const auto runs_past = [&](const Entity& c, const Entity& k) {
    return c.label == entity::label::kPer && k.label == entity::label::kPer &&
           (capital_in(c.start, std::min(k.start, c.end)) || capital_in(std::max(k.end, c.start), c.end));
  };
  //
  // Those that come back are in order of start too: they join the kept findings in one merge at the
  // end, each after the kept findings that start where it does.
  std::vector<Entity> back;
  const auto blocks = [&](const std::vector<Entity>& list, const Entity& c) {
    conflicts_in(list, c, conflicts);
    return std::any_of(conflicts.begin(), conflicts.end(), [&](size_t i) { return !runs_past(c, list[i]); });
  };
  for (const size_t i : lost) {
    Entity& c = candidates[i];
    if (blocks(kept, c) || blocks(back, c)) continue;
    back.push_back(std::move(c));
  }
  candidates.clear();
  candidates.reserve(kept.size() + back.size());
  std::merge(std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()),
             std::make_move_iterator(back.begin()), std::make_move_iterator(back.end()),
             std::back_inserter(candidates),
             [](const Entity& a, const Entity& b) { return a.start < b.start; });
}

Resolution finalize_result(Run& run) {
  Resolution out;
  out.entities.reserve(run.candidates.size());
  out.alias_of.reserve(run.candidates.size());
  for (Entity& e : run.candidates) {
    if (e.label == entity::label::kPer) trim_courtesy_title(run.text, e);
    out.alias_of.push_back(out.entities.size());
    out.entities.push_back(std::move(e));
  }
  return out;
}

}  // namespace merovan_core::resolver
