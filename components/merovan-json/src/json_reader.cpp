/*
 * Turns JSON text into values in one forward walk over `text_`, with `pos_` marking the next byte.
 * `peek` skips whitespace and picks the kind of value from a single byte; the scan functions then
 * start from that byte and leave `pos_` just past what they accept. Containers push a level in
 * `enter`, and `next_element`, `next_key` or `end_array` pops it at the closing bracket, so those
 * three need an open container of the matching sort. The functions in `detail` run these loops for
 * the header's templates and call back once per value. A failure travels up as an `Error` and
 * nothing is rewound, which is why reading has to stop there.
 */
#include "merovan_json/json_reader.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "merovan_unicode/unicode.hpp"

namespace merovan_json {

namespace {

// Deeper nesting than this is refused, so that a hostile file cannot exhaust the stack.
constexpr size_t kMaxDepth = 128;

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Accepts both letter cases; -1 marks a byte that is no hex digit, which `scan_string` turns into
// an "invalid escape" error.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// How a value shows in an "invalid type" or "invalid value" message.
std::string describe_string(std::string_view s) {
  std::string out = "string \"";
  for (char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
        } else {
          out.push_back(c);
        }
    }
  }
  out += '"';
  return out;
}

// The added ".0" keeps a float that happens to be whole apart from an integer in messages.
std::string describe_float(double f) {
  std::string s = fmt::format("{}", f);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";  // "8" → "8.0"; inf and nan kept
  return fmt::format("floating point `{}`", s);
}

std::string describe_number(const Number& n) {
  switch (n.type) {
    case Number::Type::kUnsigned:
      return fmt::format("integer `{}`", n.u);
    case Number::Type::kSigned:
      return fmt::format("integer `{}`", n.i);
    case Number::Type::kFloat:
      return describe_float(n.f);
  }
  return {};
}

std::string invalid_type_text(std::string_view what, std::string_view expecting) {
  return fmt::format("invalid type: {}, expected {}", what, expecting);
}

std::string invalid_value_text(std::string_view what, std::string_view expecting) {
  return fmt::format("invalid value: {}, expected {}", what, expecting);
}

}  // namespace

std::string Error::message() const {
  return fmt::format("{} at line {} column {}", detail_, at_.line, at_.column);
}

// Integers above 2^53 may be rounded, as a double holds 53 significant bits: 9007199254740993
// becomes 9007199254740992.
double Number::as_double() const {
  switch (type) {
    case Type::kUnsigned:
      return static_cast<double>(u);
    case Type::kSigned:
      return static_cast<double>(i);
    case Type::kFloat:
      return f;
  }
  return f;
}

// ---------------------------------------------------------------------------------------------
// Positions. A position names a byte by the count of bytes consumed up to and including it, which is
// always on the current line: raw line feeds occur only in whitespace, where line_ is kept.

Position Reader::position_of(size_t index, bool before_first) const {
  // `index + 1` makes the column 1-based: in "\n7" the digit has index 1 and `line_start_` is 1,
  // so its column is 2 - 1 = 1. Naming the line feed itself once it has been skipped gives 1 - 1 =
  // 0, the column 0 of a line's very start.
  const size_t consumed = before_first ? index : index + 1;
  return Position{line_, consumed >= line_start_ ? consumed - line_start_ : 0};
}

Error Reader::error_at_byte(size_t index, std::string detail) const {
  return Error(std::move(detail), position_of(index, false));
}

Error Reader::error_here(std::string detail) const { return Error(std::move(detail), position()); }

Error Reader::eof_error(std::string_view what) const {
  return Error(std::string(what), Position{line_, text_.size() - line_start_});
}

void Reader::skip_whitespace() {
  while (pos_ < text_.size() && is_json_space(text_[pos_])) {
    if (text_[pos_] == '\n') {
      ++line_;
      // A new line starts after its line feed. A "\r\n" pair counts as one line because only '\n'
      // is tested, and a lone '\r' counts as an ordinary column.
      line_start_ = pos_ + 1;
    }
    ++pos_;
  }
}

// ---------------------------------------------------------------------------------------------
// Scalars.

Result<Kind> Reader::peek() {
  // Only whitespace is consumed, so calling `peek` again gives the same answer. The typed reads
  // rely on this: they peek, then may hand over to `invalid_type`, which peeks once more.
  skip_whitespace();
  if (pos_ >= text_.size()) return std::unexpected(eof_error("EOF while parsing a value"));
  switch (text_[pos_]) {
    case 'n':
      return Kind::kNull;
    case 't':
    case 'f':
      return Kind::kBool;
    case '"':
      return Kind::kString;
    case '[':
      return Kind::kArray;
    case '{':
      return Kind::kObject;
    default:
      // The first byte alone decides, so a kind is no promise that the value is well formed: "-x"
      // is a number here and fails later in `scan_number`.
      if (text_[pos_] == '-' || is_digit(text_[pos_])) return Kind::kNumber;
      return std::unexpected(error_at_byte(pos_, "expected value"));
  }
}

// Checks the whole word, since `peek` saw just its first letter. What follows the word is not
// looked at: in "[nullx]" the 'x' is caught by `next_element`, which wants a comma or bracket
// there.
Result<void> Reader::scan_literal(std::string_view word) {
  for (char expected : word) {
    if (pos_ >= text_.size()) return std::unexpected(eof_error("EOF while parsing a value"));
    if (text_[pos_] != expected) return std::unexpected(error_at_byte(pos_, "expected ident"));
    ++pos_;
  }
  return {};
}

// Needs `pos_` on the opening quote and leaves it just past the closing one. The result holds the
// decoded text, with escapes replaced by the characters they stand for.
Result<std::string> Reader::scan_string() {
  ++pos_;  // opening quote
  std::string out;
  while (true) {
    // Plain bytes are gathered as a run and appended in one go. The run ends at a quote, a
    // backslash or a control byte, the three cases that need handling below.
    const size_t run = pos_;
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
    out.append(text_.substr(run, pos_ - run));
    if (pos_ >= text_.size()) return std::unexpected(eof_error("EOF while parsing a string"));
    const char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return out;
    }
    // The run stopped on neither a quote nor a backslash, so this is a raw control byte. Refusing
    // it also keeps line feeds out of strings, which is what lets `skip_whitespace` be the one
    // place that counts lines.
    if (c != '\\') {
      return std::unexpected(
          error_at_byte(pos_, "control character (\\u0000-\\u001F) found while parsing a string"));
    }
    ++pos_;
    if (pos_ >= text_.size()) return std::unexpected(eof_error("EOF while parsing a string"));
    const char e = text_[pos_];
    switch (e) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '/':
        out.push_back('/');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        // Reads the four hex digits after "\u" at pos_ (pointing at 'u'); leaves pos_ on the last one.
        auto hex4 = [this]() -> Result<uint32_t> {
          uint32_t v = 0;
          for (int k = 0; k < 4; ++k) {
            ++pos_;
            if (pos_ >= text_.size()) return std::unexpected(eof_error("EOF while parsing a string"));
            const int h = hex_value(text_[pos_]);
            if (h < 0) return std::unexpected(error_at_byte(pos_, "invalid escape"));
            v = v * 16 + static_cast<uint32_t>(h);
          }
          return v;
        };
        auto first = hex4();
        if (!first) return std::unexpected(first.error());
        uint32_t cp = *first;
        // A code unit from DC00 to DFFF can only be the second half of a surrogate pair, so it is
        // refused when it comes first.
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
          return std::unexpected(error_at_byte(pos_, "lone leading surrogate in hex escape"));
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (pos_ + 2 >= text_.size() || text_[pos_ + 1] != '\\' || text_[pos_ + 2] != 'u') {
            return std::unexpected(error_at_byte(pos_, "unexpected end of hex escape"));
          }
          // Moves from the last hex digit onto the second 'u', where `hex4` expects to start.
          pos_ += 2;
          auto second = hex4();
          if (!second) return std::unexpected(second.error());
          if (*second < 0xDC00 || *second > 0xDFFF) {
            return std::unexpected(error_at_byte(pos_, "lone leading surrogate in hex escape"));
          }
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
        }
        merovan_unicode::append_utf8(static_cast<char32_t>(cp), out);
        break;
      }
      default:
        return std::unexpected(error_at_byte(pos_, "invalid escape"));
    }
    // Every accepted escape leaves `pos_` on its last byte, the letter or the fourth hex digit, so
    // one step here suits them all.
    ++pos_;
  }
}

// Needs `pos_` on '-' or a digit. The JSON grammar is checked by hand first and the digits are
// converted afterwards, because `std::from_chars` follows its own, looser rules, such as allowing
// leading zeros.
Result<Number> Reader::scan_number() {
  const size_t start = pos_;
  const bool negative = text_[pos_] == '-';
  if (negative) ++pos_;
  auto digit_here = [this] { return pos_ < text_.size() && is_digit(text_[pos_]); };
  // Tells a number cut off by the end of the text, as in "-", from one with a wrong byte in it, as
  // in "-x".
  auto invalid_here = [this]() -> Error {
    if (pos_ >= text_.size()) return eof_error("EOF while parsing a value");
    return error_at_byte(pos_, "invalid number");
  };
  if (!digit_here()) return std::unexpected(invalid_here());
  const size_t int_start = pos_;
  if (text_[pos_] == '0') {
    ++pos_;
    // JSON allows no leading zeros, so "01" fails on the '1', while "0", "0.5" and "0e1" go on.
    if (digit_here()) return std::unexpected(error_at_byte(pos_, "invalid number"));
  } else {
    while (digit_here()) ++pos_;
  }
  const size_t int_end = pos_;
  bool is_float = false;
  if (pos_ < text_.size() && text_[pos_] == '.') {
    is_float = true;
    ++pos_;
    // At least one digit must follow the point: "1." and "1.e5" are refused.
    if (!digit_here()) return std::unexpected(invalid_here());
    while (digit_here()) ++pos_;
  }
  long long exponent = 0;
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    bool exp_negative = false;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
      exp_negative = text_[pos_] == '-';
      ++pos_;
    }
    if (!digit_here()) return std::unexpected(invalid_here());
    while (digit_here()) {
      // The digits keep being consumed but stop counting once the value reaches 100000, so
      // `exponent` never exceeds 999999 and cannot overflow however long the digit string is.
      if (exponent < 100000) exponent = exponent * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    if (exp_negative) exponent = -exponent;
  }
  const std::string_view token = text_.substr(start, pos_ - start);

  Number n;
  // A fraction or an exponent makes the number a double even when its value is whole, so "8.0" and
  // "1e2" are not integers for `read_unsigned`.
  if (!is_float) {
    uint64_t magnitude = 0;
    // The sign is left out because `std::from_chars` takes no minus for an unsigned type; it is
    // applied below.
    const auto digits = text_.substr(int_start, int_end - int_start);
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (ec == std::errc() && ptr == digits.data() + digits.size()) {
      if (!negative) {
        n.type = Number::Type::kUnsigned;
        n.u = magnitude;
        return n;
      }
      // The negative side reaches one further than the positive one, to 2^63. A larger magnitude,
      // like one that did not fit 64 bits above, falls through to the floating point path.
      if (magnitude <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) {
        n.type = Number::Type::kSigned;
        // 2^63 has no positive `int64_t` form, so it cannot be converted and then negated; the
        // minimum is named directly.
        n.i = magnitude == static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1
                  ? std::numeric_limits<int64_t>::min()
                  : -static_cast<int64_t>(magnitude);
        return n;
      }
    }
    // Integers beyond 64 bits are read as floating point numbers.
  }
  n.type = Number::Type::kFloat;
  auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), n.f);
  if (ec == std::errc::result_out_of_range) {
    // Overflow is an error; underflow reads as zero. The decimal magnitude tells them apart: the
    // count of significant integer digits plus the exponent.
    const auto int_digits = text_.substr(int_start, int_end - int_start);
    // For `1e400` the sum is 1 + 400 = 401, so the number is refused. For `1e-400` it is 1 - 400 =
    // -399, and the value becomes a zero that keeps its sign. `n.f` has to be set by hand there,
    // as `std::from_chars` leaves it untouched when out of range.
    const long long magnitude = int_digits == "0" ? 0 : static_cast<long long>(int_digits.size());
    if (magnitude + exponent > 0) return std::unexpected(error_here("number out of range"));
    n.f = negative ? -0.0 : 0.0;
  } else if (ec != std::errc() || ptr != token.data() + token.size()) {
    return std::unexpected(error_here("invalid number"));
  }
  if (!std::isfinite(n.f)) return std::unexpected(error_here("number out of range"));
  return n;
}

// If the value is itself malformed, the error of that scan is returned in place of the type
// mismatch, so broken syntax is reported first. Strings and numbers move the cursor to their end,
// and callers are expected to give up afterwards.
Error Reader::invalid_type(std::string_view expecting) {
  auto kind = peek();
  if (!kind) return kind.error();
  switch (*kind) {
    case Kind::kNull: {
      if (auto r = scan_literal("null"); !r) return r.error();
      return error_here(invalid_type_text("null", expecting));
    }
    case Kind::kBool: {
      const bool value = text_[pos_] == 't';
      if (auto r = scan_literal(value ? "true" : "false"); !r) return r.error();
      return error_here(invalid_type_text(value ? "boolean `true`" : "boolean `false`", expecting));
    }
    case Kind::kNumber: {
      auto n = scan_number();
      if (!n) return n.error();
      return error_here(invalid_type_text(describe_number(*n), expecting));
    }
    case Kind::kString: {
      auto s = scan_string();
      if (!s) return s.error();
      return error_here(invalid_type_text(describe_string(*s), expecting));
    }
    case Kind::kArray:
      return error_at_byte(pos_, invalid_type_text("sequence", expecting));
    case Kind::kObject:
      return error_at_byte(pos_, invalid_type_text("map", expecting));
  }
  return error_at_byte(pos_, invalid_type_text("value", expecting));
}

Result<std::string> Reader::read_string(std::string_view expecting) {
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::kString) return std::unexpected(invalid_type(expecting));
  return scan_string();
}

Result<bool> Reader::read_bool(std::string_view expecting) {
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::kBool) return std::unexpected(invalid_type(expecting));
  const bool value = text_[pos_] == 't';
  if (auto r = scan_literal(value ? "true" : "false"); !r) return std::unexpected(r.error());
  return value;
}

Result<Number> Reader::read_number(std::string_view expecting) {
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::kNumber) return std::unexpected(invalid_type(expecting));
  return scan_number();
}

// The number is already consumed when its range is tested, so the errors sit on its last digit.
// With a maximum of 4294967295, "4294967296" is an "invalid value"; an integer too large for 64
// bits arrives as a double and is an "invalid type" instead.
Result<uint64_t> Reader::read_unsigned(uint64_t max, std::string_view expecting) {
  auto n = read_number(expecting);
  if (!n) return std::unexpected(n.error());
  switch (n->type) {
    case Number::Type::kUnsigned:
      if (n->u > max) return std::unexpected(error_here(invalid_value_text(describe_number(*n), expecting)));
      return n->u;
    case Number::Type::kSigned:
      // "-0" is scanned as signed because of its minus, yet its value is in range.
      if (n->i == 0) return uint64_t{0};  // "-0"
      return std::unexpected(error_here(invalid_value_text(describe_number(*n), expecting)));
    case Number::Type::kFloat:
      break;
  }
  return std::unexpected(error_here(invalid_type_text(describe_number(*n), expecting)));
}

Result<double> Reader::read_double(std::string_view expecting) {
  auto n = read_number(expecting);
  if (!n) return std::unexpected(n.error());
  return n->as_double();
}

Result<bool> Reader::read_null_if_present() {
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  // `pos_` now stands on the first byte of the other value, ready for the caller's own read, as
  // the `std::optional` decoder does.
  if (*kind != Kind::kNull) return false;
  if (auto r = scan_literal("null"); !r) return std::unexpected(r.error());
  return true;
}

// ---------------------------------------------------------------------------------------------
// Containers.

Result<void> Reader::enter(size_t bracket_index) {
  // Tested before the level is pushed and the bracket consumed: 128 containers may be open at once
  // and the 129th is refused on its bracket. `skip` and `read_value` call themselves once per
  // level, so this also bounds their recursion.
  if (levels_.size() >= kMaxDepth)
    return std::unexpected(error_at_byte(bracket_index, "recursion limit exceeded"));
  levels_.push_back(Level{true});
  ++pos_;
  return {};
}

Result<void> Reader::begin_array(std::string_view expecting) {
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::kArray) return std::unexpected(invalid_type(expecting));
  return enter(pos_);
}

Result<bool> Reader::next_element() {
  skip_whitespace();
  if (pos_ >= text_.size()) return std::unexpected(eof_error("EOF while parsing a list"));
  // Looked up afresh on each call, since reading a nested container may grow `levels_` and move
  // its contents. There must be an open level; `back()` on an empty vector is undefined.
  Level& level = levels_.back();
  // Tested before the separator, so both "[]" and the end of a filled array finish here.
  if (text_[pos_] == ']') {
    ++pos_;
    levels_.pop_back();
    return false;
  }
  // No comma is due before the first element. In "[,1]" the comma is therefore left for the value
  // read, which reports "expected value".
  if (level.first) {
    level.first = false;
    return true;
  }
  if (text_[pos_] != ',') return std::unexpected(error_at_byte(pos_, "expected `,` or `]`"));
  ++pos_;
  skip_whitespace();
  // Catches "[1,]" here, where it gets its own message. If the text ends after the comma, true is
  // returned all the same and the next value read reports the end of the text.
  if (pos_ < text_.size() && text_[pos_] == ']')
    return std::unexpected(error_at_byte(pos_, "trailing comma"));
  return true;
}

Result<void> Reader::end_array() {
  skip_whitespace();
  if (pos_ >= text_.size()) return std::unexpected(eof_error("EOF while parsing a list"));
  if (text_[pos_] == ']') {
    ++pos_;
    levels_.pop_back();
    return {};
  }
  // A further element is on its way, so the error is put on that element and not on the comma:
  // reading "[1,2,3]" as a pair fails at column 6, on the '3'.
  if (text_[pos_] == ',') {
    ++pos_;
    skip_whitespace();
    if (pos_ < text_.size() && text_[pos_] == ']') {
      return std::unexpected(error_at_byte(pos_, "trailing comma"));
    }
    if (pos_ >= text_.size()) return std::unexpected(eof_error("EOF while parsing a value"));
  }
  return std::unexpected(error_at_byte(pos_, "trailing characters"));
}

Result<void> Reader::begin_object(std::string_view expecting) {
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::kObject) return std::unexpected(invalid_type(expecting));
  return enter(pos_);
}

Result<std::optional<Key>> Reader::next_key() {
  skip_whitespace();
  if (pos_ >= text_.size()) return std::unexpected(eof_error("EOF while parsing an object"));
  Level& level = levels_.back();
  if (text_[pos_] == '}') {
    ++pos_;
    levels_.pop_back();
    return std::optional<Key>();
  }
  // As in an array, the first member needs no comma. Both branches reach the key test below with
  // `pos_` inside the text.
  if (level.first) {
    level.first = false;
  } else {
    if (text_[pos_] != ',') return std::unexpected(error_at_byte(pos_, "expected `,` or `}`"));
    ++pos_;
    skip_whitespace();
    if (pos_ >= text_.size()) return std::unexpected(eof_error("EOF while parsing a value"));
    if (text_[pos_] == '}') return std::unexpected(error_at_byte(pos_, "trailing comma"));
  }
  if (text_[pos_] != '"') return std::unexpected(error_at_byte(pos_, "key must be a string"));
  auto text = scan_string();
  if (!text) return std::unexpected(text.error());
  // The position must be taken before the whitespace ahead of the colon is skipped, while the last
  // byte consumed is still the closing quote.
  Key key{std::move(*text), position()};
  skip_whitespace();
  if (pos_ >= text_.size()) return std::unexpected(eof_error("EOF while parsing an object"));
  if (text_[pos_] != ':') return std::unexpected(error_at_byte(pos_, "expected `:`"));
  ++pos_;
  return std::optional<Key>(std::move(key));
}

// Uses the same scanners as a real read, so an unknown field with malformed contents still fails
// the document. Repeated keys inside a skipped object go unnoticed.
Result<void> Reader::skip() {
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  switch (*kind) {
    case Kind::kNull:
      return scan_literal("null");
    case Kind::kBool:
      return scan_literal(text_[pos_] == 't' ? "true" : "false");
    case Kind::kNumber: {
      auto n = scan_number();
      if (!n) return std::unexpected(n.error());
      return {};
    }
    case Kind::kString: {
      auto s = scan_string();
      if (!s) return std::unexpected(s.error());
      return {};
    }
    case Kind::kArray: {
      // `enter` is called directly because `peek` has already settled the kind; the loop then runs
      // until `next_element` has consumed the closing bracket.
      if (auto r = enter(pos_); !r) return r;
      while (true) {
        auto more = next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
        if (auto r = skip(); !r) return r;
      }
    }
    case Kind::kObject: {
      if (auto r = enter(pos_); !r) return r;
      while (true) {
        auto key = next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) return {};
        if (auto r = skip(); !r) return r;
      }
    }
  }
  return {};
}

Result<Value> Reader::read_value() {
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  Value v;
  v.kind_ = *kind;
  // Must be recorded before anything is consumed, while `pos_` is on the value's first byte.
  v.at_ = peek_position();
  switch (*kind) {
    case Kind::kNull:
      if (auto r = scan_literal("null"); !r) return std::unexpected(r.error());
      break;
    case Kind::kBool:
      v.bool_ = text_[pos_] == 't';
      if (auto r = scan_literal(v.bool_ ? "true" : "false"); !r) return std::unexpected(r.error());
      break;
    case Kind::kNumber: {
      auto n = scan_number();
      if (!n) return std::unexpected(n.error());
      v.number_ = *n;
      break;
    }
    case Kind::kString: {
      auto s = scan_string();
      if (!s) return std::unexpected(s.error());
      v.string_ = std::move(*s);
      break;
    }
    case Kind::kArray: {
      if (auto r = enter(pos_); !r) return std::unexpected(r.error());
      while (true) {
        auto more = next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        auto element = read_value();
        if (!element) return element;
        v.elements_.push_back(std::move(*element));
      }
      break;
    }
    case Kind::kObject: {
      if (auto r = enter(pos_); !r) return std::unexpected(r.error());
      while (true) {
        auto key = next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) break;
        auto member = read_value();
        if (!member) return member;
        // Members are appended without looking for an equal key, so duplicates stay in file order
        // and a caller who cares can compare them, with `key_position` to report.
        v.members_.push_back(Value::Member{std::move((*key)->text), (*key)->at, std::move(*member)});
      }
      break;
    }
  }
  return v;
}

// The value reads stop right after their value, so in "1 2" nothing but this call notices the '2'.
Result<void> Reader::finish() {
  skip_whitespace();
  if (pos_ < text_.size()) return std::unexpected(error_at_byte(pos_, "trailing characters"));
  return {};
}

// ---------------------------------------------------------------------------------------------

bool is_valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t min;
    uint32_t cp;
    // Lead bytes C0 and C1 are left out because they could only start overlong forms of characters
    // below 0x80. Bytes 80 to BF are continuation bytes and cannot lead.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2, min = 0x80, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3, min = 0x800, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4, min = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    // Written as a subtraction, which cannot wrap since `i < n`; it guards the reads of the
    // continuation bytes below.
    if (n - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // `min` refuses longer forms than needed: E0 80 80 decodes to 0, below 0x800. ED A0 80 gives
    // D800, a surrogate, and F4 90 80 80 gives 110000, just past the last code point.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

namespace detail {

std::string tuple_expecting(size_t size) { return fmt::format("a tuple of size {}", size); }
std::string array_expecting(size_t size) { return fmt::format("an array of length {}", size); }

// `read_field` must consume exactly one value on each call, or the separator check that follows
// would look at the wrong byte. The form is chosen by `peek` alone, and any kind but an object or
// array goes to `invalid_type`.
Result<void> read_record_fields(Reader& in, std::string_view name, std::span<const std::string_view> keys,
                                FnRef<Result<void>(size_t)> read_field) {
  auto kind = in.peek();
  if (!kind) return std::unexpected(kind.error());
  const std::string expecting = fmt::format("struct {}", name);

  if (*kind == Kind::kObject) {
    if (auto r = in.begin_object(expecting); !r) return r;
    // One flag per declared field serves both the duplicate test and the missing-field check after
    // the closing brace.
    std::vector<bool> seen(keys.size(), false);
    while (true) {
      auto key = in.next_key();
      if (!key) return std::unexpected(key.error());
      if (!*key) break;
      size_t index = 0;
      while (index < keys.size() && keys[index] != (*key)->text) ++index;
      if (index == keys.size()) {
        if (auto r = in.skip(); !r) return r;
        continue;
      }
      // Tested before the value is read, so a repeated key is reported on its closing quote even
      // if its value is faulty as well.
      if (seen[index])
        return std::unexpected(
            Reader::error_at((*key)->at, fmt::format("duplicate field `{}`", keys[index])));
      seen[index] = true;
      if (auto r = read_field(index); !r) return r;
    }
    for (size_t i = 0; i < keys.size(); ++i) {
      // No field is exempt: one held in a `std::optional` must still be present, with null for no
      // value. The error sits on the closing brace, the last byte consumed.
      if (!seen[i]) return std::unexpected(in.error_here(fmt::format("missing field `{}`", keys[i])));
    }
    return {};
  }

  if (*kind == Kind::kArray) {
    if (auto r = in.begin_array(expecting); !r) return r;
    for (size_t i = 0; i < keys.size(); ++i) {
      auto more = in.next_element();
      if (!more) return std::unexpected(more.error());
      // `i` is the number of values already read. For a record `X` with two fields, "[1]" gives
      // "invalid length 1, expected struct X with 2 elements" on the closing bracket.
      if (!*more) {
        return std::unexpected(
            in.error_here(fmt::format("invalid length {}, expected {} with {} element{}", i, expecting,
                                      keys.size(), keys.size() == 1 ? "" : "s")));
      }
      if (auto r = read_field(i); !r) return r;
    }
    return in.end_array();
  }

  return std::unexpected(in.invalid_type(expecting));
}

// An empty array succeeds without a single callback. The callback must read exactly one value, and
// its first error ends the walk.
Result<void> read_sequence(Reader& in, std::string_view expecting, FnRef<Result<void>()> read_element) {
  if (auto r = in.begin_array(expecting); !r) return r;
  while (true) {
    auto more = in.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    if (auto r = read_element(); !r) return r;
  }
}

Result<void> read_map(Reader& in, std::string_view expecting, FnRef<Result<void>(std::string&&)> read_entry) {
  if (auto r = in.begin_object(expecting); !r) return r;
  while (true) {
    auto key = in.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) return {};
    // The key's text is moved out to the callback, which then has to read the value. Repeated keys
    // are passed on as they come, so what happens to them is up to the callback.
    if (auto r = read_entry(std::move((*key)->text)); !r) return r;
  }
}

// With a size of 0 the loop is skipped and `end_array` accepts just an empty array. Too few values
// fail on the closing bracket, too many on the first surplus value.
Result<void> read_fixed(Reader& in, std::string_view expecting, size_t size,
                        FnRef<Result<void>(size_t)> read_element) {
  if (auto r = in.begin_array(expecting); !r) return r;
  for (size_t i = 0; i < size; ++i) {
    auto more = in.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more)
      return std::unexpected(in.error_here(fmt::format("invalid length {}, expected {}", i, expecting)));
    if (auto r = read_element(i); !r) return r;
  }
  return in.end_array();
}

}  // namespace detail

}  // namespace merovan_json
