/*
 * Inflates a whole package into memory and resolves the names that link its parts. Zip::read fills
 * the map of parts first, since load_rels and ContentTypes::load both look their XML up there
 * through blob and then parse it. Part names passed around carry a leading slash while the map's
 * keys do not, and blob bridges the two. Relationship targets become part names through split and
 * from_rel_ref, which work on text alone and don't check that the part exists.
 */
#include "opc/opc.hpp"

#include <fmt/format.h>

#include "merovan_docx/zip_reader.hpp"
#include "merovan_unicode/unicode.hpp"
#include "shown.hpp"
#include "xml/xml.hpp"

namespace merovan_docx {
namespace {

DocxError error(std::string text) { return DocxError{std::move(text)}; }

// Decodes and parses one part, the XML messages becoming the reader's.
std::expected<xml::Element, DocxError> parse_part(const std::string& bytes, std::string_view target_ns) {
  std::string storage;
  auto text = xml::decode(bytes, storage);
  if (!text) return std::unexpected(error(text.error()));
  auto root = xml::parse(*text, target_ns);
  if (!root) return std::unexpected(error(root.error()));
  return std::move(*root);
}

}  // namespace

std::expected<Zip, DocxError> Zip::read(std::span<const std::uint8_t> bytes) {
  auto archive = zip::Archive::open(bytes);
  if (!archive) return std::unexpected(error(fmt::format("zip : {}", archive.error().message())));
  Zip z;
  // Shared by the whole loop, so the size limit applies to the sum of the entries and not to each
  // one separately.
  zip::InflateBudget budget;
  for (const zip::Entry& entry : archive->entries()) {
    // Opened before the directory test, so a directory entry with a bad local header still fails
    // the read.
    auto data = archive->open_entry(entry);
    if (!data) return std::unexpected(error(fmt::format("zip : {}", data.error().message())));
    if (entry.is_directory()) continue;
    auto content = zip::read_entry(*data, budget);
    if (!content)
      return std::unexpected(error(with_name("zip :", entry.name) + " : " + content.error().message()));
    z.parts.insert_or_assign(entry.name, std::move(*content));
  }
  return z;
}

// The pointer leads into the map and is valid only while that entry stays in place. The empty name
// is turned away first because substr(1) would throw on it.
const std::string* Zip::blob(std::string_view part_name) const {
  if (part_name.empty()) return nullptr;
  auto it = parts.find(part_name.substr(1));
  return it == parts.end() ? nullptr : &it->second;
}

namespace opc {

std::pair<std::string_view, std::string_view> split(std::string_view name) {
  std::size_t i = name.rfind('/');
  if (i == std::string_view::npos) return {std::string_view{}, name};
  std::string_view head = name.substr(0, i);
  // A head made only of slashes, or empty, keeps its slash: "/document.xml" gives "/" and
  // "document.xml", and "/" gives "/" and an empty tail.
  if (head.find_first_not_of('/') == std::string_view::npos) {
    head = name.substr(0, i + 1);
  } else {
    while (head.ends_with('/')) head.remove_suffix(1);
  }
  return {head, name.substr(i + 1)};
}

std::string from_rel_ref(std::string_view base, std::string_view target) {
  std::string joined;
  if (target.starts_with('/')) {
    joined = target;
  } else if (!base.empty() && base.ends_with('/')) {
    joined = fmt::format("{}{}", base, target);
  } else {
    joined = fmt::format("{}/{}", base, target);
  }
  // The segments are views into joined, which must stay unchanged until out is built. From
  // "/word", the target "../media/a.png" joins as "/word/../media/a.png"; ".." drops "word",
  // leaving "/media/a.png".
  std::vector<std::string_view> segments;
  std::string_view rest = joined;
  while (true) {
    std::size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    if (seg == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!seg.empty() && seg != ".") {
      segments.push_back(seg);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  // Exactly two leading slashes are kept, while three or more shrink to one.
  std::string out = joined.starts_with("//") && !joined.starts_with("///") ? "//" : "/";
  for (std::size_t k = 0; k < segments.size(); ++k) {
    if (k) out.push_back('/');
    out.append(segments[k]);
  }
  return out;
}

std::expected<std::vector<Rel>, DocxError> load_rels(const Zip& zip, std::string_view part_name) {
  auto [head, tail] = split(part_name);
  // "/word/document.xml" gives "/word/_rels/document.xml.rels"; the package "/" has an empty tail
  // and gives "/_rels/.rels".
  std::string rels_name = from_rel_ref(head, fmt::format("_rels/{}.rels", tail));
  const std::string* bytes = zip.blob(rels_name);
  std::vector<Rel> rels;
  if (!bytes) return rels;
  auto root = parse_part(*bytes, kPackageRelationshipsNs);
  if (!root) return std::unexpected(root.error());
  for (const xml::Element* r : root->kids("Relationship")) {
    Rel rel;
    for (auto [field, name] : {std::pair{&rel.id, "Id"}, {&rel.rel_type, "Type"}, {&rel.target, "Target"}}) {
      const std::string* v = r->attr(name, false);
      if (!v) return std::unexpected(error(fmt::format("relation sans {}", name)));
      *field = *v;
    }
    const std::string* mode = r->attr("TargetMode", false);
    // The match is exact: a missing mode or any other spelling counts as internal.
    rel.is_external = mode && *mode == "External";
    rels.push_back(std::move(rel));
  }
  return rels;
}

DocxError invalid() { return error("la partie principale n'est pas un document Word"); }

std::expected<ContentTypes, DocxError> ContentTypes::load(const Zip& zip) {
  const std::string* bytes = zip.blob("/[Content_Types].xml");
  if (!bytes) return std::unexpected(error("[Content_Types].xml absent"));
  auto root = parse_part(*bytes, kContentTypesNs);
  if (!root) return std::unexpected(root.error());
  ContentTypes types;
  auto read_pass =
      [&](std::string_view element, const char* key_attr,
          std::map<std::string, std::string, std::less<>>& into) -> std::expected<void, DocxError> {
    for (const xml::Element* e : root->kids(element)) {
      const std::string* key = e->attr(key_attr, false);
      if (!key) return std::unexpected(error(fmt::format("[Content_Types].xml : {} absent", key_attr)));
      const std::string* type = e->attr("ContentType", false);
      if (!type) return std::unexpected(error("[Content_Types].xml : ContentType absent"));
      into.insert_or_assign(merovan_unicode::lower(*key), *type);
    }
    return {};
  };
  // Overrides are read in full first, so a fault in one is reported ahead of a fault in a Default,
  // whatever their order in the XML. Within a pass, the last of two equal keys wins.
  if (auto r = read_pass("Override", "PartName", types.overrides); !r) return std::unexpected(r.error());
  if (auto r = read_pass("Default", "Extension", types.defaults); !r) return std::unexpected(r.error());
  return types;
}

// The view returned points into this table and must not outlive it.
std::optional<std::string_view> ContentTypes::type_of(std::string_view part_name) const {
  if (auto it = overrides.find(merovan_unicode::lower(part_name)); it != overrides.end()) return it->second;
  // Leading dots are dropped before the extension is sought, so ".rels" has none and is looked up
  // under the empty key, while "a.b.XML" is looked up under "xml".
  std::string_view tail = split(part_name).second;
  while (tail.starts_with('.')) tail.remove_prefix(1);
  std::size_t dot = tail.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : tail.substr(dot + 1);
  if (auto it = defaults.find(merovan_unicode::lower(ext)); it != defaults.end()) return it->second;
  return std::nullopt;
}

}  // namespace opc
}  // namespace merovan_docx
