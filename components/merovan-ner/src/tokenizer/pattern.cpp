/*
 * Compiles PCRE2 expressions and cuts UTF-8 text into matching and non-matching pieces.
 * find_pieces picks a search by the kind of pattern and hands each match to push_match, which also
 * emits the gap before it, so the pieces come out in order and touch each other. Only the regular
 * expression branch can fail; it goes through Regex::find_all, which keeps its match state local
 * to the call. Inversion comes last and flips flags without moving any boundary.
 */
#include "tokenizer/pattern.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>

namespace merovan_ner::tok {

namespace {

pcre2_code* as_code(void* p) { return static_cast<pcre2_code*>(p); }

// A negative length means PCRE2 has no text for the code or the buffer was too small; the bare
// number is reported then.
std::string pcre2_message(int rc) {
  std::array<PCRE2_UCHAR, 256> buf{};
  int n = pcre2_get_error_message(rc, buf.data(), buf.size());
  if (n < 0) return "erreur PCRE2 " + std::to_string(rc);
  return std::string(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n));
}

struct MatchData {
  pcre2_match_data* md = nullptr;
  pcre2_match_context* ctx = nullptr;
  pcre2_jit_stack* stack = nullptr;
  // Frees whatever was created so far, so the early returns of find_all need no cleanup of their
  // own.
  ~MatchData() {
    if (stack) pcre2_jit_stack_free(stack);
    if (ctx) pcre2_match_context_free(ctx);
    if (md) pcre2_match_data_free(md);
  }
};

}  // namespace

std::expected<std::shared_ptr<const Regex>, std::string> Regex::compile(std::string_view pattern) {
  int err = 0;
  PCRE2_SIZE err_offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP, &err, &err_offset, nullptr);
  if (code == nullptr)
    return std::unexpected(pcre2_message(err) + " (position " + std::to_string(err_offset) + ")");
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // without JIT the interpreter serves
  // The constructor is private, which rules out std::make_shared.
  return std::shared_ptr<const Regex>(new Regex(code));
}

Regex::~Regex() { pcre2_code_free(as_code(code_)); }

std::expected<std::vector<Span>, std::string> Regex::find_all(std::string_view text) const {
  MatchData data;
  data.md = pcre2_match_data_create_from_pattern(as_code(code_), nullptr);
  if (data.md == nullptr) return std::unexpected(std::string("mémoire insuffisante"));
  std::vector<Span> out;
  auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  std::size_t pos = 0;
  // No match has ended yet, so an empty match at position 0 is still accepted.
  std::size_t last_end = std::string_view::npos;
  while (pos <= text.size()) {
    // The UTF check is switched off, so the caller must pass valid UTF-8.
    int rc = pcre2_match(as_code(code_), subject, text.size(), pos, PCRE2_NO_UTF_CHECK, data.md, data.ctx);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT && data.stack == nullptr) {
      // The default machine-stack area is small; long runs (of spaces, say) need a real stack.
      data.ctx = pcre2_match_context_create(nullptr);
      data.stack = pcre2_jit_stack_create(64 * 1024, 256 * 1024 * 1024, nullptr);
      if (data.ctx == nullptr || data.stack == nullptr)
        return std::unexpected(std::string("mémoire insuffisante"));
      pcre2_jit_stack_assign(data.ctx, nullptr, data.stack);
      continue;
    }
    if (rc == PCRE2_ERROR_NOMATCH) break;
    if (rc < 0) return std::unexpected(pcre2_message(rc));
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.md);
    std::size_t s = ov[0];
    std::size_t e = ov[1];
    // Stepping one character on keeps an empty match from repeating forever. With `a*` on "baa",
    // {0,0} is kept, its repeat moves pos to 1, {1,3} is kept, and the empty match at 3 ends the
    // loop.
    if (s == e && e == last_end) {
      if (pos >= text.size()) break;
      next_char(text, pos);
      continue;
    }
    out.push_back({s, e});
    last_end = e;
    pos = e;
  }
  return out;
}

namespace {

// Matches must arrive in order without overlap. With prev at 2, the match {5,7} adds the gap
// {2,5}, then itself, and moves prev to 7.
void push_match(std::vector<Piece>& out, std::size_t& prev, Span m) {
  if (prev < m.start) out.push_back({{prev, m.start}, false});
  out.push_back({m, true});
  prev = m.end;
}

}  // namespace

std::expected<std::vector<Piece>, std::string> find_pieces(const Pattern& pattern, std::string_view text) {
  std::vector<Piece> out;
  if (text.empty()) {
    out.push_back({{0, 0}, pattern.invert});
    return out;
  }
  std::size_t prev = 0;
  if (const auto* cls = std::get_if<CharClass>(&pattern.what)) {
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t start = pos;
      if ((*cls)(next_char(text, pos))) push_match(out, prev, {start, pos});
    }
  } else if (const auto* ch = std::get_if<char32_t>(&pattern.what)) {
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t start = pos;
      if (next_char(text, pos) == *ch) push_match(out, prev, {start, pos});
    }
  } else if (const auto* lit = std::get_if<std::string>(&pattern.what)) {
    // An empty literal would be found at the same place endlessly; it matches nothing, and the
    // text stays one piece.
    if (!lit->empty()) {
      std::size_t at = text.find(*lit);
      while (at != std::string_view::npos) {
        push_match(out, prev, {at, at + lit->size()});
        at = text.find(*lit, at + lit->size());
      }
    }
  } else {
    auto matches = std::get<std::shared_ptr<const Regex>>(pattern.what)->find_all(text);
    if (!matches) return std::unexpected(matches.error());
    for (const auto& m : *matches) push_match(out, prev, m);
  }
  if (prev < text.size()) out.push_back({{prev, text.size()}, false});
  if (pattern.invert) {
    for (auto& p : out) p.is_match = !p.is_match;
  }
  return out;
}

}  // namespace merovan_ner::tok
