// The dictionary-based detector: keyword lists, literal lists and the known cities.
//
// A `Gazetteer` is built once from the pack's "gazetteer" section and then shared read-only by every
// run; the only thing that changes afterwards is the city lookup cache, behind its own mutex (held
// for one map lookup or store at a time, never while another lock is taken).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "merovan_core/aho_corasick.hpp"
#include "merovan_core/entity.hpp"
#include "merovan_core/gazetteer_resources.hpp"
#include "merovan_core/regex_engine.hpp"

namespace merovan_core::gazetteer {

// Backtrack limit of the city candidate pattern (PCRE2 match limit).
inline constexpr uint32_t kCandidateBacktrackLimit = 100'000'000;
// The city lookup cache is emptied at once when a store finds it holding this many entries.
inline constexpr size_t kCityCacheCapacity = 65'536;

// Why the gazetteer could not be built (French text, or an engine's own message passed through).
struct GazetteerError {
  std::string text;
  const std::string& message() const { return text; }
};

// Hash and equality that let the string tables be searched with a std::string_view.
struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using StringSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;
template <class V>
using StringMap = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;

// One keyword of the keyword detectors; its index is its pattern number.
struct AcPattern {
  std::string entry_label;           // becomes the entity's sub-label
  uint32_t detector = 0;             // index into the detectors' names
  uint32_t char_len = 0;             // code points of the keyword text
  std::optional<std::string> label;  // entity label; absent: the keyword never yields an entity
};

// One literal-list entry; its index is its pattern number.
struct RxPattern {
  std::string sub_label;
  std::optional<std::string> label;  // absent: the entry never yields an entity
  uint32_t detector = 0;             // index into the lists' names
  uint32_t char_len = 0;             // code points of the entry text (folding keeps the count)
};

// Trigram keys of a name: for n >= 3 characters, the n windows of '^' c1 … cn '$', each packed as
// a·2^42 + b·2^21 + c; for n <= 2, one key with bit 63 set made of the last three characters of the
// padded name (a missing position counting as 0). Sorted ascending, without repeats.
std::vector<uint64_t> trigrams(std::span<const char32_t> chars);

// A city found for a lookup key: its number (position in `cities`) and the Levenshtein distance
// divided by the longer length, in [0, 0.12].
struct CityMatch {
  uint32_t city = 0;
  double ratio = 0;
  friend bool operator==(const CityMatch&, const CityMatch&) = default;
};

// The known cities, with trigram postings for approximate lookup and a cache of lookup outcomes.
class CityIndex {
 public:
  // Cannot fail. City number i is the i-th record.
  explicit CityIndex(std::span<const pack::CityRecord> cities);
  CityIndex(CityIndex&&) noexcept;
  CityIndex& operator=(CityIndex&&) noexcept;
  ~CityIndex();

  // The city whose name matches `key` (a lookup key, see `lookup_key`) exactly, or closely for keys
  // of 6 characters or more: among the (at most 15) most trigram-similar names of similar length,
  // the lowest Levenshtein ratio, accepted up to 0.12. Does not touch the cache.
  std::optional<CityMatch> match_normalized(std::u32string_view key) const;

  // `match_normalized` through the cache: a key seen before costs one map lookup (outcomes without
  // a city are kept too). Thread-safe.
  std::optional<CityMatch> lookup(std::u32string_view key) const;

  size_t size() const { return names_.size(); }
  std::u32string_view name(uint32_t city) const { return names_[city]; }
  // (official name, sub-label) of a city.
  const std::pair<std::string, std::string>& details(uint32_t city) const { return details_[city]; }
  // Number of outcomes the cache holds now.
  size_t cache_size() const;

 private:
  struct Cache;

  std::vector<std::u32string> names_;
  std::vector<std::pair<std::string, std::string>> details_;
  std::vector<uint32_t> trigram_counts_;
  uint32_t max_trigram_count_ = 0;
  std::unordered_map<uint64_t, std::vector<uint32_t>> postings_;
  std::unique_ptr<Cache> cache_;
};

class Gazetteer {
 public:
  // Builds every matcher and table from the section (only read). Fails, with the first problem, on
  // a case-sensitive keyword detector ("{name} : détecteur sensible à la casse non pris en charge"),
  // a matcher that cannot be built, first-character classes other than "A-Z" then "À-Ÿ"
  // ("classe initiale des candidats villes inattendue"), or a candidate pattern that does not
  // compile (the engine's own message).
  static std::expected<Gazetteer, GazetteerError> create(const pack::GazetteerResources& section);

  Gazetteer(Gazetteer&&) noexcept;
  Gazetteer& operator=(Gazetteer&&) noexcept;
  ~Gazetteer();

  // Every keyword, city and literal-list entity of `text` (UTF-8), in that order, with byte offsets
  // into `text` on character boundaries; each entity's text is exactly its slice. Never fails.
  std::vector<Entity> detect(std::string_view text) const;

  // Whether `name`, reduced (case-folded, accents and punctuation removed, the small linking words
  // such as le, de, saint dropped, the rest joined), is a key of `cities_normalized`.
  bool is_city(std::string_view name) const;

  // The `departements` strings as written in the pack (the resolver looks lower-cased, stripped
  // place names up in it). Not used by `detect`.
  const StringSet& departements() const { return departements_; }
  bool is_departement(std::string_view name) const { return departements_.contains(name); }

  const CityIndex& city_index() const { return city_index_; }

 private:
  Gazetteer() = default;

  // The three passes of `detect`, over the text's characters and their byte offsets (then the text's
  // length), held in 32 bits below 4 GiB of text and in `size_t` above.
  template <class Offset>
  std::vector<Entity> detect_with(std::string_view text) const;
  template <class Offset>
  std::vector<Entity> detect_automata(std::string_view text, std::span<const char32_t> chars,
                                      std::span<const Offset> char_to_byte) const;
  template <class Offset>
  std::vector<Entity> detect_cities(std::string_view text, std::span<const char32_t> chars,
                                    std::span<const Offset> char_to_byte) const;
  template <class Offset>
  std::vector<Entity> detect_regex_gazetteers(std::string_view text, std::span<const char32_t> chars,
                                              std::span<const Offset> char_to_byte) const;

  aho_corasick::Matcher keyword_matcher_;
  std::vector<AcPattern> keyword_patterns_;
  std::vector<std::string> keyword_names_;
  aho_corasick::Matcher regex_matcher_;
  std::vector<RxPattern> regex_patterns_;
  std::vector<std::string> regex_names_;
  std::unordered_set<char32_t> boundary_chars_;
  std::optional<regex_engine::Engine> candidate_dfa_;
  // Compiled with its backtrack limit and kept; no detection step runs it.
  std::optional<regex_engine::Engine> candidate_pattern_;
  CityIndex city_index_{std::span<const pack::CityRecord>{}};
  StringMap<std::pair<std::string, std::string>> cities_normalized_;
  StringSet departements_;
};

// The lookup key of a city candidate: lower-cased, stripped, decomposed (NFD) without its
// non-spacing marks, '\'' and '-' as spaces, blanks collapsed to single spaces.
std::u32string lookup_key(std::string_view text);

// The reduced form `Gazetteer::is_city` compares: case-folded, decomposed, ASCII only, punctuation
// as blanks, without the small words (d, l, le, la, de, du, au, en, st, et, les, des, aux, sur,
// ste, sous, pres, saint, sainte), the remaining words joined without separator.
std::string city_test_key(std::string_view name);

// The constructor of every gazetteer entity: `sub_label` always present, attributes in the order
// given, offsets as given.
Entity entity(size_t start, size_t end, std::string text, std::string label, std::string sub_label,
              std::initializer_list<std::pair<std::string_view, entity::AttrValue>> attrs);

}  // namespace merovan_core::gazetteer

namespace merovan_core {
using gazetteer::Gazetteer;
}  // namespace merovan_core
