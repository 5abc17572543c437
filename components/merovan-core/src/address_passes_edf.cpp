// Passes E, D and F: the clean-up of address findings.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "address_passes.hpp"
#include "merovan_unicode/unicode.hpp"

namespace merovan_core::address::detail {

namespace u = merovan_unicode;
namespace re = regex_engine;
namespace lbl = entity::label;

namespace {

// A copy of `e` whose text is `text`, the start of an entity that starts at `e.start`, moved with the
// characters kept.
Entity shortened(const Entity& e, Piece kept) {
  Entity out = e.clone();
  out.text = std::move(kept.text);
  out.start = kept.start;
  out.end = kept.end;
  return out;
}

size_t push(Entities& es, Entity e) {
  es.unique.push_back(std::move(e));
  return es.unique.size() - 1;
}

// The end of group 1 of the first match of `pattern` in `text`, when that group took part.
std::optional<size_t> group1_end(const re::Engine& pattern, std::string_view text) {
  const auto groups = re::captures(pattern, text);
  if (!groups || groups->size() < 2 || !(*groups)[1]) return std::nullopt;
  return (*groups)[1]->end;
}

// `kept` as a new entity cut from `e`, or `index` itself when nothing would be left: a cut never
// turns an address finding into an empty one.
size_t push_cut(Entities& es, size_t index, Piece kept) {
  if (kept.text.empty()) return index;
  return push(es, shortened(es.unique[index], std::move(kept)));
}

// First walk of pass E on one address finding: the index its position takes.
size_t clean_first(const AddressPostprocessor& pp, Entities& es, size_t index, const Text& text) {
  const size_t cut = pp.truncate_contact_tail(es, index);
  if (es.unique[cut].text != es.unique[index].text) return cut;
  const Entity& e = es.unique[index];

  if (const size_t lf = e.text.find('\n'); lf != std::string::npos) {
    return push_cut(es, index, strip_piece(std::string_view(e.text).substr(0, lf), e.start));
  }
  // A postcode cut one digit short: the digit right after the finding completes it.
  if (re::is_match(pp.re("e_cp4_end"), e.text) && e.end < text.size() && u::is_digit(text.at(e.end))) {
    Entity out = e.clone();
    out.text += text.slice(e.end, e.end + 1);
    out.end = e.end + 1;
    return push(es, std::move(out));
  }
  if (const auto end = group1_end(pp.re("e_parasite"), e.text)) {
    return push_cut(es, index, strip_piece(std::string_view(e.text).substr(0, *end), e.start));
  }
  return index;
}

bool decimal_digit(char32_t c) { return u::decimal_value(c).has_value(); }

// Second walk of pass E on one address finding: the characters kept of its text.
std::string_view clean_tail(const AddressPostprocessor& pp, std::string_view text) {
  // Code-point view of the text, to cut at characters.
  std::vector<char32_t> chars;
  std::vector<size_t> offsets;
  for (size_t pos = 0; pos < text.size();) {
    offsets.push_back(pos);
    chars.push_back(u::decode_at(text, pos));
  }
  offsets.push_back(text.size());
  size_t m = chars.size();

  // "|" segments of numbers and punctuation at the end (a telephone, an amount); a five-digit
  // postcode after a bar stays.
  while (true) {
    const auto bar =
        std::find(std::make_reverse_iterator(chars.begin() + static_cast<ptrdiff_t>(m)), chars.rend(), U'|');
    if (bar == chars.rend()) break;
    const size_t at = static_cast<size_t>(chars.rend() - bar) - 1;
    const std::string_view tail = u::strip(text.substr(offsets[at + 1], offsets[m] - offsets[at + 1]));
    std::vector<char32_t> tail_chars;
    for (size_t pos = 0; pos < tail.size();) tail_chars.push_back(u::decode_at(tail, pos));
    if (tail_chars.size() == 5 && std::all_of(tail_chars.begin(), tail_chars.end(), decimal_digit)) break;
    const bool noise = std::all_of(tail_chars.begin(), tail_chars.end(), [](char32_t c) {
      return decimal_digit(c) || u::is_space(c) || c == U',' || c == U'-' || c == U'.' || c == U'€';
    });
    if (!noise) break;
    m = at;
  }

  // Whatever follows the city after a comma.
  const std::string_view head = text.substr(0, offsets[m]);
  size_t kept = head.size();
  if (const auto end = group1_end(pp.re("e_city_comma"), head)) kept = *end;

  std::string_view out = head.substr(0, kept);
  while (!out.empty() && std::string_view("\t ,;|").find(out.back()) != std::string_view::npos)
    out.remove_suffix(1);
  return out;
}

}  // namespace

void pass_e(const AddressPostprocessor& pp, Entities& es, const Text& text) {
  for (auto& index : es.positions) {
    if (is_address_label(es.unique[index].label)) index = clean_first(pp, es, index, text);
  }
  for (auto& index : es.positions) {
    const Entity& e = es.unique[index];
    if (!is_address_label(e.label)) continue;
    const std::string_view kept = clean_tail(pp, e.text);
    if (kept == e.text) continue;
    index = push_cut(es, index, Piece{std::string(kept), e.start, e.start + u::char_count(kept)});
  }
}

void pass_d(const AddressPostprocessor& pp, Entities& es, const Text& text) {
  const auto& token = pp.re("d_token");
  const auto& digit = pp.re("digit");
  const auto& postcode = pp.re("postcode");
  const auto& verbs = pp.narrative_verbs();
  std::erase_if(es.positions, [&](size_t index) {
    const Entity& e = es.unique[index];
    if (e.label != lbl::kAddrFull && e.label != lbl::kAddrStreet) return false;
    if (verbs.empty()) return false;
    const std::string after = u::lower(text.slice(e.end, std::min(text.size(), e.end + 50)));
    const auto tokens = re::hits(token, after, false);
    const size_t looked = std::min<size_t>(tokens.size(), 6);
    const bool narrative =
        std::any_of(tokens.begin(), tokens.begin() + static_cast<ptrdiff_t>(looked),
                    [&](const auto& h) { return verbs.contains(after.substr(h.start, h.end - h.start)); });
    if (!narrative) return false;
    const bool substantial = re::is_match(digit, e.text) || u::split_whitespace(e.text).size() >= 3 ||
                             re::is_match(postcode, e.text);
    return !substantial;
  });
}

void pass_f(const AddressPostprocessor& pp, Entities& es, const Text& text) {
  const auto& range = pp.re("f_range");
  const auto& postcode = pp.re("postcode");
  for (const size_t index : es.positions) {
    Entity& e = es.unique[index];
    if (e.label != lbl::kAddrFull && e.label != lbl::kAddrStreet) continue;
    size_t first = 0;
    if (!e.text.empty() && u::is_digit(u::decode_at(e.text, first))) {
      const size_t a = e.start > 6 ? e.start - 6 : 0;
      const std::string_view before = text.slice(a, e.start);
      // The six-character window can cut into a longer word: the "00 au " of "14h00 au 8 rue …" is a
      // time, not the start of a range, so the range must begin where a word begins.
      const auto m = re::find(range, before);
      const size_t from = m ? a + chars_before(before, m->start) : e.start;
      if (m && !inside_token(text, from)) {
        e.start = from;
        e.text = std::string(text.slice(e.start, e.end));
      }
    }
    if (e.label == lbl::kAddrStreet && re::is_match(postcode, e.text)) {
      e.label = std::string(lbl::kAddrFull);
      e.sub_label = e.label;
    }
  }
}

}  // namespace merovan_core::address::detail
