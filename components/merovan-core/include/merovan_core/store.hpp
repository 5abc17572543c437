// Placeholders of one run, and the correspondence carried from one run to the next.
//
// A `Store` decides whether a value found in the text is personal data and, if it is, which
// placeholder stands for it: one value (whitespace-collapsed) gets one placeholder for the whole
// document or conversation, and numbers are never reused. Placeholders read "<LABEL_N>": a label
// (a capital A-Z, then capitals, digits or underscores), an underscore, and a number from 1 to
// 4,294,967,295 without a leading zero.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "merovan_core/store_resources.hpp"

namespace merovan_core::store {

// The correspondence of one document or conversation.
struct Mapping {
  std::vector<std::pair<std::string, std::string>> forward;  // (clear value, placeholder)
  std::vector<std::pair<std::string, uint32_t>> counters;    // (label, last number issued)
};

// Why a value keeps its clear form.
enum class Refusal { kStopword, kTooShort, kTooManyWords, kNarrativeVerb, kEtabGeneric };

// "stopword", "too_short", "too_many_words", "narrative_verb", "etab_generic".
std::string_view refusal_text(Refusal reason);

class StoreError {
 public:
  enum class Kind {
    kMalformedPlaceholder,  // a placeholder of the mapping breaks the grammar
    kRepeatedValue,         // two pairs of the mapping hold the same collapsed value
    kRepeatedPlaceholder,   // two pairs of the mapping hold the same placeholder
    kInvalidLabel,          // a placeholder label the grammar would refuse
    kCounterExhausted,      // a label has used every number up to 4,294,967,295
  };
  StoreError(Kind kind, std::string subject) : kind_(kind), subject_(std::move(subject)) {}
  Kind kind() const { return kind_; }
  // French display text, naming the placeholder, value or label at fault.
  std::string message() const;

 private:
  Kind kind_;
  std::string subject_;
};

// A placeholder read by the grammar: the label is everything before the last underscore.
struct Placeholder {
  std::string_view label;
  uint32_t number = 0;
};

// The label and number of `text` when it is a placeholder, else nothing.
std::optional<Placeholder> parse_placeholder(std::string_view text);

// Whether `label` can head a placeholder: a capital A-Z, then capitals, digits or underscores.
// The readers of every pack section whose names become entity labels or sub-labels must refuse a
// name that fails it, or its placeholders would make the next run's mapping unreadable.
bool valid_placeholder_label(std::string_view label);

// `text` between double quotes; a double quote or backslash gets a backslash, line feed, carriage
// return and tab are written \n \r \t, and any other non-printable character \u{hex}. Used to name
// values and labels in error texts.
std::string quoted_text(std::string_view text);

// Result of `Store::pseudonymize_with_reason`: the placeholder when `reason` is absent, else the
// value's collapsed form, which stays in clear.
struct Pseudonym {
  std::string text;
  std::optional<Refusal> reason;
};

class Store {
 public:
  // An empty store with the counters PER, ORG, LOC, ETAB, DATE, PHONE, NIR, TIME, AGE, EMAIL,
  // ID_DOSSIER, ADDR_STREET and ADDR_FULL at 0. `resources` must outlive the store.
  explicit Store(const pack::StoreResources& resources);

  // A store continuing `mapping`. Fails on the first pair, in `forward` order, whose placeholder is
  // malformed, whose collapsed value or placeholder repeats an earlier one. Each label's next
  // number is above both its stored counter and every number already in use.
  static std::expected<Store, StoreError> with_mapping(const pack::StoreResources& resources,
                                                       const Mapping& mapping);

  // Why `value` is too weak to be personal data, or nothing. `word_limit` is exclusive (a value of
  // `word_limit` words is refused); `person` lets a capitalised two-letter name through.
  std::optional<Refusal> refusal_reason(std::string_view value, size_t word_limit, bool person) const;

  // Why `value` under `label` and `sub_label` would be refused, or nothing: the judgement of
  // `pseudonymize_with_reason` without looking up or issuing anything. A person value of six words
  // or more is refused for its length only when it does not have the shape of a name (capitalised
  // words, lower-case particles such as "de" or "el" between them, one word at least in lower case
  // after its capital) or reaches sixteen words.
  std::optional<Refusal> refusal_for(std::string_view value, std::string_view label,
                                     std::optional<std::string_view> sub_label) const;

  // The placeholder of `value` (found under any label, or newly issued under `sub_label` when
  // present, else `label`), or its refusal. A refusal changes nothing. Fails only when the
  // placeholder label is invalid or its counter is exhausted; the store is then unchanged.
  std::expected<Pseudonym, StoreError> pseudonymize_with_reason(std::string_view value,
                                                                std::string_view label,
                                                                std::optional<std::string_view> sub_label);

  // Keeps every placeholder written in `text` that the store does not already hold from ever being
  // issued: when a label's next number gives such a placeholder, the number is skipped and the
  // counter goes on past it. A placeholder of the input and a new one can then never be the same
  // text, and every placeholder of the protected text names one value. Cost linear in `text`.
  void avoid_placeholders_in(std::string_view text);

  // (collapsed value, placeholder) pairs in insertion order.
  const std::vector<std::pair<std::string, std::string>>& by_value() const { return pairs_; }
  // The placeholder of a collapsed value, if it has one.
  const std::string* placeholder_of(std::string_view collapsed_value) const;
  // The collapsed value behind a placeholder, if any.
  const std::string* value_of(std::string_view placeholder) const;
  // (label, last number issued) in order: the 13 seeded labels, then the others as first used.
  const std::vector<std::pair<std::string, uint32_t>>& counters() const { return counters_; }

 private:
  void insert(std::string key, std::string placeholder);
  uint32_t& counter(std::string_view label);

  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Index = std::unordered_map<std::string, size_t, Hash, std::equal_to<>>;

  const pack::StoreResources* resources_;
  // Both maps share `pairs_`: index of a pair by its value and by its placeholder.
  std::vector<std::pair<std::string, std::string>> pairs_;
  Index by_value_;
  Index by_placeholder_;
  std::vector<std::pair<std::string, uint32_t>> counters_;
  // Placeholders met in the text of the run and never to be issued (see avoid_placeholders_in).
  std::unordered_set<std::string, Hash, std::equal_to<>> avoided_;
};

}  // namespace merovan_core::store

namespace merovan_core {
using store::Mapping;
using store::Store;
}  // namespace merovan_core
