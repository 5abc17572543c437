/*
 * Tests the text extraction of a `w:body` and the reading of integer `w:val` attributes. Small
 * builders assemble XML fragments, `text_of` sends them through `xml::parse` and `body_text`, and
 * tables of cases compare the resulting string, in which extraction errors show up as text
 * beginning with "ERR ". The table tests pin down how spans and vertical merges resolve on the
 * column grid, which faulty attributes go unread, and the exact limits on span, row width and text
 * size.
 */
#include "extract/body.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "zip_fixture.hpp"

namespace merovan_docx::extract {
namespace {

// The body text of a w:body holding `body`, or "ERR " and the error.
std::string text_of(std::string_view body, std::size_t max_bytes = kMaxTextBytes) {
  // Parse and lookup failures get their own prefixes, so a broken fixture cannot pass for an error
  // of `body_text`. `root` owns the tree that `b` points into.
  auto root = xml::parse(fixtures::document_xml(body), fixtures::kW);
  if (!root) return "PARSE " + root.error();
  const xml::Element* b = root->first_kid("body");
  if (!b) return "NO BODY";
  auto r = body_text(*b, max_bytes);
  return r ? *r : "ERR " + r.error().message();
}

// `text` goes into the XML unescaped, so it must not hold markup characters by accident.
std::string p(std::string_view text) { return fmt::format("<w:p><w:r><w:t>{}</w:t></w:r></w:p>", text); }

// A cell with the given properties and paragraphs.
std::string tc(std::string_view props, std::string_view paragraphs) {
  return fmt::format("<w:tc><w:tcPr>{}</w:tcPr>{}</w:tc>", props, paragraphs);
}
std::string span(int n) { return fmt::format("<w:gridSpan w:val=\"{}\"/>", n); }
// Without a `w:val` the merge element means that the cell continues the one above.
constexpr std::string_view kCont = "<w:vMerge/>";
constexpr std::string_view kRestart = "<w:vMerge w:val=\"restart\"/>";

// Tables come after the paragraphs whatever the document order, so P2 precedes T. Blank paragraphs
// and empty tables leave no separator behind, while a paragraph with text keeps its outer spaces.
TEST(BodyText, ParagraphsThenTables) {
  EXPECT_EQ(text_of(p("P1") + "<w:tbl><w:tr>" + tc("", p("T")) + "</w:tr></w:tbl>" + p("P2")),
            "P1\n\nP2\n\nT");
  EXPECT_EQ(text_of(""), "");
  EXPECT_EQ(text_of(p(" \t ") + "<w:p/>" + p("") + "<w:tbl></w:tbl>"), "");
  EXPECT_EQ(text_of(p(" mot ")), " mot ");
}

// Runs count directly in the paragraph or in a hyperlink; those inside `w:ins`, `w:sdt` or
// `w:fldSimple` are skipped. Line breaks and `w:cr` give a line feed, whereas page and column
// breaks, deleted text, field instructions and symbols give nothing.
TEST(BodyText, RunContent) {
  struct Case {
    std::string body, want;
  };
  const Case cases[] = {
      {"<w:p><w:r><w:t>Bon</w:t></w:r><w:r><w:t>jour</w:t></w:r></w:p>", "Bonjour"},
      {"<w:p><w:r><w:t>Bon</w:t><w:tab/><w:t>jour</w:t></w:r></w:p>", "Bon\tjour"},
      {"<w:p><w:r><w:t>a</w:t><w:ptab/><w:noBreakHyphen/><w:t>b</w:t></w:r></w:p>", "a\t-b"},
      {"<w:p><w:r><w:t>a</w:t><w:br/><w:t>b</w:t><w:br w:type=\"textWrapping\"/><w:t>c</w:t>"
       "<w:br w:type=\"page\"/><w:br w:type=\"column\"/><w:t>d</w:t><w:cr/><w:t>e</w:t></w:r></w:p>",
       "a\nb\nc"
       "d\ne"},
      // An unprefixed type attribute is not the w attribute: the break counts as a line break.
      {"<w:p><w:r><w:t>a</w:t><w:br type=\"page\"/><w:t>b</w:t></w:r></w:p>", "a\nb"},
      {"<w:p><w:hyperlink><w:r><w:t>lien</w:t></w:r></w:hyperlink></w:p>", "lien"},
      {"<w:p><w:ins><w:r><w:t>ins</w:t></w:r></w:ins><w:sdt><w:sdtContent><w:r><w:t>sdt</w:t></w:r>"
       "</w:sdtContent></w:sdt><w:fldSimple><w:r><w:t>fld</w:t></w:r></w:fldSimple><w:r><w:t>ok</w:t></w:r></"
       "w:p>",
       "ok"},
      {"<w:p><w:r><w:rPr><w:b/></w:rPr><w:delText>del</w:delText><w:instrText>PAGE</w:instrText>"
       "<w:sym w:char=\"F020\"/><w:softHyphen/><w:t>x</w:t></w:r></w:p>",
       "x"},
      // Runs carrying a field's result next to the field characters are read as any run.
      {"<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>DATE</w:instrText></w:r>"
       "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>1 mai</w:t></w:r>"
       "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>",
       "1 mai"},
      // Text of w:t keeps its spaces only with xml:space="preserve" around a child-free run.
      {"<w:p><w:r><w:t xml:space=\"preserve\">a </w:t><w:t>b</w:t></w:r></w:p>", "a b"},
      // Only direct children of the body count.
      {"<w:sdt><w:sdtContent>" + p("inside") + "</w:sdtContent></w:sdt>" + p("out"), "out"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(c.body), c.want) << c.body;
}

std::string table(std::initializer_list<std::string> rows) {
  std::string out = "<w:tbl>";
  for (const std::string& r : rows) out += "<w:tr>" + r + "</w:tr>";
  return out + "</w:tbl>";
}

// Cells are read row by row, each repeated for the grid columns it spans. A continuation takes the
// text of the cell above that starts at the same column, and its own text is ignored. In the "grid
// before" case the row starts at column 1, so the continuation finds "b", not "a".
TEST(BodyText, Tables) {
  struct Case {
    std::string name, body, want;
  };
  // Within a cell that has text, a blank paragraph still takes up a line: "a", blank, "b" are
  // joined by two line feeds. In the body it is dropped.
  const Case cases[] = {
      {"span repeats the cell", table({tc(span(2), p("x")) + tc("", p("y"))}), "x\n\nx\n\ny"},
      {"vertical merge over three rows",
       table({tc(std::string(kRestart), p("y")) + tc("", p("a")),
              tc(std::string(kCont), "<w:p/>") + tc("", p("b")),
              tc(std::string(kCont), "<w:p/>") + tc("", p("c"))}),
       "y\n\na\n\ny\n\nb\n\ny\n\nc"},
      {"continuation under a spanning cell",
       table(
           {tc(span(2), p("wide")) + tc("", p("r")), tc(std::string(kCont) + span(2), "") + tc("", p("s"))}),
       "wide\n\nwide\n\nr\n\nwide\n\nwide\n\ns"},
      {"continuation in the second column",
       table({tc("", p("a")) + tc("", p("b")), tc("", p("c")) + tc("<w:vMerge w:val=\"continue\"/>", "")}),
       "a\n\nb\n\nc\n\nb"},
      {"unprefixed val counts as continuation",
       table({tc("", p("a")), tc("<w:vMerge val=\"restart\"/>", p("z"))}), "a\n\na"},
      {"restart is a plain cell", table({tc("", p("a")), tc(std::string(kRestart), p("z"))}), "a\n\nz"},
      {"grid before shifts the row",
       table({tc("", p("a")) + tc("", p("b")),
              "<w:trPr><w:gridBefore w:val=\"1\"/></w:trPr>" + tc(std::string(kCont), "")}),
       "a\n\nb\n\nb"},
      {"chain of continuations resolves to the top",
       table({tc("", p("top")), tc(std::string(kCont), p("no")), tc(std::string(kCont), p("no"))}),
       "top\n\ntop\n\ntop"},
      {"zero and negative spans drop the cell",
       table({tc(span(0), p("a")) + tc(span(-3), p("b")) + tc("", p("c"))}), "c"},
      {"cell paragraphs joined with line feeds", table({tc("", p("a") + "<w:p/>" + p("b"))}), "a\n\nb"},
      {"blank cells add nothing", table({tc("", "") + tc("", "<w:p/>" + p(" ")) + tc("", p("x"))}), "x"},
      {"nested tables contribute nothing", table({tc("", table({tc("", p("inner"))}) + p("outer"))}),
       "outer"},
      {"table without rows", "<w:tbl><w:tblPr/></w:tbl>" + p("p"), "p"},
      {"faulty gridBefore unread without merges",
       table({"<w:trPr><w:gridBefore w:val=\"x\"/></w:trPr>" + tc("", p("a"))}), "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(c.body), c.want) << c.name;
}

// Columns are counted from 0, and a continuation needs a cell above that starts at its own column.
// In "inside a wider cell above", "a" covers columns 0 and 1 but starts at 0, so the continuation
// at column 1 finds nothing.
TEST(BodyText, TableErrors) {
  struct Case {
    std::string name, body, want;
  };
  // Two cases depend on column sums. A faulty span on the first continuation is read because the
  // second one's column depends on it. In the last case, adding the span of "b", 1, to the largest
  // signed 64-bit value must give an error instead of overflowing.
  const Case cases[] = {
      {"continuation in the first row", table({tc(std::string(kCont), p("a"))}),
       "ERR vMerge continue sur la première ligne"},
      {"inside a wider cell above", table({tc(span(2), p("a")), tc("", p("b")) + tc(std::string(kCont), "")}),
       "ERR pas de w:tc à la colonne 1"},
      {"beyond the row above", table({tc("", p("a")), tc("", p("b")) + tc(std::string(kCont), "")}),
       "ERR pas de w:tc à la colonne 1"},
      {"negative column",
       table({tc("", p("a")), "<w:trPr><w:gridBefore w:val=\"-2\"/></w:trPr>" + tc(std::string(kCont), "")}),
       "ERR pas de w:tc à la colonne -2"},
      {"span too large", table({tc(span(4097), p("a"))}), "ERR gridSpan démesuré : 4097"},
      {"span without val", table({tc("<w:gridSpan/>", p("a"))}), "ERR w:gridSpan sans w:val"},
      {"span not an integer", table({tc("<w:gridSpan w:val=\"abc\"/>", p("a"))}),
       "ERR w:gridSpan : valeur entière invalide"},
      {"faulty gridBefore read for a merge",
       table({tc("", p("a")), "<w:trPr><w:gridBefore/></w:trPr>" + tc(std::string(kCont), "")}),
       "ERR w:gridBefore sans w:val"},
      {"faulty span of a continuation cell reached by a sum",
       table({tc("", p("a")) + tc("", p("b")),
              tc(std::string(kCont) + "<w:gridSpan w:val=\"?\"/>", "") + tc(std::string(kCont), "")}),
       "ERR w:gridSpan : valeur entière invalide"},
      {"grid column beyond 64 bits",
       table({tc("", p("a")), "<w:trPr><w:gridBefore w:val=\"9223372036854775807\"/></w:trPr>" +
                                  tc("", p("b")) + tc(std::string(kCont), "")}),
       "ERR colonne de grille hors limites"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(c.body), c.want) << c.name;
}

// The second "a" appears once, without an error, so a continuation is repeated by the span of the
// cell it resolves to, not by its own.
TEST(BodyText, SpanOfContinuationCellUnreadWhenNothingReachesIt) {
  // The faulty span sits on the last cell, a continuation: no sum and no search reach it.
  EXPECT_EQ(text_of(table({tc("", p("a")), tc(std::string(kCont) + "<w:gridSpan w:val=\"?\"/>", "")})),
            "a\n\na");
}

// 4096 is the largest span accepted; the error case above uses 4097.
TEST(BodyText, LargestSpanRepeatsTheCell) {
  std::string out = text_of(table({tc(span(4096), p("x"))}));
  std::string want = "x";
  for (int i = 1; i < 4096; ++i) want += "\n\nx";
  EXPECT_EQ(out, want);
}

// A long merged column is resolved row by row without walking back up the whole column.
TEST(BodyText, LongMergedColumn) {
  std::string rows = "<w:tr>" + tc(std::string(kRestart), p("v")) + "</w:tr>";
  for (int i = 0; i < 20000; ++i) rows += "<w:tr>" + tc(std::string(kCont), "") + "</w:tr>";
  std::string out = text_of("<w:tbl>" + rows + "</w:tbl>");
  // 20001 one-character cells, with a two-character separator after each but the last, make 60001
  // bytes.
  EXPECT_EQ(out.size(), 20001u * 3 - 2);
}

TEST(BodyText, ExtractedTextIsBounded) {
  // Spans repeat a cell's text: 4096 copies of 1,100 characters would pass the 1 MiB bound.
  EXPECT_EQ(kMaxTextBytes, std::size_t{1} << 20);
  EXPECT_EQ(text_of(table({tc(span(4096), p(std::string(1100, 'a')))})),
            "ERR texte extrait démesuré (plus de 1 Mio)");
  // 4096 copies of 70 characters and 4095 separators of 2 make 294910 bytes, so separators count
  // towards the bound.
  std::string big = table({tc(span(4096), p(std::string(70, 'a')))});
  EXPECT_EQ(text_of(big, 4096 * 72 - 2).size(), 4096u * 72 - 2);  // exactly at the bound
  // The message gives whole MiB rounded down, hence 0 for a bound this small.
  EXPECT_EQ(text_of(big, 4096 * 72 - 3), "ERR texte extrait démesuré (plus de 0 Mio)");
  // The bound covers plain paragraphs as well: 3 + 2 + 3 bytes is 8.
  EXPECT_EQ(text_of(p("abc") + p("def"), 8), "abc\n\ndef");
  EXPECT_EQ(text_of(p("abc") + p("def"), 7), "ERR texte extrait démesuré (plus de 0 Mio)");
}

// The first row fills exactly 4096 columns: 4095 for "a", 1 for the empty cell and 0 for "b". Only
// the copies of "a" show in the text, hence 12283 bytes.
TEST(BodyText, RowWidthIsBounded) {
  // Each grid column a cell spans counts once, empty cells and continuations included; cells that
  // span nothing do not count.
  EXPECT_EQ(text_of(table({tc(span(4095), p("a")) + tc("", "") + tc(span(0), p("b"))})).size(), 4095u * 3 - 2);
  EXPECT_EQ(text_of(table({tc(span(4095), p("a")) + tc("", "") + tc("", "")})),
            "ERR ligne de tableau démesurée (plus de 4096 cellules)");
  // Each span is allowed alone, but their sum is 4097.
  EXPECT_EQ(text_of(table({tc(span(2048), p("a")) + tc(span(2049), p("b"))})),
            "ERR ligne de tableau démesurée (plus de 4096 cellules)");
}

// Builds the element by hand, without the parser, so that bytes not allowed in XML can be tried
// too. The `true` puts the attribute in the target namespace; without it `decimal_val` reports the
// value as missing.
std::string val_of(std::string_view raw) {
  xml::Element e;
  e.name = "gridSpan";
  e.attrs.push_back({true, "val", std::string(raw)});
  auto r = decimal_val(e);
  return r ? std::to_string(*r) : r.error().message();
}

// Outer whitespace is stripped, one sign is accepted, and underscores may stand only singly
// between digits. Decimal digits of other scripts count and can be mixed: "1" followed by the
// double-struck zero gives 10. The range is symmetric, so -9223372036854775808 is refused although
// a signed 64-bit integer could hold it.
TEST(DecimalVal, Table) {
  struct Case {
    std::string raw, want;
  };
  // The value is document content: the message never quotes it.
  const std::string bad = "w:gridSpan : valeur entière invalide";
  const Case cases[] = {
      {"3", "3"},
      {" 3 ", "3"},
      {"\xE3\x80\x80"
       "3\xC2\xA0",
       "3"},  // U+3000 and U+00A0 are stripped
      {"+3", "3"},
      {"-3", "-3"},
      {"007", "7"},
      {"1_000", "1000"},
      {"\xD9\xA3", "3"},            // ARABIC-INDIC DIGIT THREE
      {"1\xF0\x9D\x9F\x98", "10"},  // MATHEMATICAL DOUBLE-STRUCK DIGIT ZERO
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775807", "-9223372036854775807"},
      {"", bad},
      {"  ", bad},
      {"+", bad},
      {"_1", bad},
      {"1_", bad},
      {"1__0", bad},
      {"+_1", bad},
      {"1.0", bad},
      {"1e3", bad},
      {"0x10", bad},
      {"+-1", bad},
      {"\xC2\xB2", bad},  // SUPERSCRIPT TWO is a digit but not a decimal one
      {"9223372036854775808", bad},
      {"-9223372036854775808", bad},
      {"a\"b\\c", bad},
      {"\t1\n", "1"},
      {"x\t\r\n", bad},
      {"x\x01\x7F\xC2\x85\xE2\x80\x8B\xC2\xAD\xC3\xA9",
       bad},
  };
  for (const Case& c : cases) EXPECT_EQ(val_of(c.raw), c.want) << testing::PrintToString(c.raw);

  xml::Element no_val;
  no_val.name = "gridBefore";
  no_val.attrs.push_back({false, "val", "1"});  // unprefixed: not the w attribute
  // ASSERT rather than EXPECT, since the next line may call `error()` only when there is no value.
  ASSERT_FALSE(decimal_val(no_val));
  EXPECT_EQ(decimal_val(no_val).error().message(), "w:gridBefore sans w:val");
}

}  // namespace
}  // namespace merovan_docx::extract
