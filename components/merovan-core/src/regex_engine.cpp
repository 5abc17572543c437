#include "merovan_core/regex_engine.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <fmt/format.h>
#include <pcre2.h>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <span>
#include <utility>
#include <variant>

namespace merovan_core::regex_engine {
namespace {

std::atomic<uint64_t> g_match_errors{0};

// JIT stack of every pooled PCRE2 match context. PCRE2's own default (32 KiB) is exhausted by
// ordinary patterns on long paragraphs; the memory is reserved up front but only touched as used.
constexpr size_t kJitStackStart = size_t{64} * 1024;
constexpr size_t kJitStackMax = size_t{8} * 1024 * 1024;

// Memory budget of each RE2 object (its program and its DFA caches). RE2's default, 8 MiB, is too
// small for the pack's longest alternations (thousands of first names): RE2 then gives up its DFA
// for its much slower NFA on every long text. The caches only grow as a search needs them.
constexpr int64_t kRe2MaxMem = int64_t{64} << 20;

// ---------------------------------------------------------------------------------------------
// Translation of the Perl classes for RE2, whose \d \w \s are ASCII-only. The sets are those that
// PCRE2 gives the same escapes under PCRE2_UCP, so that a pattern means the same whichever engine
// ends up holding it.

constexpr std::string_view kDigit = R"(\p{Nd})";
constexpr std::string_view kNotDigit = R"(\P{Nd})";
constexpr std::string_view kWordItems = R"(\p{L}\p{N}_)";

// \p{Z}, \h and \v of PCRE2, as inclusive code-point ranges in ascending order.
constexpr std::array<std::pair<char32_t, char32_t>, 11> kSpaceRanges{{
    {0x09, 0x0D},
    {0x20, 0x20},
    {0x85, 0x85},
    {0xA0, 0xA0},
    {0x1680, 0x1680},
    {0x180E, 0x180E},
    {0x2000, 0x200A},
    {0x2028, 0x2029},
    {0x202F, 0x202F},
    {0x205F, 0x205F},
    {0x3000, 0x3000},
}};

void append_range(std::string& out, char32_t first, char32_t last) {
  out += fmt::format(R"(\x{{{:X}}})", static_cast<uint32_t>(first));
  if (last != first) out += fmt::format(R"(-\x{{{:X}}})", static_cast<uint32_t>(last));
}

// Items (without brackets) of a class holding exactly the white space.
std::string space_items() {
  std::string out;
  for (auto [first, last] : kSpaceRanges) append_range(out, first, last);
  return out;
}

// Items of a class holding every code point that is not white space.
std::string not_space_items() {
  std::string out;
  char32_t next = 0;
  for (auto [first, last] : kSpaceRanges) {
    if (first > next) append_range(out, next, first - 1);
    next = last + 1;
  }
  append_range(out, next, 0x10FFFF);
  return out;
}

// Copies an escape's argument in braces (`\p{Greek}`, `\x{E9}`) or its single letter (`\pL`).
void copy_escape_argument(std::string_view p, size_t& i, std::string& out) {
  if (i >= p.size()) return;
  if (p[i] == '{') {
    size_t close = p.find('}', i);
    size_t stop = close == std::string_view::npos ? p.size() : close + 1;
    out.append(p.substr(i, stop - i));
    i = stop;
  } else {
    out += p[i++];
  }
}

// Copies `\Q...\E` (or `\Q...` to the end) as it stands: nothing inside is an escape.
void copy_quoted(std::string_view p, size_t& i, std::string& out) {
  size_t close = p.find(R"(\E)", i);
  size_t stop = close == std::string_view::npos ? p.size() : close + 2;
  out.append(p.substr(i, stop - i));
  i = stop;
}

// The pattern with its Perl classes written as Unicode property classes, or nothing when the
// pattern needs something RE2 only has in ASCII form (\b, \B, POSIX classes, \W inside brackets),
// in which case PCRE2 must take it.
std::optional<std::string> to_unicode_classes(std::string_view p) {
  std::string out;
  out.reserve(p.size() + 16);
  bool in_class = false;
  // Position in `out` just after the opening `[` (and `^`) of the current class, where a `]`
  // is still a literal.
  size_t class_body = 0;
  size_t i = 0;
  while (i < p.size()) {
    char c = p[i];
    if (c == '\\') {
      if (i + 1 >= p.size()) {  // trailing backslash: RE2 refuses it, PCRE2 will report it
        out += c;
        ++i;
        continue;
      }
      char e = p[i + 1];
      // A class escape as the end of a range ("[a-\\w]", "[\\w-z]") is an error for both
      // engines, but its expansion into several items would turn it into a valid range.
      bool class_escape = e == 'd' || e == 'D' || e == 'w' || e == 'W' || e == 's' || e == 'S';
      if (in_class && class_escape) {
        bool after_range_dash = out.size() > class_body + 1 && out.back() == '-';
        bool before_range_dash = i + 3 < p.size() && p[i + 2] == '-' && p[i + 3] != ']';
        if (after_range_dash || before_range_dash) return std::nullopt;
      }
      i += 2;
      switch (e) {
        case 'd':
          out += kDigit;
          continue;
        case 'D':
          out += kNotDigit;
          continue;
        case 'w':
          if (in_class) {
            out += kWordItems;
          } else {
            out += '[';
            out += kWordItems;
            out += ']';
          }
          continue;
        case 'W':
          if (in_class) return std::nullopt;  // a negated union cannot sit inside brackets
          out += "[^";
          out += kWordItems;
          out += ']';
          continue;
        case 's':
          if (in_class) {
            out += space_items();
          } else {
            out += '[' + space_items() + ']';
          }
          continue;
        case 'S':
          if (in_class) {
            out += not_space_items();
          } else {
            out += "[^" + space_items() + ']';
          }
          continue;
        case 'b':
        case 'B':
          if (!in_class) return std::nullopt;  // word boundaries are ASCII in RE2
          break;
        case 'Q':
          out += "\\Q";
          copy_quoted(p, i, out);
          continue;
        case 'p':
        case 'P':
        case 'x':
          out += '\\';
          out += e;
          copy_escape_argument(p, i, out);
          continue;
        default:
          break;
      }
      out += '\\';
      out += e;
      continue;
    }
    if (in_class) {
      if (c == '[' && i + 1 < p.size() && p[i + 1] == ':') return std::nullopt;  // POSIX class
      if (c == ']' && out.size() > class_body) in_class = false;
      out += c;
      ++i;
      continue;
    }
    out += c;
    ++i;
    if (c == '[') {
      in_class = true;
      if (i < p.size() && p[i] == '^') {
        out += '^';
        ++i;
      }
      class_body = out.size();
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Scratch pools: a thread takes one entry for one operation and gives it back afterwards. The free
// entries are kept in a few shards, each thread taking from and giving back to its own one, so
// that threads matching one pattern at once do not all wait on a single lock.

// This thread's shard of every pool: threads get consecutive numbers as they first match.
inline size_t pool_shard(size_t shards) {
  static std::atomic<size_t> next{0};
  thread_local const size_t mine = next.fetch_add(1, std::memory_order_relaxed);
  return mine % shards;
}

template <class T>
class Pool {
  struct alignas(64) Shard {
    std::mutex mu;
    std::vector<std::unique_ptr<T>> free;
  };

 public:
  class Lease {
   public:
    Lease(Shard& shard, std::unique_ptr<T> item) : shard_(shard), item_(std::move(item)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() {
      if (!item_) return;
      std::lock_guard lock(shard_.mu);
      shard_.free.push_back(std::move(item_));
    }
    T& operator*() const { return *item_; }
    T* operator->() const { return item_.get(); }

   private:
    Shard& shard_;
    std::unique_ptr<T> item_;
  };

  template <class Make>
  Lease take(Make&& make) {
    Shard& shard = shards_[pool_shard(kShards)];
    {
      std::lock_guard lock(shard.mu);
      if (!shard.free.empty()) {
        std::unique_ptr<T> item = std::move(shard.free.back());
        shard.free.pop_back();
        return Lease(shard, std::move(item));
      }
    }
    return Lease(shard, make());
  }

 private:
  static constexpr size_t kShards = 8;
  std::array<Shard, kShards> shards_;
};

enum class Outcome { kMatch, kNoMatch, kError };

// A non-null pointer for the text, so that a match of the empty text still has a position.
std::string_view anchored(std::string_view text) { return text.data() ? text : std::string_view(""); }

// ---------------------------------------------------------------------------------------------
// RE2 form. RE2 keeps its search caches inside the compiled object (thread-safe); the pool only
// holds the submatch buffers.

struct Re2Form {
  std::unique_ptr<re2::RE2> re;
  size_t groups = 0;  // capturing groups, group 0 not counted
  mutable Pool<std::vector<re2::StringPiece>> pool;

  class Session {
   public:
    explicit Session(const Re2Form& form)
        : form_(form), buf_(form.pool.take([&] {
            return std::make_unique<std::vector<re2::StringPiece>>(form.groups + 1);
          })) {}

    // Leftmost match starting at or after `from`; fills out.size() spans (group 0 first).
    Outcome search(std::string_view text, size_t from, std::span<std::optional<Span>> out) {
      re2::StringPiece subject(text.data(), text.size());
      int n = static_cast<int>(std::min(out.size(), buf_->size()));
      if (!form_.re->Match(subject, from, text.size(), re2::RE2::UNANCHORED, buf_->data(), n)) {
        return Outcome::kNoMatch;
      }
      for (size_t g = 0; g < out.size(); ++g) {
        const re2::StringPiece* sp = g < static_cast<size_t>(n) ? &(*buf_)[g] : nullptr;
        if (sp && sp->data() != nullptr) {
          size_t s = static_cast<size_t>(sp->data() - text.data());
          out[g] = Span{s, s + sp->size()};
        } else {
          out[g] = std::nullopt;
        }
      }
      return Outcome::kMatch;
    }

    // The linear engine has no such limit: the attempts after `last_start` are made as well.
    Outcome search_limited(std::string_view text, size_t from, std::optional<size_t> /*last_start*/,
                           std::span<std::optional<Span>> out) {
      return search(text, from, out);
    }

   private:
    const Re2Form& form_;
    Pool<std::vector<re2::StringPiece>>::Lease buf_;
  };
};

// ---------------------------------------------------------------------------------------------
// PCRE2 form.

struct Pcre2CodeFree {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};

struct Pcre2Scratch {
  pcre2_match_data* data = nullptr;
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;

  Pcre2Scratch() = default;
  Pcre2Scratch(const Pcre2Scratch&) = delete;
  Pcre2Scratch& operator=(const Pcre2Scratch&) = delete;
  ~Pcre2Scratch() {
    pcre2_match_data_free(data);
    pcre2_match_context_free(context);
    pcre2_jit_stack_free(jit_stack);
  }
};

struct Pcre2Form {
  std::unique_ptr<pcre2_code, Pcre2CodeFree> code;
  size_t groups = 0;
  bool jit = false;
  // PCRE2's match limit for every match, when the pattern was given one.
  std::optional<uint32_t> match_limit;
  mutable Pool<Pcre2Scratch> pool;

  std::unique_ptr<Pcre2Scratch> make_scratch() const {
    auto s = std::make_unique<Pcre2Scratch>();
    s->data = pcre2_match_data_create_from_pattern(code.get(), nullptr);
    s->context = pcre2_match_context_create(nullptr);
    // Without its context the limit could not be applied: match nothing rather than unbounded.
    if (match_limit && !s->context) {
      pcre2_match_data_free(s->data);
      s->data = nullptr;
    }
    if (match_limit && s->context) pcre2_set_match_limit(s->context, *match_limit);
    if (jit) {
      s->jit_stack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
      // Without its own stack the context falls back to PCRE2's small default one.
      if (s->jit_stack && s->context) pcre2_jit_stack_assign(s->context, nullptr, s->jit_stack);
    }
    return s;
  }

  class Session {
   public:
    explicit Session(const Pcre2Form& form)
        : form_(form), scratch_(form.pool.take([&] { return form.make_scratch(); })) {}

    Outcome search(std::string_view text, size_t from, std::span<std::optional<Span>> out) {
      return search_limited(text, from, std::nullopt, out);
    }

    // `search`, with the match attempts starting after `last_start` left out.
    Outcome search_limited(std::string_view text, size_t from, std::optional<size_t> last_start,
                           std::span<std::optional<Span>> out) {
      if (!scratch_->data) return error();  // match data could not be allocated
      // Without a context the limit is dropped: every attempt it would leave out is still made.
      if (last_start && scratch_->context) pcre2_set_offset_limit(scratch_->context, *last_start);
      const Outcome o = match(text, from, out);
      if (last_start && scratch_->context) pcre2_set_offset_limit(scratch_->context, PCRE2_UNSET);
      return o;
    }

   private:
    Outcome match(std::string_view text, size_t from, std::span<std::optional<Span>> out) {
      auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
      int rc =
          pcre2_match(form_.code.get(), subject, text.size(), from, 0, scratch_->data, scratch_->context);
      if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
        // The interpreter keeps its backtracking frames on the heap and may still succeed.
        rc = pcre2_match(form_.code.get(), subject, text.size(), from, PCRE2_NO_JIT, scratch_->data,
                         scratch_->context);
      }
      if (rc == PCRE2_ERROR_NOMATCH) return Outcome::kNoMatch;
      if (rc < 0) return error();
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(scratch_->data);
      size_t pairs = pcre2_get_ovector_count(scratch_->data);
      // rc is one more than the highest group that took part (0 only when the vector is too
      // small, which match data made from the pattern never is).
      size_t set = rc == 0 ? pairs : static_cast<size_t>(rc);
      for (size_t g = 0; g < out.size(); ++g) {
        if (g < set && g < pairs && ov[2 * g] != PCRE2_UNSET) {
          out[g] = Span{ov[2 * g], ov[2 * g + 1]};
        } else {
          out[g] = std::nullopt;
        }
      }
      return Outcome::kMatch;
    }

    static Outcome error() {
      g_match_errors.fetch_add(1, std::memory_order_relaxed);
      return Outcome::kError;
    }

    const Pcre2Form& form_;
    Pool<Pcre2Scratch>::Lease scratch_;
  };
};

// Start of the character after the one at `pos` (pos < text.size()).
size_t next_char(std::string_view text, size_t pos) {
  ++pos;
  while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  return pos;
}

// Calls on_match(spans) for every match of the scan order described at `hits`, and stops at the
// first match error (the same error would recur at that position).
// `search(from, spans)` gives the leftmost match whose attempt starts at or after `from`.
template <class Search, class OnMatch>
void scan_with(Search&& search, std::string_view text, std::span<std::optional<Span>> spans,
               OnMatch&& on_match) {
  size_t from = 0;
  std::optional<size_t> last_end;
  while (from <= text.size()) {
    if (search(from, spans) != Outcome::kMatch || !spans[0]) return;
    const Span m = *spans[0];
    size_t next = m.end;
    if (m.start == m.end) {
      next = m.end < text.size() ? next_char(text, m.end) : text.size() + 1;
      if (last_end == m.end) {
        from = next;
        continue;
      }
    }
    last_end = m.end;
    on_match(std::as_const(spans));
    from = next;
  }
}

template <class Session, class OnMatch>
void scan(Session& session, std::string_view text, std::span<std::optional<Span>> spans, OnMatch&& on_match) {
  scan_with([&](size_t from, std::span<std::optional<Span>> s) { return session.search(text, from, s); }, text,
            spans, std::forward<OnMatch>(on_match));
}

}  // namespace

struct Engine::Impl {
  std::variant<Re2Form, Pcre2Form> form;

  size_t groups() const {
    return std::visit([](const auto& f) { return f.groups; }, form);
  }

  // Runs fn(session) with a session of whichever engine holds the pattern.
  template <class Fn>
  decltype(auto) with_session(Fn&& fn) const {
    return std::visit(
        [&](const auto& f) -> decltype(auto) {
          typename std::decay_t<decltype(f)>::Session session(f);
          return fn(session);
        },
        form);
  }
};

Engine::Engine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Engine::Engine(Engine&&) noexcept = default;
Engine& Engine::operator=(Engine&&) noexcept = default;
Engine::~Engine() = default;

bool Engine::is_linear() const { return std::holds_alternative<Re2Form>(impl_->form); }

namespace {
// PCRE2 form of `pattern`, with an optional match limit.
std::expected<std::unique_ptr<Engine::Impl>, CompileError> compile_pcre2(std::string_view pattern,
                                                                         std::optional<uint32_t> match_limit);
}  // namespace

std::expected<Engine, CompileError> compile_engine(std::string_view pattern) {
  if (std::optional<std::string> translated = to_unicode_classes(pattern)) {
    re2::RE2::Options options;
    options.set_log_errors(false);
    options.set_max_mem(kRe2MaxMem);
    auto re = std::make_unique<re2::RE2>(re2::StringPiece(translated->data(), translated->size()), options);
    if (re->ok()) {
      auto impl = std::make_unique<Engine::Impl>();
      auto& f = impl->form.emplace<Re2Form>();
      f.groups = static_cast<size_t>(re->NumberOfCapturingGroups());
      f.re = std::move(re);
      return Engine(std::move(impl));
    }
  }

  auto impl = compile_pcre2(pattern, std::nullopt);
  if (!impl) return std::unexpected(std::move(impl.error()));
  return Engine(std::move(*impl));
}

std::expected<Engine, CompileError> compile_backtracking(std::string_view pattern, uint32_t match_limit) {
  auto impl = compile_pcre2(pattern, match_limit);
  if (!impl) return std::unexpected(std::move(impl.error()));
  return Engine(std::move(*impl));
}

namespace {

std::expected<std::unique_ptr<Engine::Impl>, CompileError> compile_pcre2(
    std::string_view pattern, std::optional<uint32_t> match_limit) {
  int code = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* compiled =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(anchored(pattern).data()), pattern.size(),
                    PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_USE_OFFSET_LIMIT, &code,
                    &offset, nullptr);
  if (!compiled) {
    std::array<PCRE2_UCHAR, 256> buf{};
    int len = pcre2_get_error_message(code, buf.data(), buf.size());
    std::string reason =
        len < 0 ? fmt::format("error code {}", code)
                : std::string(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(len));
    return std::unexpected(CompileError{
        fmt::format("{} : PCRE2: error compiling pattern at offset {}: {}", pattern, offset, reason)});
  }
  auto impl = std::make_unique<Engine::Impl>();
  auto& f = impl->form.emplace<Pcre2Form>();
  f.code.reset(compiled);
  uint32_t groups = 0;
  pcre2_pattern_info(compiled, PCRE2_INFO_CAPTURECOUNT, &groups);
  f.groups = groups;
  f.match_limit = match_limit;
  // A pattern the JIT cannot take is matched by the interpreter.
  f.jit = pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE) == 0;
  return impl;
}

}  // namespace

namespace {

// The matches that `scan_with` finds with the search that `make_search(session)` gives.
template <class MakeSearch>
std::vector<Hit> collect_hits(const Engine::Impl& impl, std::string_view text, bool want_group,
                              MakeSearch&& make_search) {
  std::vector<Hit> out;
  bool group = want_group && impl.groups() >= 1;
  std::array<std::optional<Span>, 2> spans;
  std::span<std::optional<Span>> used(spans.data(), group ? 2 : 1);
  impl.with_session([&](auto& session) {
    scan_with(make_search(session), text, used, [&](std::span<const std::optional<Span>> s) {
      out.push_back(Hit{s[0]->start, s[0]->end, group ? s[1] : std::nullopt});
    });
  });
  return out;
}

// Starts of `hits_at` searched as one stretch: at most this many, each within this many bytes of
// the one before.
constexpr size_t kStretchStarts = 64;
constexpr size_t kStretchGap = 64;

}  // namespace

std::vector<Hit> hits(const Engine& engine, std::string_view text, bool want_group) {
  text = anchored(text);
  return collect_hits(*engine.impl_, text, want_group, [text](auto& session) {
    return [&session, text](size_t from, std::span<std::optional<Span>> s) { return session.search(text, from, s); };
  });
}

std::vector<Hit> hits_at(const Engine& engine, std::string_view text, std::span<const uint32_t> starts,
                         bool want_group) {
  // The linear engine goes through the text once whatever it searches for: the starts would only
  // make it search again from each of them.
  if (engine.is_linear()) return hits(engine, text, want_group);
  text = anchored(text);
  // The leftmost match at or after `from` is the one of the first start at or after `from` whose
  // attempt succeeds, since no attempt succeeds elsewhere. Starts close together are searched as
  // one stretch, from the first to the last: the positions between them are tried as well, which
  // changes nothing since no attempt succeeds there, and costs less than one search per start.
  return collect_hits(*engine.impl_, text, want_group, [text, starts](auto& session) {
    return [&session, text, starts, next = starts.begin()](size_t from, std::span<std::optional<Span>> s) mutable {
      next = std::lower_bound(next, starts.end(), from);
      while (next != starts.end()) {
        auto last = next;
        for (size_t taken = 1; taken < kStretchStarts && last + 1 != starts.end() && last[1] - *last <= kStretchGap;
             ++taken) {
          ++last;
        }
        const Outcome o = session.search_limited(text, *next, *last, s);
        if (o != Outcome::kNoMatch) return o;
        next = last + 1;
      }
      return Outcome::kNoMatch;
    };
  });
}

std::optional<Captures> captures(const Engine& engine, std::string_view text) {
  text = anchored(text);
  Captures groups(engine.impl_->groups() + 1);
  Outcome o = engine.impl_->with_session([&](auto& session) { return session.search(text, 0, groups); });
  if (o != Outcome::kMatch) return std::nullopt;
  return groups;
}

std::string replace_all(const Engine& engine, std::string_view text) {
  text = anchored(text);
  std::string out;
  size_t kept_from = 0;
  std::array<std::optional<Span>, 1> spans;
  engine.impl_->with_session([&](auto& session) {
    scan(session, text, spans, [&](std::span<const std::optional<Span>> s) {
      out.append(text.substr(kept_from, s[0]->start - kept_from));
      kept_from = s[0]->end;
    });
  });
  out.append(text.substr(kept_from));
  return out;
}

std::optional<Span> find(const Engine& engine, std::string_view text) {
  text = anchored(text);
  std::array<std::optional<Span>, 1> spans{};
  Outcome o = engine.impl_->with_session([&](auto& session) { return session.search(text, 0, spans); });
  return o == Outcome::kMatch ? spans[0] : std::nullopt;
}

bool is_match(const Engine& engine, std::string_view text) { return find(engine, text).has_value(); }

uint64_t match_error_count() { return g_match_errors.load(std::memory_order_relaxed); }

}  // namespace merovan_core::regex_engine
