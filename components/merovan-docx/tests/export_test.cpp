/*
 * Checks the Word exporter at three levels: its escaping, paragraph and core-properties helpers
 * called directly, the XML of the generated parts, and the ZIP package around them. Most tests
 * export a text, reopen the bytes with the zip_read_back helper and compare the XML of
 * word/document.xml with strings built by the small paragraph builders below. Comparison is byte
 * for byte, so attribute order and spacing count, and a change of output format has to be made in
 * the builders and in the reference files together. Failure tests fix which error is reported
 * first when several inputs are bad.
 */
#include "merovan_docx/export.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zip_read_back.hpp"

namespace merovan_docx {
namespace {

using export_::core_element;
using export_::core_xml;
using export_::escape_into;

// Metadata from its three fields (designated initialisers draw missing-initializer warnings here).
Metadata meta(std::optional<std::string> creator, std::optional<std::string> title = std::nullopt,
              std::optional<std::string> subject = std::nullopt) {
  // A field left out stays nullopt, which is not the same as an empty string: CoreElementForms
  // shows that an absent value takes the fallback, while an empty one is written as an empty
  // element.
  Metadata m;
  m.creator = std::move(creator);
  m.title = std::move(title);
  m.subject = std::move(subject);
  return m;
}

// A file that cannot be opened yields an empty string, not an error; reference() turns that into a
// test failure.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// VANTREL_TEST_DATA is a macro that has to be defined as the test data directory when this is
// compiled. The check is not fatal, so the caller goes on with the empty string.
std::string reference(const std::string& name) {
  std::string bytes = read_file(std::string(VANTREL_TEST_DATA) + "/reference/" + name);
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

// On a failed export this records the failure and returns an archive without entries. Callers that
// dereference find() or index the entries must therefore first assert the entry count, or test the
// pointer as document_xml does.
zip_read_back::Archive export_archive(std::string_view text, std::string_view title = "",
                                      const Metadata& m = {}) {
  auto docx = export_to_word(text, title, m);
  EXPECT_TRUE(docx.has_value()) << (docx ? "" : docx.error().message());
  if (!docx) return {};
  zip_read_back::Archive archive = zip_read_back::read(*docx);
  EXPECT_EQ(archive.error, "");
  return archive;
}

// Gives an empty string when the part is absent, which body_of then reports as "<no body>".
std::string document_xml(std::string_view text, std::string_view title = "") {
  zip_read_back::Archive archive = export_archive(text, title);
  const zip_read_back::Entry* e = archive.find("word/document.xml");
  return e ? e->data : std::string();
}

// What lies between <w:body> and the section properties: the paragraphs.
std::string body_of(std::string_view document) {
  // Exported text cannot be mistaken for either marker, because its "<" is written as "&lt;". The
  // 8 is the length of "<w:body>": for "<w:body>P<w:sectPr " begin is 0 and end is 9, so one
  // character from offset 8 is taken, "P".
  const std::size_t begin = document.find("<w:body>");
  const std::size_t end = document.find("<w:sectPr ");
  if (begin == std::string_view::npos || end == std::string_view::npos) return "<no body>";
  return std::string(document.substr(begin + 8, end - begin - 8));
}

// Exports without a title, so the result holds just the paragraphs made from the lines of the
// text.
std::string body_xml(std::string_view text) { return body_of(document_xml(text)); }

// The paragraph forms the exporter promises, one per kind.
constexpr std::string_view kListRun =
    R"(<w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri"/><w:sz w:val="22"/></w:rPr>)";
// Builds one paragraph with a single run. Empty paragraph properties leave out the <w:pPr> element
// altogether, as the rule line needs. All three arguments are pasted in as they are, so the
// content must already be escaped XML.
std::string para(std::string_view ppr, std::string_view rpr, std::string_view content) {
  std::string out = "<w:p>";
  if (!ppr.empty()) out += "<w:pPr>" + std::string(ppr) + "</w:pPr>";
  return out + "<w:r>" + std::string(rpr) + std::string(content) + "</w:r></w:p>";
}
// For text that neither starts nor ends with white space; inner runs of spaces, as in "a  b", need
// no attribute.
std::string wt(std::string_view s) { return "<w:t>" + std::string(s) + "</w:t>"; }
// For a piece of text with white space at one of its ends, which Word could otherwise drop. A tab
// cuts the line into pieces, so "a\t b" needs this form for " b" but not for "a". A no-break space
// counts too.
std::string wtp(std::string_view s) { return "<w:t xml:space=\"preserve\">" + std::string(s) + "</w:t>"; }
// The heading level is one less than the number of hashes: "##" gives Heading1, "###" Heading2 and
// "####" Heading3. One hash or five make a body paragraph.
std::string h1(std::string_view c) {
  return para(
      R"(<w:pStyle w:val="Heading1"/>)",
      R"(<w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri"/><w:color w:val="00467F"/><w:sz w:val="32"/></w:rPr>)",
      c);
}
std::string h2(std::string_view c) {
  return para(
      R"(<w:pStyle w:val="Heading2"/>)",
      R"(<w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri"/><w:color w:val="0066CC"/><w:sz w:val="28"/></w:rPr>)",
      c);
}
// Unlike the two levels above it, this one sets no colour in the run.
std::string h3(std::string_view c) {
  return para(R"(<w:pStyle w:val="Heading3"/>)",
              R"(<w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri"/><w:sz w:val="24"/></w:rPr>)", c);
}
// A rule is plain text, fifty underscores, with neither paragraph nor run properties.
std::string rule() { return para("", "", wt(std::string(50, '_'))); }
std::string bullet(std::string_view c) { return para(R"(<w:pStyle w:val="ListBullet"/>)", kListRun, c); }
// The number is part of the content passed in: the exporter keeps "1. " in the text, whereas a
// bullet loses its dash or star.
std::string number(std::string_view c) { return para(R"(<w:pStyle w:val="ListNumber"/>)", kListRun, c); }
// Shares the run properties of the lists; what sets it apart is the paragraph part, which carries
// direct spacing and justification in place of a style.
std::string body(std::string_view c) {
  return para(R"(<w:spacing w:line="276" w:lineRule="auto" w:after="120"/><w:jc w:val="both"/>)", kListRun,
              c);
}

// expected_body is the exact XML between the body tag and the section properties, empty when no
// paragraph is written.
struct MarkupCase {
  const char* name;
  std::string text;
  std::string expected_body;
};

class MarkupTest : public ::testing::TestWithParam<MarkupCase> {};

TEST_P(MarkupTest, WritesTheExpectedParagraphs) {
  EXPECT_EQ(body_xml(GetParam().text), GetParam().expected_body);
}

// The line is stripped before its kind is decided: "  -  " becomes "-", which has no space after
// the dash and so is body text. A marker needs white space and then text after it, except the
// rule, where three dashes suffice and the rest is dropped. Digits of other scripts count as
// numbers, but the superscript two does not. A carriage return at the end of a line is stripped
// with the white space, while one inside becomes <w:br/>.
INSTANTIATE_TEST_SUITE_P(
    Lines, MarkupTest,
    ::testing::Values(
        MarkupCase{"empty", "", ""}, MarkupCase{"blank_lines", "\n   \n\t\r\n\u00a0\u3000\n", ""},
        MarkupCase{"heading1", "## Situation", h1(wt("Situation"))},
        MarkupCase{"heading1_rest_stripped", "##   Situation\u00a0 ", h1(wt("Situation"))},
        MarkupCase{"heading1_needs_space", "##Situation", body(wt("##Situation"))},
        MarkupCase{"one_hash_is_body", "# Situation", body(wt("# Situation"))},
        MarkupCase{"heading2", "### Suivi", h2(wt("Suivi"))},
        MarkupCase{"heading3", "#### Détails", h3(wt("Détails"))},
        MarkupCase{"five_hashes_is_body", "##### Trop", body(wt("##### Trop"))},
        MarkupCase{"rule", "---", rule()}, MarkupCase{"rule_drops_rest", "--- tout ceci disparaît", rule()},
        MarkupCase{"rule_of_many_dashes", "----------", rule()},
        MarkupCase{"two_dashes_is_body", "-- x", body(wt("-- x"))},
        MarkupCase{"bullet_dash", "- Rendez-vous", bullet(wt("Rendez-vous"))},
        MarkupCase{"bullet_star", "*   Rendez-vous", bullet(wt("Rendez-vous"))},
        MarkupCase{"dash_glued_is_body", "-Rendez-vous", body(wt("-Rendez-vous"))},
        MarkupCase{"star_glued_is_body", "*important*", body(wt("*important*"))},
        MarkupCase{"lone_dash_is_body", "  -  ", body(wt("-"))},
        MarkupCase{"numbered", "1. Première étape", number(wt("1. Première étape"))},
        MarkupCase{"numbered_many_digits_tab", "12.\tdeux", number(wt("12.") + "<w:tab/>" + wt("deux"))},
        MarkupCase{"numbered_nbsp", "3.\u00a0trois", number(wt("3.\u00a0trois"))},
        MarkupCase{"numbered_arabic_indic", "\u0661\u0662. عربي", number(wt("\u0661\u0662. عربي"))},
        MarkupCase{"numbered_glued_is_body", "1.un", body(wt("1.un"))},
        MarkupCase{"number_alone_is_body", "1.", body(wt("1."))},
        MarkupCase{"number_without_stop_is_body", "1 un", body(wt("1 un"))},
        MarkupCase{"superscript_is_not_a_digit", "\u00b2. x", body(wt("\u00b2. x"))},
        MarkupCase{"letter_before_number_is_body", "a1. x", body(wt("a1. x"))},
        MarkupCase{"body_stripped", "\u00a0  Bonjour  \u3000", body(wt("Bonjour"))},
        MarkupCase{"inner_spaces_not_preserved", "a  b", body(wt("a  b"))},
        MarkupCase{"tab_splits_text", "a\tb", body(wt("a") + "<w:tab/>" + wt("b"))},
        MarkupCase{"space_after_tab_preserved", "a\t b", body(wt("a") + "<w:tab/>" + wtp(" b"))},
        MarkupCase{"nbsp_before_tab_preserved", "a\u00a0\tb", body(wtp("a\u00a0") + "<w:tab/>" + wt("b"))},
        MarkupCase{"two_tabs", "a\t\tb", body(wt("a") + "<w:tab/><w:tab/>" + wt("b"))},
        MarkupCase{"inner_carriage_return_breaks", "avant\rapres",
                   body(wt("avant") + "<w:br/>" + wt("apres"))},
        MarkupCase{"crlf_same_as_lf", "un\r\ndeux\r\n", body(wt("un")) + body(wt("deux"))},
        MarkupCase{"replacement_character_is_text", "a\uFFFDb", body(wt("a\uFFFDb"))},
        MarkupCase{"escaping", "A & <B> \"q\" 'r'", body(wt("A &amp; &lt;B&gt; \"q\" 'r'"))},
        MarkupCase{"lines_in_order", "## A\n\n- b\n2. c\nd",
                   h1(wt("A")) + bullet(wt("b")) + number(wt("2. c")) + body(wt("d"))}),
    [](const ::testing::TestParamInfo<MarkupCase>& info) { return std::string(info.param.name); });

// The title keeps its outer spaces, unlike a body line, and so needs the preserving form of the
// text element. It is escaped like any other text.
TEST(ExportTest, TitleParagraphIsWrittenUnstrippedBeforeTheBody) {
  const std::string expected =
      para(
          R"(<w:pStyle w:val="Title"/><w:jc w:val="center"/>)",
          R"(<w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri"/><w:color w:val="00467F"/><w:sz w:val="36"/></w:rPr>)",
          wtp(" Mon &amp; titre ")) +
      body(wt("texte"));
  EXPECT_EQ(body_of(document_xml("texte", " Mon & titre ")), expected);
}

// The reference files were written by python-docx for the same input (tools/docx-template): the
// exporter must produce the same two parts byte for byte.
TEST(ExportTest, MatchesTheReferenceDocument) {
  // The lines mix each kind of markup with its near misses ("-collé", "2.collé", "# Pas un titre")
  // and with blank lines. The line ending in "\r" becomes a CRLF line once the line feed is added
  // below.
  const std::vector<std::string> lines = {
      "## Situation de <PER_1> & famille",
      "",
      "### Suivi   ",
      "#### Détails",
      "--- fin de section",
      "- Rendez-vous le <DATE_1>",
      "*   Appeler \"<ORG_1>\"\r",
      "1. Première étape",
      "\u0663. chiffres arabes",
      "   \t ",
      "# Pas un titre",
      "##### Pas un titre non plus",
      "-collé",
      "2.collé",
      "Texte\tavec une tabulation, 'apostrophes' > fin",
      "colonne\t\u00a0insécable devant",
      "avant\rapres",
      "  ligne avec espaces autour  ",
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  // The metadata title is left absent although the document has a title: the title argument goes
  // into the title paragraph, the metadata into core.xml.
  const Metadata m = meta("Ostrevia", std::nullopt, "Pseudonymisation locale (Merovan)");
  zip_read_back::Archive archive = export_archive(text, "Compte rendu — <PER_1>", m);
  // Stops here if the export failed and the archive is empty, before the results of find() are
  // dereferenced.
  ASSERT_EQ(archive.entries.size(), 17u);
  EXPECT_EQ(archive.find("word/document.xml")->data, reference("document.xml"));
  EXPECT_EQ(archive.find("docProps/core.xml")->data, reference("core.xml"));
}

TEST(ExportTest, EmptyTextGivesOnlyTheSectionProperties) {
  const std::string ref = reference("document.xml");
  // The 8 keeps the opening body tag in the head, and the tail starts at the section properties.
  // Joined, they are the reference document with its paragraphs cut out, which is what an empty
  // text must give.
  const std::string head = ref.substr(0, ref.find("<w:body>") + 8);
  const std::string tail = ref.substr(ref.find("<w:sectPr "));
  const std::string document = document_xml("");
  EXPECT_EQ(document, head + tail);
  EXPECT_EQ(document.size(), 1548u);
}

// message is compared in full, so it pins the wording and the code point shown as well as the fact
// of failure.
struct ErrorCase {
  const char* name;
  std::string text;
  std::string title;
  Metadata metadata;
  std::string message;
};

class ExportErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// The cases fix the order of the checks: title, then the lines from top to bottom, then the
// creator, title and subject of the metadata. Several cases break two inputs at once so that a
// change of order shows up in the message.
TEST_P(ExportErrorTest, FailsWithTheFirstError) {
  const ErrorCase& c = GetParam();
  auto docx = export_to_word(c.text, c.title, c.metadata);
  ASSERT_FALSE(docx.has_value());
  EXPECT_EQ(docx.error().message(), c.message);
}

// Repeats a whole string, which std::string(n, c) cannot do for a character of several bytes such
// as "é".
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The case with a NUL gives its length of 3, since a plain literal would end at the NUL. The UTF-8
// cases cover a lead byte without its continuation, an encoded surrogate and an overlong form. A
// value that is both too long and full of control characters reports its length, because that is
// checked first.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportErrorTest,
    ::testing::Values(
        ErrorCase{
            "control_in_line", "ok\nun \x01 deux", "", {}, "All strings must be XML compatible (U+0001)"},
        ErrorCase{"vertical_tab_inside_line", "a\vb", "", {}, "All strings must be XML compatible (U+000B)"},
        ErrorCase{
            "nul_inside_line", std::string("a\0b", 3), "", {}, "All strings must be XML compatible (U+0000)"},
        ErrorCase{"noncharacter_fffe", "a\uFFFEb", "", {}, "All strings must be XML compatible (U+FFFE)"},
        ErrorCase{
            "noncharacter_ffff_in_title", "", "t\uFFFF", {}, "All strings must be XML compatible (U+FFFF)"},
        ErrorCase{"title_before_lines", "\x02", "\x1f", {}, "All strings must be XML compatible (U+001F)"},
        ErrorCase{"lines_in_order", "\x03\n\x04", "", {}, "All strings must be XML compatible (U+0003)"},
        ErrorCase{"lines_before_properties", "\x05", "", meta(std::string(300, 'c')),
                  "All strings must be XML compatible (U+0005)"},
        ErrorCase{"subject_too_long", "", "", meta(std::nullopt, std::nullopt, repeat("é", 256)),
                  "exceeded 255 char limit for property"},
        ErrorCase{"creator_before_title_and_subject", "", "", meta("\x06", "\x07", std::string(256, 's')),
                  "All strings must be XML compatible (U+0006)"},
        ErrorCase{"title_before_subject", "", "", meta(std::nullopt, std::string(256, 't'), "\x08"),
                  "exceeded 255 char limit for property"},
        ErrorCase{"length_checked_before_characters", "", "",
                  meta(std::nullopt, std::nullopt, std::string(256, '\x01')),
                  "exceeded 255 char limit for property"},
        ErrorCase{"invalid_utf8_line", "bon\nmau\xC3vais", "", {}, "le texte n'est pas de l'UTF-8 valide"},
        ErrorCase{"invalid_utf8_title", "", "\xED\xA0\x80", {}, "le texte n'est pas de l'UTF-8 valide"},
        ErrorCase{"invalid_utf8_property", "", "", meta("\xC0\xAF"), "le texte n'est pas de l'UTF-8 valide"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// 255 times "é" is 510 bytes and 255 times the euro sign is 765, yet both pass, so the limit
// counts code points. The first call passes 300 characters as the document title, which is not a
// property and has no such limit.
TEST(ExportTest, LengthLimitAppliesToPropertiesOnlyAndCountsCharacters) {
  EXPECT_TRUE(export_to_word("", repeat("é", 300), {}).has_value());
  EXPECT_TRUE(export_to_word("", "", meta(std::nullopt, std::nullopt, repeat("é", 255))).has_value());
  EXPECT_TRUE(export_to_word("", "", meta(repeat("\u20ac", 255))).has_value());
  // Line feed, carriage return and tab are allowed, as are characters beyond the basic plane.
  EXPECT_TRUE(
      export_to_word("a\U0010FFFDb", "x\ty", meta(std::nullopt, std::nullopt, "a\r\nb\tc")).has_value());
}

// Escaping is not idempotent: "&amp;" becomes "&amp;amp;", so text must go through it exactly
// once. Quotes stay as they are, which suits element content but not attribute values. A carriage
// return is written as a character reference because an XML parser would turn a raw one into a
// line feed.
TEST(ExportTest, EscapeIntoReplacesOnlyMarkupCharactersAndCarriageReturn) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"plain é", "plain é"},
      {"a&b", "a&amp;b"},
      {"<x>", "&lt;x&gt;"},
      {"\"'", "\"'"},
      {"a\rb\n", "a&#13;b\n"},
      {"&&<<", "&amp;&amp;&lt;&lt;"},
      {"&amp;", "&amp;amp;"},
  };
  for (const Case& c : cases) {
    // The buffer starts non-empty to show that escape_into appends and leaves earlier content
    // alone.
    std::string out = "prefix:";
    escape_into(c.in, out);
    EXPECT_EQ(out, "prefix:" + c.out) << c.in;
  }
}

// A present value wins over the fallback, even when empty: "" gives an opening and a closing tag,
// and the self-closing form appears just when both value and fallback are absent.
TEST(ExportTest, CoreElementForms) {
  struct Case {
    std::optional<std::string> value;
    std::optional<std::string_view> fallback;
    std::string out;
  } cases[] = {
      {"Ostrevia", "python-docx", "<dc:creator>Ostrevia</dc:creator>"},
      {std::nullopt, "python-docx", "<dc:creator>python-docx</dc:creator>"},
      {std::nullopt, std::nullopt, "<dc:creator/>"},
      {"", std::nullopt, "<dc:creator></dc:creator>"},
      {"a & <b>\r", std::nullopt, "<dc:creator>a &amp; &lt;b&gt;&#13;</dc:creator>"},
  };
  for (const Case& c : cases) {
    std::string out;
    ASSERT_TRUE(core_element("dc:creator", c.value, c.fallback, out).has_value());
    EXPECT_EQ(out, c.out);
  }
  // The fallback is written as it is, without the checks.
  std::string out;
  EXPECT_TRUE(core_element("dc:subject", std::nullopt, std::string_view("\x01"), out).has_value());
}

TEST(ExportTest, CoreXmlWritesTitleSubjectCreatorBetweenFixedPieces) {
  auto empty = core_xml({});
  ASSERT_TRUE(empty.has_value());
  // 661 is the size of the fixed text around the three elements, which here add 11, 13 and 36
  // bytes, for 721 in total. Editing a fixed piece changes this number here and in the package
  // test below.
  EXPECT_EQ(empty->size(),
            661u + std::string_view("<dc:title/><dc:subject/><dc:creator>python-docx</dc:creator>").size());

  // The subject is present but empty, so it is written as a pair of tags. The searched string runs
  // from the end of the root tag to the keywords element, which proves the order and that nothing
  // stands between.
  auto full = core_xml(meta("C", "T", ""));
  ASSERT_TRUE(full.has_value());
  EXPECT_NE(full->find(
                "\"><dc:title>T</dc:title><dc:subject></dc:subject><dc:creator>C</dc:creator><cp:keywords/>"),
            std::string::npos);
  // Fixed whatever the day of the export.
  EXPECT_NE(
      full->find(
          "<cp:revision>1</cp:revision><dcterms:created xsi:type=\"dcterms:W3CDTF\">2013-12-23T23:15:00Z"),
      std::string::npos);
}

// The "a" before the bad character is valid, so a version that wrote as it went would leave part
// of a paragraph behind. The second call shows that empty properties and text still give a
// paragraph with one empty run.
TEST(ExportTest, ParagraphLeavesTheBufferUntouchedOnError) {
  std::string out = "avant";
  auto r = export_::paragraph("<w:pStyle w:val=\"X\"/>", "", "a\x01", out);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(out, "avant");
  ASSERT_TRUE(export_::paragraph("", "", "", out).has_value());
  EXPECT_EQ(out, "avant<w:p><w:r></w:r></w:p>");
}

// Entry order, sizes of the fixed parts and the header fields every entry must carry.
TEST(ExportZipTest, SeventeenEntriesInPackageOrderWithFixedHeaders) {
  zip_read_back::Archive archive = export_archive("## A\nb", "T", meta("C"));
  struct Expected {
    const char* name;
    std::size_t size;  // 0 for the generated parts
  } expected[] = {
      {"[Content_Types].xml", 1738},     {"_rels/.rels", 734},
      {"docProps/core.xml", 0},          {"docProps/app.xml", 1132},
      {"word/document.xml", 0},          {"word/_rels/document.xml.rels", 1227},
      {"word/styles.xml", 349538},       {"word/stylesWithEffects.xml", 438131},
      {"word/settings.xml", 2535},       {"word/webSettings.xml", 438},
      {"word/fontTable.xml", 2811},      {"word/theme/theme1.xml", 10939},
      {"customXml/item1.xml", 262},      {"customXml/_rels/item1.xml.rels", 295},
      {"customXml/itemProps1.xml", 354}, {"word/numbering.xml", 5513},
      {"docProps/thumbnail.jpeg", 8324},
  };
  // Fatal, because the loop uses the archive's index to read the expected table as well.
  ASSERT_EQ(archive.entries.size(), std::size(expected));
  EXPECT_EQ(archive.comment_length, 0);
  for (std::size_t i = 0; i < archive.entries.size(); ++i) {
    const zip_read_back::Entry& e = archive.entries[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.name, expected[i].name);
    // A size of 0 means the part depends on the input and is not compared here; core.xml gets its
    // own size check after the loop.
    if (expected[i].size) {
      EXPECT_EQ(e.data.size(), expected[i].size);
    }
    // Method 8 is deflate. The date 0x0021 unpacks to year offset 0, month 1, day 1, the earliest
    // a ZIP entry can hold. A constant stamp, not the clock, is what lets equal input give equal
    // bytes.
    EXPECT_EQ(e.method, 8);
    EXPECT_EQ(e.dos_date, 0x0021);
    EXPECT_EQ(e.dos_time, 0x0000);
    EXPECT_EQ(e.flags, 0);
    EXPECT_EQ(e.version_made_by >> 8, 3) << "made on Unix, so the mode is read";
    // The Unix mode sits in the upper 16 bits: a regular file, readable and writable by its owner
    // and readable by others.
    EXPECT_EQ(e.external_attributes, 0100644u << 16);
    EXPECT_EQ(e.extra_length, 0);
    EXPECT_EQ(e.comment_length, 0);
  }
  // The title element is empty although "T" was exported, since that went to the title paragraph.
  // The three elements add 11, 13 and 26 bytes, so core.xml has 711.
  EXPECT_EQ(archive.entries[2].data.size(),
            661u + std::string_view("<dc:title/><dc:subject/><dc:creator>C</dc:creator>").size());
  EXPECT_TRUE(archive.entries[16].data.starts_with("\xFF\xD8\xFF")) << "JPEG start of image";
}

// The fixed parts declare and define what the generated parts name: their content types, their
// relationships from the package root, and every style identifier a paragraph uses.
TEST(ExportZipTest, FixedPartsDeclareWhatTheGeneratedPartsUse) {
  zip_read_back::Archive archive = export_archive("x");
  ASSERT_EQ(archive.entries.size(), 17u);
  // A reference into the archive's own data, as are the two below, so the archive must outlive
  // them.
  const std::string& styles = archive.find("word/styles.xml")->data;
  // The closing quote is part of the search, so "Heading1" is not satisfied by a longer identifier
  // that merely starts with it.
  for (const char* id : {"Normal", "Title", "Heading1", "Heading2", "Heading3", "ListBullet", "ListNumber"})
    EXPECT_NE(styles.find(std::string("w:styleId=\"") + id + "\""), std::string::npos) << id;
  // Normal carries the font the run properties assume.
  EXPECT_NE(
      styles.find("w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:qFormat/><w:rsid w:val=\"00FC693F\"/>"
                  "<w:rPr><w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\"/><w:sz w:val=\"22\"/></w:rPr>"),
      std::string::npos);
  const std::string& types = archive.find("[Content_Types].xml")->data;
  EXPECT_NE(types.find("<Override PartName=\"/word/document.xml\" ContentType=\"application/"
                       "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"),
            std::string::npos);
  EXPECT_NE(types.find("<Override PartName=\"/docProps/core.xml\" ContentType=\"application/"
                       "vnd.openxmlformats-package.core-properties+xml\"/>"),
            std::string::npos);
  const std::string& rels = archive.find("_rels/.rels")->data;
  EXPECT_NE(rels.find("/relationships/officeDocument\" Target=\"word/document.xml\""), std::string::npos);
  EXPECT_NE(rels.find("/relationships/metadata/core-properties\" Target=\"docProps/core.xml\""),
            std::string::npos);
}

TEST(ExportZipTest, SameInputGivesSameBytes) {
  const Metadata m = meta("Ostrevia", std::nullopt, "Sujet");
  const std::string text = "## Titre\n- point\nTexte & suite\t.";
  auto first = export_to_word(text, "Titre", m);
  auto other = export_to_word("autre chose", "", {});  // no state may carry over between calls
  auto second = export_to_word(text, "Titre", m);
  // Each result is tested before it is dereferenced below.
  ASSERT_TRUE(first && other && second);
  EXPECT_EQ(*first, *second);
  EXPECT_NE(*first, *other);
}

TEST(ExportZipTest, LargeTextSurvivesTheRoundTripThroughDeflate) {
  std::string text;
  for (int i = 0; i < 20000; ++i)
    text += "Ligne " + std::to_string(i) + " de <PER_" + std::to_string(i % 97) + ">\n";
  const std::string document = document_xml(text);
  // The last line proves that nothing was cut off: 19999 % 97 is 17, hence PER_17, with its angle
  // brackets escaped. The check after it makes sure the closing tags came through too.
  EXPECT_NE(document.find("<w:t>Ligne 19999 de &lt;PER_17&gt;</w:t>"), std::string::npos);
  EXPECT_TRUE(document.ends_with("</w:body></w:document>"));
}

}  // namespace
}  // namespace merovan_docx
