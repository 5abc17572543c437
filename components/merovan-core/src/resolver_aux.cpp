// Passes of the resolver over whole candidate lists: address and service context before a place,
// surface artefacts, and the organisation rebuilt from a rule finding the model confirms.
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "merovan_core/resolver.hpp"
#include "merovan_unicode/unicode.hpp"
#include "resolver_internal.hpp"
#include "resolver_slices.hpp"
#include "resolver_stages_common.hpp"

namespace merovan_core::resolver {

namespace rx = regex_engine;
namespace u = merovan_unicode;
using detail::is_place;

namespace {

// The `width` characters before `start` (fewer near the beginning of the text).
std::string_view before(const Text& text, size_t start, size_t width) {
  return text.slice(start < width ? 0 : start - width, start);
}

// A text cut down by deletions, with the position each remaining character had in the text it
// started from, so that what was cut at either end can be counted in characters.
struct TrackedText {
  std::string text;
  std::vector<size_t> origin;  // one entry per character of `text`

  explicit TrackedText(std::string_view from) : text(from) {
    size_t pos = 0;
    for (size_t i = 0; pos < text.size(); ++i) {
      u::decode_at(text, pos);
      origin.push_back(i);
    }
  }

  // Removes every match of `engine` (as `replace_all` does).
  void remove_matches(const rx::Engine& engine) {
    const auto found = rx::hits(engine, text, false);
    if (found.empty()) return;
    std::string kept;
    std::vector<size_t> kept_origin;
    size_t next_hit = 0;
    size_t pos = 0;
    for (size_t k = 0; pos < text.size(); ++k) {
      const size_t at = pos;
      u::decode_at(text, pos);
      while (next_hit < found.size() && found[next_hit].end <= at) ++next_hit;
      if (next_hit < found.size() && found[next_hit].start <= at) continue;
      kept.append(text, at, pos - at);
      kept_origin.push_back(origin[k]);
    }
    text = std::move(kept);
    origin = std::move(kept_origin);
  }

  // Removes the engine's whitespace at both ends.
  void strip() {
    const std::string_view s = u::strip(text);
    const size_t lead_bytes = static_cast<size_t>(s.data() - text.data());
    const size_t lead = u::char_count(std::string_view(text).substr(0, lead_bytes));
    const size_t count = u::char_count(s);
    std::string stripped(s);
    text = std::move(stripped);
    origin = std::vector<size_t>(origin.begin() + static_cast<std::ptrdiff_t>(lead),
                                 origin.begin() + static_cast<std::ptrdiff_t>(lead + count));
  }
};

// Whether `text` holds one of the bytes that every match of the surface-artefact patterns holds
// (see `kSurfacePatterns`): a space, '.', ',', ';', ':', '(', '-' or an en dash.
bool may_hold_artefact(std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case ' ':
      case '.':
      case ',':
      case ';':
      case ':':
      case '(':
      case '-':
        return true;
      default:
        break;
    }
  }
  return text.find("\u2013") != std::string_view::npos;
}

}  // namespace

std::vector<Entity> Resolver::detect_address_context(std::vector<Entity> candidates, const Text& text) const {
  detail::keep_where(candidates, [&](Entity& e) {
    if (!is_place(e)) return true;
    std::string window = u::lower(before(text, e.start, 60));
    if (const auto cut = search("sentence_break", window)) window.erase(0, cut->second);
    if (before(text, e.start, 5).find(',') != std::string_view::npos) return true;
    if (!search("address_context", window)) return true;
    e.label = entity::label::kAddrStreet;
    e.sub_label = std::string(entity::label::kAddrStreet);
    e.set(entity::key::kSource, entity::source::kContextAddr);
    e.set_json(entity::key::kAddressContextDetected, true);
    return true;
  });
  return candidates;
}

std::vector<Entity> Resolver::reclassify_loc_to_etab(std::vector<Entity> candidates, const Text& text) const {
  detail::keep_where(candidates, [&](Entity& e) {
    if (!is_place(e) || !matches(*this, "eanm_savs_before", before(text, e.start, 10))) return true;
    e.label = "ETAB_EANM";
    e.sub_label = "ETAB_EANM";
    e.set(entity::key::kSource, entity::source::kReclassifLocEtab);
    return true;
  });
  return candidates;
}

std::vector<Entity> Resolver::clean_surface_artifacts(std::vector<Entity> candidates,
                                                      const gazetteer::Gazetteer& gazetteer) const {
  static constexpr std::array<std::string_view, 4> kArtefacts = {"surface_leading", "surface_verbs",
                                                                 "surface_context", "surface_orphan"};
  static_assert(kArtefacts.size() == kSurfacePatterns.size());
  // Each candidate is cleaned on its own: on slices at once.
  detail::keep_where(candidates, [&](Entity& e) {
    std::optional<TrackedText> tracked;
    // Without any byte that an artefact match holds, and with no whitespace at its ends, the
    // candidate is its own cleaned text.
    std::string_view cleaned_text = e.text;
    size_t cleaned_chars = 0;
    if (known_surface_patterns_ && !may_hold_artefact(e.text) && u::strip(e.text).size() == e.text.size()) {
      cleaned_chars = u::char_count(e.text);
    } else {
      TrackedText& cleaned = tracked.emplace(e.text);
      for (const auto name : kArtefacts) cleaned.remove_matches(re(name));
      cleaned.strip();
      cleaned_text = cleaned.text;
      cleaned_chars = cleaned.origin.size();
    }

    if (is_place(e)) {
      bool service = false;
      for (const auto& p : service_name_) service = service || rx::is_match(p, cleaned_text);
      if (service) return false;
    } else if (e.label == entity::label::kAddrStreet) {
      if (!matches(*this, "digits", cleaned_text) && !matches(*this, "street_word", u::lower(cleaned_text)) &&
          gazetteer.is_city(cleaned_text)) {
        return false;
      }
    }
    // Fewer than three characters name nothing, except a time written by its hour alone ("3h").
    if (cleaned_chars < 3 && e.label != entity::label::kTime) return false;

    if (tracked && tracked->text != e.text) {
      TrackedText& cleaned = *tracked;
      // The offsets move by exactly the characters cut at each end. A deletion inside the text (which
      // no artefact pattern anchored at an end makes) cannot be expressed by offsets: the candidate
      // then keeps the characters between its new ends, so that its text is still its slice.
      const size_t first = cleaned.origin.front();
      const size_t last = cleaned.origin.back() + 1;
      if (last - first != cleaned.origin.size()) {
        size_t from = 0;
        for (size_t i = 0; i < first; ++i) u::decode_at(e.text, from);
        size_t to = from;
        for (size_t i = first; i < last; ++i) u::decode_at(e.text, to);
        cleaned.text = e.text.substr(from, to - from);
      }
      e.end = e.start + last;
      e.start += first;
      e.text = std::move(cleaned.text);
    }
    return true;
  });
  return candidates;
}

Entity trim_rules_to_ner(const Text& text, std::string_view sub_label, size_t start, size_t end,
                         std::string_view source, const Entity& confirming) {
  return new_entity(std::string(text.slice(start, end)), start, end, entity::label::kOrg, sub_label,
                    numeric_score(confirming).value_or(1.0), source);
}

}  // namespace merovan_core::resolver
