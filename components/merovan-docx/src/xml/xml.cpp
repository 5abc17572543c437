/*
 * Turns the bytes of an XML part into a tree of elements that keeps full content only for one
 * target namespace. `decode` yields UTF-8 text, which may point into its input or into the
 * caller's storage, and `parse` pulls tokenizer events over it. Each open element has a frame;
 * when it ends, the frame is popped, its namespace declarations are undone and the element moves
 * into its parent or becomes the root. Text and attribute values go through `unescape_into`, while
 * CDATA has its own path without references. Trees are torn down iteratively, so deep nesting
 * cannot exhaust the stack there.
 */
#include "xml/xml.hpp"

#include <fmt/format.h>

#include "shown.hpp"

#include <optional>
#include <unordered_map>
#include <utility>

#include "merovan_unicode/unicode.hpp"
#include "utf8.hpp"
#include "xml/tokenizer.hpp"

namespace merovan_docx::xml {
namespace {

using detail::EventKind;

std::string forbidden(char32_t c) {
  return fmt::format("XML : caractère interdit U+{:04X}", static_cast<std::uint32_t>(c));
}

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool all_xml_space(std::string_view s) {
  for (char c : s)
    if (!is_xml_space(c)) return false;
  return true;
}

// A character that may appear in a character reference's expansion and in CDATA apart from tab,
// line feed and carriage return.
bool forbidden_char(char32_t c) {
  // Surrogates are not tested here: `char_ref` refuses them itself, and `cdata` decodes only text
  // already found to be valid UTF-8.
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF;
}

// Appends a UTF-16 code-unit sequence as UTF-8.
std::expected<void, std::string> utf16_to_utf8(std::string_view bytes, bool little_endian, std::string& out) {
  if (bytes.size() % 2 != 0) return std::unexpected("XML : UTF-16 tronqué");
  // An upper bound: a two-byte unit gives at most three UTF-8 bytes, and a four-byte surrogate
  // pair gives four.
  out.reserve(bytes.size() + bytes.size() / 2);
  auto unit = [&](std::size_t i) -> char32_t {
    auto b0 = static_cast<unsigned char>(bytes[i]);
    auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    return little_endian ? (b0 | (b1 << 8)) : ((b0 << 8) | b1);
  };
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 2 >= bytes.size()) return std::unexpected("XML : UTF-16 invalide");
      char32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::unexpected("XML : UTF-16 invalide");
      // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of `i`
      // skips the low unit.
      u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::unexpected("XML : UTF-16 invalide");
    }
    merovan_unicode::append_utf8(u, out);
  }
  return {};
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Value of a character reference name ("#x41", "#65"), or nothing when it is malformed or names a
// character XML cannot hold.
std::optional<char32_t> char_ref(std::string_view name) {
  std::string_view digits;
  std::uint32_t base;
  // Only a lower-case "x" means hexadecimal. "#X41" is read as decimal and fails at the "X".
  if (name.starts_with("#x")) {
    digits = name.substr(2);
    base = 16;
  } else {
    digits = name.substr(1);
    base = 10;
  }
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    std::uint32_t d;
    if (c >= '0' && c <= '9') {
      d = static_cast<std::uint32_t>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * base + d;
    // Testing after each digit keeps `value` within 32 bits, so the next multiplication cannot
    // overflow 64 bits however many digits follow. Leading zeros do no harm.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  auto c = static_cast<char32_t>(value);
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF || forbidden_char(c)) return std::nullopt;
  return c;
}

// Namespace bindings in scope: for each prefix the stack of its declarations (an empty value
// unbinds), and the default namespace's stack under a key no prefix can take.
class Scopes {
 public:
  void declare(std::string prefix, std::string uri) {
    auto [it, inserted] = bindings_.try_emplace(std::move(prefix));
    it->second.push_back(std::move(uri));
    // The pointer stays valid when the map grows, because unordered_map does not move its elements
    // on rehashing, and no entry is ever erased.
    declared_.push_back(&it->second);
  }
  std::size_t mark() const { return declared_.size(); }
  // Undoes the newest declarations first until `mark` are left, so an outer binding of the same
  // prefix comes back into view.
  void pop_to(std::size_t mark) {
    while (declared_.size() > mark) {
      declared_.back()->pop_back();
      declared_.pop_back();
    }
  }
  // The namespace of a prefix ("" for the default namespace); nothing when it is unbound.
  std::optional<std::string_view> lookup(std::string_view prefix) const {
    // This prefix is bound without any declaration, and a declaration of it is not consulted.
    if (prefix == "xml") return kXmlNamespace;
    auto it = bindings_.find(std::string(prefix));
    if (it == bindings_.end() || it->second.empty() || it->second.back().empty()) return std::nullopt;
    // The view points into the binding stack: use it before the next `declare` or `pop_to`.
    return std::string_view(it->second.back());
  }

 private:
  std::unordered_map<std::string, std::vector<std::string>> bindings_;
  std::vector<std::vector<std::string>*> declared_;
};

constexpr std::string_view kDefaultKey = "\x01";  // not a valid prefix

struct QName {
  std::string_view prefix;  // empty without a colon
  std::string_view local;
  bool prefixed;
};

// Cuts at the first colon: "a:b:c" gives prefix "a" and local "b:c". `prefixed` is needed because
// ":a" has an empty prefix too.
QName split_qname(std::string_view q) {
  std::size_t colon = q.find(':');
  if (colon == std::string_view::npos) return {{}, q, false};
  return {q.substr(0, colon), q.substr(colon + 1), true};
}

// One open element, with the state that decides what becomes of the text met inside it.
struct Frame {
  Element element;
  // Blank text held back until the next event shows whether it was the element's only content.
  std::optional<std::string> pending_ws;
  bool preserve = false;
  // Set by a child element, a comment or a processing instruction; later text of this element is
  // checked but dropped.
  bool text_closed = false;
  // Number of declarations in force before this element's own, to which `end` returns.
  std::size_t scope_mark = 0;
};

// Moves every descendant into a flat list so that no destructor recurses.
void drop_tree(std::vector<Element>& children) {
  if (children.empty()) return;
  std::vector<Element> pending = std::move(children);
  children.clear();
  while (!pending.empty()) {
    Element e = std::move(pending.back());
    pending.pop_back();
    // The grandchildren move to the list before `e` is destroyed, so its destructor finds no
    // children and returns at once.
    for (Element& c : e.children) pending.push_back(std::move(c));
    e.children.clear();
  }
}

class Parser {
 public:
  Parser(std::string_view text, std::string_view target_ns) : tokens_(text), target_(target_ns) {}

  std::expected<Element, std::string> run();

 private:
  std::expected<void, std::string> start(const detail::Event& ev);
  std::expected<void, std::string> end();
  std::expected<void, std::string> text(std::string_view raw);
  std::expected<void, std::string> cdata(std::string_view content);
  void complete(Element e);

  detail::Tokenizer tokens_;
  std::string_view target_;
  Scopes scopes_;
  std::vector<Frame> frames_;
  std::optional<Element> root_;
  std::size_t elements_ = 0;
};

std::expected<Element, std::string> Parser::run() {
  while (true) {
    auto ev = tokens_.next();
    if (!ev) return std::unexpected("XML : " + ev.error());
    std::optional<std::string> pending;
    // Taken out on every event, so held-back blanks survive only if the very next event is the end
    // tag: `<t> </t>` keeps its space, `<t> <b/></t>` loses it.
    if (!frames_.empty()) pending = std::exchange(frames_.back().pending_ws, std::nullopt);
    std::expected<void, std::string> step;
    switch (ev->kind) {
      case EventKind::Start:
      case EventKind::Empty:
        step = start(*ev);
        break;
      case EventKind::End:
        if (!frames_.empty() && pending) frames_.back().element.text += *pending;
        step = end();
        break;
      case EventKind::Text:
        step = text(ev->content);
        break;
      case EventKind::CData:
        step = cdata(ev->content);
        break;
      case EventKind::Comment:
      case EventKind::ProcessingInstruction:
        if (!frames_.empty()) frames_.back().text_closed = true;
        break;
      case EventKind::Declaration:
      case EventKind::DocType:
        break;
      case EventKind::Eof:
        // The tokenizer reports Eof even with tags open; remaining frames are what reveals a
        // truncated document.
        if (!frames_.empty()) return std::unexpected("XML : document tronqué");
        if (!root_) return std::unexpected("XML : pas d'élément racine");
        return std::move(*root_);
    }
    if (!step) return std::unexpected(step.error());
  }
}

std::expected<void, std::string> Parser::start(const detail::Event& ev) {
  if (root_) return std::unexpected("XML : contenu après l'élément racine");
  // Counts every element, including those of other namespaces that are later reduced to markers.
  if (++elements_ > kMaxElements)
    return std::unexpected(fmt::format("XML : plus de {} éléments dans une partie", kMaxElements));
  if (!utf8::valid(ev.name)) return std::unexpected("XML : UTF-8 invalide");
  detail::AttrScan scan = detail::scan_attributes(ev.attributes);

  // Taken before this tag declares anything, so that closing the element removes exactly its own
  // bindings.
  const std::size_t mark = scopes_.mark();
  // Declarations get a pass of their own because a tag may use a prefix before declaring it, as in
  // `<w:p w:a="1" xmlns:w="...">`.
  for (const detail::RawAttr& a : scan.attrs) {
    bool is_default = a.qname == "xmlns";
    if (!is_default && !a.qname.starts_with("xmlns:")) continue;
    if (!utf8::valid(a.qname)) return std::unexpected("XML : UTF-8 invalide");
    std::string uri;
    if (auto r = unescape_into(a.raw_value, true, uri); !r) return std::unexpected(r.error());
    // Dropping the six characters of "xmlns:" leaves the prefix.
    scopes_.declare(std::string(is_default ? kDefaultKey : a.qname.substr(6)), std::move(uri));
  }

  QName q = split_qname(ev.name);
  Element element;
  element.name = std::string(q.local);
  if (q.prefixed) {
    auto ns = scopes_.lookup(q.prefix);
    if (!ns) return std::unexpected(with_name("XML : préfixe inconnu", q.prefix));
    element.in_ns = *ns == target_;
  } else {
    auto ns = scopes_.lookup(kDefaultKey);
    // Without a default namespace, an unprefixed element belongs to the target only if the target
    // is itself empty.
    element.in_ns = ns ? *ns == target_ : target_.empty();
  }

  bool preserve = frames_.empty() ? false : frames_.back().preserve;
  for (const detail::RawAttr& a : scan.attrs) {
    if (a.qname == "xmlns" || a.qname.starts_with("xmlns:")) continue;
    if (!utf8::valid(a.qname)) return std::unexpected("XML : UTF-8 invalide");
    QName aq = split_qname(a.qname);
    // Stays empty for an unprefixed attribute: the default namespace does not apply to attributes.
    std::optional<std::string_view> ns;
    if (aq.prefixed) {
      ns = scopes_.lookup(aq.prefix);
      if (!ns) return std::unexpected(with_name("XML : préfixe inconnu", aq.prefix));
    }
    std::string value;
    // Done even when the value is about to be dropped, so a bad reference in a foreign element
    // still fails the parse.
    if (auto r = unescape_into(a.raw_value, true, value); !r) return std::unexpected(r.error());
    // The setting is inherited from the parent; values other than these two leave it unchanged.
    if (ns && *ns == kXmlNamespace && aq.local == "space") {
      if (value == "preserve") preserve = true;
      if (value == "default") preserve = false;
    }
    if (element.in_ns) {
      bool attr_in_ns = ns && !target_.empty() && *ns == target_;
      element.attrs.push_back({attr_in_ns, std::string(aq.local), std::move(value)});
    }
  }
  // Reported only now, so that an error in an earlier attribute, such as an unknown prefix, comes
  // first.
  if (scan.error) return std::unexpected("XML : attribut : " + *scan.error);

  if (!frames_.empty()) frames_.back().text_closed = true;
  if (ev.kind == EventKind::Start) {
    Frame f;
    f.element = std::move(element);
    f.preserve = preserve;
    f.scope_mark = mark;
    frames_.push_back(std::move(f));
  } else {
    // No End event follows an empty-element tag, so its scope is undone and the element completed
    // here.
    scopes_.pop_to(mark);
    complete(std::move(element));
  }
  return {};
}

void Parser::complete(Element e) {
  // With no frame left this is the root, kept whichever namespace it is in.
  if (frames_.empty()) {
    root_ = std::move(e);
    return;
  }
  Element& parent = frames_.back().element;
  // A foreign parent collects no children, since it will itself be reduced to a marker or is a
  // foreign root.
  if (!parent.in_ns) return;
  if (!e.in_ns) {
    // A foreign element is kept as a bare marker; whatever it held is dropped here.
    Element marker;
    marker.name = std::move(e.name);
    parent.children.push_back(std::move(marker));
    return;
  }
  parent.children.push_back(std::move(e));
}

std::expected<void, std::string> Parser::end() {
  if (frames_.empty()) return std::unexpected("XML : balise fermante orpheline");
  Frame f = std::move(frames_.back());
  // Must precede `complete`, which takes the last frame as the parent.
  frames_.pop_back();
  scopes_.pop_to(f.scope_mark);
  complete(std::move(f.element));
  return {};
}

std::expected<void, std::string> Parser::text(std::string_view raw) {
  if (frames_.empty()) {
    if (!all_xml_space(raw)) return std::unexpected("XML : texte hors de l'élément racine");
    return {};
  }
  std::string unescaped;
  // Comes before the test that drops text, so malformed references are errors there as well.
  if (auto r = unescape_into(raw, false, unescaped); !r) return std::unexpected(r.error());
  Frame& f = frames_.back();
  if (f.text_closed || !f.element.in_ns) return {};
  // Blankness is judged on the raw text: a space written as `&#32;` counts as content and is added
  // at once. So are blanks under xml:space="preserve" or after earlier text.
  if (all_xml_space(raw) && f.element.text.empty() && !f.preserve) {
    f.pending_ws = std::move(unescaped);
  } else {
    f.element.text += unescaped;
  }
  return {};
}

std::expected<void, std::string> Parser::cdata(std::string_view content) {
  if (frames_.empty()) return std::unexpected("XML : CDATA hors de l'élément racine");
  if (!utf8::valid(content)) return std::unexpected("XML : UTF-8 invalide");
  std::string out;
  out.reserve(content.size());
  std::size_t i = 0;
  while (i < content.size()) {
    // `decode_at` also advances `i` past the character, so the line-end test below already looks
    // at the next one.
    char32_t c = merovan_unicode::decode_at(content, i);
    if (c == '\r') {
      // CR LF becomes a single line feed, and so does a lone CR.
      if (i < content.size() && content[i] == '\n') ++i;
      c = '\n';
    }
    if (forbidden_char(c) || c == '\r') return std::unexpected(forbidden(c));
    merovan_unicode::append_utf8(c, out);
  }
  Frame& f = frames_.back();
  // Unlike in `text`, blank content is added directly and never held back.
  if (!f.text_closed && f.element.in_ns) f.element.text += out;
  return {};
}

}  // namespace

Element& Element::operator=(Element&& other) noexcept {
  // Without this test, assigning an element to itself would destroy its children.
  if (this != &other) {
    // The old subtree is destroyed before `other` is read, so `other` must not be a descendant of
    // this element.
    drop_tree(children);
    name = std::move(other.name);
    attrs = std::move(other.attrs);
    text = std::move(other.text);
    children = std::move(other.children);
    in_ns = other.in_ns;
  }
  return *this;
}

Element::~Element() { drop_tree(children); }

// Looks at direct children only, in document order, and skips foreign markers. The pointers refer
// into `children` and hold only while that vector is unchanged.
std::vector<const Element*> Element::kids(std::string_view local) const {
  std::vector<const Element*> out;
  for (const Element& c : children)
    if (c.in_ns && c.name == local) out.push_back(&c);
  return out;
}

const Element* Element::first_kid(std::string_view local) const {
  for (const Element& c : children)
    if (c.in_ns && c.name == local) return &c;
  return nullptr;
}

// `ns` false matches attributes without a namespace as well as those of a foreign one; the first
// match in tag order wins. The result is null when there is none.
const std::string* Element::attr(std::string_view local, bool ns) const {
  for (const Attr& a : attrs)
    if (a.in_ns == ns && a.name == local) return &a.value;
  return nullptr;
}

std::expected<std::string_view, std::string> decode(std::string_view bytes, std::string& storage) {
  // A byte order mark settles the encoding: this branch and the next return without reading the
  // XML declaration.
  if (bytes.size() >= 3 && bytes.starts_with("\xEF\xBB\xBF")) {
    std::string_view rest = bytes.substr(3);
    if (!utf8::valid(rest)) return std::unexpected("XML : UTF-8 invalide");
    return rest;
  }
  if (bytes.size() >= 2 && (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))) {
    storage.clear();
    // The mark FF FE means little-endian, FE FF big-endian.
    if (auto r = utf16_to_utf8(bytes.substr(2), bytes[0] == '\xFF', storage); !r)
      return std::unexpected(r.error());
    return std::string_view(storage);
  }
  if (!utf8::valid(bytes)) return std::unexpected("XML : UTF-8 invalide");
  if (bytes.size() < 5 || !bytes.starts_with("<?xml")) return bytes;
  std::string_view decl = bytes.substr(5);
  if (std::size_t end = decl.find("?>"); end != std::string_view::npos) decl = decl.substr(0, end);
  std::size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return bytes;
  // Steps over the eight letters of "encoding", then "=", spaces and the opening quote:
  // `encoding="UTF-8"` gives the value "utf-8" after lowering.
  std::size_t i = at + 8;
  while (i < decl.size() && (is_xml_space(decl[i]) || decl[i] == '=')) ++i;
  while (i < decl.size() && (decl[i] == '"' || decl[i] == '\'')) ++i;
  std::size_t end = decl.find_first_of("\"'", i);
  if (end == std::string_view::npos) end = decl.size();
  std::string value = ascii_lower(decl.substr(i, end - i));
  // ASCII is a subset of UTF-8, so these names all allow the bytes to be used as they are.
  if (value == "utf-8" || value == "utf8" || value == "ascii" || value == "us-ascii") return bytes;
  if (std::string shown = shown_name(value); !shown.empty())
    return std::unexpected(fmt::format("XML : encodage {} non pris en charge", shown));
  return std::unexpected("XML : encodage non pris en charge");
}

// Appends to `out` without clearing it; after an error it may hold the part already converted.
std::expected<void, std::string> unescape_into(std::string_view raw, bool attribute_mode, std::string& out) {
  std::size_t i = 0;
  while (i < raw.size()) {
    // Copy the run of ordinary characters at once.
    std::size_t run = i;
    // Stops at whatever needs a decision: controls, "&", "<" and non-ASCII bytes.
    while (run < raw.size()) {
      auto b = static_cast<unsigned char>(raw[run]);
      if (b < 0x20 || b == '&' || b == '<' || b >= 0x80) break;
      ++run;
    }
    out.append(raw, i, run - i);
    i = run;
    if (i == raw.size()) break;

    auto b = static_cast<unsigned char>(raw[i]);
    if (b >= 0x80) {
      // The sequence is validated before `decode_at` reads it; the decoded value serves only to
      // refuse U+FFFE and U+FFFF.
      std::size_t len = utf8::sequence_length(raw, i);
      if (len == 0) return std::unexpected("XML : UTF-8 invalide");
      std::size_t at = i;
      char32_t c = merovan_unicode::decode_at(raw, at);
      if (c == 0xFFFE || c == 0xFFFF) return std::unexpected(forbidden(c));
      out.append(raw, i, len);
      i += len;
      continue;
    }
    char c = raw[i];
    if (c == '\t' || c == '\n') {
      // Only literal white space turns into a space in attributes. `&#10;` takes the reference
      // branch and stays a line feed.
      out.push_back(attribute_mode ? ' ' : c);
      ++i;
    } else if (c == '\r') {
      out.push_back(attribute_mode ? ' ' : '\n');
      ++i;
      if (i < raw.size() && raw[i] == '\n') ++i;
    } else if (c == '<') {
      if (attribute_mode) return std::unexpected("XML : '<' dans un attribut");
      out.push_back('<');
      ++i;
    } else if (c == '&') {
      // The name reaches to the next ";" however far: "a & b; c" gives " b", which is refused as
      // an unknown entity.
      std::size_t semi = raw.find(';', i + 1);
      if (semi == std::string_view::npos) return std::unexpected("XML : '&' sans ';'");
      std::string_view name = raw.substr(i + 1, semi - i - 1);
      if (name == "lt") {
        out.push_back('<');
      } else if (name == "gt") {
        out.push_back('>');
      } else if (name == "amp") {
        out.push_back('&');
      } else if (name == "quot") {
        out.push_back('"');
      } else if (name == "apos") {
        out.push_back('\'');
      } else if (name.starts_with('#')) {
        auto cp = char_ref(name);
        if (!cp) return std::unexpected("XML : référence de caractère invalide");
        merovan_unicode::append_utf8(*cp, out);
      } else {
        // `shown_name` also admits "/", "[" and "]" for part names; names holding these are left
        // out of the message.
        if (std::string shown = shown_name(name); !shown.empty() && shown.find_first_of("/[]") == std::string::npos)
          return std::unexpected(fmt::format("XML : entité inconnue &{};", shown));
        return std::unexpected("XML : entité inconnue");
      }
      i = semi + 1;
    } else {
      // What remains are control characters below 0x20 other than tab, line feed and carriage
      // return.
      return std::unexpected(forbidden(static_cast<char32_t>(b)));
    }
  }
  return {};
}

std::expected<Element, std::string> parse(std::string_view text, std::string_view target_ns) {
  // The parser holds views of both arguments only during this call; the returned tree owns its
  // strings.
  return Parser(text, target_ns).run();
}

}  // namespace merovan_docx::xml
