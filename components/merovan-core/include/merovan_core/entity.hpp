// The finding record exchanged by every stage of the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <compare>
#include <memory>
#include <ostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace merovan_core::entity {

// One attribute value: null, a boolean, a signed or unsigned integer, a floating-point number or a
// string, the scalar kinds of JSON. Constructed like a JSON value: a signed integral type gives an
// integer, an unsigned one an unsigned, a floating-point type a float.
class AttrValue {
 public:
  // The kinds, in the order of the alternatives of the stored variant.
  enum Index : size_t { kNull, kBoolean, kInteger, kUnsigned, kFloat, kString };

  AttrValue() = default;
  AttrValue(std::nullptr_t) {}
  AttrValue(bool b) : v_(b) {}
  template <class T>
  requires(std::is_integral_v<T>&& std::is_signed_v<T>) AttrValue(T i) : v_(static_cast<int64_t>(i)) {}
  template <class T>
  requires(std::is_integral_v<T>&& std::is_unsigned_v<T> && !std::is_same_v<T, bool>) AttrValue(T u)
      : v_(static_cast<uint64_t>(u)) {}
  template <class T>
  requires std::is_floating_point_v<T> AttrValue(T d) : v_(static_cast<double>(d)) {}
  AttrValue(std::string s) : v_(std::move(s)) {}
  AttrValue(std::string_view s) : v_(std::string(s)) {}
  AttrValue(const char* s) : v_(std::string(s)) {}

  // The value of a scalar JSON value; nullopt for an array, an object or binary data.
  static std::optional<AttrValue> from_json(const nlohmann::ordered_json& j);
  nlohmann::ordered_json to_json() const;

  bool is_null() const { return v_.index() == kNull; }
  bool is_boolean() const { return v_.index() == kBoolean; }
  // Integers and unsigned integers, as JSON counts them.
  bool is_number_integer() const { return v_.index() == kInteger || v_.index() == kUnsigned; }
  bool is_number_unsigned() const { return v_.index() == kUnsigned; }
  bool is_number_float() const { return v_.index() == kFloat; }
  bool is_number() const { return is_number_integer() || is_number_float(); }
  bool is_string() const { return v_.index() == kString; }

  // The boolean; false when the value is not one.
  bool get_bool() const { return is_boolean() && std::get<bool>(v_); }
  // A number converted to the asked type as a cast would (0 when the value is not a number).
  double get_double() const { return number<double>(); }
  int64_t get_int() const { return number<int64_t>(); }
  uint64_t get_uint() const { return number<uint64_t>(); }
  // The string; empty when the value is not one.
  std::string_view get_string() const {
    return is_string() ? std::string_view(std::get<std::string>(v_)) : "";
  }

  // JSON equality: numbers of different kinds compare by value, NaN equals nothing.
  friend bool operator==(const AttrValue& a, const AttrValue& b);

 private:
  friend class Attrs;
  template <class T>
  T number() const {
    switch (v_.index()) {
      case kInteger:
        return static_cast<T>(std::get<int64_t>(v_));
      case kUnsigned:
        return static_cast<T>(std::get<uint64_t>(v_));
      case kFloat:
        return static_cast<T>(std::get<double>(v_));
      default:
        return T{};
    }
  }
  std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string> v_;
};

// Insertion-ordered attribute map; setting an existing key keeps its position. The entries live
// packed in one block of bytes (the usual keys of `key` take one byte, a value its bytes), so that a
// finding's attributes cost one small allocation or none. A view returned by `get_str` lasts until
// the next change of the map and is not followed by a NUL byte.
class Attrs {
 public:
  // The map of a JSON object's members, in order; nullopt when `j` is not an object or a member is
  // not a scalar.
  static std::optional<Attrs> from_json(const nlohmann::ordered_json& j);

  // Replaces the value under `key` in place when present, else appends it.
  void set(std::string_view key, const AttrValue& value);
  std::optional<AttrValue> get(std::string_view key) const;
  // The value under `key` when it is a string, else empty; no copy is made.
  std::string_view get_str(std::string_view key) const;
  bool contains(std::string_view key) const;
  size_t size() const;
  bool empty() const { return bytes().empty(); }

  // The map as a JSON object, keys in order, and its compact text.
  nlohmann::ordered_json to_json() const;
  std::string dump() const { return to_json().dump(); }

  // JSON object equality of ordered maps: same keys in the same order, equal values.
  friend bool operator==(const Attrs& a, const Attrs& b);

 private:
  // The entries' bytes in one block of their exact size, led by their count in four bytes; no
  // block at all when there are none (a moved-from map is empty).
  class Bytes {
   public:
    Bytes() = default;
    Bytes(const Bytes& other) { assign(other.view()); }
    Bytes(Bytes&&) noexcept = default;
    Bytes& operator=(const Bytes& other) {
      if (this != &other) assign(other.view());
      return *this;
    }
    Bytes& operator=(Bytes&&) noexcept = default;

    std::string_view view() const {
      if (!block_) return {};
      uint32_t n;
      std::memcpy(&n, block_.get(), sizeof n);
      return {block_.get() + sizeof n, n};
    }
    // Replaces the `count` bytes at `pos` by `with`.
    void splice(size_t pos, size_t count, std::string_view with);

   private:
    void assign(std::string_view bytes);
    // A new block holding `old` with its `count` bytes at `pos` replaced by `with`.
    void rebuild(std::string_view old, size_t pos, size_t count, std::string_view with);
    std::unique_ptr<char[]> block_;
  };

  struct Entry;
  std::optional<Entry> find(std::string_view key) const;
  Entry entry_at(size_t pos) const;
  // The value an entry holds.
  AttrValue value_at(const Entry& e) const;
  std::string_view bytes() const { return buf_.view(); }
  Bytes buf_;
};

// The label or sub-label of a finding: one of the few names the pack, the model and the engine give
// findings, held as the address of its one shared copy, so that a finding carries a pointer rather
// than a string of its own and two labels compare by address. Reads like a const std::string; the
// empty label holds no copy. Order and equality with text are those of the label's characters.
class Label {
 public:
  Label() = default;
  Label(std::string_view s) : s_(intern(s)) {}
  Label(const char* s) : Label(std::string_view(s)) {}
  Label(const std::string& s) : Label(std::string_view(s)) {}

  const std::string& str() const { return s_ ? *s_ : empty_string(); }
  operator const std::string&() const { return str(); }
  operator std::string_view() const { return str(); }

  bool empty() const { return s_ == nullptr; }
  size_t size() const { return str().size(); }
  const char* data() const { return str().data(); }
  const char* c_str() const { return str().c_str(); }
  bool starts_with(std::string_view p) const { return str().starts_with(p); }
  bool ends_with(std::string_view p) const { return str().ends_with(p); }
  size_t find(std::string_view p, size_t pos = 0) const { return str().find(p, pos); }
  size_t rfind(std::string_view p, size_t pos = std::string::npos) const { return str().rfind(p, pos); }
  std::string substr(size_t pos = 0, size_t n = std::string::npos) const { return str().substr(pos, n); }

  friend bool operator==(const Label& a, const Label& b) { return a.s_ == b.s_; }
  friend bool operator==(const Label& a, std::string_view b) { return a.str() == b; }
  friend bool operator==(const Label& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const Label& a, const char* b) { return a.str() == b; }
  friend std::strong_ordering operator<=>(const Label& a, const Label& b) {
    return a.s_ == b.s_ ? std::strong_ordering::equal : a.str().compare(b.str()) <=> 0;
  }
  friend std::strong_ordering operator<=>(const Label& a, std::string_view b) { return a.str().compare(b) <=> 0; }
  friend std::strong_ordering operator<=>(const Label& a, const std::string& b) { return a.str().compare(b) <=> 0; }
  friend std::strong_ordering operator<=>(const Label& a, const char* b) { return a.str().compare(b) <=> 0; }
  friend std::string operator+(const Label& a, std::string_view b) { return std::string(a.str()).append(b); }
  friend std::string operator+(const Label& a, const char* b) { return a + std::string_view(b); }
  friend std::string operator+(const Label& a, char b) { return std::string(a.str()) + b; }
  friend std::string operator+(std::string_view a, const Label& b) { return std::string(a).append(b.str()); }
  friend std::string operator+(const char* a, const Label& b) { return std::string_view(a) + b; }
  friend std::ostream& operator<<(std::ostream& os, const Label& l) { return os << l.str(); }

 private:
  // The shared copy of `s` (made on first use, never freed); null for the empty string.
  static const std::string* intern(std::string_view s);
  static const std::string& empty_string();
  const std::string* s_ = nullptr;
};

// A label as a JSON string.
template <class Json>
void to_json(Json& j, const Label& l) {
  j = l.str();
}

// One finding of personal data. Offsets are bytes or characters depending on the stage (each stage
// states its unit); `end` is exclusive. An entity with start >= end covers nothing but is carried on.
struct Entity {
  std::string text;
  Label label;
  std::optional<Label> sub_label;
  Attrs attrs;
  size_t start = 0;
  size_t end = 0;

  // Stores `value` as a string under `key`: replaced in place when present, else appended.
  void set(std::string_view key, std::string_view value) { attrs.set(key, AttrValue(value)); }
  void set(std::string_view key, const char* value) { attrs.set(key, AttrValue(value)); }
  // Same rule for any value (numbers, booleans, null).
  void set_json(std::string_view key, const AttrValue& value) { attrs.set(key, value); }

  // The attribute under `key`, or nullopt.
  std::optional<AttrValue> attr(std::string_view key) const { return attrs.get(key); }
  // The attribute as a string when it is one, else empty.
  std::string_view attr_str(std::string_view key) const { return attrs.get_str(key); }

  // Deep copy (same attributes in the same order). Copying a std::vector<Entity> clones each
  // element in order: nothing is shared between the copies.
  Entity clone() const { return *this; }
};

// Attribute keys the engine writes, in the spelling every stage and the façade read.
namespace key {
inline constexpr std::string_view kSource = "source";               // string: provenance (see `source`)
inline constexpr std::string_view kScore = "score";                 // number, or null from the model
inline constexpr std::string_view kChunk = "chunk";                 // unsigned: model window index
inline constexpr std::string_view kGazetteer = "gazetteer";         // string: matching detector
inline constexpr std::string_view kOfficialName = "official_name";  // string: city's own name
inline constexpr std::string_view kReclassified = "reclassified";   // true
inline constexpr std::string_view kStreetMerged = "street_merged";  // true
inline constexpr std::string_view kAddressContextDetected = "address_context_detected";  // true
inline constexpr std::string_view kReclassifiedFromPer = "reclassified_from_per";        // true
inline constexpr std::string_view kInputStart = "input_start";      // unsigned or null: caller's chars
inline constexpr std::string_view kInputEnd = "input_end";          // unsigned or null, exclusive
inline constexpr std::string_view kPseudo = "pseudo";               // string or null: placeholder
inline constexpr std::string_view kPseudoStatus = "pseudo_status";  // string or null: outcome
inline constexpr std::string_view kPseudoReason = "pseudo_reason";  // string or null
}  // namespace key

// Values of the "source" attribute written by the detectors and the address passes.
namespace source {
inline constexpr std::string_view kNer = "NER";
inline constexpr std::string_view kRules = "RULES";
inline constexpr std::string_view kAhoCorasick = "AHOCORASICK";
inline constexpr std::string_view kGazetteer = "GAZETTEER";
inline constexpr std::string_view kGazetteerNormalized = "GAZETTEER_NORMALIZED";
inline constexpr std::string_view kGazetteerFuzzy = "GAZETTEER_FUZZY";
inline constexpr std::string_view kPropagation = "PROPAGATION";
inline constexpr std::string_view kAddrPostprocA = "ADDR_POSTPROC_A";
inline constexpr std::string_view kAddrPostprocA2 = "ADDR_POSTPROC_A2";
inline constexpr std::string_view kAddrPostprocA3 = "ADDR_POSTPROC_A3";
inline constexpr std::string_view kAddrPostprocB = "ADDR_POSTPROC_B";
inline constexpr std::string_view kAddrPostprocC = "ADDR_POSTPROC_C";
inline constexpr std::string_view kAddrPostprocC2 = "ADDR_POSTPROC_C2";
inline constexpr std::string_view kContextAddr = "CONTEXT_ADDR";
inline constexpr std::string_view kReclassifLocEtab = "RECLASSIF_LOC_ETAB";
inline constexpr std::string_view kAddrCorrectedToCity = "ADDR_CORRECTED_TO_CITY";
}  // namespace source

// Labels the engine itself writes or gives a meaning to (the set is open: the pack brings more).
namespace label {
inline constexpr std::string_view kPer = "PER";
inline constexpr std::string_view kOrg = "ORG";
inline constexpr std::string_view kLoc = "LOC";
inline constexpr std::string_view kLocCity = "LOC_CITY";
inline constexpr std::string_view kLocDepartement = "LOC_DEPARTEMENT";
inline constexpr std::string_view kEtab = "ETAB";
inline constexpr std::string_view kAddr = "ADDR";
inline constexpr std::string_view kAddrStreet = "ADDR_STREET";
inline constexpr std::string_view kAddrFull = "ADDR_FULL";
inline constexpr std::string_view kAddrAppt = "ADDR_APPT";
inline constexpr std::string_view kDate = "DATE";
inline constexpr std::string_view kTime = "TIME";
inline constexpr std::string_view kAge = "AGE";
inline constexpr std::string_view kPhone = "PHONE";
inline constexpr std::string_view kEmail = "EMAIL";
inline constexpr std::string_view kNir = "NIR";
inline constexpr std::string_view kCafNum = "CAF_NUM";
inline constexpr std::string_view kIdDossier = "ID_DOSSIER";
inline constexpr std::string_view kPathology = "PATHOLOGY";
}  // namespace label

}  // namespace merovan_core::entity

namespace merovan_core {
using entity::Entity;
}  // namespace merovan_core
