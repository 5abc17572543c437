// The engine's resource pack, "pack.json": loaded once when the engine is loaded, then consumed by the
// pipeline constructor, which builds every stage from its sections.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <variant>

#include "merovan_core/address_resources.hpp"
#include "merovan_core/gazetteer_resources.hpp"
#include "merovan_core/resolver_resources.hpp"
#include "merovan_core/rule_variant.hpp"
#include "merovan_core/rules_resources.hpp"
#include "merovan_core/store_resources.hpp"
#include "merovan_json/json_reader.hpp"

namespace merovan_core::pack {

// The only format version this engine reads.
inline constexpr uint32_t kFormatVersion = 8;

class PackError;

// The whole file. Every key is required; the sections are read, in the order the file gives them, by
// the `read_json(merovan_json::Reader&, merovan_json::Tag<S>)` reader declared with each section record S (in
// <section>_resources.hpp). A section gets its typed form by changing its record and reader there.
struct Pack {
  uint32_t format_version = 0;
  StoreResources store;
  GazetteerResources gazetteer;
  RulesResources rules;
  ResolverResources resolver;
  AddressResources address;

  // Reads and checks the file at `path`; nothing is partially loaded.
  static std::expected<Pack, PackError> load(const std::filesystem::path& path);
};

// Why a pack could not be loaded.
class PackError {
 public:
  // The file could not be read, or is not UTF-8: the system's text, or
  // "stream did not contain valid UTF-8".
  struct Io {
    std::string text;
  };
  // The content is not a pack.
  struct Json {
    merovan_json::Error error;
  };
  // A well-formed pack of another format version.
  struct UnsupportedVersion {
    uint32_t found;
  };
  using Variant = std::variant<Io, Json, UnsupportedVersion>;

  PackError(Variant v) : v_(std::move(v)) {}  // NOLINT(google-explicit-constructor)

  const Variant& variant() const { return v_; }
  // "lecture du pack : {}", "pack invalide : {}" or
  // "version de pack {} non prise en charge (attendu 8)".
  std::string message() const;

 private:
  Variant v_;
};

// Record readers of the pack's own records (object form or array form, as every record of the file).
merovan_json::Result<Pack> read_json(merovan_json::Reader& in, merovan_json::Tag<Pack>);
merovan_json::Result<StoreResources> read_json(merovan_json::Reader& in, merovan_json::Tag<StoreResources>);

}  // namespace merovan_core::pack
