// The frame of a detection call, and its first three stages: organisations, establishments and
// postal addresses.
#include <algorithm>
#include <array>

#include "merovan_core/parallel.hpp"
#include "merovan_core/rules_resources.hpp"
#include "merovan_unicode/unicode.hpp"
#include "rules_call.hpp"

namespace merovan_core::rules {

namespace {

// Below this length a text is scanned on the calling thread alone: starting threads would cost more
// than the scans they share.
constexpr size_t kParallelScanFrom = size_t{64} * 1024;

}  // namespace

namespace detail {

namespace {

namespace u = merovan_unicode;

// Words that follow an organisation's name in running text without belonging to it; compared with a
// lower-cased word of the finding as a whole.
constexpr std::array<std::string_view, 17> kContextWords = {
    "tel",           "tél",        "téléphone",   "refus",        "mais",          "avec",
    "pour",          "bureau",     "depuis",      "situé",        "contact",       "établi",
    "établissement", "permanence", "financement", "hebdomadaire", "consultations",
};

// An extension whose text holds one of these runs past the end of a sentence or a clause.
constexpr std::string_view kExtensionStops = ":;!.?";

constexpr size_t kExtensionWindow = 50;
constexpr size_t kMinServiceSocialRest = 2;
constexpr size_t kMinAddress = 3;

bool is_context_word(std::string_view word) {
  const std::string lowered = u::lower(word);
  return std::find(kContextWords.begin(), kContextWords.end(), lowered) != kContextWords.end();
}

bool has_label(const std::vector<std::string>& labels, std::initializer_list<std::string_view> wanted) {
  return std::any_of(labels.begin(), labels.end(), [&](const std::string& label) {
    return std::find(wanted.begin(), wanted.end(), label) != wanted.end();
  });
}

// A social-service designation ("service social du …") is kept only when the name that follows it
// is recognised as an organisation, a place or an establishment by another detector.
bool service_social_is_named(Call& call, std::string_view value) {
  const auto split = regex_engine::find(call.rules.code(Rules::kServiceSocialSplit).engine, value);
  if (!split) return false;
  const std::string rest(u::strip(value.substr(split->end)));
  if (u::char_count(rest) < kMinServiceSocialRest) return false;
  // Both detectors are always asked.
  const auto ner = call.fragments.ner_labels(rest);
  const auto gazetteer = call.fragments.gazetteer_labels(rest);
  return has_label(ner, {"ORG", "LOC"}) || has_label(gazetteer, {"ETAB", "ORG", "LOC"});
}

// The finding's piece grown by the location complement that `loc_extension` finds within the next
// 50 characters ("… de Lille", "… du Nord (59)"), unless that complement crosses a stop character.
// The piece ends with the complement's last non-blank character, so it stays a slice of the text
// whatever separated the two.
std::string_view extend_to_the_right(const Call& call, std::string_view piece) {
  const size_t n = call.doc.size();
  const size_t a = std::min(call.doc.charidx(call.byte_of(piece) + piece.size()), n);
  const size_t b = std::max(a, std::min(a + kExtensionWindow, n));
  const std::string_view context = call.chars(a, b);
  const auto match = regex_engine::find(call.rules.code(Rules::kLocExtension).engine, context);
  if (!match) return piece;
  const std::string_view ext = u::strip(context.substr(0, match->end));
  if (ext.empty() || ext.find_first_of(kExtensionStops) != std::string_view::npos) return piece;
  const size_t end = call.byte_of(ext) + ext.size();
  return call.text.substr(call.byte_of(piece), end - call.byte_of(piece));
}

// The piece without its trailing context words ("CCAS de Lens avec" → "CCAS de Lens"); unchanged
// when it holds nothing but context words.
std::string_view drop_trailing_context_words(std::string_view piece) {
  const auto words = u::split_whitespace(piece);
  for (auto word = words.rbegin(); word != words.rend(); ++word) {
    if (!is_context_word(*word)) {
      return piece.substr(0, static_cast<size_t>(word->data() + word->size() - piece.data()));
    }
  }
  return piece;
}

void detect_named_structures(Call& call, std::string_view section, std::string_view label,
                             bool organisations) {
  walk_section(call, section, false, [&](const std::string& category, const regex_engine::Hit& hit) {
    std::string_view piece = stripped_match(call, hit.start, hit.end);
    if (organisations && category == "ORG_SERVICE_SOCIAL" && !service_social_is_named(call, piece)) return;
    if (piece.empty()) return;
    piece = extend_to_the_right(call, piece);
    if (organisations && category.starts_with("ORG_")) piece = drop_trailing_context_words(piece);
    call.out.push_back(call.finding(piece, label, category));
  });
}

}  // namespace

std::string_view stripped_match(const Call& call, size_t start, size_t end) {
  return u::strip(call.text.substr(start, end - start));
}

void detect_organisations(Call& call) {
  detect_named_structures(call, "org_regex", entity::label::kOrg, true);
}

void detect_establishments(Call& call) {
  detect_named_structures(call, "etab_categories", entity::label::kEtab, false);
}

void detect_addresses(Call& call) {
  walk_section(call, "addr_regex", false, [&](const std::string& category, const regex_engine::Hit& hit) {
    std::string_view value = stripped_match(call, hit.start, hit.end);
    if (u::char_count(value) < kMinAddress) return;
    // An address ends with its line.
    if (const size_t lf = value.find('\n'); lf != std::string_view::npos) {
      value = u::strip(value.substr(0, lf));
      if (u::char_count(value) < kMinAddress) return;
    }
    call.out.push_back(call.finding(value, entity::label::kAddr, category));
  });
}

ScannedHits scan_sections(const Rules& rules, std::string_view text, uint32_t threads) {
  ScannedHits scanned(rules.patterns().size());
  std::vector<size_t> indices;
  for (const std::string_view name : pack::kDetectedRuleSections) {
    const auto* categories = rules.section(name);
    if (categories == nullptr) continue;
    for (const auto& category : *categories) {
      indices.insert(indices.end(), category.pattern_indices.begin(), category.pattern_indices.end());
    }
  }
  // A section searched twice (the same name listed twice) is scanned once.
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  // A pattern is tried only where it may match, when that is known (`Rules::match_starts`).
  const auto starts = rules.match_starts(text);
  // Each entry is written by exactly one call, so the threads share nothing but the patterns.
  parallel::for_each_index(indices.size(), threads, [&](size_t k) {
    const size_t index = indices[k];
    const auto& engine = rules.patterns()[index].engine;
    scanned[index] = starts[index] ? regex_engine::hits_at(engine, text, *starts[index], true)
                                   : regex_engine::hits(engine, text, true);
    return true;
  });
  return scanned;
}

}  // namespace detail

std::vector<Entity> Rules::detect(std::string_view text, FragmentDetectors& fragments) const {
  const Doc doc(text);
  std::vector<Entity> out;
  // Every pattern scans the whole text independently of the others: on a long text the scans are
  // shared out over the cores first, and the stages then read their matches in pack order.
  const uint32_t threads = text.size() >= kParallelScanFrom ? parallel::available_cores() : 1;
  const detail::ScannedHits scanned = detail::scan_sections(*this, text, threads);
  detail::Call call{*this, text, doc, fragments, out, scanned};
  detail::detect_organisations(call);
  detail::detect_establishments(call);
  detail::detect_addresses(call);
  detail::detect_simple_sections(call);
  detail::detect_case_identifiers(call);
  for (auto& finding : out) {
    finding.start = doc.byte_at(finding.start);
    finding.end = doc.byte_at(finding.end);
  }
  return out;
}

}  // namespace merovan_core::rules
