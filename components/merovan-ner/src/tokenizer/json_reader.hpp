// Typed reading of the members of one JSON object of a tokenizer.json document, with errors that
// name the member by its path ("pre_tokenizer.pretokenizers[1].behavior"). Every member must be
// read: `finish` refuses the ones nobody asked for, so that an option this reader does not know
// cannot be silently ignored.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "merovan_ner/tokenizer.hpp"

namespace merovan_ner::tok {

using Json = nlohmann::json;

TokenizerError invalid(std::string detail);
TokenizerError unsupported(std::string detail);

class ObjectReader {
 public:
  // Fails unless `value` is an object.
  static std::expected<ObjectReader, TokenizerError> open(const Json& value, std::string path);

  const std::string& path() const { return path_; }
  std::string member_path(std::string_view key) const;

  // The member, or nullptr when absent; null counts as present.
  const Json* get(std::string_view key);
  std::expected<const Json*, TokenizerError> required(std::string_view key);

  std::expected<bool, TokenizerError> boolean(std::string_view key, bool fallback);
  // Absent or null gives nullopt.
  std::expected<std::optional<bool>, TokenizerError> optional_boolean(std::string_view key);
  std::expected<std::string, TokenizerError> string(std::string_view key);
  std::expected<std::string, TokenizerError> string(std::string_view key, std::string_view fallback);
  std::expected<std::optional<std::string>, TokenizerError> optional_string(std::string_view key);
  std::expected<uint64_t, TokenizerError> unsigned_integer(std::string_view key, uint64_t fallback);
  std::expected<std::optional<uint64_t>, TokenizerError> optional_unsigned(std::string_view key);
  std::expected<std::optional<double>, TokenizerError> optional_number(std::string_view key);
  // The "type" member, which every component has.
  std::expected<std::string, TokenizerError> type() { return string("type"); }

  // Marks a member as handled without reading it.
  void skip(std::string_view key) { seen_.insert(std::string(key)); }
  // Refuses members that were never read.
  std::expected<void, TokenizerError> finish() const;

 private:
  ObjectReader(const Json& value, std::string path) : value_(&value), path_(std::move(path)) {}
  const Json* value_;
  std::string path_;
  std::set<std::string, std::less<>> seen_;
};

// Reads the required list member `key`, each item with read(item, path of the item).
template <typename T, typename Read>
std::expected<std::vector<T>, TokenizerError> read_list(ObjectReader& r, std::string_view key, Read read) {
  auto list = r.required(key);
  if (!list) return std::unexpected(list.error());
  const std::string path = r.member_path(key);
  if (!(*list)->is_array()) return std::unexpected(invalid("« " + path + " » doit être une liste"));
  std::vector<T> out;
  for (std::size_t i = 0; i < (*list)->size(); ++i) {
    auto item = read((**list)[i], path + "[" + std::to_string(i) + "]");
    if (!item) return std::unexpected(item.error());
    out.push_back(std::move(*item));
  }
  return out;
}

// Reads an unsigned id that fits 32 bits.
std::expected<uint32_t, TokenizerError> read_id(const Json& value, const std::string& path);
// The JSON kind of a value, in French, for error texts.
std::string_view kind_name(const Json& value);

}  // namespace merovan_ner::tok
