// What the exporter writes, the Word reader reads back: the same paragraphs, in order, each block
// separated by a blank line. A carriage return inside a line comes back as a line feed (both are
// Word line breaks), and the markup itself (hashes, bullets) is gone.
#include <gtest/gtest.h>

#include <string>

#include "merovan_docx/export.hpp"
#include "merovan_docx/reader.hpp"
#include "merovan_docx/zip_reader.hpp"

namespace merovan_docx {
namespace {

// Feeds the exported bytes straight to extract_text, with no file in between. The checks are
// EXPECT_ because ASSERT_ needs a function returning void; each failure therefore also returns a
// marker string, which avoids dereferencing a failed result and makes the caller's comparison fail
// too.
std::string round_trip(std::string_view text, std::string_view title = "") {
  Metadata metadata;
  metadata.creator = "Ostrevia";
  auto docx = export_to_word(text, title, metadata);
  EXPECT_TRUE(docx.has_value()) << (docx ? "" : docx.error().message());
  if (!docx) return "<export failed>";
  auto read = extract_text(*docx);
  EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().message());
  return read ? *read : "<read failed>";
}

// The name becomes part of the generated test name, so it must be unique in the list and hold just
// letters, digits and underscores. An empty title means no title: neither a paragraph nor a
// separator shows up in read_back.
struct Case {
  const char* name;
  std::string text;
  std::string title;
  std::string read_back;
};

class RoundTripTest : public ::testing::TestWithParam<Case> {};

TEST_P(RoundTripTest, ReaderGetsTheParagraphsBack) {
  EXPECT_EQ(round_trip(GetParam().text, GetParam().title), GetParam().read_back);
}

// A heading or bullet loses its marker, but a number stays because it is written as ordinary text:
// "- point" reads back as "point", "1. un" as "1. un". The blank line stands between paragraphs,
// not after the last, so "un\r\ndeux\r\n" gives "un\n\ndeux".
INSTANTIATE_TEST_SUITE_P(
    Texts, RoundTripTest,
    ::testing::Values(
        Case{"empty", "", "", ""}, Case{"blank_lines_only", "\n  \n\t\r\n", "", ""},
        Case{"headings", "## Un\n### Deux\n#### Trois", "", "Un\n\nDeux\n\nTrois"},
        Case{"rule", "--- ignoré", "", std::string(50, '_')},
        Case{"bullets", "- point\n* étoile", "", "point\n\nétoile"},
        Case{"numbered_keeps_its_number", "1. un\n\u0662. deux", "", "1. un\n\n\u0662. deux"},
        Case{"body_is_stripped", "\u00a0  Bonjour  \u3000", "", "Bonjour"},
        Case{"tab_and_preserved_space", "a\t b\u00a0\tc", "", "a\t b\u00a0\tc"},
        Case{"inner_carriage_return_is_a_break", "avant\rapres", "", "avant\napres"},
        Case{"crlf_lines", "un\r\ndeux\r\n", "", "un\n\ndeux"},
        Case{"markup_characters", "A & <B> \"q\" 'r' ]]> &amp;", "", "A & <B> \"q\" 'r' ]]> &amp;"},
        Case{"title_unstripped_first", "corps", "  Titre  ", "  Titre  \n\ncorps"},
        Case{"title_with_break", "", "ligne 1\nligne 2", "ligne 1\nligne 2"},
        Case{"placeholders", "## <PER_1>\n- <DATE_2> à <LOC_CITY_3>", "",
             "<PER_1>\n\n<DATE_2> à <LOC_CITY_3>"},
        Case{"astral_characters", "emoji \U0001F600 et \U00010348", "", "emoji \U0001F600 et \U00010348"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(RoundTripTest, LongMixedDocumentComesBackParagraphForParagraph) {
  std::string text;
  std::string expected;
  for (int i = 0; i < 500; ++i) {
    const std::string n = std::to_string(i);
    text += "## Partie " + n + "\n- point " + n + "\n" + n + ". étape\n\nCorps " + n + "\tfin\n";
    // The separator goes before each group except the first, so the expected text neither starts
    // nor ends with a blank line. Each pass adds four paragraphs, 2000 in total; the blank source
    // line before "Corps" adds none.
    if (i) expected += "\n\n";
    expected += "Partie " + n + "\n\npoint " + n + "\n\n" + n + ". étape\n\nCorps " + n + "\tfin";
  }
  EXPECT_EQ(round_trip(text), expected);
}

// The package reader's own ZIP layer accepts the archive: every entry opens, inflates to its
// declared size and matches its CRC-32, in package order.
TEST(RoundTripTest, ZipReaderReadsEveryEntry) {
  auto docx = export_to_word("## A\nb", "T", {});
  ASSERT_TRUE(docx.has_value());
  auto archive = zip::Archive::open(*docx);
  ASSERT_TRUE(archive.has_value()) << archive.error().message();
  // Fatal, because the lines below index entry 4 and the last entry.
  ASSERT_EQ(archive->entries().size(), 17u);
  EXPECT_EQ(archive->entries().front().name, "[Content_Types].xml");
  EXPECT_EQ(archive->entries()[4].name, "word/document.xml");
  EXPECT_EQ(archive->entries().back().name, "docProps/thumbnail.jpeg");
  // One budget is passed to every read, so the entries are inflated against a shared object rather
  // than a fresh one each.
  zip::InflateBudget budget;
  for (const zip::Entry& entry : archive->entries()) {
    auto data = archive->open_entry(entry);
    ASSERT_TRUE(data.has_value()) << entry.name << ": " << data.error().message();
    auto bytes = zip::read_entry(*data, budget);
    ASSERT_TRUE(bytes.has_value()) << entry.name << ": " << bytes.error().message();
    EXPECT_EQ(bytes->size(), entry.uncompressed_size) << entry.name;
  }
}

}  // namespace
}  // namespace merovan_docx
