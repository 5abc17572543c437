#include "extract/body.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <unordered_map>

#include "merovan_unicode/unicode.hpp"

namespace merovan_docx::extract {
namespace {

using xml::Element;

DocxError error(std::string text) { return DocxError{std::move(text)}; }

bool is_continuation(const Element& tc) {
  const Element* pr = tc.first_kid("tcPr");
  if (!pr) return false;
  const Element* merge = pr->first_kid("vMerge");
  if (!merge) return false;
  const std::string* val = merge->attr("val", true);
  return !val || *val == "continue";
}

// The extracted text, kept within its bound.
class Blocks {
 public:
  explicit Blocks(std::size_t max_bytes) : max_(max_bytes) {}

  std::expected<void, DocxError> add(std::string_view block) {
    std::size_t sep = out_.empty() ? 0 : 2;
    if (block.size() + sep > max_ - out_.size())
      return std::unexpected(error(fmt::format("texte extrait démesuré (plus de {} Mio)", max_ >> 20)));
    if (sep) out_ += "\n\n";
    out_ += block;
    return {};
  }
  std::string take() { return std::move(out_); }

 private:
  std::size_t max_;
  std::string out_;
};

// Resolves the cells of one table row by row. Every w:tc's span, every row's w:gridBefore and the
// grid column where each w:tc starts are computed at most once and only when the rules need them,
// in the order the rules read them, so errors come out as they would from a plain walk while a
// long column of merged cells costs no more than its rows.
class TableWalk {
 public:
  std::expected<void, DocxError> row(const Element& tr, Blocks& out);

 private:
  struct Row {
    const Element* tr = nullptr;
    std::vector<const Element*> tcs;
    std::optional<std::int64_t> grid_before;
    // cols[j]: grid column where tcs[j] starts (cols[tcs.size()] is the end of the row);
    // peak[j] = max(cols[0..j]). Both grow as spans are read.
    std::vector<std::int64_t> cols;
    std::vector<std::int64_t> peak;
    std::vector<const Element*> resolved;
  };

  std::expected<std::int64_t, DocxError> span_of(const Element& tc);
  std::expected<void, DocxError> start_cols(Row& row);
  std::expected<void, DocxError> extend(Row& row);
  std::expected<std::int64_t, DocxError> column(Row& row, std::size_t k);
  std::expected<std::size_t, DocxError> cell_at(Row& above, std::int64_t g);

  std::unordered_map<const Element*, std::int64_t> spans_;
  std::optional<Row> above_;
};

std::expected<std::int64_t, DocxError> TableWalk::span_of(const Element& tc) {
  if (auto it = spans_.find(&tc); it != spans_.end()) return it->second;
  auto span = grid_span(tc.children);
  if (span) spans_.emplace(&tc, *span);
  return span;
}

std::expected<void, DocxError> TableWalk::start_cols(Row& row) {
  if (!row.cols.empty()) return {};
  std::int64_t before = 0;
  if (const Element* pr = row.tr->first_kid("trPr")) {
    if (const Element* gb = pr->first_kid("gridBefore")) {
      auto v = decimal_val(*gb);
      if (!v) return std::unexpected(v.error());
      before = *v;
    }
  }
  row.grid_before = before;
  row.cols.push_back(before);
  row.peak.push_back(before);
  return {};
}

// Reads the span of the next w:tc whose end column is not known yet.
std::expected<void, DocxError> TableWalk::extend(Row& row) {
  std::size_t j = row.cols.size() - 1;
  auto span = span_of(*row.tcs[j]);
  if (!span) return std::unexpected(span.error());
  std::int64_t next;
  if (__builtin_add_overflow(row.cols[j], *span, &next))
    return std::unexpected(error("colonne de grille hors limites"));
  row.cols.push_back(next);
  row.peak.push_back(std::max(row.peak.back(), next));
  return {};
}

std::expected<std::int64_t, DocxError> TableWalk::column(Row& row, std::size_t k) {
  if (auto r = start_cols(row); !r) return std::unexpected(r.error());
  while (row.cols.size() <= k)
    if (auto r = extend(row); !r) return std::unexpected(r.error());
  return row.cols[k];
}

// The index of the w:tc of `above` that starts at grid column g: the first w:tc whose start is
// at or past g must start exactly there.
std::expected<std::size_t, DocxError> TableWalk::cell_at(Row& above, std::int64_t g) {
  auto missing = [&] { return std::unexpected(error(fmt::format("pas de w:tc à la colonne {}", g))); };
  if (auto r = start_cols(above); !r) return std::unexpected(r.error());
  const std::size_t n = above.tcs.size();
  while (above.peak.back() < g && above.cols.size() <= n)
    if (auto r = extend(above); !r) return std::unexpected(r.error());
  const std::size_t known = std::min(above.cols.size(), n);
  auto it = std::lower_bound(above.peak.begin(), above.peak.begin() + static_cast<std::ptrdiff_t>(known), g);
  if (it == above.peak.begin() + static_cast<std::ptrdiff_t>(known)) return missing();
  std::size_t j = static_cast<std::size_t>(it - above.peak.begin());
  if (above.cols[j] != g) return missing();
  return j;
}

std::expected<void, DocxError> TableWalk::row(const Element& tr, Blocks& out) {
  Row row;
  row.tr = &tr;
  row.tcs = tr.kids("tc");
  row.resolved.reserve(row.tcs.size());
  // The whole cell list first (every error of the row comes before any of its text), then the texts.
  std::vector<std::pair<const Element*, std::int64_t>> cells;
  std::int64_t width = 0;  // entries of the row's cell list
  for (std::size_t k = 0; k < row.tcs.size(); ++k) {
    const Element* cell = row.tcs[k];
    if (is_continuation(*cell)) {
      auto g = column(row, k);
      if (!g) return std::unexpected(g.error());
      if (!above_) return std::unexpected(error("vMerge continue sur la première ligne"));
      auto j = cell_at(*above_, *g);
      if (!j) return std::unexpected(j.error());
      cell = above_->resolved[*j];
    }
    row.resolved.push_back(cell);
    auto n = span_of(*cell);
    if (!n) return std::unexpected(n.error());
    if (*n > 0) {
      width += *n;
      if (width > kMaxRowCells)
        return std::unexpected(
            error(fmt::format("ligne de tableau démesurée (plus de {} cellules)", kMaxRowCells)));
      cells.emplace_back(cell, *n);
    }
  }
  for (auto [cell, n] : cells) {
    std::string text;
    bool first = true;
    for (const Element* p : cell->kids("p")) {
      if (!first) text.push_back('\n');
      first = false;
      text += paragraph_text(p->children);
    }
    if (merovan_unicode::strip(text).empty()) continue;
    for (std::int64_t rep = 0; rep < n; ++rep)
      if (auto r = out.add(text); !r) return std::unexpected(r.error());
  }
  above_ = std::move(row);
  return {};
}

}  // namespace

void run_text(const std::vector<Element>& children, std::string& out) {
  for (const Element& c : children) {
    if (!c.in_ns) continue;
    if (c.name == "t") {
      out += c.text;
    } else if (c.name == "tab" || c.name == "ptab") {
      out.push_back('\t');
    } else if (c.name == "br") {
      const std::string* type = c.attr("type", true);
      if (!type || *type == "textWrapping") out.push_back('\n');
    } else if (c.name == "cr") {
      out.push_back('\n');
    } else if (c.name == "noBreakHyphen") {
      out.push_back('-');
    }
  }
}

std::string paragraph_text(const std::vector<Element>& children) {
  std::string out;
  for (const Element& c : children) {
    if (!c.in_ns) continue;
    if (c.name == "r") {
      run_text(c.children, out);
    } else if (c.name == "hyperlink") {
      for (const Element& r : c.children)
        if (r.in_ns && r.name == "r") run_text(r.children, out);
    }
  }
  return out;
}

std::expected<std::int64_t, DocxError> decimal_val(const Element& element) {
  const std::string* raw = element.attr("val", true);
  if (!raw) return std::unexpected(error(fmt::format("w:{} sans w:val", element.name)));
  auto invalid = [&] {
    // The value itself is document content and stays out of the message.
    return std::unexpected(error(fmt::format("w:{} : valeur entière invalide", element.name)));
  };
  std::string_view s = merovan_unicode::strip(*raw);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return invalid();
  std::int64_t magnitude = 0;
  bool after_digit = false;  // the previous character was a digit
  bool pending_underscore = false;
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c = merovan_unicode::decode_at(s, i);
    if (c == '_') {
      if (!after_digit) return invalid();
      after_digit = false;
      pending_underscore = true;
      continue;
    }
    auto d = merovan_unicode::decimal_value(c);
    if (!d) return invalid();
    if (__builtin_mul_overflow(magnitude, 10, &magnitude) ||
        __builtin_add_overflow(magnitude, static_cast<std::int64_t>(*d), &magnitude))
      return invalid();
    after_digit = true;
    pending_underscore = false;
  }
  if (pending_underscore) return invalid();
  return negative ? -magnitude : magnitude;
}

std::expected<std::int64_t, DocxError> grid_span(const std::vector<Element>& children) {
  const Element* pr = nullptr;
  for (const Element& c : children)
    if (c.in_ns && c.name == "tcPr") {
      pr = &c;
      break;
    }
  if (!pr || pr->children.empty()) return 1;
  const Element* span = pr->first_kid("gridSpan");
  if (!span) return 1;
  auto v = decimal_val(*span);
  if (!v) return v;
  if (*v > 4096) return std::unexpected(error(fmt::format("gridSpan démesuré : {}", *v)));
  return *v;
}

std::expected<std::string, DocxError> body_text(const Element& body, std::size_t max_bytes) {
  Blocks out(max_bytes);
  for (const Element* p : body.kids("p")) {
    std::string text = paragraph_text(p->children);
    if (merovan_unicode::strip(text).empty()) continue;
    if (auto r = out.add(text); !r) return std::unexpected(r.error());
  }
  for (const Element* tbl : body.kids("tbl")) {
    TableWalk walk;
    for (const Element* tr : tbl->kids("tr"))
      if (auto r = walk.row(*tr, out); !r) return std::unexpected(r.error());
  }
  return out.take();
}

}  // namespace merovan_docx::extract
