/*
 * Turns the characters of a PDFium text page into boxes on the displayed page. `page_chars` drives
 * the steps: it reads drawn characters and generated spaces, merges split glyphs, fills in
 * advances, measures blank stretches and plans spaces for them, inserts those, sorts by text
 * object and computes the boxes. Planned spaces wait in `Gathered` under indices into `merged`, so
 * `merged` must keep its size and order from the first-and-last search until insertion. Widths
 * must be filled before any blank is measured, since the measuring compares distances with
 * advances.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "chars/chars.hpp"
#include "merovan_unicode/unicode.hpp"

namespace merovan_pdf::chars {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Nearest whole number, halves away from zero.
double round_half_away(double v) { return std::round(v); }

// Running minimum and maximum that skip NaN; +∞ and −∞ when nothing was kept.
struct Extent {
  double min = kInf;
  double max = -kInf;
  void add(double v) {
    if (std::isnan(v)) return;
    min = std::min(min, v);
    max = std::max(max, v);
  }
};

// Strict UTF-8 check: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
  // `lo` and `hi` narrow only the second byte of a sequence, where overlong forms, surrogates and
  // too large values show. ED A0 80 would be the surrogate U+D800: after ED the second byte may
  // reach only 9F, so A0 is refused. C0 and C1 could only start overlong forms and fail as lead
  // bytes.
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // A sequence cut off by the end of the string is refused before its missing bytes are read.
    if (s.size() - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      const unsigned char l = k == 1 ? lo : 0x80;
      const unsigned char h = k == 1 ? hi : 0xBF;
      if (t < l || t > h) return false;
    }
    i += len;
  }
  return true;
}

bool begins_with_space(const std::string& s) { return !s.empty() && s.front() == ' '; }
bool ends_with_space(const std::string& s) { return !s.empty() && s.back() == ' '; }

// The advance of the glyph `glyph` at size 1000, or nothing when PDFium cannot give it.
std::optional<double> glyph_width(const Bindings& b, FPDF_FONT font, uint32_t glyph) {
  if (font == nullptr) return std::nullopt;
  float width = 0;
  if (!b.FPDFFont_GetGlyphWidth(font, glyph, 1000.0f, &width)) return std::nullopt;
  return width;
}

// The page's user space seen from the displayed page: rotation undone, origin at the media box.
struct Frame {
  // `A` serves both diagonal places because a turn by a multiple of 90° has equal diagonal terms.
  // `X` and `Y` give positions with y still growing upwards; `XO`, `K1` and `K2` are applied
  // later, to the finished extents.
  double A = 1, B = 0, C = 0, TX = 0, TY = 0;
  double XO = 0, K1 = 0, K2 = 0;

  double X(double x, double y) const { return A * x + B * y + TX; }
  double Y(double x, double y) const { return C * x + A * y + TY; }
};

Frame page_frame(const Bindings& b, FPDF_PAGE page) {
  // The mask keeps the number of quarter turns within 0 to 3, even for a negative value: −1 gives
  // 3, thus 270°.
  const int r = (b.FPDFPage_GetRotation(page) & 3) * 90;
  float fl = 0, fb = 0, fr = 0, ft = 0;
  double left = 0, bottom = 0, right = 0, top = 0;
  if (b.FPDFPage_GetMediaBox(page, &fl, &fb, &fr, &ft)) {
    left = fl, bottom = fb, right = fr, top = ft;
  } else {
    const double w = b.FPDF_GetPageWidthF(page);
    const double h = b.FPDF_GetPageHeightF(page);
    // The page's width and height are those of the displayed page, so they are swapped back for a
    // quarter turn to describe the unrotated box, which then starts at (0, 0).
    right = (r == 0 || r == 180) ? w : h;
    top = (r == 0 || r == 180) ? h : w;
  }
  Frame fr0;
  switch (r) {
    case 0:
      fr0.A = 1, fr0.B = 0, fr0.C = 0, fr0.TX = -left, fr0.TY = -bottom;
      break;
    case 90:
      // With a box from (0, 0) to (600, 800) turned by 90°, the point (100, 700) lands at X = 700,
      // Y = 500 on a page 800 wide and 600 high.
      fr0.A = 0, fr0.B = 1, fr0.C = -1, fr0.TX = -bottom, fr0.TY = right;
      break;
    case 180:
      fr0.A = -1, fr0.B = 0, fr0.C = 0, fr0.TX = right, fr0.TY = top;
      break;
    default:
      fr0.A = 0, fr0.B = -1, fr0.C = 1, fr0.TX = top, fr0.TY = -left;
      break;
  }
  double lo = 0, hi = 0;
  if (r == 0 || r == 180) {
    fr0.XO = std::min(left, right), lo = std::min(bottom, top), hi = std::max(bottom, top);
  } else {
    fr0.XO = std::min(bottom, top), lo = std::min(left, right), hi = std::max(left, right);
  }
  // Adding +0.0 would turn a −0.0 coordinate into +0.0; −0.0 leaves every value as it is.
  if (fr0.XO == 0) fr0.XO = -0.0;
  const double h = hi - lo;
  // `K1` is the height `h` up to rounding. The grouping of the subtractions matters for the last
  // bits of the results, so it must not be simplified. With `lo` = 0 and `hi` = 800, `K1` is 800
  // and `K2` is 0: a glyph reaching from Y = 700 to 712 gets top 88 and bottom 100.
  fr0.K1 = (h - lo) - (h - hi);
  fr0.K2 = h - hi;
  return fr0;
}

// A generated space: PDFium's own, placed where its text object stands.
RawChar read_generated_space(const Bindings& b, FPDF_TEXTPAGE tp, int i, FPDF_PAGEOBJECT o,
                             const std::unordered_map<FPDF_PAGEOBJECT, Matrix>& object_matrix) {
  // The direction comes from the object's own matrix followed by that of its enclosing forms, the
  // identity if the object is not listed. The origin is the one PDFium reports for this character,
  // whereas `space_at_object` takes it from the matrix. The width is set here in every case, 0
  // without a font, so `fill_width` leaves the space alone.
  RawChar ch;
  const auto found = object_matrix.find(o);
  const Matrix m = found != object_matrix.end() ? found->second : Matrix{};
  FS_MATRIX own{1, 0, 0, 1, 0, 0};
  b.FPDFPageObj_GetMatrix(o, &own);
  const Matrix g = product(widen(own), m);
  ch.a = g.a, ch.b = g.b, ch.c = g.c, ch.d = g.d;
  b.FPDFText_GetCharOrigin(tp, i, &ch.x, &ch.y);
  float size = 0;
  b.FPDFTextObj_GetFontSize(o, &size);
  ch.size = size;
  ch.font = b.FPDFTextObj_GetFont(o);
  float width = 0;
  if (ch.font != nullptr) b.FPDFFont_GetGlyphWidth(ch.font, 32, 1000.0f, &width);
  ch.width = width;
  // Short texts are set with assign(count, char): g++ 12 gives a false -Wrestrict warning for the
  // assignment of a short literal once inlined.
  ch.text.assign(1, ' ');
  ch.unicode = 32;
  ch.object = o;
  ch.generated = true;
  return ch;
}

RawChar read_drawn_char(const Bindings& b, FPDF_TEXTPAGE tp, int i) {
  RawChar ch;
  const unsigned int u = b.FPDFText_GetUnicode(tp, i);
  // The order of the tests decides: a hyphen gives "-" whatever its code, and a code of 0 or a
  // failed mapping gives a visible mark such as "(cid:0)". Surrogates and values above U+10FFFF
  // have no UTF-8 form and become U+FFFD. `ch.unicode` keeps the raw value in all cases.
  if (b.FPDFText_IsHyphen(tp, i) == 1) {
    ch.text.assign(1, '-');
  } else if (u == 0 || b.FPDFText_HasUnicodeMapError(tp, i) == 1) {
    ch.text = fmt::format("(cid:{})", u);
  } else if ((u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) {
    merovan_unicode::append_utf8(U'\uFFFD', ch.text);
  } else {
    merovan_unicode::append_utf8(static_cast<char32_t>(u), ch.text);
  }
  FS_MATRIX fm{0, 0, 0, 0, 0, 0};
  b.FPDFText_GetMatrix(tp, i, &fm);
  const Matrix m = widen(fm);
  double ox = 0, oy = 0;
  b.FPDFText_GetCharOrigin(tp, i, &ox, &oy);
  ch.object = b.FPDFText_GetTextObject(tp, i);
  ch.font = ch.object != nullptr ? b.FPDFTextObj_GetFont(ch.object) : nullptr;
  FS_RECTF loose{0, 0, 0, 0};
  b.FPDFText_GetLooseCharBox(tp, i, &loose);
  ch.loose_box = {loose.left, loose.top, loose.right, loose.bottom};
  b.FPDFText_GetCharBox(tp, i, &ch.box[0], &ch.box[1], &ch.box[2], &ch.box[3]);
  ch.size = b.FPDFText_GetFontSize(tp, i);

  // PDFium's origin may sit slightly off the glyph's baseline; snap it back onto the line through
  // (e, f) along the writing direction when it lies within a thousandth of it.
  const double t = std::fabs(m.a) >= std::fabs(m.b) ? (ox - m.e) / m.a : (oy - m.f) / m.b;
  ch.x = ox, ch.y = oy;
  if (std::isfinite(t)) {
    const double xh = t * m.a + m.e;
    const double yh = t * m.b + m.f;
    // For horizontal text with f = 200, an origin at y = 200.0004 becomes 200, while one at
    // 200.002 is left as it is. Both axes must be close, or neither is changed.
    if (std::fabs(xh - ox) < 0.001 && std::fabs(yh - oy) < 0.001) ch.x = xh, ch.y = yh;
  }
  ch.a = m.a, ch.b = m.b, ch.c = m.c, ch.d = m.d;
  ch.unicode = u;
  return ch;
}

struct Merged {
  RawChar ch;
  // True once the text of a further code point was appended; `ch.unicode` then describes only the
  // first of them.
  bool absorbed = false;
};

bool same_place(const RawChar& p, const RawChar& q) {
  // The comparison is exact, without tolerance, and two characters without an object count as
  // sharing one.
  return p.object == q.object && p.x == q.x && p.y == q.y;
}

// Step 4: generated spaces that stand exactly where the next character starts go; code points that
// PDFium reports one by one for a single glyph go back together.
std::vector<Merged> merge(std::vector<RawChar> read) {
  std::vector<Merged> merged;
  merged.reserve(read.size());
  for (size_t i = 0; i < read.size(); ++i) {
    RawChar& ch = read[i];
    if (ch.generated) {
      // The look-ahead reads `read[i + 1]`, which has not been moved from yet. Of several
      // generated spaces at one place, only the last can remain, and it goes too if a drawn
      // character follows there.
      if (i + 1 < read.size() && same_place(ch, read[i + 1])) continue;
      merged.push_back({std::move(ch), false});
      continue;
    }
    if (!merged.empty()) {
      Merged& last = merged.back();
      // Equal origins alone are not enough: both boxes must match as well, so that two different
      // glyphs drawn over each other stay apart. A ligature reported as "f" and "i" with identical
      // geometry becomes one character "fi".
      if (!last.ch.generated && same_place(last.ch, ch) && last.ch.box == ch.box &&
          last.ch.loose_box == ch.loose_box) {
        last.ch.text += ch.text;
        last.absorbed = true;
        continue;
      }
    }
    merged.push_back({std::move(ch), false});
  }
  return merged;
}

// Step 5: the advance of every drawn character, from the loose box when PDFium gave a real one,
// otherwise from the font when it agrees with the box.
void fill_width(const Bindings& b, Merged& m) {
  RawChar& ch = m.ch;
  if (ch.width) return;
  // Without a size the division below has no meaning, so the advance is zero.
  if (ch.size == 0) {
    ch.width = 0.0;
    return;
  }
  double loose = kNaN;
  double tight = kNaN;
  double p = 0;
  double s = 1;
  // Only text along an axis has a box edge that marks the end of its advance: the edge ahead in
  // the writing direction, chosen by the sign of `a` or `b`. For slanted text `loose` stays NaN,
  // and so does `w`.
  if (ch.a != 0 && ch.b == 0 && ch.c == 0) {
    p = ch.x, s = ch.a;
    loose = ch.a > 0 ? ch.loose_box[2] : ch.loose_box[0];
    tight = ch.a > 0 ? ch.box[1] : ch.box[0];
  } else if (ch.b != 0 && ch.a == 0 && ch.d == 0) {
    p = ch.y, s = ch.b;
    loose = ch.b > 0 ? ch.loose_box[1] : ch.loose_box[3];
    tight = ch.b > 0 ? ch.box[3] : ch.box[2];
  }
  // The distance from the origin to the loose edge, brought back to thousandths of the size. With
  // x = 100, a = 1, a right edge at 106 and size 12, it is 6 × 1000 / 12 = 500; with a = −1 and a
  // left edge at 94 it is 500 too.
  const double w = ((loose - p) / s * 1000) / ch.size;
  // The loose box holds floats and the tight one doubles, so both are compared as floats;
  // otherwise rounding alone would make equal edges look different.
  if (std::isfinite(loose) && static_cast<float>(loose) != static_cast<float>(tight)) {
    ch.width = round_half_away(w);
    return;
  }
  // An absorbed character covers several code points, so the font's width for the first one would
  // not describe the glyph.
  if (!m.absorbed) {
    if (const auto g = glyph_width(b, ch.font, ch.unicode)) {
      // The font's advance may be up to 300 below the measured one but hardly above it: for w =
      // 500, 200 to 500.5 is accepted. Outside that range the measured value is used, unrounded.
      if (!std::isfinite(w) || (w - 300 <= *g && *g <= w + 0.5)) {
        ch.width = *g;
        return;
      }
    }
  }
  ch.width = std::isfinite(w) ? w : 0.0;
}

// Converts an advance into page units, where `n` is the length of the writing vector: width 500 at
// size 12 with n = 2 gives 12. An unset width counts as 0.
double advance(double n, const RawChar& ch) { return n * ((ch.width.value_or(0) * ch.size) / 1000); }

// Rebuilt spaces waiting for insertion, with the page's remaining budget.
struct Gathered {
  // Each space is paired with the index in `merged` of the entry it goes before; the size of
  // `merged` stands for the end.
  std::vector<std::pair<size_t, RawChar>> spaces;
  size_t budget = kMaxRebuiltSpacesPerPage;

  void run(const Bindings& b, size_t position, const TextObject& t, std::span<const double> fallback,
           double ox, double oy, double ux, double uy, double start, double end) {
    if (budget == 0) return;
    // The remaining budget is passed as the limit, so no more spaces than that come back and the
    // subtraction cannot wrap.
    std::vector<RawChar> made = space_run(b, t, fallback, ox, oy, ux, uy, start, end, budget);
    budget -= made.size();
    for (RawChar& s : made) spaces.emplace_back(position, std::move(s));
  }
};

}  // namespace

RawChar space_at_object(const Bindings& b, const TextObject& t) {
  FS_MATRIX own{1, 0, 0, 1, 0, 0};
  b.FPDFPageObj_GetMatrix(t.object, &own);
  const Matrix g = product(widen(own), t.matrix);
  RawChar s;
  float size = 0;
  b.FPDFTextObj_GetFontSize(t.object, &size);
  s.size = size;
  s.font = b.FPDFTextObj_GetFont(t.object);
  float width = 0;
  if (s.font != nullptr) b.FPDFFont_GetGlyphWidth(s.font, 32, 1000.0f, &width);
  s.width = width;
  s.text.assign(1, ' ');
  s.x = g.e, s.y = g.f;
  s.a = g.a, s.b = g.b, s.c = g.c, s.d = g.d;
  s.object = t.object;
  s.unicode = 32;
  return s;
}

std::vector<RawChar> space_run(const Bindings& b, const TextObject& t, std::span<const double> fallback,
                               double ox, double oy, double ux, double uy, double start, double end,
                               size_t limit) {
  const RawChar s = space_at_object(b, t);
  const double n = std::hypot(s.a, s.b);
  // The width can be dereferenced because `space_at_object` sets it in every case.
  const double u = n > 0 ? n * ((*s.width * s.size) / 1000) : 0;
  const double q = (end - start) / u;
  const double k = round_half_away(q);
  std::vector<double> positions;
  // With u = 3, a run from 0 to 6 gives spaces at 0, 3 and 6; a run to 7 leaves 1 over and uses
  // the fallback. A zero advance makes `q` infinite or NaN, which also ends in the fallback. The
  // bounds on `q` come with the conversion in mind: `k` lies between 0 and 10000, so the cast to
  // `size_t` is defined.
  if (q < 10000 && u > 0 && q > -0.5 && std::fabs((end - start) - u * k) < 0.003) {
    const auto count = static_cast<size_t>(k) + 1;
    positions.reserve(std::min(count, limit));
    for (size_t j = 0; j < count && positions.size() < limit; ++j) {
      positions.push_back(start + u * static_cast<double>(j));
    }
  } else {
    for (double p : fallback) {
      if (positions.size() == limit) break;
      positions.push_back(p);
    }
  }
  std::vector<RawChar> out;
  out.reserve(positions.size());
  for (double p : positions) {
    RawChar sp = s;
    sp.x = ox + ux * p;
    sp.y = oy + uy * p;
    sp.text.assign(1, ' ');
    out.push_back(std::move(sp));
  }
  return out;
}

std::optional<double> object_far_edge(const Bindings& b, const TextObject& t, double ox, double oy, double ux,
                                      double uy) {
  float l = 0, bo = 0, r = 0, to = 0;
  if (!b.FPDFPageObj_GetBounds(t.object, &l, &bo, &r, &to)) return std::nullopt;
  const Matrix& m = t.matrix;
  Extent ext;
  // All four corners are mapped because a rotating or skewing matrix can make any of them the
  // farthest. Only the enclosing forms' matrix is applied, not the object's own as in
  // `space_at_object`.
  for (auto [x, y] : {std::pair<double, double>{l, bo}, {l, to}, {r, bo}, {r, to}}) {
    const double X = m.a * x + m.c * y + m.e;
    const double Y = m.b * x + m.d * y + m.f;
    ext.add(ux * (X - ox) + uy * (Y - oy));
  }
  return ext.max;
}

double font_descent(const Bindings& b, FPDF_FONT font) {
  std::array<char, 256> buffer{};
  const size_t k = b.FPDFFont_GetBaseFontName(font, buffer.data(), buffer.size());
  // The returned length counts the terminating NUL, which is dropped here; the minimum keeps the
  // view inside the buffer when the name is longer.
  std::string_view name(buffer.data(), std::min<size_t>(k > 0 ? k - 1 : 0, buffer.size()));
  if (!valid_utf8(name)) name = {};

  // "Helvetica-BoldOblique" splits into family "Helvetica" and style "BoldOblique". A name without
  // a separator is all family, with an empty style.
  const size_t cut = name.find_first_of(",-");
  const std::string_view family = name.substr(0, cut);
  std::string_view style;
  if (cut != std::string_view::npos) {
    const size_t rest = name.find_first_not_of(",-", cut);
    if (rest != std::string_view::npos) style = name.substr(rest);
  }
  const bool has_comma = name.find(',') != std::string_view::npos;
  auto one_of = [&](std::initializer_list<std::string_view> styles) {
    return std::find(styles.begin(), styles.end(), style) != styles.end();
  };
  // The TrueType names carry their style after a comma only ("Arial,Bold"); "Arial-Bold" is some
  // other font's name.
  auto truetype_style = [&] {
    return style.empty() || (has_comma && one_of({"Bold", "Italic", "BoldItalic"}));
  };

  // Family and style must match exactly. "Times" without a style, or a subset name such as
  // "ABCDEF+Arial", is not in the list and gets the descent the font itself reports.
  if (family == "Courier" && one_of({"", "Bold", "Oblique", "BoldOblique"})) return -194;
  if (family == "Helvetica" && one_of({"", "Bold", "Oblique", "BoldOblique"})) return -207;
  if (family == "Times" && one_of({"Roman", "Bold", "Italic", "BoldItalic"})) return -217;
  if (family == "Arial" && truetype_style()) return -207;
  if (family == "CourierNew" && truetype_style()) return -194;
  if (family == "TimesNewRoman" && truetype_style()) return -217;
  if ((family == "Symbol" || family == "ZapfDingbats") && style.empty()) return 0;

  float descent = 0;
  if (b.FPDFFont_GetDescent(font, 1000.0f, &descent)) return descent;
  return 0;
}

PageChars page_chars(const Bindings& b, FPDF_PAGE page, FPDF_TEXTPAGE tp,
                     std::span<const TextObject> objects) {
  const Frame frame = page_frame(b, page);

  // Later entries win for a handle listed twice.
  std::unordered_map<FPDF_PAGEOBJECT, Matrix> object_matrix;
  // These pointers refer into `objects`, which must stay in place until the function returns.
  std::unordered_map<FPDF_PAGEOBJECT, const TextObject*> object_record;
  std::unordered_map<FPDF_PAGEOBJECT, size_t> object_rank;
  for (size_t i = 0; i < objects.size(); ++i) {
    object_matrix[objects[i].object] = objects[i].matrix;
    object_record[objects[i].object] = &objects[i];
    object_rank[objects[i].object] = i;
  }

  // Step 3: reading.
  std::vector<RawChar> read;
  const int count = b.FPDFText_CountChars(tp);
  if (count > 0) read.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    if (b.FPDFText_IsGenerated(tp, i) != 0) {
      FPDF_PAGEOBJECT o = b.FPDFText_GetTextObject(tp, i);
      // A generated character is kept only if it is a space and belongs to a text object, since
      // its font and transform are taken from that object.
      if (o == nullptr || b.FPDFText_GetUnicode(tp, i) != 32) continue;
      read.push_back(read_generated_space(b, tp, i, o, object_matrix));
    } else {
      read.push_back(read_drawn_char(b, tp, i));
    }
  }

  // Steps 4 and 5: merging and widths.
  std::vector<Merged> merged = merge(std::move(read));
  for (Merged& m : merged) fill_width(b, m);

  // Step 6: first and last character of each text object.
  std::unordered_map<FPDF_PAGEOBJECT, std::pair<size_t, size_t>> first_last;
  for (size_t i = 0; i < merged.size(); ++i) {
    auto [it, fresh] = first_last.try_emplace(merged[i].ch.object, i, i);
    // The pair spans the first and last occurrence; characters of other objects may lie between
    // them.
    if (!fresh) it->second.second = i;
  }

  // Step 7: blank space at the start and end of each text object, and flat objects without
  // characters.
  Gathered gathered;
  // Where spaces of an object without characters go: behind the last character of the latest
  // object handled that had some, or at the front before there is one.
  size_t next_position = 0;
  for (const TextObject& t : objects) {
    const RawChar s = space_at_object(b, t);
    const double n = std::hypot(s.a, s.b);
    // Written as a negation so that a NaN length is skipped along with zero; without a length
    // there is no direction to divide by.
    if (!(n > 0)) continue;
    const double ux = s.a / n;
    const double uy = s.b / n;
    if (const auto fl = first_last.find(t.object); fl != first_last.end()) {
      const auto [f, l] = fl->second;
      next_position = l + 1;

      const RawChar& F = merged[f].ch;
      // How far the first character stands from the object's origin, along the writing direction.
      // With a gap of 6 and a space advance of 3, the run from 0 to 3 puts spaces at 0 and 3, the
      // last ending where the character starts. If the gap is no whole number of advances, one
      // space at the origin stands for it.
      const double gap = ux * (F.x - s.x) + uy * (F.y - s.y);
      const double adv = advance(n, s);
      if (gap > 0.01 && !begins_with_space(F.text)) {
        const double fallback[] = {0};
        gathered.run(b, f, t, fallback, s.x, s.y, ux, uy, 0, gap - adv);
      }

      const RawChar& L = merged[l].ch;
      if (const auto e = object_far_edge(b, t, L.x, L.y, ux, uy)) {
        Extent ext;
        for (double px : {L.box[0], L.box[1]}) {
          for (double py : {L.box[2], L.box[3]}) ext.add(ux * (px - L.x) + uy * (py - L.y));
        }
        const double ladv = advance(n, L);
        // Trailing blanks show as object bounds that reach beyond the last character's tight box.
        // With its advance at 6, the far edge at 12 and a space advance of 3, spaces start at 6, 9
        // and 12; the far edge is the origin of the last one, not its end.
        if (*e >= 0.75 * ladv && *e > ext.max + 0.01) {
          const double fallback[] = {*e};
          gathered.run(b, l + 1, t, fallback, L.x, L.y, ux, uy, ladv, *e);
        }
      }
    } else {
      float l0 = 0, b0 = 0, r0 = 0, t0 = 0;
      if (!b.FPDFPageObj_GetBounds(t.object, &l0, &b0, &r0, &t0)) continue;
      const float thin = std::min(std::fabs(r0 - l0), std::fabs(t0 - b0));
      // An object with real height and width drew something visible, so only flat ones are taken
      // as blanks.
      if (!(thin < 0.01f)) continue;
      const auto e = object_far_edge(b, t, s.x, s.y, ux, uy);
      const double E = e && *e > 0 ? *e : 0.0;
      // If no even run fits, a flat object leaves one space at its origin and one at its far edge,
      // or just the first when it has no length.
      const double wide[] = {0, E};
      const double narrow[] = {0};
      gathered.run(b, next_position, t,
                   E > 0.01 ? std::span<const double>(wide) : std::span<const double>(narrow), s.x, s.y, ux,
                   uy, 0, E);
    }
  }

  // Step 8: a wide gap after a space holds more spaces.
  for (size_t i = 0; i + 1 < merged.size(); ++i) {
    const RawChar& P = merged[i].ch;
    const RawChar& N = merged[i + 1].ch;
    if (!ends_with_space(P.text) || begins_with_space(N.text) || P.object != N.object) continue;
    const auto rec = object_record.find(P.object);
    if (rec == object_record.end()) continue;
    const double n = std::hypot(P.a, P.b);
    if (!(n > 0)) continue;
    const TextObject& t = *rec->second;
    const RawChar s = space_at_object(b, t);
    const double ux = P.a / n;
    const double uy = P.b / n;
    const double sadv = advance(n, s);
    const double padv = advance(n, P);
    const double dist = ux * (N.x - P.x) + uy * (N.y - P.y);
    // There must be room for at least one more space behind `P`. With both advances 3 and a
    // distance of 12, the run from 3 to 9 adds spaces at 3, 6 and 9, the last touching `N`;
    // otherwise a single space goes right before `N`.
    if (sadv > 0 && dist >= sadv + padv - 0.01) {
      const double fallback[] = {dist - sadv};
      gathered.run(b, i + 1, t, fallback, P.x, P.y, ux, uy, padv, dist - sadv);
    }
  }

  // Step 9: insertion. Spaces of one position go before the entry at that position, in the order
  // they were made; a single merge pass does what inserting from the back would.
  std::stable_sort(gathered.spaces.begin(), gathered.spaces.end(),
                   [](const auto& l, const auto& r) { return l.first < r.first; });
  std::vector<RawChar> all;
  all.reserve(merged.size() + gathered.spaces.size());
  size_t g = 0;
  // The loop runs one past the last entry so that spaces planned behind it are inserted too.
  for (size_t i = 0; i <= merged.size(); ++i) {
    while (g < gathered.spaces.size() && gathered.spaces[g].first <= i)
      all.push_back(std::move(gathered.spaces[g++].second));
    if (i < merged.size()) all.push_back(std::move(merged[i].ch));
  }
  merged.clear();

  // Step 10: order of the text objects in the page's content.
  std::vector<std::pair<size_t, size_t>> keyed;  // (rank, position)
  keyed.reserve(all.size());
  size_t key = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    // A character whose object is not listed inherits the rank of the one before it and stays
    // behind it; at the very start it gets rank 0. Ranks 2, unknown, 0 become keys 2, 2, 0, so the
    // third character moves to the front.
    if (const auto r = object_rank.find(all[i].object); r != object_rank.end()) key = r->second;
    keyed.emplace_back(key, i);
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& l, const auto& r) { return l.first < r.first; });

  // Step 11: boxes in the displayed page's frame.
  std::unordered_map<FPDF_FONT, double> descents;
  PageChars out;
  out.reserve(all.size());
  for (const auto& [unused, pos] : keyed) {
    RawChar& ch = all[pos];
    double delta = 0;
    if (ch.font != nullptr) {
      auto [it, fresh] = descents.try_emplace(ch.font, 0.0);
      if (fresh) it->second = font_descent(b, ch.font);
      delta = it->second;
    }
    // The box is exactly one size high: a descent of −207 at size 12 gives −2.484 below the
    // baseline and 9.516 above it.
    const double dsc = (delta / 1000) * ch.size;
    const double asc = ch.size + dsc;
    // Unlike in `advance`, the length of the writing vector is left out, because multiplying by
    // (a, b) below brings it in.
    const double adv = (ch.width.value_or(0) * ch.size) / 1000;
    Extent xs, ys;
    for (auto [sigma, tau] : {std::pair{0.0, dsc}, {adv, dsc}, {adv, asc}, {0.0, asc}}) {
      const double px = ch.x + sigma * ch.a + tau * ch.c;
      const double py = ch.y + sigma * ch.b + tau * ch.d;
      xs.add(frame.X(px, py));
      ys.add(frame.Y(px, py));
    }
    Char c;
    c.x0 = frame.XO + xs.min;
    c.x1 = frame.XO + xs.max;
    // Y grows upwards but `top` is measured downwards, so the largest Y gives the top and the
    // smallest the bottom.
    c.top = frame.K2 + (frame.K1 - ys.max);
    c.bottom = frame.K2 + (frame.K1 - ys.min);
    const double dir_x = frame.A * ch.a + frame.B * ch.b;
    const double dir_y = frame.C * ch.a + frame.A * ch.b;
    const double up_x = frame.A * ch.c + frame.B * ch.d;
    const double up_y = frame.C * ch.c + frame.A * ch.d;
    // Upside-down text passes, as both factors of the first product are negative. Mirrored text,
    // with direction (−1, 0) and up (0, 1), gives −1 and fails, and a quarter turn gives 0 and
    // fails.
    c.upright = dir_x * up_y > 0 && up_x * dir_y <= 0;
    // In the frame y grows upwards: upright text running to the left, or other text running up.
    c.reversed = c.upright ? dir_x < 0 : dir_y > 0;
    c.text = std::move(ch.text);
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace merovan_pdf::chars
