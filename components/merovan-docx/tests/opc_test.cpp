/*
 * Checks the package layer below the reader: cutting and resolving part names, finding content
 * types, and reading relationship parts. The name helpers run through tables of inputs and wanted
 * results. The loaders get a Zip filled in memory by zip_of, so no archive bytes are involved.
 * Failures are compared by their full message, so rewording an error in the loaders breaks these
 * tests.
 */
#include "opc/opc.hpp"

#include <gtest/gtest.h>

#include "zip_fixture.hpp"

namespace merovan_docx::opc {
namespace {

// The cut falls at the last slash. Slashes left at the end of the head are dropped unless the head
// is nothing but slashes: "//a//b" gives "//a", while "//x" keeps "//".
TEST(OpcSplit, Table) {
  struct Case {
    std::string name, head, tail;
  };
  const Case cases[] = {
      {"/", "/", ""},
      {"/document.xml", "/", "document.xml"},
      {"/word/document.xml", "/word", "document.xml"},
      {"//a//b", "//a", "b"},
      {"/word/", "/word", ""},
      {"//x", "//", "x"},
      {"/a/b/c.xml", "/a/b", "c.xml"},
  };
  for (const Case& c : cases) {
    auto [head, tail] = split(c.name);
    EXPECT_EQ(head, c.head) << c.name;
    EXPECT_EQ(tail, c.tail) << c.name;
  }
}

// A target that starts with a slash replaces the base. A ".." with nothing left to remove is
// dropped: from "/word", the first ".." of "../../../media/a.png" removes "word", the other two do
// nothing, and "/media/a.png" remains. Exactly two leading slashes are kept, but three shrink to
// one.
TEST(OpcFromRelRef, Table) {
  struct Case {
    std::string base, target, want;
  };
  const Case cases[] = {
      {"/word", "media/image1.png", "/word/media/image1.png"},
      {"/word", "../customXml/item1.xml", "/customXml/item1.xml"},
      {"/", "word/document.xml", "/word/document.xml"},
      {"/", "../../x.xml", "/x.xml"},
      {"/word", "/word/./a//b.xml", "/word/a/b.xml"},
      {"/", "", "/"},
      {"/word", "../../../media/a.png", "/media/a.png"},
      {"//a", "b", "//a/b"},
      {"/", "//x/y", "//x/y"},
      {"/", "///x", "/x"},
      {"", "a", "/a"},
      {"/word/", "a.xml", "/word/a.xml"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(from_rel_ref(c.base, c.target), c.want) << c.base << " + " << c.target;
}

// Keys are entry names without a leading slash, unlike the part names given to type_of and
// load_rels. A repeated name keeps its last data.
Zip zip_of(std::vector<fixtures::Part> parts) {
  Zip z;
  for (auto& p : parts) z.parts[p.name] = p.data;
  return z;
}

// Both Overrides for the document fold to the same name, so the later one replaces the earlier.
// The one in the foreign namespace is not counted, and as no Default covers xml, its part ends up
// without a type.
TEST(OpcContentTypes, OverridesThenDefaultsCaseInsensitively) {
  Zip z = zip_of({{"[Content_Types].xml",
                   "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\""
                   " xmlns:o=\"urn:other\">"
                   "<Default Extension=\"PNG\" ContentType=\"image/png\"/>"
                   "<Default Extension=\"gz\" ContentType=\"application/gzip\"/>"
                   "<Default Extension=\"\" ContentType=\"empty/ext\"/>"
                   "<Override PartName=\"/WORD/Document.xml\" ContentType=\"main\"/>"
                   "<Override PartName=\"/word/document.xml\" ContentType=\"later\"/>"
                   "<o:Override PartName=\"/foreign.xml\" ContentType=\"x\"/>"
                   "</Types>"}});
  auto types = ContentTypes::load(z);
  ASSERT_TRUE(types) << types.error().message();
  EXPECT_EQ(types->type_of("/word/document.xml"), "later");
  EXPECT_EQ(types->type_of("/Word/DOCUMENT.XML"), "later");
  EXPECT_EQ(types->type_of("/word/media/image1.PNG"), "image/png");
  // The extension is what follows the last dot, so the Default for gz applies and no entry for
  // tar.gz is needed.
  EXPECT_EQ(types->type_of("/a/archive.tar.gz"), "application/gzip");
  EXPECT_EQ(types->type_of("/word/_rels/.rels"), "empty/ext");
  EXPECT_EQ(types->type_of("/noext"), "empty/ext");
  EXPECT_EQ(types->type_of("/..png"), "empty/ext");  // leading dots are no extension
  EXPECT_EQ(types->type_of("/foreign.xml"), std::nullopt);
  EXPECT_EQ(types->type_of("/a.jpeg"), std::nullopt);
}

// The first case has two faults, a Default without Extension and an Override without PartName. The
// second is the one reported, although it comes later in the XML: Overrides are read before
// Defaults.
TEST(OpcContentTypes, Errors) {
  struct Case {
    std::string xml, want;
  };
  const std::string head = "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
  const Case cases[] = {
      {head + "<Default ContentType=\"a\"/><Override ContentType=\"b\"/></Types>",
       "[Content_Types].xml : PartName absent"},
      {head + "<Default Extension=\"x\" ContentType=\"a\"/><Override PartName=\"/a\"/></Types>",
       "[Content_Types].xml : ContentType absent"},
      {head + "<Default ContentType=\"a\"/></Types>", "[Content_Types].xml : Extension absent"},
      {head + "<Default Extension=\"x\"/></Types>", "[Content_Types].xml : ContentType absent"},
      {head + "<Default Extension=\"x\" ContentType=\"a\">", "XML : document tronqué"},
  };
  for (const Case& c : cases) {
    auto types = ContentTypes::load(zip_of({{"[Content_Types].xml", c.xml}}));
    ASSERT_FALSE(types) << c.xml;
    EXPECT_EQ(types.error().message(), c.want);
  }
  auto none = ContentTypes::load(Zip{});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "[Content_Types].xml absent");
}

// The relationships of /word/document.xml are found in word/_rels/document.xml.rels, beside the
// part and named after it.
TEST(OpcLoadRels, ReadsRelationshipsOfAPart) {
  Zip z = zip_of({{"word/_rels/document.xml.rels",
                   fixtures::rels_xml({{"rId1", "t1", "styles.xml", ""},
                                       {"rId2", "t2", "https://example.org/", "External"},
                                       {"rId3", "t3", "x.xml", "external"}})}});
  auto rels = load_rels(z, "/word/document.xml");
  ASSERT_TRUE(rels) << rels.error().message();
  ASSERT_EQ(rels->size(), 3u);
  EXPECT_EQ((*rels)[0].id, "rId1");
  EXPECT_EQ((*rels)[0].rel_type, "t1");
  EXPECT_EQ((*rels)[0].target, "styles.xml");
  EXPECT_FALSE((*rels)[0].is_external);
  EXPECT_TRUE((*rels)[1].is_external);
  EXPECT_FALSE((*rels)[2].is_external);  // the mode is case-sensitive
  // A part without a .rels entry has an empty list, which is a success; a missing
  // [Content_Types].xml is an error.
  auto none = load_rels(z, "/word/styles.xml");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(OpcLoadRels, MissingAttributes) {
  const std::string head =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  struct Case {
    std::string xml, want;
  };
  const Case cases[] = {
      {head + "<Relationship Type=\"t\" Target=\"x\"/></Relationships>", "relation sans Id"},
      {head + "<Relationship Id=\"a\" Target=\"x\"/></Relationships>", "relation sans Type"},
      {head + "<Relationship Id=\"a\" Type=\"t\"/></Relationships>", "relation sans Target"},
      {head + "<Relationship Id=\"a\" Type=\"t\" Target=\"&x;\"/></Relationships>",
       "XML : entité inconnue &x;"},
  };
  for (const Case& c : cases) {
    // The source "/" stands for the package itself, whose relationships are in _rels/.rels.
    auto rels = load_rels(zip_of({{"_rels/.rels", c.xml}}), "/");
    ASSERT_FALSE(rels) << c.xml;
    EXPECT_EQ(rels.error().message(), c.want);
  }
}

}  // namespace
}  // namespace merovan_docx::opc
