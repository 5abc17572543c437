#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <string_view>

#include "merovan_unicode/unicode.hpp"
#include "text/text.hpp"

namespace merovan_pdf::text {
namespace {

bool total_less(double l, double r) { return total_order_key(l) < total_order_key(r); }

bool blank(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    if (!merovan_unicode::is_space(merovan_unicode::decode_at(text, pos))) return false;
  }
  return true;
}

// A ligature written alone stands for its letters; among other characters it is left as it is.
std::string_view expand_ligature(std::string_view text) {
  static constexpr std::pair<std::string_view, std::string_view> kLigatures[] = {
      {"\uFB00", "ff"},  {"\uFB01", "fi"}, {"\uFB02", "fl"}, {"\uFB03", "ffi"},
      {"\uFB04", "ffl"}, {"\uFB05", "st"}, {"\uFB06", "st"},
  };
  for (const auto& [ligature, letters] : kLigatures) {
    if (text == ligature) return letters;
  }
  return text;
}

Word close_word(std::vector<const Char*>& chars) {
  double top = std::numeric_limits<double>::infinity();
  for (const Char* c : chars) {
    if (!std::isnan(c->top)) top = std::min(top, c->top);
  }
  Word w{std::move(chars), top};
  chars.clear();
  return w;
}

}  // namespace

namespace {

// Negative values get their magnitude bits flipped, so that a larger magnitude sorts lower. The sign
// bit is left as it is, so applying the flip twice gives the bits back.
int64_t flip_negative(int64_t bits) {
  return bits ^ static_cast<int64_t>(static_cast<uint64_t>(bits >> 63) >> 1);
}

double from_total_order_key(int64_t key) { return std::bit_cast<double>(flip_negative(key)); }

}  // namespace

int64_t total_order_key(double v) { return flip_negative(std::bit_cast<int64_t>(v)); }

std::vector<size_t> cluster_ids(std::span<const double> values) {
  // Sorting and searching the keys rather than the doubles gives the same order (totalOrder) with
  // plain integer comparisons; identical keys are identical values.
  std::vector<int64_t> keys(values.size());
  std::transform(values.begin(), values.end(), keys.begin(), total_order_key);
  std::vector<int64_t> distinct = keys;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());

  std::vector<size_t> numbers(distinct.size());
  for (size_t i = 1; i < distinct.size(); ++i) {
    const double value = from_total_order_key(distinct[i]);
    const double previous = from_total_order_key(distinct[i - 1]);
    numbers[i] = numbers[i - 1] + (value > previous + kTolerance ? 1 : 0);
  }

  std::vector<size_t> ids(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    const auto at = std::lower_bound(distinct.begin(), distinct.end(), keys[i]);
    ids[i] = numbers[static_cast<size_t>(at - distinct.begin())];
  }
  return ids;
}

std::vector<std::vector<const Char*>> cluster_sorted(std::span<const Char> run, bool upright) {
  std::vector<double> keys(run.size());
  std::transform(run.begin(), run.end(), keys.begin(), [&](const Char& c) { return upright ? c.top : c.x0; });
  const std::vector<size_t> ids = cluster_ids(keys);

  std::vector<size_t> order(run.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t l, size_t r) { return ids[l] < ids[r]; });

  std::vector<std::vector<const Char*>> lines;
  for (size_t k = 0; k < order.size(); ++k) {
    if (k == 0 || ids[order[k]] != ids[order[k - 1]]) lines.emplace_back();
    lines.back().push_back(&run[order[k]]);
  }
  return lines;
}

void extract_words(std::span<const Char> run, bool upright, std::vector<Word>& words, bool reversed) {
  std::vector<std::vector<const Char*>> lines = cluster_sorted(run, upright);
  // Lines follow each other against the glyphs' upward direction: upside-down text starts with its
  // lowest line, text turned a quarter clockwise (read downwards) with its rightmost column; text read
  // upwards starts from the left, like upright text from the top.
  if (upright == reversed) std::reverse(lines.begin(), lines.end());
  for (std::vector<const Char*>& line : lines) {
    if (upright) {
      std::stable_sort(line.begin(), line.end(), [&](const Char* l, const Char* r) {
        return reversed ? total_less(-l->x1, -r->x1) : total_less(l->x0, r->x0);
      });
    } else {
      std::stable_sort(line.begin(), line.end(), [&](const Char* l, const Char* r) {
        const int64_t lt = total_order_key(reversed ? -l->bottom : l->top);
        const int64_t rt = total_order_key(reversed ? -r->bottom : r->top);
        if (lt != rt) return lt < rt;
        return total_order_key(reversed ? -l->top : l->bottom) < total_order_key(reversed ? -r->top : r->bottom);
      });
    }
    // Start and end along the reading direction; the gap between words is measured along it.
    auto start = [&](const Char* c) { return upright ? (reversed ? -c->x1 : c->x0) : (reversed ? -c->bottom : c->top); };
    auto end = [&](const Char* c) { return upright ? (reversed ? -c->x0 : c->x1) : (reversed ? -c->top : c->bottom); };
    auto line_coord = [&](const Char* c) { return upright ? c->top : c->x0; };

    std::vector<const Char*> current;
    for (const Char* c : line) {
      if (blank(c->text)) {
        if (!current.empty()) words.push_back(close_word(current));
        continue;
      }
      if (!current.empty()) {
        const Char* p = current.back();
        if (start(c) > end(p) + kTolerance || std::fabs(line_coord(c) - line_coord(p)) > kTolerance) {
          words.push_back(close_word(current));
        }
      }
      current.push_back(c);
    }
    if (!current.empty()) words.push_back(close_word(current));
  }
}

std::string extract_text(std::span<const Char> chars) {
  std::vector<Word> words;
  for (size_t begin = 0; begin < chars.size();) {
    size_t end = begin + 1;
    while (end < chars.size() && chars[end].upright == chars[begin].upright &&
           chars[end].reversed == chars[begin].reversed)
      ++end;
    extract_words(chars.subspan(begin, end - begin), chars[begin].upright, words, chars[begin].reversed);
    begin = end;
  }

  std::vector<double> tops(words.size());
  std::transform(words.begin(), words.end(), tops.begin(), [](const Word& w) { return w.top; });
  const std::vector<size_t> lines = cluster_ids(tops);

  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += lines[i] != lines[i - 1] ? '\n' : ' ';
    for (const Char* c : words[i].chars) out += expand_ligature(c->text);
  }
  return out;
}

}  // namespace merovan_pdf::text
