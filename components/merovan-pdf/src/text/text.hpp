// Layout of one PDF page: characters grouped into lines, lines split into words, words written with a
// space inside a text line and a line feed between text lines.
//
// Upright text is read line by line from the top, each line from left to right; other text column by
// column from the left, each column from top to bottom. One tolerance, kTolerance page units, serves
// for lines, text lines and gaps inside words. Every sort orders doubles by IEEE 754 totalOrder, so
// NaN and infinities have a place and sorting never breaks; every other comparison is an ordinary one,
// false when a NaN takes part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "merovan_pdf/chars.hpp"

namespace merovan_pdf::text {

inline constexpr double kTolerance = 3.0;

// One word of a page: its characters in line order, and the smallest `top` among them (NaN ignored;
// +∞ when none is a number).
struct Word {
  std::vector<const Char*> chars;
  double top;
};

// A key whose signed order is IEEE 754 totalOrder on doubles: −NaN < −∞ < … < −0 < +0 < … < +∞ < +NaN.
int64_t total_order_key(double v);

// The cluster number of each value, at the value's position: the distinct values (under totalOrder),
// in ascending order, share a number while each lies within kTolerance of the one before it.
std::vector<size_t> cluster_ids(std::span<const double> values);

// The lines of one run: the characters grouped by the cluster number of their key (`top` for an
// upright run, `x0` otherwise), lines in ascending key, characters of a line in run order.
std::vector<std::vector<const Char*>> cluster_sorted(std::span<const Char> run, bool upright);

// Appends the words of one run (characters sharing `upright`) to `words`.
// `reversed`: the run is written right to left (upright) or bottom to top (other): its lines and the
// characters of each line are read the other way round.
void extract_words(std::span<const Char> run, bool upright, std::vector<Word>& words, bool reversed = false);

// The text of a page from its characters, in the order the character collection gives them.
std::string extract_text(std::span<const Char> chars);

}  // namespace merovan_pdf::text
