// The resolution run and its first six stages: the three detectors' lists prepared apart, then
// joined and filtered.
#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "address_passes.hpp"
#include "merovan_core/memory.hpp"
#include "merovan_core/resolver.hpp"
#include "merovan_unicode/unicode.hpp"
#include "resolver_internal.hpp"
#include "resolver_slices.hpp"
#include "resolver_stages_common.hpp"

namespace merovan_core::resolver {

namespace rx = regex_engine;
namespace u = merovan_unicode;
using detail::chars_before;
using detail::length;
using detail::one_of;

Resolution Resolver::resolve_aliased(std::vector<Entity> ner, std::vector<Entity> rules,
                                     std::vector<Entity> gazetteer_found, std::string_view text,
                                     const gazetteer::Gazetteer& gazetteer,
                                     const pack::StoreResources& store) const {
  return resolve_aliased(std::move(ner), std::move(rules), std::move(gazetteer_found), Text(text), gazetteer,
                         store);
}

Resolution Resolver::resolve_aliased(std::vector<Entity> ner, std::vector<Entity> rules,
                                     std::vector<Entity> gazetteer_found, const Text& view,
                                     const gazetteer::Gazetteer& gazetteer,
                                     const pack::StoreResources& store) const {
  Run run{*this, view, gazetteer, store, std::move(ner), std::move(rules), std::move(gazetteer_found), {}};
  cut_ner_at_identifiers(run);
  trim_ner_persons(run);
  join_elided_ner_spans(run);
  widen_ner_places(run);
  // Before each stage that remakes the lists, what the stages before it freed is given back.
  memory::release_freed(view.size());
  context_and_surface(run);
  trim_rules_to_ner(run);
  memory::release_freed(view.size());
  merge_adjacent(run);
  memory::release_freed(view.size());
  filter_join_exclude(run);
  memory::release_freed(view.size());
  merge_type_location(run);
  split_enumerations(run);
  refine_candidates(run);
  recover_organisations(run);
  trim_titles(run);
  refine_dates(run);
  compose_addr_full(run);
  refine_places(run);
  memory::release_freed(view.size());
  finalize_arbitrate(run);
  return finalize_result(run);
}

namespace {

bool is_apostrophe(char32_t c) { return c == U'\'' || c == U'\u2019'; }

bool in(std::string_view value, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

// The apostrophe position at which model spans p and then e would join, if any.
std::optional<size_t> elision_point(const Text& text, const Entity& p, const Entity& e) {
  if (p.end > e.start) return std::nullopt;
  const size_t n = text.size();
  std::optional<size_t> k;
  if (e.start - p.end == 1) {
    if (p.end < n && is_apostrophe(text.at(p.end))) k = p.end;
  } else if (e.start == p.end) {
    if (p.end > 0 && p.end - 1 < n && is_apostrophe(text.at(p.end - 1))) {
      k = p.end - 1;
    } else if (e.start < n && is_apostrophe(text.at(e.start))) {
      k = e.start;
    }
  }
  if (!k) return std::nullopt;
  size_t letters = 0;
  for (size_t j = *k; j > 0 && u::is_alpha(text.at(j - 1)); --j) ++letters;
  if (letters < 1 || letters > 2) return std::nullopt;
  if (*k + 1 >= n || !u::is_alpha(text.at(*k + 1))) return std::nullopt;
  return k;
}

}  // namespace

namespace {

// Characters no name holds: a model span of a person running over one of them is two findings.
bool separates_names(char32_t c) {
  switch (c) {
    case U'\u2014':  // em dash
    case U'\u2013':  // en dash
    case U'\u00AB':  // «
    case U'\u00BB':  // »
    case U'"':
    case U'\u201C':
    case U'\u201D':
    case U'(':
    case U')':
    case U'[':
    case U']':
    case U',':
    case U';':
    case U':':
    case U'/':
    case U'|':
    case U'!':
    case U'?':
      return true;
    default:
      return false;
  }
}

// Whether a word cannot be part of a name at its ends: it begins with a lower-case letter ("va",
// "mieux", "vu") other than an elision before a capital ("d'Ornano"), or holds no letter at all.
bool is_common_word(std::string_view w) {
  size_t pos = 0;
  const char32_t first = u::decode_at(w, pos);
  if (!u::any_alpha(w)) return true;
  if (!u::is_alpha(first) || u::is_upper(first)) return false;
  for (size_t i = 0; i < 3 && pos < w.size(); ++i) {
    const char32_t c = u::decode_at(w, pos);
    if (c == U'\'' || c == U'\u2019') return pos >= w.size() || !u::is_upper(u::decode_at(w, pos));
    if (!u::is_alpha(c)) break;
  }
  return true;
}

}  // namespace

namespace {

// Labels of the structured identifiers the rules find: each is replaced whole or not at all.
constexpr std::array<std::string_view, 5> kIdentifiers = {entity::label::kEmail, entity::label::kPhone,
                                                          entity::label::kNir, entity::label::kCafNum,
                                                          entity::label::kIdDossier};

}  // namespace

// Stage 0: the model reads an e-mail address or a number as words, and its span can run from the
// name before into the address ("Farien Malouet <farien"), lie inside it ("melisse") or cover it.
// Such a span would either win over the identifier or keep it from being replaced, leaving part of
// it in clear. A model span loses the characters of every identifier the rules found: the parts
// before and after it go on as findings of their own (with the same label and attributes), without
// the punctuation at their ends; a part without a letter is dropped.
// The same holds for a part of an address the rules found (its commune, its street, the whole
// address) that a model span begins or ends inside a word of: "Rochemaure-sur-" as a place and
// "Lèze" as an organisation would shorten the address to "Rochemaure" and leave "-sur-" in clear.
void cut_ner_at_identifiers(Run& run) {
  // The identifiers' characters as sorted, disjoint intervals, so that each model span finds the
  // ones it meets by a binary search.
  std::vector<std::pair<size_t, size_t>> taken;
  for (const Entity& r : run.rules) {
    if (one_of(r.label, kIdentifiers) && r.start < r.end) taken.emplace_back(r.start, r.end);
  }
  // The model spans' ends that fall inside a word (hyphens and apostrophes join its pieces), sorted.
  const auto in_word = [&](size_t i) {
    const auto joined = [](char32_t c) { return u::is_alnum(c) || c == U'-' || is_apostrophe(c); };
    return i > 0 && i < run.text.size() && joined(run.text.at(i - 1)) && joined(run.text.at(i));
  };
  std::vector<size_t> cuts;
  for (const Entity& e : run.ner) {
    for (const size_t at : {e.start, e.end}) {
      if (in_word(at)) cuts.push_back(at);
    }
  }
  std::ranges::sort(cuts);
  for (const Entity& r : run.rules) {
    if (r.label != entity::label::kAddr || cuts.empty()) continue;
    const auto next = std::ranges::upper_bound(cuts, r.start);
    if (next != cuts.end() && *next < r.end) taken.emplace_back(r.start, r.end);
  }
  if (taken.empty()) return;
  std::ranges::sort(taken);
  size_t merged = 0;
  for (size_t k = 1; k < taken.size(); ++k) {
    if (taken[k].first <= taken[merged].second) {
      taken[merged].second = std::max(taken[merged].second, taken[k].second);
    } else {
      taken[++merged] = taken[k];
    }
  }
  taken.resize(merged + 1);

  const auto is_kept = [&](size_t i) { return u::is_alnum(run.text.at(i)); };
  std::vector<Entity> out;
  out.reserve(run.ner.size());
  for (Entity& e : run.ner) {
    const size_t end = std::min(e.end, run.text.size());
    auto it = std::ranges::partition_point(taken, [&](const auto& t) { return t.second <= e.start; });
    if (end <= e.start || it == taken.end() || it->first >= end) {
      out.push_back(std::move(e));
      continue;
    }
    // The pieces of the span between the identifiers it meets.
    for (size_t i = e.start; i < end;) {
      const size_t j = it != taken.end() && it->first < end ? std::max(it->first, i) : end;
      size_t a = i;
      size_t b = j;
      while (a < b && !is_kept(a)) ++a;
      while (b > a && !is_kept(b - 1)) --b;
      const std::string_view piece = run.text.slice(a, b);
      if (u::any_alpha(piece)) {
        Entity part = e;
        part.start = a;
        part.end = b;
        part.text = std::string(piece);
        out.push_back(std::move(part));
      }
      if (j >= end) break;
      i = it->second;
      ++it;
    }
  }
  run.ner = std::move(out);
}

// Stage 0: a model span of a person can run on past the name ("Thomas Valence va mieux") or over
// punctuation into the next name ("Jean Dupont — « Jean Dupont"): replaced whole, it would take the
// words around the name with it and give the name a second placeholder; refused as too long, it
// would leave the names in clear. Such a span is cut at the punctuation no name holds, each piece
// going on as a finding of its own (stripped, with the same label and attributes), and each piece
// loses the words at its ends that begin with a lower-case letter or hold no letter ("vu", "va
// mieux", an emoji), unless a rule or gazetteer finding covers them. A piece made only of such words
// is left as it is; a piece without a letter is dropped.
void trim_ner_persons(Run& run) {
  // The rule and gazetteer findings by start, each with the furthest end of those that start at or
  // before it: a span is covered when one starting at or before it ends at or after its end.
  std::vector<std::pair<size_t, size_t>> spans;
  spans.reserve(run.rules.size() + run.gazetteer_found.size());
  for (const auto* list : {&run.rules, &run.gazetteer_found}) {
    for (const Entity& f : *list) spans.emplace_back(f.start, f.end);
  }
  std::ranges::sort(spans);
  for (size_t k = 1; k < spans.size(); ++k) spans[k].second = std::max(spans[k].second, spans[k - 1].second);
  const auto covered = [&](size_t start, size_t end) {
    const auto after = std::ranges::upper_bound(spans, start, {}, &std::pair<size_t, size_t>::first);
    return after != spans.begin() && std::prev(after)->second >= end;
  };
  // The piece [from, to) of `e`'s text (bytes), cut after its last name word.
  const auto piece_of = [&](const Entity& e, size_t from, size_t to) -> std::optional<Entity> {
    const size_t first = e.start + chars_before(e.text, from);
    auto kept = address::detail::strip_piece(std::string_view(e.text).substr(from, to - from), first);
    if (!u::any_alpha(kept.text)) return std::nullopt;
    const std::vector<std::string_view> words = u::split_whitespace(kept.text);
    const auto trimmable = [&](std::string_view w) {
      if (!is_common_word(w)) return false;
      const size_t at =
          kept.start + chars_before(kept.text, static_cast<size_t>(w.data() - kept.text.data()));
      return !covered(at, at + u::char_count(w));
    };
    size_t begin = 0;
    size_t keep = words.size();
    if (std::any_of(words.begin(), words.end(), [](std::string_view w) { return !is_common_word(w); })) {
      while (begin + 1 < keep && trimmable(words[begin])) ++begin;
      while (keep > begin + 1 && trimmable(words[keep - 1])) --keep;
    }
    Entity piece = e;
    const size_t from_byte = static_cast<size_t>(words[begin].data() - kept.text.data());
    const std::string_view last = words[keep - 1];
    const size_t to_byte = static_cast<size_t>(last.data() - kept.text.data()) + last.size();
    piece.text = kept.text.substr(from_byte, to_byte - from_byte);
    piece.start = kept.start + chars_before(kept.text, from_byte);
    piece.end = kept.start + chars_before(kept.text, to_byte);
    return piece;
  };
  std::vector<Entity> out;
  out.reserve(run.ner.size());
  for (Entity& e : run.ner) {
    if (e.label != entity::label::kPer) {
      out.push_back(std::move(e));
      continue;
    }
    std::vector<Entity> pieces;
    size_t from = 0;
    for (size_t pos = 0; pos < e.text.size();) {
      const size_t at = pos;
      if (!separates_names(u::decode_at(e.text, pos))) continue;
      if (auto piece = piece_of(e, from, at)) pieces.push_back(std::move(*piece));
      from = pos;
    }
    if (auto piece = piece_of(e, from, e.text.size())) pieces.push_back(std::move(*piece));
    if (pieces.empty()) {
      out.push_back(std::move(e));  // nothing but punctuation: left to the later stages
      continue;
    }
    for (Entity& piece : pieces) out.push_back(std::move(piece));
  }
  run.ner = std::move(out);
}

// Stage 1: "l'" and "d'" (one or two letters and an apostrophe) often end one model span while the
// word they elide starts the next; the two spans are one name.
void join_elided_ner_spans(Run& run) {
  if (run.text.size() == 0) return;
  std::vector<Entity> out;
  out.reserve(run.ner.size());
  for (auto& e : run.ner) {
    if (out.empty() || !elision_point(run.text, out.back(), e)) {
      out.push_back(std::move(e));
      continue;
    }
    Entity& p = out.back();
    const size_t start = p.start;
    const size_t end = e.end;
    const auto p_score = numeric_score(p);
    const auto e_score = numeric_score(e);
    if (length(e) > length(p)) p = std::move(e);
    p.start = start;
    p.end = end;
    p.text = std::string(run.text.slice(start, end));
    if (p_score && e_score) p.set_json(entity::key::kScore, std::min(*p_score, *e_score));
  }
  run.ner = std::move(out);
}

// Stage 2: a postcode right before a model place and a CEDEX mention right after it belong to it.
void widen_ner_places(Run& run) {
  if (run.text.size() == 0) return;
  for (auto& e : run.ner) {
    if (e.label != entity::label::kLocCity && e.label != entity::label::kLoc) continue;
    size_t start = e.start;
    size_t end = e.end;
    const size_t from = e.start < 7 ? 0 : e.start - 7;
    const std::string_view before = run.text.slice(from, e.start);
    if (const auto m = run.resolver.search("postcode_before_city", before)) {
      start = from + chars_before(before, m->first);
    }
    const std::string_view after = run.text.slice(e.end, e.end + 12);
    if (const auto m = run.resolver.search("cedex_after_city", after); m && m->first == 0) {
      end = e.end + chars_before(after, m->second);
    }
    if (start == e.start && end == e.end) continue;
    e.start = start;
    e.end = end;
    e.text = std::string(run.text.slice(start, end));
  }
}

// Stage 3. The rule candidates never go through the two context passes.
void context_and_surface(Run& run) {
  const Resolver& r = run.resolver;
  if (run.text.size() != 0) {
    run.ner = r.detect_address_context(std::move(run.ner), run.text);
    if (!run.gazetteer_found.empty()) {
      run.gazetteer_found = r.detect_address_context(std::move(run.gazetteer_found), run.text);
    }
    run.ner = r.reclassify_loc_to_etab(std::move(run.ner), run.text);
    if (!run.gazetteer_found.empty()) {
      run.gazetteer_found = r.reclassify_loc_to_etab(std::move(run.gazetteer_found), run.text);
    }
  }
  run.ner = r.clean_surface_artifacts(std::move(run.ner), run.gazetteer);
  run.rules = r.clean_surface_artifacts(std::move(run.rules), run.gazetteer);
  if (!run.gazetteer_found.empty()) {
    run.gazetteer_found = r.clean_surface_artifacts(std::move(run.gazetteer_found), run.gazetteer);
  }
}

namespace {

// Organisation categories of the rule detector precise enough to be cut by the model.
constexpr std::array<std::string_view, 41> kSpecificOrganisations = {
    "ORG_DEPARTEMENT",
    "ORG_REGION",
    "ORG_PREFECTURE",
    "ORG_CCAS_CIAS",
    "ORG_SIAO",
    "ORG_ASE",
    "ORG_PJJ",
    "ORG_MDPH",
    "ORG_PMI",
    "ORG_ARS",
    "ORG_DDETS",
    "ORG_CAF",
    "ORG_CPAM",
    "ORG_URSSAF",
    "ORG_MSA",
    "ORG_CARSAT",
    "ORG_CNAV",
    "ORG_CH_CHU",
    "ORG_EPSM",
    "ORG_CMP",
    "ORG_CMPP",
    "ORG_CAMSP",
    "ORG_CHRS",
    "ORG_SAMU_SOCIAL",
    "ORG_CADA",
    "ORG_HUDA",
    "ORG_MISSION_LOCALE",
    "ORG_POLE_EMPLOI",
    "ORG_BAILLEUR_SOC",
    "ORG_JUSTICE",
    "ORG_CROIX_ROUGE",
    "ORG_EMMAUS",
    "ORG_SECOURS_POP",
    "ORG_SECOURS_CATHO",
    "ORG_FONDATION_ABBE_PIERRE",
    "ORG_ARMEE_SALUT",
    "ORG_APF",
    "ORG_UNAPEI",
    "ORG_SAUVEGARDE",
    "ORG_ASEI",
    "ORG_APAJH",
};

// Of those, the ones whose name ends with the place they serve ("CMP de Belleville").
constexpr std::array<std::string_view, 15> kEndsWithPlace = {
    "ORG_CMP",    "ORG_PMI",       "ORG_PJJ",         "ORG_CMPP",         "ORG_EPSM",
    "ORG_CHRS",   "ORG_CADA",      "ORG_HUDA",        "ORG_MDPH",         "ORG_CAMSP",
    "ORG_CH_CHU", "ORG_CCAS_CIAS", "ORG_SAMU_SOCIAL", "ORG_BAILLEUR_SOC", "ORG_MISSION_LOCALE",
};

// Social-security bodies: their rule span is kept whatever the model says at its start.
constexpr std::array<std::string_view, 6> kSocialSecurity = {"ORG_CAF",  "ORG_MSA",    "ORG_CPAM",
                                                             "ORG_CNAV", "ORG_CARSAT", "ORG_URSSAF"};

constexpr std::string_view kNerValidated = "RULES_NER_VALIDATED";
constexpr std::string_view kNerTrimmed = "RULES_NER_TRIMMED";

// The first of `among` with the smallest (or, `longest`, the largest) span.
const Entity* by_length(const std::vector<const Entity*>& among, bool longest) {
  const Entity* best = nullptr;
  for (const Entity* c : among) {
    if (best == nullptr || (longest ? length(*c) > length(*best) : length(*c) < length(*best))) best = c;
  }
  return best;
}

}  // namespace

// Stage 4.
void trim_rules_to_ner(Run& run) {
  // The model's places and organisations by start, so that each rule finding meets only those that
  // can reach it: none is longer than `longest`.
  std::vector<size_t> places;
  size_t longest = 0;
  for (size_t i = 0; i < run.ner.size(); ++i) {
    const Entity& n = run.ner[i];
    if (n.label == entity::label::kLocCity || n.label == entity::label::kOrg ||
        n.label == entity::label::kLoc) {
      places.push_back(i);
      if (n.end > n.start) longest = std::max(longest, n.end - n.start);
    }
  }
  std::ranges::stable_sort(places, [&](size_t a, size_t b) { return run.ner[a].start < run.ner[b].start; });
  // Each rule finding is trimmed on its own: on slices at once.
  detail::keep_where(run.rules, [&](Entity& r) {
    std::vector<size_t> found;
    const size_t rs = r.start;
    const size_t re = r.end;
    const std::string s = r.sub_label.value_or("");
    // The overlapping ones in the model's order.
    const size_t lowest = rs + 1 > longest ? rs + 1 - longest : 0;
    auto it = std::ranges::partition_point(places, [&](size_t i) { return run.ner[i].start < lowest; });
    for (; it != places.end() && run.ner[*it].start < re; ++it) {
      if (run.ner[*it].end > rs) found.push_back(*it);
    }
    std::ranges::sort(found);
    std::vector<const Entity*> overlapping;
    overlapping.reserve(found.size());
    for (const size_t i : found) overlapping.push_back(&run.ner[i]);
    if (one_of(s, kSpecificOrganisations)) {
      if (overlapping.empty()) return true;
      if (one_of(s, kEndsWithPlace)) {
        const auto place = std::find_if(overlapping.begin(), overlapping.end(), [&](const Entity* n) {
          return (n->label == entity::label::kLoc || n->label == entity::label::kLocCity) && n->start > rs &&
                 n->end <= re;
        });
        if (place != overlapping.end()) {
          r = trim_rules_to_ner(run.text, s, rs, (*place)->end, kNerTrimmed, **place);
          return true;
        }
      }
      std::vector<const Entity*> near;
      for (const Entity* n : overlapping) {
        const size_t distance = n->start > rs ? n->start - rs : rs - n->start;
        if (distance < 3) near.push_back(n);
      }
      if (near.empty() || one_of(s, kSocialSecurity)) return true;
      const Entity* shortest = by_length(near, false);
      if (shortest->end < re)
        r = trim_rules_to_ner(run.text, s, shortest->start, shortest->end, kNerTrimmed, *shortest);
      return true;
    } else if (s == "ORG_ASSOC_NAT" || s == "ORG_ASSOC_GENERIC" || s == "ORG_FONDATION_GENERIC") {
      // A generic association is kept only where the model sees an organisation or a place too.
      if (overlapping.empty()) return false;
      const Entity* longest = by_length(overlapping, true);
      if (longest->start >= rs && longest->end <= re) {
        r = trim_rules_to_ner(run.text, s, longest->start, longest->end, kNerValidated, *longest);
      }
    }
    return true;
  });
}

// Stage 5.
void merge_adjacent(Run& run) {
  const Resolver& r = run.resolver;
  run.ner = r.merge_adjacent_same_type(std::move(run.ner), run.text);
  run.rules = r.merge_adjacent_same_type(std::move(run.rules), run.text);
  if (!run.gazetteer_found.empty()) {
    run.gazetteer_found = r.merge_adjacent_same_type(std::move(run.gazetteer_found), run.text);
  }
}

namespace {

// Whether a rule finding is a simple measure or a generic designation, and not a named one.
bool is_unspecific(const Resolver& r, const Entity& e) {
  const std::string_view s = e.sub_label ? std::string_view(*e.sub_label) : std::string_view();
  if (in(s, {"ETAB_SAMSAH", "ETAB_FOYER_SPECIALISE", "ETAB_CMS", "ETAB_MECS", "ETAB_SAVS", "ETAB_CHRS"})) {
    return false;
  }
  const auto designated = [&] {
    return std::any_of(r.designation_patterns().begin(), r.designation_patterns().end(),
                       [&](const rx::Engine& p) { return rx::is_match(p, e.text); });
  };
  if (r.simple_measures().contains(s) && !designated()) return true;
  const bool generic = std::any_of(r.generic_establishments().begin(), r.generic_establishments().end(),
                                   [&](const rx::Engine& p) {
                                     const auto m = rx::find(p, e.text);
                                     return m && m->start == 0;
                                   });
  return generic && !designated();
}

// Whether a candidate is one of the values never accepted, unless a place follows it at once ("Etat
// de Californie" is not "Etat").
bool is_excluded(const Run& run, const Entity& e) {
  const Resolver& r = run.resolver;
  if (r.exclusions().empty()) return false;
  const std::string key(u::strip(u::lower(e.text)));
  const std::string reduced = rx::replace_all(r.re("excluded_acronym_suffix"), key);
  if (!r.exclusions().contains(key) && !r.exclusions().contains(reduced)) return false;
  const auto m = r.search("followed_by_place", run.text.slice(e.end, e.end + 40));
  return !(m && m->first == 0);
}

}  // namespace

// Stage 6.
void filter_join_exclude(Run& run) {
  // Both questions are asked of each candidate on its own: on slices at once.
  detail::erase_where(run.rules, [&](const Entity& e) { return is_unspecific(run.resolver, e); });
  auto& all = run.candidates;
  all.reserve(all.size() + run.ner.size() + run.rules.size() + run.gazetteer_found.size());
  for (auto* list : {&run.ner, &run.rules, &run.gazetteer_found}) {
    for (auto& e : *list) all.push_back(std::move(e));
    // Released, not only emptied: the three lists' storage would otherwise stay held beside the
    // combined list for the rest of the run.
    std::vector<Entity>().swap(*list);
  }
  detail::erase_where(all, [&](const Entity& e) { return is_excluded(run, e); });
}

}  // namespace merovan_core::resolver
