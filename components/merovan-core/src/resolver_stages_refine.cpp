// Per-candidate refinements of the combined list: category names, address labels, the pack's
// reclassification rules, organisation sub-types, street prefixes, point-of-interest prefixes,
// organisations found as places, long titles, trailing punctuation and dates.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "resolver_internal.hpp"
#include "resolver_stages_common.hpp"

namespace merovan_core::resolver {
namespace {

namespace u = merovan_unicode;
using detail::chars;
using detail::contains;
using detail::contains_any;
using detail::effective_label;
using detail::is_place;
using detail::relabel;

// Rows are compared with a finding's whole sub-label, so "CMP" and "CMPP" can't be confused and
// their order in the table doesn't matter.
struct Rename {
  std::string_view category;
  std::string_view sub_label;
};

// Rule category names and the establishment or organisation category they stand for.
constexpr std::array<Rename, 22> kCategoryTable = {{
    {"MECS", "ETAB_MECS"},
    {"MAS", "ETAB_MAS"},
    {"FAM", "ETAB_FAM"},
    {"ITEP", "ETAB_ITEP"},
    {"IME", "ETAB_IME"},
    {"IMPRO", "ETAB_IMPRO"},
    {"IEM", "ETAB_IEM"},
    {"SESSAD", "ETAB_SESSAD"},
    {"EHPAD", "ETAB_EHPAD"},
    {"SAVS", "ETAB_SAVS"},
    {"SAMSAH", "ETAB_SAMSAH"},
    {"SSIAD", "ETAB_SSIAD"},
    {"CHRS", "ETAB_CHRS"},
    {"CHU_CH", "ORG_CH_CHU"},
    {"EPSM", "ORG_EPSM"},
    {"CRECHE", "ETAB_CRECHE"},
    {"POUPONNIERE", "ETAB_POUPONNIERE"},
    {"LIEU_VIE", "ETAB_LIEU_VIE"},
    {"FOYER_VIE", "ETAB_FOYER_VIE"},
    {"CMPP", "ETAB_CMPP"},
    {"CAMSP", "ETAB_CAMSP"},
    {"CMP", "ETAB_CMP"},
}};

// The sub-labels that may replace a bare address label. An address with a different sub-label
// keeps its general label.
constexpr std::array<std::string_view, 4> kAddressSubLabels = {"ADDR_FULL", "ADDR_APPT",
                                                               "ADDR_BATIMENT_RESIDENCE", "ADDR_STREET"};

// These words are looked up in lower-cased text, so an entry holding a capital would not be found.
constexpr std::array<std::string_view, 3> kUnapeiWords = {"unapei", "adapei", "apei"};
constexpr std::array<std::string_view, 5> kDisabilityWords = {"handicap", "autisme", "trisomie",
                                                              "polyhandicap", "imc"};
// Spellings with and without accents or ligatures are listed side by side, because the text is
// only passed through u::lower before the lookup.
constexpr std::array<std::string_view, 12> kSolidarityWords = {
    "restos du cœur",
    "restos du coeur",
    "secours populaire",
    "secours catholique",
    "emmaüs",
    "emmaus",
    "chrs",
    "samu social",
    "solidarité",
    "solidarite",
    "médecins du monde",
    "medecins du monde",
};

// One row for cut_title: a title beginning with `prefix` takes both labels. A prefix ending in a
// space asks for a whole word, so "CMP " does not fit "CMPP" and "CH " does not fit "CHU".
struct Abbreviation {
  std::string_view prefix;
  std::string_view label;
  std::string_view sub_label;
};

// Social-security bodies: the abbreviation names its pattern ("sigle_" + abbreviation).
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kSocialSecurity = {{
    {"CAF", "ORG_CAF"},
    {"CPAM", "ORG_CPAM"},
    {"MSA", "ORG_MSA"},
    {"URSSAF", "ORG_URSSAF"},
    {"CARSAT", "ORG_CARSAT"},
    {"CNAV", "ORG_CNAV"},
}};

// Beginnings of an upper-cased cut title and the category they give; the first that fits wins.
constexpr std::array<Abbreviation, 19> kTitleAbbreviations = {{
    {"CAMSP", "ETAB", "ETAB_CAMSP"},   {"CMPP", "ETAB", "ETAB_CMPP"},
    {"CMP ", "ETAB", "ETAB_CMP"},      {"EHPAD", "ETAB", "ETAB_EHPAD"},
    {"IME ", "ETAB", "ETAB_IME"},      {"ITEP", "ETAB", "ETAB_ITEP"},
    {"SESSAD", "ETAB", "ETAB_SESSAD"}, {"MECS", "ETAB", "ETAB_MECS"},
    {"MAS ", "ETAB", "ETAB_MAS"},      {"CHRS", "ETAB", "ETAB_CHRS"},
    {"SSIAD", "ETAB", "ETAB_SSIAD"},   {"SAVS", "ETAB", "ETAB_SAVS"},
    {"SAMSAH", "ETAB", "ETAB_SAMSAH"}, {"CENTRE HOSPITALIER", "ORG", "ORG_CH_CHU"},
    {"CH ", "ORG", "ORG_CH_CHU"},      {"CHU ", "ORG", "ORG_CH_CHU"},
    {"CHS ", "ORG", "ORG_CH_CHU"},     {"EPSM", "ORG", "ORG_EPSM"},
    {"CMS ", "ETAB", "ETAB_CMS"},
}};

// Titles at least this long are cut before a narrative continuation even without a time word.
constexpr size_t kLongTitle = 40;
// A cut title shorter than this is not kept.
constexpr size_t kShortestCutTitle = 5;
// Characters after a day and month in which a year is looked for.
constexpr size_t kYearWindow = 8;
// A text shorter than this keeps its trailing punctuation.
constexpr size_t kShortestTrimmed = 2;

// Both sets must stay pure ASCII: the loops using them test and drop one byte at a time, which
// would split a longer character.
constexpr std::string_view kTitleCutPunctuation = " ,-:;";
constexpr std::string_view kTrailingPunctuation = ",.!?)]}\"':;";

// The first rule that lists the current label and whose pattern matches wins. Returning at once
// keeps a second rule from acting on the category just given.
void apply_reclassify_rules(const Resolver& r, Entity& e) {
  if (!is_place(e) && e.label != entity::label::kOrg) return;
  for (const auto& rule : r.reclassify()) {
    if (std::find(rule.source_labels.begin(), rule.source_labels.end(), e.label) == rule.source_labels.end())
      continue;
    if (!regex_engine::is_match(rule.pattern, e.text)) continue;
    relabel(e, rule.target_category);
    e.set(entity::key::kSource, entity::source::kRules);
    e.set_json(entity::key::kReclassified, true);
    return;
  }
}

// Extends a place backwards over a street beginning found in the 20 characters before it. The
// matched words are put directly in front of the text, so the pattern has to reach the end of the
// window for text and span to agree.
void apply_street_prefix(const Resolver& r, const Text& text, Entity& e) {
  if (!is_place(e)) return;
  // Near the start of the document the window is shorter: a place starting at 12 gets characters 0
  // to 12, and the unsigned subtraction can't wrap.
  const size_t from = e.start >= 20 ? e.start - 20 : 0;
  const std::string_view window = text.slice(from, e.start);
  const auto m = regex_engine::find(r.re("street_prefix_before"), window);
  if (!m) return;
  e.text = std::string(window.substr(m->start, m->end - m->start)) + e.text;
  // Match positions are byte offsets while spans count characters, hence the conversion. With a
  // window from 30 and eight characters before the match, the new start is 38.
  e.start = from + detail::chars_before(window, m->start);
  relabel(e, entity::label::kAddrStreet);
  e.set(entity::key::kSource, "ENHANCED");
  e.set_json(entity::key::kStreetMerged, true);
}

// A city whose text begins with a point of interest ("gare de", "mairie de") keeps the name after it.
void apply_poi_prefix(const Resolver& r, Entity& e) {
  if (e.label != entity::label::kLocCity) return;
  for (const auto& pattern : r.poi_prefixes()) {
    const auto m = detail::match_at_start(pattern, e.text);
    if (!m) continue;
    const std::string_view after = std::string_view(e.text).substr(m->end);
    const detail::Trimmed rest = detail::strip_counted(after);
    // Fewer than three characters left is too little for a name, so the next pattern is tried and
    // the finding stays whole if none fits.
    if (chars(rest.text) < 3) continue;
    // Both ends move by the characters removed, so that the text stays the slice of its span.
    const size_t start = e.start + detail::chars_before(e.text, m->end) + rest.lead;
    const size_t end = e.end >= rest.trail ? e.end - rest.trail : e.end;
    e.text = std::string(rest.text);
    e.start = start;
    // For "gare de Lyon" at 10 to 22, a match on "gare de" and one stripped space give 10 + 7 + 1
    // = 18, with the end still 22. The maximum keeps the span from turning negative.
    e.end = std::max(start, end);
    return;
  }
}

// Organisations get a finer type from words of their text.
void refine_organisation_type(Entity& e) {
  const std::string& eff = effective_label(e);
  if (!e.label.starts_with("ORG") && !eff.starts_with("ORG")) return;
  const std::string low = u::lower(e.text);
  std::string_view type;
  // The order decides between groups. The disability words apply only while the type is still
  // general or already one of the two association types, whereas the first and last groups may
  // replace a more specific one.
  if (contains_any(low, kUnapeiWords)) {
    type = "ORG_UNAPEI";
  } else if ((eff == "ORG" || eff == "ORG_ASSOC_HANDICAP" || eff == "ORG_UNAPEI") &&
             contains_any(low, kDisabilityWords)) {
    type = "ORG_ASSOC_HANDICAP";
  } else if (contains_any(low, kSolidarityWords)) {
    type = "ORG_ASSOC_SOLIDARITE_SOCIALE";
  }
  // A type that is already right is left alone, so its source does not gain the suffix.
  if (type.empty() || type == eff) return;
  std::string source = source_or(e, "ENHANCED") + "_MICRO_TAXO";
  relabel(e, type);
  e.set(entity::key::kSource, std::move(source));
}

}  // namespace

// The first two passes settle label names over the whole list before the third, whose steps choose
// findings by label.
void refine_candidates(Run& run) {
  const Resolver& r = run.resolver;
  const Text& text = run.text;
  std::vector<Entity>& candidates = run.candidates;
  for (Entity& e : candidates) {
    if (!e.sub_label) continue;
    for (const auto& row : kCategoryTable) {
      if (*e.sub_label != row.category) continue;
      // The label changes only when it repeats the category name: "MECS" with sub-label "MECS"
      // becomes an establishment with "ETAB_MECS", while another label stays and only the
      // sub-label is rewritten.
      if (e.label == row.category) e.label = std::string(entity::label::kEtab);
      e.sub_label = std::string(row.sub_label);
      break;
    }
  }
  for (Entity& e : candidates) {
    if (e.label != entity::label::kAddr || !e.sub_label) continue;
    if (std::find(kAddressSubLabels.begin(), kAddressSubLabels.end(), *e.sub_label) !=
        kAddressSubLabels.end()) {
      // compose_addr_full picks its parts by label and not by sub-label, so the precise kind has
      // to be moved up here.
      e.label = *e.sub_label;
    }
  }
  for (Entity& e : candidates) {
    // Each step tests the label again, so a finding reclassified here is judged by its new label
    // in the steps below.
    apply_reclassify_rules(r, e);
    refine_organisation_type(e);
    apply_street_prefix(r, text, e);
    apply_poi_prefix(r, e);
  }
}

// Turns a place whose text names a known body into an organisation. The tests run from first to
// last and the first match gives the type.
void recover_organisations(Run& run) {
  const Resolver& r = run.resolver;
  std::vector<Entity>& candidates = run.candidates;
  for (Entity& e : candidates) {
    if (!is_place(e)) continue;
    const std::string low = u::lower(e.text);
    std::string_view type;
    // The first two patterns are given lower-cased text, the later ones the text as written, so
    // their case handling has to suit that.
    if (matches(r, "mission_locale", low)) {
      type = "ORG_MISSION_LOCALE";
    } else if (matches(r, "csapa", low)) {
      type = "ORG_CSAPA";
    } else if (matches(r, "unapei", e.text)) {
      type = "ORG_UNAPEI";
    } else if (matches(r, "social_security_orgs", e.text)) {
      // The general pattern only says that some body is named; this loop finds which. If no
      // abbreviation fits, the type stays empty and the place is left unchanged.
      for (const auto& [abbreviation, sub_type] : kSocialSecurity) {
        if (regex_engine::is_match(r.re("sigle_" + std::string(abbreviation)), e.text)) {
          type = sub_type;
          break;
        }
      }
    }
    if (type.empty()) continue;
    std::string source = source_or(e, "ENHANCED") + "_RECOVER_ORG";
    e.label = std::string(entity::label::kOrg);
    e.sub_label = std::string(type);
    e.set(entity::key::kSource, std::move(source));
    e.set_json(entity::key::kReclassified, true);
  }
}

namespace {

bool is_titled(const Entity& e) {
  const auto family = [](std::string_view s) { return s.starts_with("ORG_") || s.starts_with("ETAB_"); };
  return e.label == entity::label::kOrg || e.label == entity::label::kEtab || family(e.label) ||
         (e.sub_label && family(*e.sub_label));
}

// Cuts a long organisation or establishment title before the narrative that follows it.
void cut_title(const Resolver& r, const Text& text, Entity& e) {
  if (!is_titled(e)) return;
  const auto& breaks = r.narrative_break();
  if (breaks.empty()) return;
  if (!matches(r, "temporal_tail", e.text) && chars(e.text) < kLongTitle) return;
  std::optional<size_t> cut;
  for (const auto& pattern : breaks) {
    // The earliest break over all patterns counts: matches at 25 and 18 cut at 18.
    if (const auto m = regex_engine::find(pattern, e.text)) cut = cut ? std::min(*cut, m->start) : m->start;
  }
  if (!cut || *cut == 0) return;
  std::string_view prefix = std::string_view(e.text).substr(0, *cut);
  while (!prefix.empty() && contains(kTitleCutPunctuation, prefix.substr(prefix.size() - 1))) {
    prefix.remove_suffix(1);
  }
  if (prefix.empty() || chars(prefix) < kShortestCutTitle) return;
  const size_t end = e.start + chars(prefix);
  // The shortened title must be exactly what the document holds at this start. If the finding's
  // text differs from its span, the new end would be wrong, so nothing is changed.
  if (text.slice(e.start, end) != prefix) return;
  std::string title(prefix);
  const std::string upper = u::upper(title);
  e.text = std::move(title);
  e.end = end;
  // The labels may have been chosen from the uncut text, so the beginning of the title decides
  // again. Without a fitting row they stay as they were.
  for (const auto& row : kTitleAbbreviations) {
    if (!upper.starts_with(row.prefix)) continue;
    e.label = std::string(row.label);
    e.sub_label = std::string(row.sub_label);
    break;
  }
}

// The end moves back with the text: "Lyon)." ending at 20 becomes "Lyon" ending at 18. "A." stays
// whole, since one character would be left.
void trim_trailing_punctuation(Entity& e) {
  std::string_view kept = e.text;
  while (!kept.empty() && contains(kTrailingPunctuation, kept.substr(kept.size() - 1))) kept.remove_suffix(1);
  const size_t removed = e.text.size() - kept.size();  // one byte per character of the set
  if (removed == 0 || chars(kept) < kShortestTrimmed) return;
  e.text.resize(kept.size());
  e.end = e.end >= removed ? e.end - removed : 0;
}

}  // namespace

// Cutting comes first because it can leave a full stop or bracket at the new end, which the second
// pass then removes. That second pass covers findings of every label.
void trim_titles(Run& run) {
  const Resolver& r = run.resolver;
  const Text& text = run.text;
  std::vector<Entity>& candidates = run.candidates;
  for (Entity& e : candidates) cut_title(r, text, e);
  for (Entity& e : candidates) trim_trailing_punctuation(e);
}

void refine_dates(Run& run) {
  const Resolver& r = run.resolver;
  const Text& text = run.text;
  std::vector<Entity>& candidates = run.candidates;
  const size_t n = text.size();
  for (Entity& e : candidates) {
    if (e.label != entity::label::kDate && !(e.sub_label && *e.sub_label == entity::label::kDate)) continue;
    std::string_view t = e.text;
    size_t s = e.start;
    size_t end = e.end;
    bool prefix_cut = false;
    // Month and year are looked for in what follows the prefix, so the prefix itself can't count
    // as either.
    if (const auto m = detail::match_at_start(r.re("date_prefix"), t)) {
      s += detail::chars_before(t, m->end);
      t = t.substr(m->end);
      prefix_cut = true;
    }
    const bool month = matches(r, "date_has_month", t);
    const bool year = matches(r, "date_has_year", t);
    bool rewrite = prefix_cut;
    // "le 12 mars" at 100 to 110, followed by " 2021", becomes 103 to 115 if the prefix takes "le
    // " and the year pattern takes all five characters.
    if (month && !year && end <= n) {
      const std::string_view w = text.slice(end, end + kYearWindow);
      if (const auto m = detail::match_at_start(r.re("date_year_after"), w)) {
        end += detail::chars_before(w, m->end);
        rewrite = true;
      }
    }
    // A date with nothing to change keeps its text, as does one whose span would be empty or run
    // past the document. Otherwise the text is read again from the document, so that it matches
    // the new span.
    if (!rewrite || s >= end || end > n) continue;
    e.start = s;
    e.end = end;
    e.text = std::string(text.slice(s, end));
  }
}

}  // namespace merovan_core::resolver
