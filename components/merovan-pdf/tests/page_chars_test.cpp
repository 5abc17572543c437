// The character collection driven through a fake PDFium: every case states what PDFium returns.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "chars/chars.hpp"
#include "fake_pdfium.hpp"
#include "merovan_pdf/extractor.hpp"

namespace merovan_pdf {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::FakeChar;
using testing::FakeFont;
using testing::FakeObject;
using testing::FakePage;
using testing::FakePdf;

// A drawn character with the identity matrix, font size 10, whose tight and loose boxes both end 5
// to the right of its origin (so its advance is 500 unless the font says otherwise).
FakeChar drawn(unsigned int unicode, double x, double y = 700, int object = 0) {
  FakeChar c;
  c.unicode = unicode;
  c.object = object;
  c.x = x;
  c.y = y;
  c.box = {x, x + 5, y - 2, y + 7};
  c.loose = {static_cast<float>(x), static_cast<float>(y + 8), static_cast<float>(x + 5),
             static_cast<float>(y - 2)};
  return c;
}

FakeChar generated(unsigned int unicode, double x, double y = 700, int object = 0) {
  FakeChar c;
  c.unicode = unicode;
  c.generated = true;
  c.object = object;
  c.x = x;
  c.y = y;
  return c;
}

// A text object at (x, y) in font 0 at size 10.
FakeObject text_object(double x = 0, double y = 700) {
  FakeObject o;
  o.matrix = {1, 0, 0, 1, static_cast<float>(x), static_cast<float>(y)};
  o.font = 0;
  return o;
}

// One page, one font: "Helvetica" whose space is 250 wide (one space advance is 2.5 at size 10).
FakePdf one_page(std::vector<FakeObject> objects, std::vector<FakeChar> chars) {
  FakePdf pdf;
  pdf.fonts.push_back(FakeFont{"Helvetica", {{32, 250}}, std::nullopt});
  pdf.objects = std::move(objects);
  FakePage page;
  for (size_t i = 0; i < pdf.objects.size(); ++i) page.objects.push_back(static_cast<int>(i));
  page.chars = std::move(chars);
  pdf.pages.push_back(std::move(page));
  return pdf;
}

PageChars collect(FakePdf& pdf) {
  testing::install(&pdf);
  auto extractor = Extractor::start(testing::fake_bindings());
  EXPECT_TRUE(extractor.has_value());
  auto pages = extractor->page_chars("%PDF");
  EXPECT_TRUE(pages.has_value());
  EXPECT_EQ(pages->size(), 1u);
  return pages->empty() ? PageChars{} : std::move(pages->front());
}

std::vector<std::string> texts(const PageChars& chars) {
  std::vector<std::string> out;
  for (const Char& c : chars) out.push_back(c.text);
  return out;
}

// The x0 of every space of the page.
std::vector<double> space_x0(const PageChars& chars) {
  std::vector<double> out;
  for (const Char& c : chars) {
    if (c.text == " ") out.push_back(c.x0);
  }
  return out;
}

::testing::Matcher<double> Near(double v) { return ::testing::DoubleNear(v, 1e-9); }

TEST(PageChars, EmptyPage) {
  FakePdf pdf = one_page({}, {});
  EXPECT_TRUE(collect(pdf).empty());
}

TEST(PageChars, CodePointsOfOneGlyphMergeIntoOneCharacter) {
  FakePdf pdf = one_page({text_object()}, {drawn('f', 0), drawn('i', 0), drawn('x', 0), drawn('n', 5)});
  EXPECT_THAT(texts(collect(pdf)), ElementsAre("fix", "n"));
}

TEST(PageChars, GeneratedCharacters) {
  FakePdf pdf = one_page({text_object()}, {
                                              drawn('a', 0),
                                              generated(32, 5),  // exactly at the origin of b: dropped
                                              drawn('b', 5),
                                              generated(32, 11),  // elsewhere: stays
                                              drawn('c', 12),
                                              generated('x', 17),          // not a space: never kept
                                              generated(32, 30, 700, -1),  // no text object: skipped
                                              drawn('d', 17),
                                          });
  EXPECT_THAT(texts(collect(pdf)), ElementsAre("a", "b", " ", "c", "d"));
}

TEST(PageChars, TextOfACharacter) {
  struct Case {
    FakeChar ch;
    const char* text;
  };
  FakeChar hyphen = drawn(0x2010, 0);
  hyphen.hyphen = true;
  FakeChar hyphen_zero = drawn(0, 0);
  hyphen_zero.hyphen = true;
  FakeChar map_error = drawn(65, 0);
  map_error.map_error = true;
  const std::vector<Case> cases = {
      {hyphen, "-"},
      {hyphen_zero, "-"},
      {drawn(0, 0), "(cid:0)"},
      {map_error, "(cid:65)"},
      {drawn(0xD800, 0), "\uFFFD"},
      {drawn(0xDFFF, 0), "\uFFFD"},
      {drawn(0x110000, 0), "\uFFFD"},
      {drawn(0xE9, 0), "é"},
      {drawn(0x1F600, 0), "\U0001F600"},
  };
  for (const Case& c : cases) {
    FakePdf pdf = one_page({text_object()}, {c.ch});
    EXPECT_THAT(texts(collect(pdf)), ElementsAre(c.text)) << c.text;
  }
}

TEST(PageChars, BoxOfAHelveticaGlyphOnAnUnrotatedPage) {
  FakeChar a = drawn('a', 72, 700);
  a.box = {72, 77.56, 698, 707};
  a.loose = {72, 710, 77.56f, 697};
  FakePdf pdf = one_page({text_object(72, 700)}, {a});
  pdf.fonts[0].widths['a'] = 556;
  pdf.fonts[0].descent = -300;  // the standard font's fixed descent wins over the font's own
  const PageChars chars = collect(pdf);
  ASSERT_EQ(chars.size(), 1u);
  EXPECT_THAT(chars[0].x0, Near(72));
  EXPECT_THAT(chars[0].x1, Near(77.56));
  EXPECT_THAT(chars[0].top, Near(84.07));
  EXPECT_THAT(chars[0].bottom, Near(94.07));
  EXPECT_TRUE(chars[0].upright);
}

TEST(PageChars, TopIsMeasuredFromTheMediaBoxTop) {
  // Ascent above the baseline is 7.93 (size 10, descent -207): the box reaches y = 889.93.
  FakePdf pdf = one_page({text_object(72, 882)}, {drawn('a', 72, 882)});
  pdf.pages[0].media_box = std::array<float, 4>{0, 100, 612, 892};
  const PageChars chars = collect(pdf);
  ASSERT_EQ(chars.size(), 1u);
  EXPECT_THAT(chars[0].top, Near(-97.93));
}

TEST(PageChars, WithoutAMediaBoxThePageSizeIsUsed) {
  FakePdf pdf = one_page({text_object(72, 300)}, {drawn('a', 72, 300)});
  pdf.pages[0].media_box.reset();
  pdf.pages[0].width = 500;
  pdf.pages[0].height = 400;
  const PageChars chars = collect(pdf);
  ASSERT_EQ(chars.size(), 1u);
  EXPECT_THAT(chars[0].top, Near(400 - 307.93));
}

TEST(PageChars, BoxInTheFrameOfTheDisplayedPage) {
  // Glyph a at (100, 200), identity matrix, advance 5, Helvetica at 10: it spans y 197.93 to 207.93
  // in user space. The page is 612 x 792.
  struct Case {
    int rotation;
    double x0, x1, top, bottom;
    bool upright;
    bool reversed;  // read right to left (upright) or upwards (other)
  };
  const std::vector<Case> cases = {
      {0, 100, 105, 584.07, 594.07, true, false},
      {1, 197.93, 207.93, 100, 105, false, false},  // user left edge at the top, bottom edge at the left
      {2, 507, 512, 197.93, 207.93, true, true},    // upside down, yet upright by the handedness test
      {3, 584.07, 594.07, 507, 512, false, true},   // reads upwards
      {5, 197.93, 207.93, 100, 105, false, false},  // only the two low bits count
  };
  for (const Case& c : cases) {
    FakePdf pdf = one_page({text_object(100, 200)}, {drawn('a', 100, 200)});
    pdf.pages[0].rotation = c.rotation;
    const PageChars chars = collect(pdf);
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_THAT(chars[0].x0, Near(c.x0)) << c.rotation;
    EXPECT_THAT(chars[0].x1, Near(c.x1)) << c.rotation;
    EXPECT_THAT(chars[0].top, Near(c.top)) << c.rotation;
    EXPECT_THAT(chars[0].bottom, Near(c.bottom)) << c.rotation;
    EXPECT_EQ(chars[0].upright, c.upright) << c.rotation;
    EXPECT_EQ(chars[0].reversed, c.reversed) << c.rotation;
  }
}

TEST(PageChars, UprightOnARotatedPage) {
  FakeChar plain = drawn('a', 100, 100, 0);
  FakeChar turned = drawn('b', 100, 300, 1);
  turned.matrix = {0, 1, -1, 0, 0, 0};
  FakePdf pdf = one_page({text_object(100, 100), text_object(100, 300)}, {plain, turned});
  pdf.pages[0].rotation = 1;
  const PageChars chars = collect(pdf);
  ASSERT_EQ(chars.size(), 2u);
  EXPECT_FALSE(chars[0].upright);
  EXPECT_TRUE(chars[1].upright);
}

TEST(PageChars, FailedCallsLeaveTheirPresets) {
  FakeChar lost = drawn('a', 72, 700);
  lost.geometry_ok = false;  // no matrix, origin or boxes: all zeros
  FakePdf pdf = one_page({text_object(0, 0)}, {lost});
  const PageChars chars = collect(pdf);
  ASSERT_EQ(chars.size(), 1u);
  EXPECT_EQ(chars[0].text, "a");
  EXPECT_EQ(chars[0].x0, 0);
  EXPECT_EQ(chars[0].x1, 0);
  EXPECT_EQ(chars[0].top, 792);
  EXPECT_FALSE(chars[0].upright);
}

TEST(PageChars, LeadingBlankOfATextObject) {
  struct Case {
    double first_x;
    unsigned int first;
    std::vector<double> spaces;
  };
  const std::vector<Case> cases = {
      {7.5, 'a', {0, 2.5, 5}},
      {6, 'a', {0}},
      {0.005, 'a', {}},
      {7.5, ' ', {7.5}},  // the first character is itself a space: nothing rebuilt
  };
  for (const Case& c : cases) {
    FakePdf pdf = one_page({text_object(0, 700)}, {drawn(c.first, c.first_x)});
    const PageChars chars = collect(pdf);
    EXPECT_THAT(space_x0(chars),
                ElementsAreArray(std::vector<::testing::Matcher<double>>(c.spaces.begin(), c.spaces.end())))
        << c.first_x;
    EXPECT_EQ(chars.back().x0, c.first_x);  // the spaces come before the character
  }
}

TEST(PageChars, BlankAfterASpace) {
  struct Case {
    double next_x;
    std::vector<double> rebuilt;
  };
  const std::vector<Case> cases = {
      {20, {12.5, 15, 17.5}},
      {15, {12.5}},
      {14.98, {}},
  };
  for (const Case& c : cases) {
    FakeChar space = drawn(' ', 10);
    space.box[1] = 12.5;
    space.loose.right = 12.5f;
    FakePdf pdf = one_page({text_object(0, 700)}, {drawn('a', 0), space, drawn('b', c.next_x)});
    std::vector<double> expected = {10};
    expected.insert(expected.end(), c.rebuilt.begin(), c.rebuilt.end());
    const PageChars chars = collect(pdf);
    EXPECT_THAT(space_x0(chars), ElementsAreArray(expected)) << c.next_x;
    EXPECT_EQ(chars.back().text, "b");
  }
}

TEST(PageChars, TrailingBlankUpToTheObjectBounds) {
  struct Case {
    float bounds_right;
    std::vector<double> spaces;
  };
  const std::vector<Case> cases = {
      {60, {55, 57.5, 60}},
      {61, {61}},
      {54.5, {}},
  };
  for (const Case& c : cases) {
    FakeChar a = drawn('a', 50);
    a.box[1] = 54.5;  // tight box narrower than the advance of 5
    FakeObject o = text_object(50, 700);
    o.bounds = std::array<float, 4>{50, 698, c.bounds_right, 707};
    FakePdf pdf = one_page({o}, {a});
    const PageChars chars = collect(pdf);
    EXPECT_EQ(chars.front().text, "a");
    EXPECT_THAT(chars.front().x1, Near(55));
    EXPECT_THAT(space_x0(chars), ElementsAreArray(c.spaces)) << c.bounds_right;
  }
}

TEST(PageChars, FlatTextObjectWithoutCharacters) {
  struct Case {
    std::array<float, 4> bounds;
    std::vector<double> spaces;
  };
  const std::vector<Case> cases = {
      {{0, 700, 5, 700}, {0, 2.5, 5}},
      {{0, 700, 0.005f, 700}, {0}},
      {{0, 700, 5, 700.01f}, {}},
  };
  for (const Case& c : cases) {
    FakeObject o = text_object(0, 700);
    o.bounds = c.bounds;
    FakePdf pdf = one_page({o}, {});
    EXPECT_THAT(space_x0(collect(pdf)), ElementsAreArray(c.spaces)) << c.bounds[2];
  }
}

TEST(PageChars, CharactersFollowTheOrderOfTheirTextObjects) {
  // PDFium lists the second object's characters first.
  FakePdf pdf =
      one_page({text_object(0, 700), text_object(0, 600)},
               {drawn('c', 0, 600, 1), drawn('d', 5, 600, 1), drawn('a', 0, 700, 0), drawn('b', 5, 700, 0)});
  EXPECT_THAT(texts(collect(pdf)), ElementsAre("a", "b", "c", "d"));
}

TEST(PageChars, OriginCloseToTheBaselineIsMovedOntoIt) {
  // PDFium's origin is taken back onto the line through (e, f) along the writing direction when it
  // lies within a thousandth of it; further off it is kept as PDFium gives it.
  struct Case {
    const char* name;
    FS_MATRIX matrix;
    double x, y;
    bool vertical;    // compare x1 (vertical glyph) rather than top
    double expected;  // Helvetica at 10: descent 2.07, ascent 7.93
  };
  const std::vector<Case> cases = {
      {"within a thousandth above the baseline", {1, 0, 0, 1, 72, 700}, 80, 700.0004, false, 792 - 707.93},
      {"two thousandths off", {1, 0, 0, 1, 72, 700}, 80, 700.002, false, 792 - 707.932},
      {"vertical glyph, within a thousandth", {0, 1, -1, 0, 100, 0}, 100.0004, 50, true, 102.07},
      {"vertical glyph, two thousandths off", {0, 1, -1, 0, 100, 0}, 100.002, 50, true, 102.072},
  };
  for (const Case& c : cases) {
    FakeChar ch = drawn('a', c.x, c.y);
    ch.matrix = c.matrix;
    FakePdf pdf = one_page({text_object(c.x, c.y)}, {ch});  // no leading blank
    const PageChars chars = collect(pdf);
    ASSERT_EQ(chars.size(), 1u) << c.name;
    EXPECT_THAT(c.vertical ? chars[0].x1 : chars[0].top, Near(c.expected)) << c.name;
  }
}

TEST(PageChars, ACharacterOfAnUnlistedObjectStaysWithTheCharacterBeforeIt) {
  // Objects 0 and 1 are on the page; object 2 is not in the list of text objects.
  struct Case {
    const char* name;
    std::vector<FakeChar> chars;
    std::vector<std::string> order;
  };
  const std::vector<Case> cases = {
      {"after a character of the second object",
       {drawn('c', 0, 600, 1), drawn('x', 50, 500, 2), drawn('a', 0, 700, 0)},
       {"a", "c", "x"}},
      {"first on the page",
       {drawn('x', 50, 500, 2), drawn('c', 0, 600, 1), drawn('a', 0, 700, 0)},
       {"x", "a", "c"}},
  };
  for (const Case& c : cases) {
    FakePdf pdf = one_page({text_object(0, 700), text_object(0, 600), text_object(50, 500)}, c.chars);
    pdf.pages[0].objects.pop_back();
    EXPECT_THAT(texts(collect(pdf)), ElementsAreArray(c.order)) << c.name;
  }
}

TEST(PageChars, SpacesTakeTheObjectMatrixThenTheEnclosingForms) {
  // A text object turned a quarter turn, in a form that doubles x: the space's directions are the
  // object's matrix followed by the form's, advance (0, 1) and upward (-2, 0). Helvetica at 10: the
  // space advances 2.5, descent 2.07, ascent 7.93.
  struct Case {
    const char* name;
    bool generated;  // a space PDFium generated at (100, 300); otherwise a flat object without characters
    double x0, x1, top, bottom;
  };
  const std::vector<Case> cases = {
      {"generated space", true, 84.14, 104.14, 792 - 302.5, 792 - 300},
      {"rebuilt space", false, -15.86, 4.14, 792 - 2.5, 792},
  };
  for (const Case& c : cases) {
    FakeObject text = text_object(0, 0);
    text.matrix = {0, 1, -1, 0, 0, 0};
    if (!c.generated) text.bounds = std::array<float, 4>{0, 0, 0, 0};
    FakeObject form;
    form.type = kFpdfPageObjForm;
    form.matrix = {2, 0, 0, 1, 0, 0};
    form.children = {0};
    std::vector<FakeChar> chars;
    if (c.generated) chars.push_back(generated(32, 100, 300, 0));
    FakePdf pdf = one_page({text, form}, chars);
    pdf.pages[0].objects = {1};
    const PageChars out = collect(pdf);
    ASSERT_EQ(out.size(), 1u) << c.name;
    EXPECT_EQ(out[0].text, " ");
    EXPECT_THAT(out[0].x0, Near(c.x0)) << c.name;
    EXPECT_THAT(out[0].x1, Near(c.x1)) << c.name;
    EXPECT_THAT(out[0].top, Near(c.top)) << c.name;
    EXPECT_THAT(out[0].bottom, Near(c.bottom)) << c.name;
    EXPECT_FALSE(out[0].upright) << c.name;
  }
}

TEST(PageChars, AdvanceOfADrawnCharacter) {
  struct Case {
    const char* name;
    FakeChar ch;
    std::optional<float> glyph;  // the font's width for the glyph
    double advance;              // along the writing direction, at size 10
  };
  FakeChar loose_wider = drawn('a', 0);
  loose_wider.box[1] = 4;
  loose_wider.loose.right = 5.0004f;  // the boxes differ: the loose box gives the advance, rounded
  FakeChar vertical = drawn('a', 0);
  vertical.matrix = {0, 1, -1, 0, 0, 0};
  vertical.box = {-7, 2, 700, 704};
  vertical.loose = {-8, 704.5f, 2, 700};  // the loose box's top: an advance of 4.5 along y
  FakeChar skewed = drawn('a', 0);
  skewed.matrix = {1, 0, 0.25f, 1, 0, 0};  // neither horizontal nor vertical: no box edge applies
  const std::vector<Case> cases = {
      {"loose box differs from the tight one", loose_wider, 480, 5.0},
      {"font width close to the box", drawn('a', 0), 480, 4.8},
      {"font width 300 below the box", drawn('a', 0), 200, 2.0},
      {"font width more than 300 below the box", drawn('a', 0), 199, 5.0},
      {"font width above the box", drawn('a', 0), 501, 5.0},
      {"no font width", drawn('a', 0), std::nullopt, 5.0},
      {"vertical glyph", vertical, 480, 4.5},
      {"other matrix takes the font width", skewed, 480, 4.8},
      {"other matrix without font width", skewed, std::nullopt, 0.0},
  };
  for (const Case& c : cases) {
    FakePdf pdf = one_page({text_object(0, 700)}, {c.ch});
    if (c.glyph) pdf.fonts[0].widths['a'] = *c.glyph;
    const PageChars chars = collect(pdf);
    ASSERT_EQ(chars.size(), 1u) << c.name;
    const Char& ch = chars[0];
    // Upright glyphs advance along x, a slant widening the box by c x size; the vertical glyph
    // advances up the page.
    const double measured = c.ch.matrix.b != 0 ? ch.bottom - ch.top : ch.x1 - ch.x0 - c.ch.matrix.c * 10;
    EXPECT_NEAR(measured, c.advance, 1e-4) << c.name;
  }
}

TEST(PageChars, AbsorbedCharactersDoNotTakeTheFontWidth) {
  FakePdf pdf = one_page({text_object(0, 700)}, {drawn('f', 0), drawn('i', 0)});
  pdf.fonts[0].widths['f'] = 480;
  const PageChars chars = collect(pdf);
  ASSERT_EQ(chars.size(), 1u);
  EXPECT_NEAR(chars[0].x1 - chars[0].x0, 5.0, 1e-4);
}

TEST(PageChars, RebuiltSpacesPerPageAreBounded) {
  // Each flat object without characters reaches 9999 space advances: one run of 10000 spaces.
  std::vector<FakeObject> objects;
  for (int i = 0; i < 25; ++i) {
    FakeObject o = text_object(0, 700 - i);
    o.bounds = std::array<float, 4>{0, static_cast<float>(700 - i), 24997.5f, static_cast<float>(700 - i)};
    objects.push_back(o);
  }
  FakePdf pdf = one_page(objects, {drawn('a', 0, 700, 0)});
  const PageChars chars = collect(pdf);
  const size_t spaces = space_x0(chars).size();
  EXPECT_EQ(spaces, chars::kMaxRebuiltSpacesPerPage);
  EXPECT_EQ(chars.size(), spaces + 1);
}

TEST(FontDescent, StandardFontsAndTheFontsOwn) {
  struct Case {
    std::string name;
    std::optional<float> own;
    double descent;
  };
  const std::vector<Case> cases = {
      {"Times-Roman", -123, -217},
      {"TimesNewRoman,Bold", -123, -217},
      {"Courier", -123, -194},
      {"CourierNew", -123, -194},
      {"Helvetica-BoldOblique", -123, -207},
      {"Arial", -123, -207},
      {"Arial,Bold", -123, -207},
      {"Symbol", -123, 0},
      {"ZapfDingbats", -123, 0},
      {"Arial-Bold", -123, -123},
      {"Times", -123, -123},
      {"Symbol-Bold", -123, -123},
      {"ABCDEF+Helvetica", -123, -123},
      {"Helvetica\xFF", -123, -123},  // not UTF-8: no name at all
      {"", -123, -123},
      {"Inconnue", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    FakePdf pdf;
    pdf.fonts.push_back(FakeFont{c.name, {}, c.own});
    testing::install(&pdf);
    const auto b = testing::fake_bindings();
    EXPECT_EQ(chars::font_descent(*b, reinterpret_cast<FPDF_FONT>(&pdf.fonts[0])), c.descent) << c.name;
  }
}

TEST(TextObjects, VisitListsTextObjectsDepthFirstWithFormMatrices) {
  FakePdf pdf;
  pdf.objects.resize(7);
  pdf.objects[0].type = kFpdfPageObjForm;
  pdf.objects[0].matrix = {2, 0, 0, 2, 10, 20};
  pdf.objects[0].children = {1, 3};
  pdf.objects[1].type = kFpdfPageObjForm;
  pdf.objects[1].matrix = {1, 0, 0, 1, 5, 0};
  pdf.objects[1].children = {2};
  pdf.objects[2].marks = 3;
  pdf.objects[2].null_marks = {1};
  pdf.objects[4].type = 2;                 // a path: ignored
  pdf.objects[5].type = kFpdfPageObjForm;  // an empty form
  testing::install(&pdf);
  const auto b = testing::fake_bindings();
  std::vector<TextObject> list;
  for (int top : {0, 4, 5, 6}) chars::text_objects::visit(*b, testing::object_handle(top), Matrix{}, list);

  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].object, testing::object_handle(2));
  EXPECT_EQ(list[1].object, testing::object_handle(3));
  EXPECT_EQ(list[2].object, testing::object_handle(6));
  // The inner form applies first, then the outer one: (x, y) -> (2(x + 5) + 10, 2y + 20).
  const Matrix& m = list[0].matrix;
  EXPECT_THAT((std::vector<double>{m.a, m.b, m.c, m.d, m.e, m.f}), ElementsAre(2, 0, 0, 2, 20, 20));
  const Matrix& outer = list[1].matrix;
  EXPECT_THAT((std::vector<double>{outer.a, outer.b, outer.c, outer.d, outer.e, outer.f}),
              ElementsAre(2, 0, 0, 2, 10, 20));
  EXPECT_THAT(pdf.calls, ElementsAre("remove ActualText 2/0", "remove ActualText 2/2"));
}

TEST(MatrixProduct, AppliesTheFirstThenTheSecond) {
  const Matrix rotate{0, 1, -1, 0, 0, 0};  // quarter turn
  const Matrix shift{1, 0, 0, 1, 10, 0};
  const Matrix m = product(rotate, shift);  // rotate (1, 0) to (0, 1), then shift
  EXPECT_EQ(m.a * 1 + m.c * 0 + m.e, 10);
  EXPECT_EQ(m.b * 1 + m.d * 0 + m.f, 1);
}

}  // namespace
}  // namespace merovan_pdf
