#include "merovan_core/entity.hpp"

#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <utility>

namespace merovan_core::entity {

// The shared copies live in an ordered set, whose elements never move; a label is looked up under
// a shared lock (the windows of the model make findings from several threads) and added under an
// exclusive one, which only the first finding of each label takes.
const std::string* Label::intern(std::string_view s) {
  if (s.empty()) return nullptr;
  static std::shared_mutex mutex;
  static std::set<std::string, std::less<>> copies;
  {
    std::shared_lock lock(mutex);
    if (auto it = copies.find(s); it != copies.end()) return &*it;
  }
  std::unique_lock lock(mutex);
  return &*copies.emplace(s).first;
}

const std::string& Label::empty_string() {
  static const std::string empty;
  return empty;
}

namespace {

// The keys stored as one byte (their index + 1); any other key is stored as byte 0 followed by its
// length and its bytes.
constexpr std::array<std::string_view, 14> kKnownKeys = {
    key::kSource,
    key::kScore,
    key::kChunk,
    key::kGazetteer,
    key::kOfficialName,
    key::kReclassified,
    key::kStreetMerged,
    key::kAddressContextDetected,
    key::kReclassifiedFromPer,
    key::kInputStart,
    key::kInputEnd,
    key::kPseudo,
    key::kPseudoStatus,
    key::kPseudoReason,
};
constexpr uint8_t kOtherKey = 0;

uint8_t known_key(std::string_view k) {
  for (size_t i = 0; i < kKnownKeys.size(); ++i) {
    if (kKnownKeys[i].data() == k.data() || kKnownKeys[i] == k) return static_cast<uint8_t>(i + 1);
  }
  return kOtherKey;
}

// Lengths as LEB128: seven bits a byte, low bits first.
void put_length(std::string& out, size_t n) {
  while (n >= 0x80) {
    out.push_back(static_cast<char>((n & 0x7F) | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<char>(n));
}

size_t get_length(std::string_view in, size_t& pos) {
  size_t n = 0;
  for (int shift = 0;; shift += 7) {
    const auto b = static_cast<unsigned char>(in[pos++]);
    n |= static_cast<size_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return n;
  }
}

template <class T>
void put_raw(std::string& out, T v) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &v, sizeof(T));
  out.append(bytes, sizeof(T));
}

template <class T>
T get_raw(std::string_view in, size_t pos) {
  T v;
  std::memcpy(&v, in.data() + pos, sizeof(T));
  return v;
}

// The head of an entry: its key, then the kind of its value (the value's index); the payload follows.
void put_head(std::string& out, uint8_t known, std::string_view k, size_t kind) {
  out.push_back(static_cast<char>(known));
  if (known == kOtherKey) {
    put_length(out, k.size());
    out.append(k);
  }
  out.push_back(static_cast<char>(kind));
}

}  // namespace

// Where an entry sits in the buffer and what it holds.
struct Attrs::Entry {
  size_t begin = 0;    // its key byte
  size_t payload = 0;  // its value's bytes
  size_t end = 0;      // one past its last byte
  std::string_view key;
  size_t kind = 0;
};

void Attrs::Bytes::assign(std::string_view bytes) { rebuild(bytes, 0, 0, {}); }

void Attrs::Bytes::splice(size_t pos, size_t count, std::string_view with) {
  rebuild(view(), pos, count, with);
}

void Attrs::Bytes::rebuild(std::string_view old, size_t pos, size_t count, std::string_view with) {
  const size_t n = old.size() - count + with.size();
  if (n == 0) {
    block_.reset();
    return;
  }
  const auto size = static_cast<uint32_t>(n);
  auto block = std::make_unique_for_overwrite<char[]>(sizeof size + n);
  char* out = block.get();
  std::memcpy(out, &size, sizeof size);
  out += sizeof size;
  // No copy from an empty view, whose pointer may be null.
  if (pos > 0) std::memcpy(out, old.data(), pos);
  if (!with.empty()) std::memcpy(out + pos, with.data(), with.size());
  if (old.size() > pos + count)
    std::memcpy(out + pos + with.size(), old.data() + pos + count, old.size() - pos - count);
  block_ = std::move(block);  // `old` may lie in the block being replaced: it is read first
}

Attrs::Entry Attrs::entry_at(size_t pos) const {
  Entry e;
  e.begin = pos;
  const auto known = static_cast<uint8_t>(bytes()[pos++]);
  if (known == kOtherKey) {
    const size_t n = get_length(bytes(), pos);
    e.key = bytes().substr(pos, n);
    pos += n;
  } else {
    e.key = kKnownKeys[known - 1];
  }
  e.kind = static_cast<unsigned char>(bytes()[pos++]);
  switch (e.kind) {
    case AttrValue::kBoolean:
      e.payload = pos;
      pos += 1;
      break;
    case AttrValue::kInteger:
    case AttrValue::kUnsigned:
    case AttrValue::kFloat:
      e.payload = pos;
      pos += 8;
      break;
    case AttrValue::kString: {
      const size_t n = get_length(bytes(), pos);
      e.payload = pos;
      pos += n;
      break;
    }
    default:
      e.payload = pos;
      break;
  }
  e.end = pos;
  return e;
}

std::optional<Attrs::Entry> Attrs::find(std::string_view k) const {
  const uint8_t known = known_key(k);
  for (size_t pos = 0; pos < bytes().size();) {
    Entry e = entry_at(pos);
    if (known != kOtherKey ? static_cast<uint8_t>(bytes()[pos]) == known : e.key == k) return e;
    pos = e.end;
  }
  return std::nullopt;
}

void Attrs::set(std::string_view k, const AttrValue& value) {
  std::string entry;
  const uint8_t known = known_key(k);
  put_head(entry, known, k, value.v_.index());
  switch (value.v_.index()) {
    case AttrValue::kBoolean:
      entry.push_back(std::get<bool>(value.v_) ? 1 : 0);
      break;
    case AttrValue::kInteger:
      put_raw(entry, std::get<int64_t>(value.v_));
      break;
    case AttrValue::kUnsigned:
      put_raw(entry, std::get<uint64_t>(value.v_));
      break;
    case AttrValue::kFloat:
      put_raw(entry, std::get<double>(value.v_));
      break;
    case AttrValue::kString: {
      const std::string& s = std::get<std::string>(value.v_);
      put_length(entry, s.size());
      entry.append(s);
      break;
    }
    default:
      break;
  }
  if (const auto found = find(k)) {
    buf_.splice(found->begin, found->end - found->begin, entry);
  } else {
    buf_.splice(bytes().size(), 0, entry);
  }
}

AttrValue Attrs::value_at(const Entry& e) const {
  switch (e.kind) {
    case AttrValue::kBoolean:
      return AttrValue(bytes()[e.payload] != 0);
    case AttrValue::kInteger:
      return AttrValue(get_raw<int64_t>(bytes(), e.payload));
    case AttrValue::kUnsigned:
      return AttrValue(get_raw<uint64_t>(bytes(), e.payload));
    case AttrValue::kFloat:
      return AttrValue(get_raw<double>(bytes(), e.payload));
    case AttrValue::kString:
      return AttrValue(bytes().substr(e.payload, e.end - e.payload));
    default:
      return AttrValue();
  }
}

std::optional<AttrValue> Attrs::get(std::string_view k) const {
  const auto e = find(k);
  if (!e) return std::nullopt;
  return value_at(*e);
}

std::string_view Attrs::get_str(std::string_view k) const {
  const auto e = find(k);
  if (!e || e->kind != AttrValue::kString) return {};
  return bytes().substr(e->payload, e->end - e->payload);
}

bool Attrs::contains(std::string_view k) const { return find(k).has_value(); }

size_t Attrs::size() const {
  size_t n = 0;
  for (size_t pos = 0; pos < bytes().size(); pos = entry_at(pos).end) ++n;
  return n;
}

nlohmann::ordered_json Attrs::to_json() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (size_t pos = 0; pos < bytes().size();) {
    const Entry e = entry_at(pos);
    out[e.key] = value_at(e).to_json();
    pos = e.end;
  }
  return out;
}

std::optional<Attrs> Attrs::from_json(const nlohmann::ordered_json& j) {
  if (!j.is_object()) return std::nullopt;
  Attrs out;
  for (const auto& [k, v] : j.items()) {
    auto value = AttrValue::from_json(v);
    if (!value) return std::nullopt;
    out.set(k, *value);
  }
  return out;
}

bool operator==(const Attrs& a, const Attrs& b) {
  if (a.bytes() == b.bytes()) {
    // Same bytes are the same map unless a float is NaN, which JSON never finds equal.
    for (size_t pos = 0; pos < a.bytes().size();) {
      const Attrs::Entry e = a.entry_at(pos);
      if (e.kind == AttrValue::kFloat && std::isnan(get_raw<double>(a.bytes(), e.payload))) return false;
      pos = e.end;
    }
    return true;
  }
  size_t pa = 0;
  size_t pb = 0;
  while (pa < a.bytes().size() && pb < b.bytes().size()) {
    const Attrs::Entry ea = a.entry_at(pa);
    const Attrs::Entry eb = b.entry_at(pb);
    if (ea.key != eb.key || !(a.value_at(ea) == b.value_at(eb))) return false;
    pa = ea.end;
    pb = eb.end;
  }
  return pa == a.bytes().size() && pb == b.bytes().size();
}

std::optional<AttrValue> AttrValue::from_json(const nlohmann::ordered_json& j) {
  switch (j.type()) {
    case nlohmann::ordered_json::value_t::null:
      return AttrValue();
    case nlohmann::ordered_json::value_t::boolean:
      return AttrValue(j.get<bool>());
    case nlohmann::ordered_json::value_t::number_integer:
      return AttrValue(j.get<int64_t>());
    case nlohmann::ordered_json::value_t::number_unsigned:
      return AttrValue(j.get<uint64_t>());
    case nlohmann::ordered_json::value_t::number_float:
      return AttrValue(j.get<double>());
    case nlohmann::ordered_json::value_t::string:
      return AttrValue(j.get_ref<const std::string&>());
    default:
      return std::nullopt;
  }
}

nlohmann::ordered_json AttrValue::to_json() const {
  switch (v_.index()) {
    case kBoolean:
      return std::get<bool>(v_);
    case kInteger:
      return std::get<int64_t>(v_);
    case kUnsigned:
      return std::get<uint64_t>(v_);
    case kFloat:
      return std::get<double>(v_);
    case kString:
      return std::get<std::string>(v_);
    default:
      return nullptr;
  }
}

bool operator==(const AttrValue& a, const AttrValue& b) {
  if (a.is_number() && b.is_number()) {
    // As JSON compares them: through double when either is a float, else as integers of the
    // signed kind when either is signed.
    if (a.is_number_float() || b.is_number_float()) return a.get_double() == b.get_double();
    if (a.is_number_unsigned() && b.is_number_unsigned()) return a.get_uint() == b.get_uint();
    return a.get_int() == b.get_int();
  }
  return a.v_ == b.v_;
}

}  // namespace merovan_core::entity
