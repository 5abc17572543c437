/*
 * Replaces clear values by numbered placeholders such as "<PER_1>" and finds either one from the
 * other. pairs_ holds the couples, by_value_ and by_placeholder_ index into it, and counters_
 * keeps the last number given per label. pseudonymize_with_reason collapses the whitespace of a
 * value, reuses its known placeholder, asks refusal_for whether the value is worth replacing, and
 * only then takes a new number. with_mapping rebuilds this state from a saved mapping, checking it
 * on the way. avoid_placeholders_in has to see a text before new numbers are given, or a
 * placeholder already written there could be issued for another value.
 */
#include "merovan_core/store.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <limits>

#include "merovan_unicode/unicode.hpp"

namespace merovan_core::store {
namespace {

namespace mu = merovan_unicode;

// Each of these gets a counter at 0 when a store is built, in this order; counter() appends other
// labels when they are first used.
constexpr std::array<std::string_view, 13> kSeededLabels = {
    "PER",  "ORG", "LOC",   "ETAB",       "DATE",        "PHONE",     "NIR",
    "TIME", "AGE", "EMAIL", "ID_DOSSIER", "ADDR_STREET", "ADDR_FULL",
};

// Identifiers, dates and contact data: never refused.
constexpr std::array<std::string_view, 8> kExemptLabels = {
    "NIR", "AGE", "DATE", "TIME", "PHONE", "EMAIL", "CAF_NUM", "ID_DOSSIER",
};

// As a label or a sub-label, any of these moves a value from the general checks of refusal_for to
// the address checks, which allow more words.
constexpr std::array<std::string_view, 3> kAddressLabels = {"ADDR_STREET", "ADDR_FULL", "ADDR_APPT"};

// Establishment types that name no establishment in particular (compared with the upper-cased value).
constexpr std::array<std::string_view, 47> kGenericEstablishments = {
    "EHPAD",
    "MAS",
    "FAM",
    "FOYER DE VIE",
    "FOYER",
    "ESAT",
    "MECS",
    "CEF",
    "CER",
    "ITEP",
    "DITEP",
    "IME",
    "DIME",
    "IMPRO",
    "IEM",
    "IES",
    "SESSAD",
    "SAFEP",
    "SSEFS",
    "EEAP",
    "CRÈCHE",
    "CRECHE",
    "MICRO-CRÈCHE",
    "MICRO CRÈCHE",
    "MULTI-ACCUEIL",
    "MULTI ACCUEIL",
    "HALTE-GARDERIE",
    "HALTE GARDERIE",
    "POUPONNIÈRE",
    "POUPONNIERE",
    "CMPP",
    "CAMSP",
    "CMP",
    "CATTP",
    "CHRS",
    "FJT",
    "FDE",
    "CDEF",
    "LVA",
    "LIEU DE VIE",
    "CMS",
    "SAVS",
    "SAMSAH",
    "SSIAD",
    "SPASAD",
    "SAD",
    "SAAD",
};

// Values with these ORG_ sub-labels still go through the general checks, whereas other ORG_
// sub-labels skip them.
constexpr std::array<std::string_view, 3> kGenericOrgSubLabels = {"ORG_ASSOC_NAT", "ORG_ASSOC_GENERIC",
                                                                  "ORG_FONDATION_GENERIC"};

// Connectors that make an establishment value a proper name ("Foyer de la Roseraie").
constexpr std::array<std::string_view, 6> kEstablishmentConnectors = {" de ",    " du ",   " des ",
                                                                      " de la ", " de l'", " à "};

// Stripped from both ends of a word before the narrative verb lookup, so that "venu," is looked up
// as "venu".
constexpr std::string_view kNarrativeTrim = ".,;:!?";

// Word limit (exclusive) of a person value that has the shape of a name.
constexpr size_t kLongNameWords = 16;

// Exact comparison, case included: callers change the case first where it should not count.
template <size_t N>
bool one_of(std::string_view s, const std::array<std::string_view, N>& set) {
  return std::find(set.begin(), set.end(), s) != set.end();
}

// An absent sub-label belongs to no set.
bool one_of_opt(std::optional<std::string_view> s, auto const& set) { return s && one_of(*s, set); }

bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Whether the text holds a run of exactly five decimal digits between characters that are
// neither alphanumeric nor '_' (a French postcode).
bool has_postcode_run(std::string_view text) {
  // Letters and "_" lengthen the run as digits do, so a five-digit group glued to them does not
  // count: "12 75011 Paris" has runs of 2, 5 and 5, and the second matches, while "75011A" is one
  // run of 6.
  size_t run = 0;
  bool all_decimal = true;
  size_t pos = 0;
  while (pos <= text.size()) {
    // One extra space after the text closes the last run.
    char32_t c = pos < text.size() ? mu::decode_at(text, pos) : (++pos, U' ');
    if (mu::is_alnum(c) || c == U'_') {
      ++run;
      all_decimal = all_decimal && mu::decimal_value(c).has_value();
      continue;
    }
    if (run == 5 && all_decimal) return true;
    run = 0;
    all_decimal = true;
  }
  return false;
}

// Words a long person name may hold in lower case between its capitalised words.
constexpr std::array<std::string_view, 19> kNameParticles = {
    "de",  "du",  "des", "d'",  "le", "la", "l'", "van", "von", "der",
    "den", "ben", "bin", "ibn", "el", "al", "da", "di",  "dos",
};

// Whether every word of `value` is capitalised or a name particle, the last one capitalised, and
// one word at least is written as a name (a capital, then a lower-case letter): the shape of a name,
// as against a model span that ran on into the sentence ("Paul Martin est venu avec sa mère") or
// over a heading in capitals ("DEMANDE D'AIDE AU TITRE DU FONDS DE SOLIDARITÉ").
bool is_long_name(std::string_view value) {
  // Splitting leaves no empty word, so the lambdas below can decode a first character without
  // testing for one.
  const std::vector<std::string_view> words = mu::split_whitespace(value);
  if (words.empty()) return false;
  auto capitalised = [](std::string_view w) {
    size_t pos = 0;
    return mu::is_upper(mu::decode_at(w, pos));
  };
  // Needs a second character that is a letter and not upper case: "Paul" qualifies, "PAUL", "P"
  // and "J." do not.
  auto name_case = [](std::string_view w) {
    size_t pos = 0;
    if (!mu::is_upper(mu::decode_at(w, pos)) || pos >= w.size()) return false;
    const char32_t second = mu::decode_at(w, pos);
    return mu::is_alpha(second) && !mu::is_upper(second);
  };
  bool written_as_name = false;
  for (std::string_view w : words) {
    written_as_name = written_as_name || name_case(w);
    if (capitalised(w) || one_of(w, kNameParticles)) continue;
    // An elided particle joined to the name ("d'Ornano").
    const bool elided =
        (w.starts_with("d'") || w.starts_with("l'")) && w.size() > 2 && capitalised(w.substr(2));
    if (!elided) return false;
  }
  // The last word is tested again because the loop also lets particles through: "Paul Martin de"
  // passes each step above but ends on a particle, a sign that the span was cut badly.
  return written_as_name && capitalised(words.back());
}

// True for control, format, surrogate, private-use and unassigned characters, for line and
// paragraph separators, and for spaces other than the ordinary one. A no-break space thus shows up
// in a message instead of passing for a plain space.
bool non_printable(char32_t c) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return true;
    case UTF8PROC_CATEGORY_ZS:
      return c != U' ';
    default:
      return false;
  }
}

}  // namespace

std::string_view refusal_text(Refusal reason) {
  switch (reason) {
    case Refusal::kStopword:
      return "stopword";
    case Refusal::kTooShort:
      return "too_short";
    case Refusal::kTooManyWords:
      return "too_many_words";
    case Refusal::kNarrativeVerb:
      return "narrative_verb";
    case Refusal::kEtabGeneric:
      return "etab_generic";
  }
  return "";
}

// The subject is quoted where it may hold arbitrary text. A repeated placeholder has already been
// parsed and an exhausted label already validated, so both contain plain ASCII and are shown bare.
std::string StoreError::message() const {
  switch (kind_) {
    case Kind::kMalformedPlaceholder:
      return fmt::format("placeholder mal formé : {}", quoted_text(subject_));
    case Kind::kRepeatedValue:
      return fmt::format("valeur répétée : {}", quoted_text(subject_));
    case Kind::kRepeatedPlaceholder:
      return fmt::format("placeholder répété : {}", subject_);
    case Kind::kInvalidLabel:
      return fmt::format("libellé de placeholder invalide : {}", quoted_text(subject_));
    case Kind::kCounterExhausted:
      return fmt::format("plus aucun numéro de placeholder libre pour le libellé {}", subject_);
  }
  return {};
}

// ASCII only, whatever the locale: "ADDR_STREET" and "A1" are accepted, while an empty text, "_A",
// "1A" and "É" are refused. parse_placeholder relies on the same test, so a label accepted here
// can be read back from its placeholder.
bool valid_placeholder_label(std::string_view label) {
  if (label.empty() || !is_capital(label[0])) return false;
  return std::all_of(label.begin() + 1, label.end(),
                     [](char c) { return is_capital(c) || is_ascii_digit(c) || c == '_'; });
}

// The returned label is a view into `text`, which must outlive it.
std::optional<Placeholder> parse_placeholder(std::string_view text) {
  if (text.size() < 2 || text.front() != '<' || text.back() != '>') return std::nullopt;
  std::string_view inner = text.substr(1, text.size() - 2);
  // Labels may contain "_" themselves, so the last one separates the number: "<ADDR_STREET_12>"
  // gives "ADDR_STREET" and 12.
  size_t cut = inner.rfind('_');
  if (cut == std::string_view::npos) return std::nullopt;
  std::string_view label = inner.substr(0, cut);
  std::string_view digits = inner.substr(cut + 1);
  if (!valid_placeholder_label(label)) return std::nullopt;
  // Neither 0 nor a leading zero is accepted, so that a label and number have a single spelling:
  // "<PER_1>" parses, "<PER_01>" does not.
  if (digits.empty() || digits[0] < '1' || digits[0] > '9') return std::nullopt;
  uint64_t number = 0;
  for (char c : digits) {
    if (!is_ascii_digit(c)) return std::nullopt;
    number = number * 10 + static_cast<uint64_t>(c - '0');
    // Tested after each digit, which keeps the 64-bit product from overflowing however many digits
    // follow.
    if (number > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  }
  return Placeholder{label, static_cast<uint32_t>(number)};
}

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = pos;
    char32_t c = mu::decode_at(text, pos);
    switch (c) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\t':
        out += "\\t";
        break;
      default:
        if (non_printable(c)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
        } else {
          // Copies the bytes the character was decoded from, leaving accents and other scripts as
          // they were.
          out.append(text.substr(start, pos - start));
        }
    }
  }
  out += '"';
  return out;
}

// Only the address of `resources` is kept and refusal_reason reads through it, so the resources
// must outlive the store.
Store::Store(const pack::StoreResources& resources) : resources_(&resources) {
  for (std::string_view label : kSeededLabels) counters_.emplace_back(label, 0);
}

// The first malformed or repeated entry ends the loading with an error, and the partly filled
// store is dropped.
std::expected<Store, StoreError> Store::with_mapping(const pack::StoreResources& resources,
                                                     const Mapping& mapping) {
  Store store(resources);
  // Largest number in use per label, in order of first appearance.
  std::vector<std::pair<std::string_view, uint32_t>> seen;
  // The pointer is good only until `seen` grows; both uses below are finished with it before that.
  auto seen_of = [&](std::string_view label) -> uint32_t* {
    for (auto& [l, n] : seen) {
      if (l == label) return &n;
    }
    return nullptr;
  };

  for (const auto& [clear, placeholder] : mapping.forward) {
    std::optional<Placeholder> parsed = parse_placeholder(placeholder);
    if (!parsed) return std::unexpected(StoreError(StoreError::Kind::kMalformedPlaceholder, placeholder));
    // Keys are collapsed as in pseudonymize_with_reason, or a reloaded value would not be found
    // again. Two entries that differ only in their whitespace therefore count as a repeated value.
    std::string key = mu::collapse_whitespace(clear);
    if (store.by_value_.contains(key))
      return std::unexpected(StoreError(StoreError::Kind::kRepeatedValue, key));
    if (store.by_placeholder_.contains(placeholder)) {
      return std::unexpected(StoreError(StoreError::Kind::kRepeatedPlaceholder, placeholder));
    }
    store.insert(std::move(key), placeholder);
    if (uint32_t* n = seen_of(parsed->label)) {
      *n = std::max(*n, parsed->number);
    } else {
      seen.emplace_back(parsed->label, parsed->number);
    }
  }

  // A saved counter is never trusted below the numbers in use: with PER saved at 2 and "<PER_5>"
  // in the mapping, the counter becomes 5 and the next placeholder is "<PER_6>". A saved counter
  // above them is kept, so numbers already spent are not given again.
  for (const auto& [label, number] : mapping.counters) {
    const uint32_t* n = seen_of(label);
    store.counter(label) = std::max(number, n ? *n : 0);
  }
  // Covers the labels that have placeholders but no saved counter, which would otherwise restart
  // at 0.
  for (const auto& [label, number] : seen) {
    uint32_t& c = store.counter(label);
    c = std::max(c, number);
  }
  return store;
}

// The tests run in a fixed order and the first that fails gives the reason: stopword, length,
// number of words, narrative verb. `word_limit` is exclusive, so a limit of 6 lets five words
// through.
std::optional<Refusal> Store::refusal_reason(std::string_view value, size_t word_limit, bool person) const {
  if (resources_->stopwords.contains(std::string(mu::strip(mu::lower(value))))) return Refusal::kStopword;

  size_t chars = 0;
  size_t non_digits = 0;
  char32_t first = 0;
  for (size_t pos = 0; pos < value.size();) {
    char32_t c = mu::decode_at(value, pos);
    if (chars++ == 0) first = c;
    if (!mu::is_digit(c)) ++non_digits;
  }
  // Digits do not count towards the three characters required, so "AB12" is too short. A person's
  // name may be shorter when it has two characters or more, starts with a capital and is all
  // letters apart from hyphens: "Li" is kept, "li" and "L2" are refused.
  if (non_digits < 3) {
    bool short_name = false;
    if (person && chars >= 2 && mu::is_upper(first)) {
      std::string letters(value);
      std::erase(letters, '-');
      short_name = mu::str_is_alpha(letters);
    }
    if (!short_name) return Refusal::kTooShort;
  }

  std::vector<std::string_view> words = mu::split_whitespace(value);
  if (words.size() >= word_limit) return Refusal::kTooManyWords;

  for (std::string_view word : words) {
    std::string lowered = mu::lower(word);
    std::string_view w = lowered;
    size_t begin = w.find_first_not_of(kNarrativeTrim);
    // A word made only of punctuation has no start to cut from, and substr would throw on npos.
    if (begin == std::string_view::npos) {
      w = {};
    } else {
      w = w.substr(begin, w.find_last_not_of(kNarrativeTrim) - begin + 1);
    }
    if (resources_->narrative_verbs.contains(std::string(w))) return Refusal::kNarrativeVerb;
  }
  return std::nullopt;
}

// Chooses the checks from both label and sub-label. ETAB_ values must name a particular
// establishment, exempt ones pass unchecked, specific ORG_ ones skip the general checks, and
// addresses get the wider word limits at the end. An exempt label wins over every other group.
std::optional<Refusal> Store::refusal_for(std::string_view value, std::string_view label,
                                          std::optional<std::string_view> sub_label) const {
  const std::string key = mu::collapse_whitespace(value);
  const bool exempt = one_of(label, kExemptLabels) || one_of_opt(sub_label, kExemptLabels);
  const bool address = one_of(label, kAddressLabels) || one_of_opt(sub_label, kAddressLabels);
  const bool org_specific =
      sub_label && sub_label->starts_with("ORG_") && !one_of(*sub_label, kGenericOrgSubLabels);
  const bool establishment = sub_label && sub_label->starts_with("ETAB_");

  if (establishment) {
    if (!exempt && !address) {
      bool generic = one_of(mu::strip(mu::upper(key)), kGenericEstablishments);
      std::vector<std::string_view> words = mu::split_whitespace(key);
      // The first word is left out because it is normally the type, capitalised or not: "Foyer
      // Roseraie" passes on its second word. The offset is 0 for an empty value, since begin() + 1
      // would go past the end.
      bool capitalised =
          std::any_of(words.begin() + (words.empty() ? 0 : 1), words.end(), [](std::string_view w) {
            size_t pos = 0;
            return mu::is_upper(mu::decode_at(w, pos));
          });
      std::string lowered = mu::lower(key);
      bool connector = std::any_of(kEstablishmentConnectors.begin(), kEstablishmentConnectors.end(),
                                   [&](std::string_view c) { return lowered.find(c) != std::string::npos; });
      // The type alone ("Foyer") is refused, and so is "EHPAD les lilas", which has neither a
      // later capital nor a connector. "Foyer de la roseraie" passes through its connector.
      if (generic || !(capitalised || connector)) return Refusal::kEtabGeneric;
    }
  } else if (!exempt && !org_specific && !address) {
    size_t limit = label == "LOC" || label == "ORG" ? 10 : 6;
    bool person = label == "PER" || (sub_label && sub_label->starts_with("PER"));
    // refusal_reason returns kTooManyWords before it reaches the narrative verbs, so the second
    // run with the larger limit is also the one that looks for them in a long name.
    auto reason = refusal_reason(key, limit, person);
    // A long name ("Fatima Ben Ahmed El Idrissi Alaoui") is still a name: the person limit refuses
    // only what does not read as one.
    if (reason == Refusal::kTooManyWords && person && is_long_name(key))
      reason = refusal_reason(key, kLongNameWords, person);
    if (reason) return reason;
  }

  // A postcode alone (on its line, after its label) is part of an address however short it is.
  const bool postcode_alone =
      key.size() == 5 && std::all_of(key.begin(), key.end(), [](char c) { return is_ascii_digit(c); });
  // Addresses take up to nine words, or fifteen when a postcode run shows that the span really
  // covers an address. They still meet the stopword, length and verb tests.
  if (address && !exempt && !postcode_alone) {
    if (auto reason = refusal_reason(key, has_postcode_run(key) ? 16 : 10, false)) return reason;
  }
  return std::nullopt;
}

std::expected<Pseudonym, StoreError> Store::pseudonymize_with_reason(
    std::string_view value, std::string_view label, std::optional<std::string_view> sub_label) {
  std::string key = mu::collapse_whitespace(value);
  // Looked up before any refusal: a value already in the store keeps its placeholder even if it
  // now comes with another label or would be refused.
  if (const std::string* known = placeholder_of(key)) return Pseudonym{*known, std::nullopt};
  // A refused value comes back as its own text with whitespace collapsed, along with the reason;
  // no counter moves.
  if (auto reason = refusal_for(key, label, sub_label)) return Pseudonym{key, *reason};

  std::string_view placeholder_label = sub_label ? *sub_label : label;
  // A label the grammar refuses would make the stored mapping unreadable on the next run.
  if (!valid_placeholder_label(placeholder_label)) {
    return std::unexpected(StoreError(StoreError::Kind::kInvalidLabel, std::string(placeholder_label)));
  }
  uint32_t& n = counter(placeholder_label);
  std::string placeholder;
  uint32_t next = n;
  // Numbers found by avoid_placeholders_in are passed over: with the counter at 3 and "<PER_4>"
  // avoided, the value gets "<PER_5>" and the counter goes to 5. The limit is tested before the
  // increment, which would otherwise wrap to 0.
  do {
    if (next == std::numeric_limits<uint32_t>::max()) {
      return std::unexpected(StoreError(StoreError::Kind::kCounterExhausted, std::string(placeholder_label)));
    }
    ++next;
    placeholder = fmt::format("<{}_{}>", placeholder_label, next);
  } while (avoided_.contains(placeholder));
  // Written only once a free number is found, so running out of numbers leaves the counter
  // unchanged. The reference is still good here because no counter has been added since it was
  // taken.
  n = next;
  insert(key, placeholder);
  return Pseudonym{std::move(placeholder), std::nullopt};
}

// Records the well-formed placeholders of `text` that this store has not issued. Those it knows
// are left out, as they already stand for a value.
void Store::avoid_placeholders_in(std::string_view text) {
  // A placeholder holds no '<' or '>' inside: from each '<', the next of the two characters decides.
  for (size_t open = text.find('<'); open != std::string_view::npos;) {
    const size_t next = text.find_first_of("<>", open + 1);
    if (next == std::string_view::npos) break;
    // In "a < b <PER_3>" the first "<" meets another before any ">", so the search restarts from
    // the second and still finds the placeholder.
    if (text[next] == '<') {
      open = next;
      continue;
    }
    const std::string_view candidate = text.substr(open, next - open + 1);
    if (parse_placeholder(candidate) && !by_placeholder_.contains(candidate)) avoided_.emplace(candidate);
    open = text.find('<', next + 1);
  }
}

// Expects whitespace already collapsed, as the keys are. The result points at the entry in pairs_,
// not at a copy, and is null for an unknown value.
const std::string* Store::placeholder_of(std::string_view collapsed_value) const {
  auto it = by_value_.find(collapsed_value);
  return it == by_value_.end() ? nullptr : &pairs_[it->second].second;
}

const std::string* Store::value_of(std::string_view placeholder) const {
  auto it = by_placeholder_.find(placeholder);
  return it == by_placeholder_.end() ? nullptr : &pairs_[it->second].first;
}

// The caller must have checked that neither text is present: emplace would keep the old index
// entry while pairs_ still grew. The strings are moved into pairs_ last because both indexes are
// built from them first.
void Store::insert(std::string key, std::string placeholder) {
  size_t index = pairs_.size();
  by_value_.emplace(key, index);
  by_placeholder_.emplace(placeholder, index);
  pairs_.emplace_back(std::move(key), std::move(placeholder));
}

// Creates the counter at 0 when the label has none, so even a lookup can add an entry. Adding one
// may invalidate references returned earlier.
uint32_t& Store::counter(std::string_view label) {
  for (auto& [l, n] : counters_) {
    if (l == label) return n;
  }
  return counters_.emplace_back(std::string(label), 0).second;
}

}  // namespace merovan_core::store
