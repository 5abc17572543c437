#include "merovan_docx/reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "extract/body.hpp"
#include "opc/opc.hpp"
#include "shown.hpp"
#include "xml/xml.hpp"

namespace merovan_docx {
namespace {

DocxError error(std::string text) { return DocxError{std::move(text)}; }

// Content types whose parts must be well-formed XML even though no text is read from them.
constexpr std::string_view kMustParse[] = {
    "application/vnd.openxmlformats-package.core-properties+xml",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml",
    kMainDocumentType,
};

std::expected<std::string, DocxError> main_part_name(const Zip& zip) {
  auto rels = opc::load_rels(zip, "/");
  if (!rels) return std::unexpected(rels.error());
  // Merge by Id through a hash index: a package may hold hundreds of thousands of relationships.
  std::vector<Rel> merged;
  std::unordered_map<std::string_view, std::size_t> by_id;
  merged.reserve(rels->size());
  by_id.reserve(rels->size());
  for (Rel& rel : *rels) {
    if (auto at = by_id.find(rel.id); at != by_id.end()) {
      // Replaced in place; the id is the same and stays where the key views it.
      Rel& earlier = merged[at->second];
      earlier.rel_type = std::move(rel.rel_type);
      earlier.target = std::move(rel.target);
      earlier.is_external = rel.is_external;
      continue;
    }
    // The key views the id held by `merged`, which never reallocates (reserved above).
    merged.push_back(std::move(rel));
    by_id.emplace(merged.back().id, merged.size() - 1);
  }
  const Rel* office = nullptr;
  std::size_t count = 0;
  for (const Rel& rel : merged)
    if (rel.rel_type == kOfficeDocumentRel) {
      office = &rel;
      ++count;
    }
  if (count != 1) return std::unexpected(error("relation officeDocument absente ou multiple"));
  if (office->is_external) return std::unexpected(error("relation officeDocument externe"));
  return opc::from_rel_ref("/", office->target);
}

struct WalkEntry {
  std::string part;
  std::vector<Rel> rels;
  std::size_t next = 0;
};

// Depth-first, pre-order walk over every internal relationship from the package down; each part
// reached must exist, have a content type and, for the listed types, be well-formed XML.
// Gives the main part's content type when the walk reaches it.
std::expected<std::optional<std::string>, DocxError> walk(const Zip& zip, const opc::ContentTypes& types,
                                                          const std::string& main_part) {
  std::optional<std::string> main_type;
  std::unordered_set<std::string> visited;
  std::vector<WalkEntry> stack;
  auto root_rels = opc::load_rels(zip, "/");
  if (!root_rels) return std::unexpected(root_rels.error());
  stack.push_back({"/", std::move(*root_rels), 0});
  while (!stack.empty()) {
    WalkEntry& top = stack.back();
    if (top.next == top.rels.size()) {
      stack.pop_back();
      continue;
    }
    const Rel rel = top.rels[top.next++];
    if (rel.is_external) continue;
    std::string target = opc::from_rel_ref(opc::split(top.part).first, rel.target);
    if (!visited.insert(target).second) continue;

    auto rels = opc::load_rels(zip, target);
    if (!rels) return std::unexpected(rels.error());
    const std::string* bytes = zip.blob(target);
    if (!bytes) return std::unexpected(error(with_name("partie absente :", target)));
    auto type = types.type_of(target);
    if (!type) return std::unexpected(error(with_name("pas de type de contenu :", target)));
    if (target == main_part) {
      main_type = std::string(*type);
    } else if (rel.rel_type != kImageRel &&
               std::find(std::begin(kMustParse), std::end(kMustParse), *type) != std::end(kMustParse)) {
      std::string storage;
      auto text = xml::decode(*bytes, storage);
      if (!text) return std::unexpected(error(text.error()));
      auto tree = xml::parse(*text, "");
      if (!tree) return std::unexpected(error(tree.error()));
    }
    stack.push_back({std::move(target), std::move(*rels), 0});
  }
  return main_type;
}

}  // namespace

std::expected<std::string, DocxError> extract_text(std::span<const std::uint8_t> bytes) {
  auto zip = Zip::read(bytes);
  if (!zip) return std::unexpected(zip.error());
  auto types = opc::ContentTypes::load(*zip);
  if (!types) return std::unexpected(types.error());
  auto main_part = main_part_name(*zip);
  if (!main_part) return std::unexpected(main_part.error());
  auto main_type = walk(*zip, *types, *main_part);
  if (!main_type) return std::unexpected(main_type.error());
  if (*main_type != kMainDocumentType) return std::unexpected(opc::invalid());

  // Only the main part is needed from here on: the rest of the package is released first.
  std::string main_bytes = std::move(zip->parts.find(std::string_view(*main_part).substr(1))->second);
  zip->parts.clear();
  *types = {};

  std::string storage;
  auto text = xml::decode(main_bytes, storage);
  if (!text) return std::unexpected(error(text.error()));
  auto root = xml::parse(*text, kWordMainNs);
  if (!root) return std::unexpected(error(root.error()));
  if (!root->in_ns || root->name != "document")
    return std::unexpected(error("élément racine autre que w:document"));
  const xml::Element* body = root->first_kid("body");
  if (!body) return std::unexpected(error("w:body absent"));
  return extract::body_text(*body);
}

}  // namespace merovan_docx
