// The rule detector: the pattern rules of the pack's "rules" section turned into findings.
//
// `Rules` is compiled once from the pack (every pattern of every section, the 15 named patterns the
// detection steps use, the structured identifier formats) and is read-only afterwards; it may be
// shared by several threads. `Rules::detect` runs twelve stages over one text, each walking one
// section of the pack: organisations, establishments, addresses, dates, telephones, social-security
// numbers, family-allowance numbers, times, ages, e-mail addresses, initials and case identifiers.
//
// Every finding's `text` is exactly the slice of the analysed text between its byte offsets, so a
// later stage can always find, check and replace it where it was found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "merovan_core/aho_corasick.hpp"
#include "merovan_core/char_index.hpp"
#include "merovan_core/entity.hpp"
#include "merovan_core/regex_engine.hpp"
#include "merovan_core/rule_variant.hpp"
#include "merovan_core/rules_prefix.hpp"
#include "merovan_core/rules_resources.hpp"

namespace merovan_core::rules {

// Why the detector could not be built: a pattern neither engine compiles (the engine's own text,
// which begins with the pattern) or a missing named pattern ("motif {} absent du pack").
struct RulesError {
  std::string text;
  const std::string& message() const { return text; }
};

// One compiled pack pattern. Only the variant's `exact` text is compiled.
struct Pattern {
  regex_engine::Engine engine;

  static std::expected<Pattern, RulesError> create(const pack::RuleVariant& variant);
};

// How detection asks the pipeline's other detectors about a fragment of text (only for
// "ORG_SERVICE_SOCIAL" matches: the name after the designation, stripped, at least 2 characters).
// For each such match detection asks `ner_labels` then `gazetteer_labels`, always both, and looks
// only for "ORG"/"LOC" in the first answer and "ETAB"/"ORG"/"LOC" in the second. Implementations may
// keep state between calls (caches, timings), hence the non-const operations; detection keeps no
// result beyond the step that asked for it, and the object is used by one call at a time.
class FragmentDetectors {
 public:
  virtual ~FragmentDetectors() = default;
  // Labels of the named-entity model's findings in `fragment`; empty when there are none or when
  // the model failed.
  virtual std::vector<std::string> ner_labels(std::string_view fragment) = 0;
  // Labels of the gazetteer's findings in `fragment`.
  virtual std::vector<std::string> gazetteer_labels(std::string_view fragment) = 0;
};

// The character view of one text, which must outlive it: a character index that keeps the offset of
// every 16th character (see char_index.hpp), about half a byte per character.
class Doc {
 public:
  // `wide_from` is the length from which the sampled offsets take eight bytes (lower only in tests).
  explicit Doc(std::string_view text, size_t wide_from = UINT32_MAX)
      : text_(text), chars_(text, true, wide_from) {}

  size_t size() const { return chars_.size(); }
  // Byte offset of character `i` (<= `size()`; `size()` gives the text's length).
  size_t offset(size_t i) const { return chars_.byte_of(i); }
  // Whether character `i` (< `size()`) is a line feed: its first byte is one, as no other code point
  // starts with that byte.
  bool is_line_feed(size_t i) const { return text_[offset(i)] == '\n'; }
  // The index of the first character whose offset is at least `byte` (the character starting there
  // when `byte` is on a boundary; `size()` for the text's length, `size() + 1` past it).
  size_t charidx(size_t byte) const { return byte > text_.size() ? size() + 1 : chars_.chars_before(byte); }
  // Byte offset of character index `i`, clamped to the text's length.
  size_t byte_at(size_t i) const { return offset(i); }
  // Whether the offsets are sampled in eight bytes.
  bool wide() const { return chars_.wide_samples(); }

 private:
  std::string_view text_;
  CharIndex chars_;
};

// A rule finding: the given offsets and text, `label`, `sub_label` = `category`, and the attributes
// "source" = "RULES" then "score" = 1.0.
Entity entity(size_t start, size_t end, std::string text, std::string_view label, std::string_view category);

// One compiled category: its name and the positions of its patterns in `Rules::patterns()`.
struct RuleCategoryC {
  std::string name;
  std::vector<size_t> pattern_indices;
};

class Rules {
 public:
  // The 15 named patterns, in the order construction looks them up.
  static constexpr std::string_view kLocExtension = "loc_extension";
  static constexpr std::string_view kPhoneCandidate = "phone_candidate";
  static constexpr std::string_view kPhoneParenZero = "phone_paren_zero";
  static constexpr std::string_view kPhoneSeparators = "phone_separators";
  static constexpr std::string_view kServiceSocialSplit = "service_social_split";
  static constexpr std::string_view kIdCleanup = "id_cleanup";
  static constexpr std::string_view kIdDossierAnchor = "id_dossier_anchor";
  static constexpr std::string_view kIdSpecialAnchor = "id_special_anchor";
  static constexpr std::string_view kIdSiret = "id_siret";
  static constexpr std::string_view kIdFiness = "id_finess";
  static constexpr std::string_view kIdPhoneLike = "id_phone_like";
  static constexpr std::string_view kIdPostalCode = "id_postal_code";
  static constexpr std::string_view kIdShortAlnum = "id_short_alnum";
  static constexpr std::string_view kAgeNumber = "age_number";
  static constexpr std::string_view kAgeAddress = "age_address";
  static constexpr std::string_view kRequiredNames[15] = {
      kLocExtension, kPhoneCandidate,  kPhoneParenZero,  kPhoneSeparators, kServiceSocialSplit,
      kIdCleanup,    kIdDossierAnchor, kIdSpecialAnchor, kIdSiret,         kIdFiness,
      kIdPhoneLike,  kIdPostalCode,    kIdShortAlnum,    kAgeNumber,       kAgeAddress,
  };

  // Compiles every section pattern in pack order (section by section, category by category), then
  // the 15 named patterns in the order above, then the structured identifier formats. The first
  // failure ends construction: the compilation's message, or "motif {} absent du pack" naming the
  // first missing named pattern. Entries of `code` beyond the 15 names are not compiled. Of two
  // sections with the same name, only the later one is searched.
  static std::expected<Rules, RulesError> create(const pack::RulesResources& resources);

  // The findings of `text`, byte offsets into it (end exclusive), in the order the stages made them.
  // Never fails: a pattern whose search fails contributes no match.
  std::vector<Entity> detect(std::string_view text, FragmentDetectors& fragments) const;

  // The named pattern `name`, one of `kRequiredNames` (construction guarantees their presence).
  const Pattern& code(std::string_view name) const;

  // Whether `value` is a French telephone number once the matches of `phone_paren_zero`, then of
  // `phone_separators`, are removed: "+33" then 9 characters, or "0" then 9 characters.
  bool valid_phone(std::string_view value) const;

  const std::vector<Pattern>& patterns() const { return patterns_; }
  // The categories of the section `name` (pack order), or nullptr when the pack has no such section.
  const std::vector<RuleCategoryC>* section(std::string_view name) const;
  const std::vector<Pattern>& id_structured_formats() const { return id_structured_formats_; }

  // For each section pattern (by position in `patterns()`), the ascending byte offsets of `text`
  // where a match attempt of the pattern may succeed, when they are known: where one of its required
  // prefixes occurs, or else the positions of its start class, or else those its anchor byte leads to,
  // or else those its lead leads from to one of its literals, or else those where its first characters
  // are in their classes (see rules_prefix.hpp); null for a pattern that must be tried everywhere.
  // Patterns of one start class share one list. One pass over the text for all the prefixes and
  // literals, one per start class used. A text of 4 GiB or more has no positions: every pattern is
  // tried everywhere.
  using Starts = std::vector<std::shared_ptr<const prefix::Positions>>;
  Starts match_starts(std::string_view text) const;

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  template <class V>
  using Map = std::unordered_map<std::string, V, Hash, std::equal_to<>>;

  Rules() = default;

  std::vector<Pattern> patterns_;
  Map<std::vector<RuleCategoryC>> sections_;
  Map<Pattern> code_;
  std::vector<Pattern> id_structured_formats_;
  // The required prefixes of the section patterns in one automaton, and the pattern of each.
  std::optional<aho_corasick::Matcher> prefixes_;
  std::vector<uint32_t> prefix_pattern_;
  std::vector<bool> prefixed_;
  std::vector<prefix::StartClass> start_classes_;
  // Patterns found from an anchor byte when neither of the above applies (see rules_prefix.hpp).
  std::vector<std::optional<prefix::RunAnchor>> run_anchors_;
  // For a pattern found from a literal past its lead (its literals are among the automaton's), the
  // lead's characters; else, the classes of its first characters, when known.
  std::vector<std::optional<prefix::ByteClass>> literal_leads_;
  std::vector<std::vector<prefix::ByteClass>> lead_classes_;
};

}  // namespace merovan_core::rules

namespace merovan_core {
using rules::FragmentDetectors;
using rules::Rules;
}  // namespace merovan_core
