/*
 * Cuts XML text into events in a single forward pass and splits a tag's attributes on request.
 * `next` chooses between text and markup, `markup` picks the construct by its opening characters,
 * and the position moves past a construct only once it was accepted. Start and end tags share the
 * stack of open names. The views handed out point into the input text, which must outlive them.
 * Text that ends with elements still open gives a plain Eof, so the caller has to check nesting at
 * the end.
 */
#include "xml/tokenizer.hpp"

#include <fmt/format.h>

#include "shown.hpp"

#include <unordered_set>

namespace merovan_docx::xml::detail {
namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Characters that end a name inside a tag.
bool ends_name(char c) { return is_xml_space(c) || c == '/' || c == '>' || c == '='; }

// Only `s` is folded to upper case, so `prefix` must already be written that way: "<!doctype"
// matches "<!DOCTYPE", but never the reverse.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (a != prefix[i]) return false;
  }
  return true;
}

bool ascii_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// An XML name: a letter, "_", ":" or a non-ASCII character first, then also digits, "-" and ".".
// Non-ASCII characters are let through whole (the parse checks their UTF-8 afterwards).
bool plausible_name(std::string_view name) {
  if (name.empty()) return false;
  const auto first = static_cast<unsigned char>(name[0]);
  if (!(ascii_letter(first) || first == '_' || first == ':' || first >= 0x80)) return false;
  for (char ch : name.substr(1)) {
    const auto c = static_cast<unsigned char>(ch);
    if (!(ascii_letter(c) || (c >= '0' && c <= '9') || c == '_' || c == ':' || c == '-' || c == '.' || c >= 0x80))
      return false;
  }
  return true;
}

}  // namespace

// Each turn reads a name, "=" and a quoted value. On an error the attributes read so far stay in
// `attrs`, so the caller can still process them before it reports the error.
AttrScan scan_attributes(std::string_view region) {
  AttrScan scan;
  std::size_t i = 0;
  const std::size_t n = region.size();
  bool need_space = false;
  while (true) {
    std::size_t before = i;
    while (i < n && is_xml_space(region[i])) ++i;
    if (i == n) break;
    // After a closing quote at least one space must have been skipped: `a="1"b="2"` stops here, at
    // `b`. The first attribute is exempt.
    if (need_space && i == before) {
      scan.error = "espace attendu entre deux attributs";
      return scan;
    }
    std::size_t name_start = i;
    while (i < n && !is_xml_space(region[i]) && region[i] != '=') ++i;
    // The name runs up to a space or "=", so a stray "/" or quote lands inside it and
    // `plausible_name` refuses it.
    std::string_view name = region.substr(name_start, i - name_start);
    if (!plausible_name(name)) {
      scan.error = name.empty() ? std::string("nom d'attribut manquant")
                                : std::string("nom d'attribut invalide");
      return scan;
    }
    while (i < n && is_xml_space(region[i])) ++i;
    if (i == n || region[i] != '=') {
      scan.error = std::string("attribut sans valeur");
      return scan;
    }
    ++i;
    while (i < n && is_xml_space(region[i])) ++i;
    if (i == n || (region[i] != '"' && region[i] != '\'')) {
      scan.error = std::string("valeur d'attribut sans guillemets");
      return scan;
    }
    char quote = region[i++];
    std::size_t value_start = i;
    // Only the same quote character closes the value, so `"it's"` is one value. A "<" inside is
    // not looked for here; `unescape_into` refuses it.
    std::size_t close = region.find(quote, i);
    if (close == std::string_view::npos) {
      scan.error = std::string("valeur d'attribut non fermée");
      return scan;
    }
    scan.attrs.push_back({name, region.substr(value_start, close - value_start)});
    i = close + 1;
    need_space = true;
  }
  // Duplicates by qualified name; a hash set keeps tags with very many attributes linear.
  if (scan.attrs.size() > 1) {
    // For up to 8 attributes, comparing pairs takes at most 28 comparisons and needs no
    // allocation.
    if (scan.attrs.size() <= 8) {
      for (std::size_t a = 1; a < scan.attrs.size(); ++a)
        for (std::size_t b = 0; b < a; ++b)
          if (scan.attrs[a].qname == scan.attrs[b].qname) {
            scan.error = with_name("attribut en double :", scan.attrs[a].qname);
            // Keeps what precedes the repeated name: for `a`, `b`, `a` the list is cut back to the
            // first two.
            scan.attrs.resize(a);
            return scan;
          }
    } else {
      std::unordered_set<std::string_view> seen;
      for (std::size_t a = 0; a < scan.attrs.size(); ++a)
        if (!seen.insert(scan.attrs[a].qname).second) {
          scan.error = with_name("attribut en double :", scan.attrs[a].qname);
          scan.attrs.resize(a);
          return scan;
        }
    }
  }
  return scan;
}

std::expected<Event, std::string> Tokenizer::next() {
  // A default Event has kind Eof, and the position stays put, so further calls give the same
  // answer.
  if (pos_ >= text_.size()) return Event{};
  if (text_[pos_] == '<') return markup();
  std::size_t lt = text_.find('<', pos_);
  if (lt == std::string_view::npos) lt = text_.size();
  Event ev;
  ev.kind = EventKind::Text;
  ev.content = text_.substr(pos_, lt - pos_);
  // The run holds no "<", so a "]]>" in character data lies wholly within one run. The terminator
  // of a real CDATA section is consumed by `markup` and never gets here.
  if (ev.content.find("]]>") != std::string_view::npos)
    return std::unexpected("« ]]> » hors d'une section CDATA");
  pos_ = lt;
  return ev;
}

std::expected<Event, std::string> Tokenizer::markup() {
  std::string_view rest = text_.substr(pos_);
  Event ev;
  if (rest.starts_with("<!--")) {
    // The search starts behind the four opening characters, so that their dashes cannot also close
    // the comment: "<!-->" is still open.
    std::size_t end = text_.find("-->", pos_ + 4);
    if (end == std::string_view::npos) return std::unexpected("commentaire non fermé");
    ev.kind = EventKind::Comment;
    ev.content = text_.substr(pos_ + 4, end - pos_ - 4);
    pos_ = end + 3;
    return ev;
  }
  if (rest.starts_with("<![CDATA[")) {
    std::size_t end = text_.find("]]>", pos_ + 9);
    if (end == std::string_view::npos) return std::unexpected("section CDATA non fermée");
    ev.kind = EventKind::CData;
    ev.content = text_.substr(pos_ + 9, end - pos_ - 9);
    pos_ = end + 3;
    return ev;
  }
  if (starts_with_ci(rest, "<!DOCTYPE")) return doctype();
  // Must come after the comment, CDATA and DOCTYPE tests, which begin with the same two
  // characters.
  if (rest.starts_with("<!")) return std::unexpected("balise « <! » inconnue");
  if (rest.starts_with("<?")) {
    std::size_t end = text_.find("?>", pos_ + 2);
    if (end == std::string_view::npos) return std::unexpected("instruction de traitement non fermée");
    std::string_view body = text_.substr(pos_ + 2, end - pos_ - 2);
    // The name must end right after "xml": `<?xml-stylesheet ...?>` remains an ordinary processing
    // instruction.
    bool decl = body.starts_with("xml") && (body.size() == 3 || is_xml_space(body[3]));
    // The XML declaration comes once, before the root element.
    if (decl && (declared_ || element_seen_)) return std::unexpected("déclaration XML en double ou mal placée");
    declared_ = declared_ || decl;
    ev.kind = decl ? EventKind::Declaration : EventKind::ProcessingInstruction;
    ev.content = body;
    pos_ = end + 2;
    return ev;
  }
  if (rest.starts_with("</")) return end_tag();
  return start_tag();
}

std::expected<Event, std::string> Tokenizer::end_tag() {
  std::size_t i = pos_ + 2;
  std::size_t name_start = i;
  while (i < text_.size() && !is_xml_space(text_[i]) && text_[i] != '>') ++i;
  std::string_view name = text_.substr(name_start, i - name_start);
  while (i < text_.size() && is_xml_space(text_[i])) ++i;
  if (i == text_.size()) return std::unexpected("balise fermante non terminée");
  // Space is allowed after the name but not before it: `</ a>` yields an empty name, which is not
  // plausible.
  if (text_[i] != '>' || !plausible_name(name)) return std::unexpected("balise fermante mal formée");
  if (open_.empty()) return std::unexpected(with_name("balise fermante sans balise ouvrante :", name));
  // Names are compared as written, prefix included, so `</p>` does not close `<w:p>` even if both
  // prefixes mean the same namespace.
  if (open_.back() != name)
    return std::unexpected(with_name("balise fermante", name) + with_name(" au lieu de", open_.back()));
  open_.pop_back();
  pos_ = i + 1;
  Event ev;
  ev.kind = EventKind::End;
  ev.name = name;
  return ev;
}

std::expected<Event, std::string> Tokenizer::start_tag() {
  // The tag ends at the first ">" outside a quoted value.
  std::size_t i = pos_ + 1;
  // Holds the quote character that is open, or 0. In `<a t="x>y">` the first ">" is met while it
  // is set and does not end the tag.
  char quote = 0;
  for (; i < text_.size(); ++i) {
    char c = text_[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      break;
    }
  }
  if (i == text_.size()) return std::unexpected("balise non fermée");
  std::string_view inner = text_.substr(pos_ + 1, i - pos_ - 1);
  Event ev;
  ev.kind = EventKind::Start;
  // Quotes are balanced at this point, so a final "/" is outside any value and marks an empty
  // element.
  if (!inner.empty() && inner.back() == '/') {
    ev.kind = EventKind::Empty;
    inner.remove_suffix(1);
  }
  std::size_t n = 0;
  while (n < inner.size() && !ends_name(inner[n])) ++n;
  ev.name = inner.substr(0, n);
  if (!plausible_name(ev.name)) return std::unexpected("nom d'élément attendu après « < »");
  // `ends_name` also stops at "/" and "=", so `<a/b>` fails here. What is passed on as attributes
  // is therefore empty or begins with a space.
  if (n < inner.size() && !is_xml_space(inner[n]))
    return std::unexpected(with_name("balise mal formée :", ev.name));
  ev.attributes = inner.substr(n);
  // An empty-element tag has no end tag to match, so it is not pushed.
  if (ev.kind == EventKind::Start) open_.push_back(ev.name);
  element_seen_ = true;
  pos_ = i + 1;
  return ev;
}

std::expected<Event, std::string> Tokenizer::doctype() {
  std::size_t i = pos_ + 9;
  // Counts open "[". A ">" ends the declaration only at depth 0, so those closing declarations
  // inside the internal subset are passed over.
  int depth = 0;
  char quote = 0;
  while (i < text_.size()) {
    char c = text_[i];
    if (quote) {
      if (c == quote) quote = 0;
      ++i;
      continue;
    }
    // Comments in the subset are skipped whole, otherwise an apostrophe in one would open a quote
    // and hide the real end.
    if (depth > 0 && text_.substr(i).starts_with("<!--")) {
      std::size_t end = text_.find("-->", i + 4);
      if (end == std::string_view::npos) break;
      i = end + 3;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']') {
      if (depth > 0) --depth;
    } else if (c == '>' && depth == 0) {
      Event ev;
      ev.kind = EventKind::DocType;
      ev.content = text_.substr(pos_ + 9, i - pos_ - 9);
      pos_ = i + 1;
      return ev;
    }
    ++i;
  }
  return std::unexpected("déclaration de type de document non fermée");
}

}  // namespace merovan_docx::xml::detail
