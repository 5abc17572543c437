// Strict, position-keeping JSON reader for the resource files of the engine, the model and the
// application.
//
// nlohmann's parser keeps the last of duplicate keys and reports no position for a value of the wrong
// type, so every strict reader of a resource file (the pack and each of its sections, the model's
// label table and description) reads through this module instead. It is a pull reader: one pass over text
// held in memory, no intermediate tree. Typed records are read field by field while the text is walked, so
// the first fault in reading order is the one reported, with its line and column.
//
// Reading a record is declarative:
//
//   struct Variant { std::string exact; bool ignorecase = false; };
//   merovan_json::Result<Variant> read_json(merovan_json::Reader& in, merovan_json::Tag<Variant>) {
//     return merovan_json::read_record<Variant>(in, "Variant",
//                                               merovan_json::field("exact", &Variant::exact),
//                                               merovan_json::field("ignorecase", &Variant::ignorecase));
//   }
//
// `read_json(Reader&, Tag<T>)`, declared in T's own namespace, is found by argument-dependent lookup,
// so once it exists `T`, `std::vector<T>`, `std::unordered_map<std::string, T>` and `std::optional<T>`
// can all be read with `merovan_json::read<...>(in)` and used as field types of other records.
//
// Types readable out of the box (JSON form → what the reader expects, as named in its messages):
//   std::string ("a string"), bool ("a boolean"), uint32_t ("u32"), uint64_t ("u64"), double ("f64",
//   any JSON number), std::optional<T> (null or a T), std::vector<T> and std::set/unordered_set<T>
//   ("a sequence"; a set keeps repeated values once), std::map/unordered_map<std::string, T> ("a map";
//   a later duplicate key replaces the earlier value), std::pair/std::tuple ("a tuple of size N", a JSON
//   array of exactly N values), std::array<T, N> ("an array of length N"), and `Value`, any JSON value
//   kept as a positioned tree.
//
// Records (`read_record`) accept a JSON object (unknown keys skipped with their values, "duplicate
// field `k`", "missing field `k`" for the first missing field in declaration order) or a JSON array of
// the field values in declaration order ("invalid length n, expected struct X with N elements" when
// short, "trailing characters" when long); any other type is "invalid type: …, expected struct X".
//
// Every error message ends with " at line L column C": L counts from 1, C is the 1-based byte column
// of the faulty byte on its line (0 when the fault is at the very start of a line, as in an empty text).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace merovan_json {

struct Position {
  size_t line = 1;
  size_t column = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

// A reading failure: what went wrong (`detail`) and where.
class Error {
 public:
  Error(std::string detail, Position at) : detail_(std::move(detail)), at_(at) {}

  const std::string& detail() const { return detail_; }
  Position position() const { return at_; }
  // "{detail} at line {line} column {column}".
  std::string message() const;

 private:
  std::string detail_;
  Position at_;
};

template <class T>
using Result = std::expected<T, Error>;

enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

// A JSON number as written: a non-negative integer that fits 64 bits, a negative one that fits, or
// anything else (fraction, exponent, larger integer) as a double.
struct Number {
  enum class Type { kUnsigned, kSigned, kFloat };
  Type type = Type::kUnsigned;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;

  double as_double() const;
};

class Value;

// Any JSON value with the position of its first byte, members in file order (duplicates kept).
class Value {
 public:
  struct Member;

  Kind kind() const { return kind_; }
  Position position() const { return at_; }

  bool as_bool() const { return bool_; }
  const Number& as_number() const { return number_; }
  const std::string& as_string() const { return string_; }
  const std::vector<Value>& elements() const { return elements_; }
  const std::vector<Member>& members() const { return members_; }

 private:
  friend class Reader;
  Kind kind_ = Kind::kNull;
  Position at_;
  bool bool_ = false;
  Number number_;
  std::string string_;
  std::vector<Value> elements_;
  std::vector<Member> members_;
};

struct Value::Member {
  std::string key;
  Position key_position;
  Value value;
};

// A key just read inside an object, with the position of its closing quote.
struct Key {
  std::string text;
  Position at;
};

// Cursor over one JSON text. The text must be valid UTF-8 (see `is_valid_utf8`) and outlive the
// reader. After an error the reader must not be used further.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Kind of the next value (whitespace skipped); an error at the end of the text or on a byte that
  // cannot start a value.
  Result<Kind> peek();

  // Scalars. `expecting` names what the caller wanted, for the "invalid type" message when the next
  // value is of another type.
  Result<std::string> read_string(std::string_view expecting);
  Result<bool> read_bool(std::string_view expecting);
  Result<Number> read_number(std::string_view expecting);
  // An integer in [0, max]: "invalid value: integer `-1`, expected u32" outside it, "invalid type:
  // floating point `8.0`, expected u32" for a number with a fraction or exponent.
  Result<uint64_t> read_unsigned(uint64_t max, std::string_view expecting);
  Result<double> read_double(std::string_view expecting);
  // Consumes a null; true when there was one, false (nothing consumed) for any other value.
  Result<bool> read_null_if_present();

  // Arrays: `begin_array` consumes '['; each `next_element` returns true when one more element
  // follows (its separator consumed) or false after consuming the closing ']'. `end_array` closes an
  // array whose caller wants no further element: "trailing characters" when one follows.
  Result<void> begin_array(std::string_view expecting);
  Result<bool> next_element();
  Result<void> end_array();

  // Objects: `begin_object` consumes '{'; each `next_key` returns the next key (its ':' consumed,
  // the value left to read) or nothing after consuming the closing '}'.
  Result<void> begin_object(std::string_view expecting);
  Result<std::optional<Key>> next_key();

  // Reads and checks the next value and throws it away.
  Result<void> skip();
  // Reads the next value as a positioned tree.
  Result<Value> read_value();
  // Only whitespace may remain: "trailing characters" otherwise.
  Result<void> finish();

  // The error "invalid type: {what the next value is}, expected {expecting}". A scalar is consumed so
  // that the message can show it; the error sits on its last byte (on the bracket for a container).
  Error invalid_type(std::string_view expecting);
  // An error positioned on the last byte consumed (the closing bracket after `next_element` or
  // `next_key` returned false, for instance).
  Error error_here(std::string detail) const;
  static Error error_at(Position at, std::string detail) { return Error(std::move(detail), at); }

  // Position of the last byte consumed / of the next byte.
  Position position() const { return position_of(pos_ == 0 ? 0 : pos_ - 1, pos_ == 0); }
  Position peek_position() const { return position_of(pos_, false); }

 private:
  // One open array or object: whether its first element or member is still to come.
  struct Level {
    bool first;
  };

  void skip_whitespace();
  Position position_of(size_t index, bool before_first) const;
  Error error_at_byte(size_t index, std::string detail) const;
  Error eof_error(std::string_view what) const;
  Result<void> enter(size_t bracket_index);
  Result<std::string> scan_string();
  Result<Number> scan_number();
  Result<void> scan_literal(std::string_view word);

  std::string_view text_;
  size_t pos_ = 0;
  // Line bookkeeping: raw line feeds only occur in whitespace, so the whitespace skipper keeps these.
  size_t line_ = 1;
  size_t line_start_ = 0;
  std::vector<Level> levels_;
};

// Strict UTF-8 check (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Typed reading.

template <class T>
struct Tag {};

// `Decode<T>::read(in)` reads one T. Class types go through `read_json(Reader&, Tag<T>)` found by
// argument-dependent lookup; the specialisations below cover the standard types.
template <class T>
struct Decode {
  static Result<T> read(Reader& in) { return read_json(in, Tag<T>{}); }
};

template <class T>
Result<T> read(Reader& in) {
  return Decode<T>::read(in);
}

// Reads one whole JSON text (leading and trailing whitespace allowed) as a T. `text` must be valid
// UTF-8.
template <class T>
Result<T> read_document(std::string_view text) {
  Reader in(text);
  auto value = Decode<T>::read(in);
  if (!value) return value;
  if (auto end = in.finish(); !end) return std::unexpected(end.error());
  return value;
}

namespace detail {

// Non-owning reference to a callable, for the non-template cores below.
template <class Sig>
class FnRef;
template <class R, class... A>
class FnRef<R(A...)> {
 public:
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, FnRef>)
      FnRef(F&& f)  // NOLINT(google-explicit-constructor): a lambda at each call site
      : obj_(const_cast<void*>(static_cast<const void*>(&f))), call_([](void* o, A... a) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...);
        }) {}
  R operator()(A... a) const { return call_(obj_, std::forward<A>(a)...); }

 private:
  void* obj_;
  R (*call_)(void*, A...);
};

// Record core: handles both forms, duplicate, missing and unknown keys; calls `read_field(i)` to read
// the value of the i-th field of `keys` (declaration order).
Result<void> read_record_fields(Reader& in, std::string_view name, std::span<const std::string_view> keys,
                                FnRef<Result<void>(size_t)> read_field);
// A JSON array of any length: `read_element()` once per element.
Result<void> read_sequence(Reader& in, std::string_view expecting, FnRef<Result<void>()> read_element);
// A JSON object: `read_entry(key)` once per member, in file order (duplicates included).
Result<void> read_map(Reader& in, std::string_view expecting, FnRef<Result<void>(std::string&&)> read_entry);
// A JSON array of exactly `size` values: `read_element(i)` for each.
Result<void> read_fixed(Reader& in, std::string_view expecting, size_t size,
                        FnRef<Result<void>(size_t)> read_element);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

}  // namespace detail

template <>
struct Decode<std::string> {
  static Result<std::string> read(Reader& in) { return in.read_string("a string"); }
};
template <>
struct Decode<bool> {
  static Result<bool> read(Reader& in) { return in.read_bool("a boolean"); }
};
template <>
struct Decode<uint32_t> {
  static Result<uint32_t> read(Reader& in) {
    auto v = in.read_unsigned(UINT32_MAX, "u32");
    if (!v) return std::unexpected(v.error());
    return static_cast<uint32_t>(*v);
  }
};
template <>
struct Decode<uint64_t> {
  static Result<uint64_t> read(Reader& in) { return in.read_unsigned(UINT64_MAX, "u64"); }
};
template <>
struct Decode<double> {
  static Result<double> read(Reader& in) { return in.read_double("f64"); }
};
template <>
struct Decode<Value> {
  static Result<Value> read(Reader& in) { return in.read_value(); }
};

template <class T>
struct Decode<std::optional<T>> {
  static Result<std::optional<T>> read(Reader& in) {
    auto null = in.read_null_if_present();
    if (!null) return std::unexpected(null.error());
    if (*null) return std::optional<T>();
    auto v = Decode<T>::read(in);
    if (!v) return std::unexpected(v.error());
    return std::optional<T>(std::move(*v));
  }
};

namespace detail {
template <class C, class Insert>
Result<C> read_collection(Reader& in, Insert insert) {
  C out;
  auto r = read_sequence(in, "a sequence", [&]() -> Result<void> {
    auto v = Decode<typename C::value_type>::read(in);
    if (!v) return std::unexpected(v.error());
    insert(out, std::move(*v));
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

template <class M>
Result<M> read_string_map(Reader& in) {
  M out;
  auto r = read_map(in, "a map", [&](std::string&& key) -> Result<void> {
    auto v = Decode<typename M::mapped_type>::read(in);
    if (!v) return std::unexpected(v.error());
    out.insert_or_assign(std::move(key), std::move(*v));
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return out;
}
}  // namespace detail

template <class T>
struct Decode<std::vector<T>> {
  static Result<std::vector<T>> read(Reader& in) {
    return detail::read_collection<std::vector<T>>(in, [](auto& c, T&& v) { c.push_back(std::move(v)); });
  }
};
template <class T>
struct Decode<std::set<T>> {
  static Result<std::set<T>> read(Reader& in) {
    return detail::read_collection<std::set<T>>(in, [](auto& c, T&& v) { c.insert(std::move(v)); });
  }
};
template <class T>
struct Decode<std::unordered_set<T>> {
  static Result<std::unordered_set<T>> read(Reader& in) {
    return detail::read_collection<std::unordered_set<T>>(in, [](auto& c, T&& v) { c.insert(std::move(v)); });
  }
};
template <class T>
struct Decode<std::map<std::string, T>> {
  static Result<std::map<std::string, T>> read(Reader& in) {
    return detail::read_string_map<std::map<std::string, T>>(in);
  }
};
template <class T>
struct Decode<std::unordered_map<std::string, T>> {
  static Result<std::unordered_map<std::string, T>> read(Reader& in) {
    return detail::read_string_map<std::unordered_map<std::string, T>>(in);
  }
};

namespace detail {
std::string tuple_expecting(size_t size);
std::string array_expecting(size_t size);

template <class Tuple, size_t... I>
Result<Tuple> read_tuple(Reader& in, std::string_view expecting, std::index_sequence<I...>) {
  Tuple out;
  auto r = read_fixed(in, expecting, sizeof...(I), [&](size_t index) -> Result<void> {
    Result<void> status;
    (
        [&] {
          if (index != I) return;
          auto v = Decode<std::tuple_element_t<I, Tuple>>::read(in);
          if (v) {
            std::get<I>(out) = std::move(*v);
          } else {
            status = std::unexpected(v.error());
          }
        }(),
        ...);
    return status;
  });
  if (!r) return std::unexpected(r.error());
  return out;
}
}  // namespace detail

template <class... T>
struct Decode<std::tuple<T...>> {
  static Result<std::tuple<T...>> read(Reader& in) {
    return detail::read_tuple<std::tuple<T...>>(in, detail::tuple_expecting(sizeof...(T)),
                                                std::index_sequence_for<T...>{});
  }
};
template <class A, class B>
struct Decode<std::pair<A, B>> {
  static Result<std::pair<A, B>> read(Reader& in) {
    return detail::read_tuple<std::pair<A, B>>(in, detail::tuple_expecting(2), std::index_sequence<0, 1>{});
  }
};
template <class T, size_t N>
struct Decode<std::array<T, N>> {
  static Result<std::array<T, N>> read(Reader& in) {
    return detail::read_tuple<std::array<T, N>>(in, detail::array_expecting(N),
                                                std::make_index_sequence<N>{});
  }
};

// One field of a record: its JSON key, the member it fills and how its value is read (by default
// `Decode` of the member's type).
template <class T, class M>
struct Field {
  std::string_view key;
  M T::*member;
  Result<M> (*reader)(Reader&);
};

template <class T, class M>
constexpr Field<T, M> field(std::string_view key, M T::*member) {
  return {key, member, &Decode<M>::read};
}
template <class T, class M>
constexpr Field<T, M> field(std::string_view key, M T::*member, Result<M> (*reader)(Reader&)) {
  return {key, member, reader};
}

// Reads a record T (default-constructible) whose fields are given in declaration order. `name` is the
// record's name in messages ("Pack" gives "struct Pack" and "struct Pack with 6 elements").
template <class T, class... M>
Result<T> read_record(Reader& in, std::string_view name, const Field<T, M>&... fields) {
  const std::array<std::string_view, sizeof...(M)> keys{fields.key...};
  T out{};
  auto r = detail::read_record_fields(in, name, keys, [&](size_t index) -> Result<void> {
    Result<void> status;
    size_t i = 0;
    (
        [&] {
          if (i++ != index) return;
          auto v = fields.reader(in);
          if (v) {
            out.*fields.member = std::move(*v);
          } else {
            status = std::unexpected(v.error());
          }
        }(),
        ...);
    return status;
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

}  // namespace merovan_json
