/*
 * Turns a pack's gazetteer section into the tables that detection reads: two multi-pattern
 * matchers, the city candidate expressions, the city index and the name sets. Each matcher reports
 * a pattern by number, and that number indexes a pattern vector filled in the same loop as the
 * matcher's input. `create` returns an error at the first resource it refuses, so a caller never
 * receives a half-filled object.
 */
#include "merovan_core/gazetteer.hpp"

#include <fmt/format.h>

#include "merovan_unicode/unicode.hpp"

namespace merovan_core::gazetteer {
namespace mu = merovan_unicode;

namespace {

// Counts characters, not bytes, because detection subtracts this length from a match's end in
// characters: "Évry" is 4 long, so a match ending at character 10 starts at 6.
uint32_t char_len(std::string_view text) { return static_cast<uint32_t>(mu::char_count(text)); }

// Folds one character to one character, so the length taken from the unfolded entry also holds for
// the folded one. Detection folds the text with the same function; the two must stay alike or
// entries stop matching.
std::string folded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) mu::append_utf8(mu::re_fold(mu::decode_at(text, pos)), out);
  return out;
}

}  // namespace

Gazetteer::Gazetteer(Gazetteer&&) noexcept = default;
Gazetteer& Gazetteer::operator=(Gazetteer&&) noexcept = default;
Gazetteer::~Gazetteer() = default;

std::expected<Gazetteer, GazetteerError> Gazetteer::create(const pack::GazetteerResources& section) {
  Gazetteer g;

  // Keyword texts are kept as written: detection matches them against the lower-cased text, so only
  // a keyword written in lower case can match. An empty keyword is numbered but never matched.
  std::vector<std::string> keywords;
  for (size_t d = 0; d < section.ahocorasick.size(); ++d) {
    const pack::AcDetector& detector = section.ahocorasick[d];
    // Detection searches only the lower-cased text, where case can no longer be told apart.
    if (detector.case_sensitive) {
      return std::unexpected(GazetteerError{
          fmt::format("{} : détecteur sensible à la casse non pris en charge", detector.gazetteer)});
    }
    for (const pack::KeywordEntry& e : detector.entries) {
      keywords.push_back(e.text);
      std::optional<std::string> label;
      if (auto l = pack::keyword_entity_label(e.entry_label)) label.emplace(*l);
      // Pushed even when there is no label, to keep pattern numbers aligned with `keywords`;
      // detection drops the hits of such a pattern.
      g.keyword_patterns_.push_back(
          AcPattern{e.entry_label, static_cast<uint32_t>(d), char_len(e.text), std::move(label)});
    }
  }
  auto keyword_matcher = aho_corasick::Matcher::build(keywords);
  if (!keyword_matcher) return std::unexpected(GazetteerError{keyword_matcher.error().message()});
  g.keyword_matcher_ = std::move(*keyword_matcher);

  std::vector<std::string> entries;
  for (size_t d = 0; d < section.regex.size(); ++d) {
    for (const pack::ListEntry& e : section.regex[d].entries) {
      entries.push_back(folded(e.text));
      // `d` is the detector's position in the section and later selects its name in
      // `regex_names_`.
      g.regex_patterns_.push_back(
          RxPattern{e.sub_label, e.label, static_cast<uint32_t>(d), char_len(e.text)});
    }
  }
  auto regex_matcher = aho_corasick::Matcher::build(entries);
  if (!regex_matcher) return std::unexpected(GazetteerError{regex_matcher.error().message()});
  g.regex_matcher_ = std::move(*regex_matcher);

  // The candidate scan applies these two classes itself; any other pack would mean something else.
  const auto& first = section.cities_candidate_first;
  if (first.size() != 2 || first[0] != "A-Z" || first[1] != "\u00C0-\u0178") {
    return std::unexpected(GazetteerError{"classe initiale des candidats villes inattendue"});
  }

  auto dfa = regex_engine::compile_engine(section.cities_candidate_dfa);
  if (!dfa) return std::unexpected(GazetteerError{dfa.error().message()});
  // The pattern runs once per capitalised word group of every text: it must be one the linear-time
  // engine holds.
  if (!dfa->is_linear()) {
    return std::unexpected(GazetteerError{fmt::format(
        "{} : le motif de fin des candidats villes demande le moteur à retour arrière (références "
        "arrière, assertions avant ou arrière), refusé ici",
        section.cities_candidate_dfa)});
  }
  g.candidate_dfa_ = std::move(*dfa);

  auto pattern =
      regex_engine::compile_backtracking(section.cities_candidate_pattern, kCandidateBacktrackLimit);
  if (!pattern) return std::unexpected(GazetteerError{pattern.error().message()});
  g.candidate_pattern_ = std::move(*pattern);

  // The names must follow the section's order, since the patterns refer to them by position.
  for (const auto& d : section.ahocorasick) g.keyword_names_.push_back(d.gazetteer);
  for (const auto& d : section.regex) g.regex_names_.push_back(d.gazetteer);
  for (const std::string& s : section.regex_boundary_folded) {
    size_t pos = 0;
    // Only the first character of each string is kept. Detection folds a neighbouring character
    // before looking it up here, so the strings must already be folded.
    if (!s.empty()) g.boundary_chars_.insert(mu::decode_at(s, pos));
  }
  g.city_index_ = CityIndex(section.cities);
  // When a key occurs twice, the later value replaces the earlier one.
  for (const pack::NormalizedCity& c : section.cities_normalized)
    g.cities_normalized_.insert_or_assign(c.key, c.value);
  g.departements_.insert(section.departements.begin(), section.departements.end());
  return g;
}

// Tests for an exact normalized key, without the approximate search of `city_index_`.
bool Gazetteer::is_city(std::string_view name) const {
  if (name.empty() || cities_normalized_.empty()) return false;
  return cities_normalized_.contains(city_test_key(name));
}

// `start` and `end` are byte offsets into the searched text, with `end` one past the last byte;
// attributes are set in the order listed.
Entity entity(size_t start, size_t end, std::string text, std::string label, std::string sub_label,
              std::initializer_list<std::pair<std::string_view, entity::AttrValue>> attrs) {
  Entity e;
  e.text = std::move(text);
  e.label = std::move(label);
  e.sub_label = std::move(sub_label);
  for (const auto& [key, value] : attrs) e.set_json(key, value);
  e.start = start;
  e.end = end;
  return e;
}

}  // namespace merovan_core::gazetteer
