// Passes P0, A05, A, A3 and A2: street names found as persons, house numbers, and the first full
// addresses (a place with a bracketed postcode, a street with its postcode and city).
#include <algorithm>
#include <string>
#include <string_view>

#include "address_passes.hpp"
#include "merovan_unicode/unicode.hpp"

namespace merovan_core::address::detail {

namespace u = merovan_unicode;
namespace re = regex_engine;
namespace lbl = entity::label;

namespace {

size_t back(size_t s, size_t n) { return s > n ? s - n : 0; }

bool starts_with_then(std::string_view text, std::string_view word, std::string_view followers) {
  return text.size() > word.size() && text.starts_with(word) &&
         followers.find(text[word.size()]) != std::string_view::npos;
}

bool all_space(std::string_view s) {
  for (size_t pos = 0; pos < s.size();) {
    if (!u::is_space(u::decode_at(s, pos))) return false;
  }
  return true;
}

bool is_place(std::string_view label) { return label == lbl::kLoc || label == lbl::kLocCity; }

// Pass A05: a place or street beginning with a street-type word gains the house number on its left.
bool try_a05(const AddressPostprocessor& pp, Entity& e, const Text& text) {
  const std::string lowered = u::lower(e.text);
  const bool prefixed = std::any_of(pp.street_prefixes().begin(), pp.street_prefixes().end(),
                                    [&](const std::string& w) { return starts_with_then(lowered, w, " '"); });
  if (!prefixed) return false;
  if (!(e.label == lbl::kAddrStreet || is_place(e.label))) return false;
  const size_t b = back(e.start, 15);
  const std::string_view window = text.slice(b, e.start);
  const auto number = re::find(pp.re("a05_number_left"), window);
  if (!number) return false;
  const size_t from = b + chars_before(window, number->start);
  if (inside_token(text, from)) return false;
  auto street = stripped_slice(text, from, e.end);
  to_street(e, std::move(street.text), street.start, street.end);
  return true;
}

// The article test of pass A: the place reads as the name part of a street ("du Moulin", "de la
// Gare", or two words not headed by a capital).
bool reads_as_street_name(std::string_view text) {
  const std::string lowered = u::lower(text);
  for (std::string_view article : {"du ", "de la ", "des ", "de l'", "d'"}) {
    if (std::string_view(lowered).starts_with(article)) return true;
  }
  if (text.empty() || u::split_whitespace(text).size() < 2) return false;
  size_t pos = 0;
  return !u::is_upper(u::decode_at(text, pos));
}

// Byte start, in `window` (the characters from `a`), of the street that ends at the place: the last
// number-and-street-type hit that does not begin inside a longer token, or else the latest last hit of the
// "prefix_word" patterns.
std::optional<size_t> street_start(const AddressPostprocessor& pp, const Text& text, size_t a,
                                   std::string_view window) {
  const auto numbered = re::hits(pp.re("a_number_street"), window, false);
  for (auto hit = numbered.rbegin(); hit != numbered.rend(); ++hit) {
    if (!inside_token(text, a + chars_before(window, hit->start))) return hit->start;
  }
  std::optional<size_t> best;
  for (const auto& pattern : pp.prefix_word()) {
    const auto found = re::hits(pattern, window, false);
    if (found.empty()) continue;
    if (!best || found.back().start > *best) best = found.back().start;
  }
  return best;
}

// Pass A: a place that ends a street named just before it becomes that street, with its number.
void try_a(const AddressPostprocessor& pp, Entity& e, const Text& text) {
  if (!is_place(e.label)) return;
  const size_t s = e.start;
  const size_t t = e.end;
  if (text.slice(back(s, 5), s).find(',') != std::string_view::npos) return;
  const bool name_like = reads_as_street_name(e.text);

  const size_t a = back(s, 60);
  const std::string context = u::lower(text.slice(a, s));
  std::string_view rest = context;
  if (const auto end = re::find(pp.re("sentence_end"), rest)) rest.remove_prefix(end->end);
  if (!name_like && !re::find(pp.re("a_address_context"), rest)) return;

  const std::string_view window = text.slice(a, s);
  const auto p = street_start(pp, text, a, window);
  if (!p) return;
  size_t d = a + chars_before(window, *p);
  // A street name does not run over the end of a sentence, nor over a line: a place on the next
  // line ("12 rue de la Liberté" then "80000 Amiens") is not the street's name.
  if (stripped_slice(text, d, t).text.find_first_of("!.;?\n") != std::string::npos) return;

  const size_t b = back(d, 15);
  const std::string_view before = text.slice(b, d);
  if (const auto number = re::find(pp.re("a_number_before"), before)) {
    const size_t from = b + chars_before(before, number->start);
    if (!inside_token(text, from)) d = from;
  }
  auto street = stripped_slice(text, d, t);
  to_street(e, std::move(street.text), street.start, street.end);
}

// Pass A3: a place followed at once by a bracketed postcode, "Lille (59000)".
std::optional<Entity> try_a3(const AddressPostprocessor& pp, const Entity& e, const Text& text) {
  if (!is_place(e.label)) return std::nullopt;
  const std::string_view window = text.slice(e.end, e.end + 10);
  const auto m = re::find(pp.re("a3_paren_cp"), window);
  if (!m || m->start != 0) return std::nullopt;
  auto full = stripped_slice(text, e.start, e.end + chars_before(window, m->end));
  Entity out = e.clone();
  out.text = std::move(full.text);
  out.start = full.start;
  out.end = full.end;
  out.label = std::string(lbl::kAddrFull);
  out.sub_label = out.label;
  out.set(entity::key::kSource, entity::source::kAddrPostprocA3);
  return out;
}

// Removes spaces, commas and semicolons from both ends of `text` (an entity text from `start`),
// moving the span with the characters kept.
Piece trim_separators(std::string_view text, size_t start) {
  constexpr std::string_view kSeparators = " ,;";
  const size_t first = text.find_first_not_of(kSeparators);
  if (first == std::string_view::npos) return {std::string(), start, start};
  const size_t last = text.find_last_not_of(kSeparators);
  const std::string_view kept = text.substr(first, last + 1 - first);
  const size_t kept_start = start + first;  // the removed characters are one byte each
  return {std::string(kept), kept_start, kept_start + u::char_count(kept)};
}

// Pass A2: a street gains the house number on its left and the postcode and city on its right.
std::optional<Entity> try_a2(const AddressPostprocessor& pp, const Entity& e, const Text& text) {
  if (e.label != lbl::kAddrStreet) return std::nullopt;
  const size_t s = e.start;
  const size_t t = e.end;
  size_t left = s;
  const size_t from = back(s, 16);
  const std::string_view before = text.slice(from, s);
  if (const auto groups = re::captures(pp.re("a2_left_number"), before); groups && groups->size() > 1) {
    if (const auto& number = (*groups)[1]) {
      const size_t from =
          s - std::min(s, u::char_count(before.substr(number->start, number->end - number->start)));
      if (!inside_token(text, from)) left = from;
    }
  }

  // The postcode and city are looked for on the street's own line, at most 96 characters on.
  std::string_view after = text.slice(t, t + 96);
  after = after.substr(0, after.find('\n'));
  size_t right = 0;
  if (const auto m = re::find(pp.re("a2_right_cp_city"), after); m && m->start == 0) {
    right = chars_before(after, m->end);
  }
  // An empty match adds nothing: the street is not made a full address by it.
  const bool full = right > 0;
  if (left == s && !full) return std::nullopt;

  auto kept = trim_separators(text.slice(left, t + right), left);
  Entity out = e.clone();
  out.text = std::move(kept.text);
  out.start = kept.start;
  out.end = kept.end;
  out.set(entity::key::kSource, entity::source::kAddrPostprocA2);
  if (full) {
    out.label = std::string(lbl::kAddrFull);
    out.sub_label = out.label;
  }
  return out;
}

}  // namespace

void pass_p0(const AddressPostprocessor& pp, Entities& es, const Text& text) {
  const auto& prefix_word = pp.re("p0_prefix_word");
  const auto& de_suffix = pp.re("p0_de_suffix");
  const auto& prefix_end = pp.re("p0_prefix_end");
  for (size_t p = 0; p < es.positions.size(); ++p) {
    Entity& e = es.at(p);
    if (e.label != lbl::kPer) continue;
    const std::string lowered = u::lower(e.text);
    const std::string context = u::lower(text.slice(back(e.start, 30), e.start));
    const bool titled =
        std::any_of(pp.street_titles().begin(), pp.street_titles().end(),
                    [&](const std::string& w) { return lowered == w || starts_with_then(lowered, w, " "); });
    bool street;
    if (titled) {
      street = re::is_match(prefix_word, context) || re::is_match(de_suffix, context);
    } else {
      street = all_space(text.slice(back(e.start, 3), e.start)) && re::is_match(prefix_end, context);
    }
    if (!street) continue;
    e.label = std::string(lbl::kLoc);
    e.sub_label = e.label;
    e.set_json(entity::key::kReclassifiedFromPer, true);
  }
}

void pass_a05_a(const AddressPostprocessor& pp, Entities& es, const Text& text) {
  for (size_t p = 0; p < es.positions.size(); ++p) {
    Entity& e = es.at(p);
    if (!try_a05(pp, e, text)) try_a(pp, e, text);
  }
}

void pass_a3_a2(const AddressPostprocessor& pp, Entities& es, const Text& text) {
  for (size_t p = 0; p < es.positions.size(); ++p) {
    const Entity& e = es.at(p);
    auto made = try_a3(pp, e, text);
    if (!made) made = try_a2(pp, e, text);
    if (!made) continue;
    es.unique.push_back(std::move(*made));
    es.positions[p] = es.unique.size() - 1;
  }
}

}  // namespace merovan_core::address::detail
