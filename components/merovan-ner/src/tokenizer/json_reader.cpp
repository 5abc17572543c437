/*
 * Checks the members of one JSON object and converts them to C++ values, reporting each failure
 * through std::expected. Every typed accessor goes through `get`, which records the key before
 * looking it up, and `finish` later compares the object's members with those recorded keys. The
 * order is therefore `open`, then the accessors, then `finish`. A reader holds a pointer to the
 * JSON value and not a copy, so that value must outlive both the reader and the pointers it hands
 * out.
 */
#include "tokenizer/json_reader.hpp"

#include <fmt/format.h>

#include <limits>

namespace merovan_ner::tok {

TokenizerError invalid(std::string detail) { return {TokenizerError::Kind::Invalid, std::move(detail)}; }
TokenizerError unsupported(std::string detail) {
  return {TokenizerError::Kind::Unsupported, std::move(detail)};
}

std::string_view kind_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "un booléen";
    case Json::value_t::string:
      return "un texte";
    case Json::value_t::array:
      return "une liste";
    case Json::value_t::object:
      return "un objet";
    // Signed, unsigned and floating-point values all end here, so a refused -1 or 1.5 is reported
    // as "un nombre".
    default:
      return "un nombre";
  }
}

namespace {

TokenizerError wrong_kind(const std::string& path, std::string_view expected, const Json& got) {
  return invalid(fmt::format("« {} » doit être {} (trouvé : {})", path, expected, kind_name(got)));
}

}  // namespace

std::expected<ObjectReader, TokenizerError> ObjectReader::open(const Json& value, std::string path) {
  if (!value.is_object()) return std::unexpected(wrong_kind(path, "un objet", value));
  return ObjectReader(value, std::move(path));
}

// An empty path leaves the key alone: "model" stays "model", while path "model" with key "vocab"
// gives "model.vocab".
std::string ObjectReader::member_path(std::string_view key) const {
  return path_.empty() ? std::string(key) : fmt::format("{}.{}", path_, key);
}

const Json* ObjectReader::get(std::string_view key) {
  // The key is recorded even when the member is absent. That has no effect on `finish`, which
  // walks the object's own members.
  seen_.insert(std::string(key));
  auto it = value_->find(key);
  return it == value_->end() ? nullptr : &*it;
}

std::expected<const Json*, TokenizerError> ObjectReader::required(std::string_view key) {
  const Json* v = get(key);
  // Only absence fails here. A null member is returned, and the caller's kind check has to refuse
  // it.
  if (v == nullptr) return std::unexpected(invalid(fmt::format("« {} » manque", member_path(key))));
  return v;
}

std::expected<bool, TokenizerError> ObjectReader::boolean(std::string_view key, bool fallback) {
  auto v = optional_boolean(key);
  if (!v) return std::unexpected(v.error());
  return v->value_or(fallback);
}

std::expected<std::optional<bool>, TokenizerError> ObjectReader::optional_boolean(std::string_view key) {
  const Json* v = get(key);
  if (v == nullptr || v->is_null()) return std::optional<bool>{};
  if (!v->is_boolean()) return std::unexpected(wrong_kind(member_path(key), "un booléen", *v));
  return std::optional<bool>{v->get<bool>()};
}

std::expected<std::string, TokenizerError> ObjectReader::string(std::string_view key) {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  // A null member fails this check, whereas the overload with a fallback treats null as absent.
  if (!(*v)->is_string()) return std::unexpected(wrong_kind(member_path(key), "un texte", **v));
  return (*v)->get<std::string>();
}

std::expected<std::string, TokenizerError> ObjectReader::string(std::string_view key,
                                                                std::string_view fallback) {
  auto v = optional_string(key);
  if (!v) return std::unexpected(v.error());
  return v->value_or(std::string(fallback));
}

std::expected<std::optional<std::string>, TokenizerError> ObjectReader::optional_string(
    std::string_view key) {
  const Json* v = get(key);
  if (v == nullptr || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return std::unexpected(wrong_kind(member_path(key), "un texte", *v));
  return std::optional<std::string>{v->get<std::string>()};
}

std::expected<uint64_t, TokenizerError> ObjectReader::unsigned_integer(std::string_view key,
                                                                       uint64_t fallback) {
  auto v = optional_unsigned(key);
  if (!v) return std::unexpected(v.error());
  return v->value_or(fallback);
}

std::expected<std::optional<uint64_t>, TokenizerError> ObjectReader::optional_unsigned(std::string_view key) {
  const Json* v = get(key);
  if (v == nullptr || v->is_null()) return std::optional<uint64_t>{};
  // The parser stores non-negative integers as unsigned, so this refuses -1 and also 3.0, which is
  // a floating-point value although it is whole.
  if (!v->is_number_unsigned()) {
    return std::unexpected(wrong_kind(member_path(key), "un entier positif ou nul", *v));
  }
  return std::optional<uint64_t>{v->get<uint64_t>()};
}

std::expected<std::optional<double>, TokenizerError> ObjectReader::optional_number(std::string_view key) {
  const Json* v = get(key);
  if (v == nullptr || v->is_null()) return std::optional<double>{};
  // Integers pass as well and are converted: 1 is read as 1.0.
  if (!v->is_number()) return std::unexpected(wrong_kind(member_path(key), "un nombre", *v));
  return std::optional<double>{v->get<double>()};
}

std::expected<void, TokenizerError> ObjectReader::finish() const {
  // Stops at the first unread member, so one error names one member even if several were left.
  for (auto it = value_->begin(); it != value_->end(); ++it) {
    if (!seen_.contains(it.key())) {
      return std::unexpected(unsupported(fmt::format("le membre « {} »", member_path(it.key()))));
    }
  }
  return {};
}

std::expected<uint32_t, TokenizerError> read_id(const Json& value, const std::string& path) {
  // The kind test comes first because get<uint64_t> throws on a text. The limit is compared in 64
  // bits, before the cast below could turn 4294967296 into 0.
  if (!value.is_number_unsigned() || value.get<uint64_t>() > std::numeric_limits<uint32_t>::max()) {
    return std::unexpected(
        invalid(fmt::format("« {} » doit être un identifiant entier de 0 à 4294967295", path)));
  }
  return static_cast<uint32_t>(value.get<uint64_t>());
}

}  // namespace merovan_ner::tok
