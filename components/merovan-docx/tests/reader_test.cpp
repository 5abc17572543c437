/*
 * Runs extract_text on whole packages made in memory and compares either the text or the error
 * message. A test usually starts from minimal_package, changes parts with put, and passes the list
 * to run, which zips it and calls the reader. Together the cases fix the order in which faults are
 * found: the container first, then content types and package relationships, then a walk over the
 * related parts, and the document body. When a package has several faults, that order decides
 * which message is wanted.
 */
#include "merovan_docx/reader.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "xml/xml.hpp"
#include "zip_fixture.hpp"

namespace merovan_docx {
namespace {

using fixtures::minimal_package;
using fixtures::Part;
using fixtures::put;
using fixtures::rels_xml;
using fixtures::zip_parts;

// Text and failure are folded into one string, so a single comparison covers both; the "ERR "
// prefix tells them apart.
std::string run(const std::vector<std::uint8_t>& bytes) {
  auto r = extract_text(bytes);
  return r ? *r : "ERR " + r.error().message();
}
std::string run(const std::vector<Part>& parts) { return run(zip_parts(parts)); }

const std::string kP = "<w:p><w:r><w:t>Bonjour Marie</w:t></w:r></w:p>";
// Left open on purpose: whoever uses it must add the closing tag, as types() does. Its Default for
// xml gives any .xml part a type, so a case that needs an untyped part must use another extension.
// The png Default is not in minimal_package.
const std::string kTypesHead =
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Default Extension="png" ContentType="image/png"/>)";
const std::string kMainType =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
const std::string kStylesType = "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml";

// Without an Override for the main part, the xml Default would apply and the package would be
// refused as not being a Word document. Names and types are inserted unescaped, in the order
// given.
std::string types(std::initializer_list<std::pair<std::string, std::string>> overrides) {
  std::string out = kTypesHead;
  for (auto& [name, type] : overrides)
    out += fmt::format(R"(<Override PartName="{}" ContentType="{}"/>)", name, type);
  return out + "</Types>";
}

std::string rel(std::string_view kind) { return fmt::format("{}{}", fixtures::kRelTypes, kind); }

std::string package_rels_to(std::string target) {
  return rels_xml({{"rId1", std::string(fixtures::kOfficeDocument), std::move(target), ""}});
}

TEST(ExtractText, MinimalPackage) { EXPECT_EQ(run(minimal_package(kP)), "Bonjour Marie"); }

// The vector type is spelled out because a bare {} would fit both overloads of run.
TEST(ExtractText, NotAZip) {
  EXPECT_TRUE(run(std::vector<std::uint8_t>{}).starts_with("ERR zip : ")) << run(std::vector<std::uint8_t>{});
  std::string text = "Bonjour, ceci est un texte.";
  EXPECT_TRUE(run(std::vector<std::uint8_t>(text.begin(), text.end()))
                  .starts_with("ERR zip : invalid Zip archive: "));
}

// Entries are described one by one here because zip_parts has no way to set a checksum, a flag or
// a storage method.
TEST(ExtractText, ContainerFaults) {
  auto parts = minimal_package(kP);
  std::vector<fixtures::ZipEntrySpec> entries;
  for (auto& p : parts) {
    fixtures::ZipEntrySpec e;
    e.name = p.name;
    e.data = p.data;
    entries.push_back(e);
  }
  // A directory entry is not a part; the later of two same-named entries wins.
  auto with_dir = entries;
  // Stored rather than deflated, so the entry has no payload bytes at all.
  fixtures::ZipEntrySpec dir;
  dir.name = "word/";
  dir.deflate = false;
  with_dir.insert(with_dir.begin(), dir);
  fixtures::ZipEntrySpec later;
  later.name = "word/document.xml";
  later.data = fixtures::document_xml("<w:p><w:r><w:t>seconde</w:t></w:r></w:p>");
  with_dir.push_back(later);
  EXPECT_EQ(run(fixtures::build_zip(with_dir)), "seconde");

  // A damaged entry that nothing uses still rejects the file.
  auto damaged = entries;
  fixtures::ZipEntrySpec junk;
  junk.name = "unused.bin";
  junk.data = "junk";
  // Replaces the computed checksum while the data stay intact, so the mismatch is the sole fault
  // in this archive.
  junk.crc = 7;
  damaged.push_back(junk);
  EXPECT_EQ(run(fixtures::build_zip(damaged)), "ERR zip : unused.bin : Invalid checksum");

  auto encrypted = entries;
  // Index 2 is word/document.xml in the order minimal_package returns. The flag alone is set and
  // the payload stays in clear: the reader must refuse on the flag.
  encrypted[2].encrypted = true;
  EXPECT_EQ(run(fixtures::build_zip(encrypted)),
            "ERR zip : unsupported Zip archive: Password required to decrypt file");
}

// Each case takes a fresh copy of a valid package and alters what its name says. Where a case
// leaves two faults, the wanted message also shows which check comes first.
TEST(ExtractText, PackageErrors) {
  struct Case {
    std::string name;
    std::vector<Part> parts;
    std::string want;
  };
  std::vector<Case> cases;
  auto base = [] { return minimal_package("<w:p><w:r><w:t>x</w:t></w:r></w:p>"); };

  {
    auto p = base();
    // Relies on [Content_Types].xml being the first part of minimal_package.
    p.erase(p.begin());
    cases.push_back({"no content types", p, "ERR [Content_Types].xml absent"});
  }
  {
    auto p = base();
    put(p, "[Content_Types].xml", "<Types");
    cases.push_back({"content types ill-formed", p, "ERR XML : balise non fermée"});
  }
  {
    auto p = base();
    put(p, "_rels/.rels", "");
    cases.push_back({"package rels empty", p, "ERR XML : pas d'élément racine"});
  }
  {
    auto p = base();
    // Removes _rels/.rels, the second part. A missing relationships part reads as an empty list,
    // so the complaint is about the officeDocument relationship and not about an absent part.
    p.erase(p.begin() + 1);
    cases.push_back({"no package rels", p, "ERR relation officeDocument absente ou multiple"});
  }
  {
    auto p = base();
    // The Ids differ, so both relationships survive the merge by Id and the main part is
    // ambiguous, even though both lead to the same entry.
    put(p, "_rels/.rels",
        rels_xml({{"rId1", std::string(fixtures::kOfficeDocument), "word/document.xml", ""},
                  {"rId2", std::string(fixtures::kOfficeDocument), "word/document.xml", ""}}));
    cases.push_back({"two officeDocument", p, "ERR relation officeDocument absente ou multiple"});
  }
  {
    auto p = base();
    // The second rId1 takes the place of the first, which leaves no officeDocument.
    // docProps/app.xml does not exist either, but the main part is chosen before the walk could
    // notice.
    put(p, "_rels/.rels",
        rels_xml({{"rId1", std::string(fixtures::kOfficeDocument), "word/document.xml", ""},
                  {"rId1", rel("extended-properties"), "docProps/app.xml", ""}}));
    cases.push_back(
        {"same Id replaced by another type", p, "ERR relation officeDocument absente ou multiple"});
  }
  {
    auto p = base();
    put(p, "_rels/.rels",
        rels_xml(
            {{"rId1", std::string(fixtures::kOfficeDocument), "https://example.org/d.docx", "External"}}));
    cases.push_back({"external officeDocument", p, "ERR relation officeDocument externe"});
  }
  {
    auto p = base();
    // Relationship types are compared as whole strings, so the strict form of the same
    // relationship does not count.
    put(p, "_rels/.rels",
        rels_xml({{"rId1", "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument",
                   "word/document.xml", ""}}));
    cases.push_back({"strict relationship type", p, "ERR relation officeDocument absente ou multiple"});
  }
  {
    auto p = base();
    put(p, "[Content_Types].xml",
        types({{"/word/document.xml",
                "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml"}}));
    cases.push_back({"template", p, "ERR la partie principale n'est pas un document Word"});
  }
  {
    auto p = base();
    // Content types ignore case, so the Override matches /word/Document.xml. Entries do not: the
    // archive holds word/document.xml, and the part counts as absent.
    put(p, "_rels/.rels", package_rels_to("word/Document.xml"));
    put(p, "[Content_Types].xml", types({{"/WORD/Document.xml", kMainType}}));
    cases.push_back({"entries match exactly", p, "ERR partie absente : /word/Document.xml"});
  }
  {
    auto p = base();
    // From /word, the first ".." reaches the root and the next two change nothing, which gives
    // /media/a.png.
    put(p, "word/_rels/document.xml.rels", rels_xml({{"rId1", rel("image"), "../../../media/a.png", ""}}));
    cases.push_back({".. stops at the root", p, "ERR partie absente : /media/a.png"});
  }
  {
    auto p = base();
    put(p, "word/_rels/document.xml.rels", rels_xml({{"rId1", rel("image"), "media/a.emf", ""}}));
    // The part exists, so its type is what is missing: minimal_package has Defaults for rels and
    // xml alone. The content of the image plays no part.
    put(p, "word/media/a.emf", "EMF");
    cases.push_back({"image without type", p, "ERR pas de type de contenu : /word/media/a.emf"});
  }
  {
    auto p = base();
    put(p, "word/_rels/document.xml.rels", rels_xml({{"rId1", rel("styles"), "styles.xml", ""}}));
    // Never closed. The fault shows because the part is both reached by a styles relationship and
    // typed as styles, which makes the walk parse it.
    put(p, "word/styles.xml", "<styles>");
    put(p, "[Content_Types].xml",
        types({{"/word/document.xml", kMainType}, {"/word/styles.xml", kStylesType}}));
    cases.push_back({"ill-formed styles", p, "ERR XML : document tronqué"});
  }
  {
    auto p = base();
    put(p, "word/_rels/document.xml.rels", rels_xml({{"rId1", rel("styles"), "missing.xml", ""}}));
    // The part is absent and its relationships are ill-formed. The XML error is wanted, so the
    // walk must load the relationships before it looks for the part itself.
    put(p, "word/_rels/missing.xml.rels", "<broken");
    cases.push_back({"rels of a missing part read first", p, "ERR XML : balise non fermée"});
  }
  {
    auto p = base();
    put(p, "word/_rels/document.xml.rels", rels_xml({{"rId1", rel("styles"), "styles.xml", ""}}));
    put(p, "word/styles.xml", "<a/>");
    put(p, "[Content_Types].xml",
        kTypesHead + R"(<Override PartName="/word/document.xml" ContentType=")" + kMainType + R"("/>)" +
            R"(<o:Override xmlns:o="urn:o" PartName="/word/styles.xml" ContentType="x"/></Types>)");
    // Defaults give xml a type, so make styles.xml extension-less in effect with another name.
    put(p, "word/_rels/document.xml.rels", rels_xml({{"rId1", rel("styles"), "styles", ""}}));
    put(p, "word/styles", "<a/>");
    cases.push_back({"foreign Override ignored", p, "ERR pas de type de contenu : /word/styles"});
  }
  {
    auto p = base();
    put(p, "word/document.xml",
        R"(<w:document xmlns:w="http://purl.oclc.org/ooxml/wordprocessingml/main"><w:body/></w:document>)");
    cases.push_back({"strict namespace", p, "ERR élément racine autre que w:document"});
  }
  {
    auto p = base();
    // The name only begins like w:body, so a comparison by prefix would wrongly accept it.
    put(p, "word/document.xml",
        fmt::format(R"(<w:document xmlns:w="{}"><w:bodyx/></w:document>)", fixtures::kW));
    cases.push_back({"no body", p, "ERR w:body absent"});
  }
  {
    auto p = base();
    // document_xml writes </w:body> while the paragraph is still open, hence the mismatch in the
    // message.
    put(p, "word/document.xml", fixtures::document_xml("<w:p>"));
    cases.push_back({"main part ill-formed", p, "ERR XML : balise fermante w:body au lieu de w:p"});
  }
  {
    auto p = base();
    // A vMerge without a value continues the cell above, and the first row has none. The message
    // from the body code must come out unchanged.
    put(p, "word/document.xml",
        fixtures::document_xml("<w:tbl><w:tr><w:tc><w:tcPr><w:vMerge/></w:tcPr></w:tc></w:tr></w:tbl>"));
    cases.push_back({"body error passes through", p, "ERR vMerge continue sur la première ligne"});
  }
  for (const Case& c : cases) EXPECT_EQ(run(c.parts), c.want) << c.name;
}

// Gathers targets that would fail if the walk were stricter: binary data, ill-formed XML of types
// it need not parse, an external link, and one part reached by two relationships. The text must
// come out as if none of them were there.
TEST(ExtractText, WalkAcceptsWhatItNeedNotParse) {
  auto p = minimal_package(kP);
  put(p, "word/_rels/document.xml.rels",
      rels_xml({{"rId1", rel("image"), "media/image1.PNG", ""},
                {"rId2", rel("footnotes"), "footnotes.xml", ""},
                {"rId3", rel("styles"), "styles.xml", ""},
                {"rId4", rel("hyperlink"), "https://example.org/missing", "External"},
                {"rId5", rel("image"), "media/fake.xml", ""},
                {"rId6", rel("styles"), "styles.xml", ""}}));
  // Typed through the png Default, since extensions match whatever their case.
  put(p, "word/media/image1.PNG", "\x89PNG not xml");
  put(p, "word/footnotes.xml", "<not-closed>");  // application/xml: not a must-parse type
  // Parsed, as it is typed and reached as styles, yet its namespace is arbitrary: being
  // well-formed is enough here.
  put(p, "word/styles.xml", R"(<w:styles xmlns:w="urn:any"/>)");
  put(p, "word/media/fake.xml", "<broken");  // typed styles but reached as an image: never parsed
  // Relationships of the styles part point back at the document: each part is handled once.
  put(p, "word/_rels/styles.xml.rels", rels_xml({{"rId1", rel("x"), "document.xml", ""}}));
  put(p, "[Content_Types].xml",
      types({{"/word/document.xml", kMainType},
             {"/word/styles.xml", kStylesType},
             {"/word/media/fake.xml", kStylesType}}));
  put(p, "unreferenced.bin", "not typed, never looked at");
  EXPECT_EQ(run(p), "Bonjour Marie");
}

// The relationship still uses the exact entry name; the Override alone differs in case. That is
// what separates this from the failing "entries match exactly" case.
TEST(ExtractText, OverridesMatchCaseInsensitively) {
  auto p = minimal_package(kP);
  put(p, "[Content_Types].xml", types({{"/WORD/Document.xml", kMainType}}));
  EXPECT_EQ(run(p), "Bonjour Marie");
}

// The mirror of "same Id replaced by another type": the officeDocument relationship now comes last
// and wins the Id.
TEST(ExtractText, SameIdSecondOfficeDocumentIsTaken) {
  auto p = minimal_package(kP);
  put(p, "_rels/.rels",
      rels_xml({{"rId1", rel("extended-properties"), "docProps/app.xml", ""},
                {"rId1", std::string(fixtures::kOfficeDocument), "word/document.xml", ""}}));
  // Needed although its relationship loses the merge, because the walk still follows it.
  put(p, "docProps/app.xml", "<Properties/>");
  EXPECT_EQ(run(p), "Bonjour Marie");
}

// The merge by Id only picks the main part: the walk follows every package relationship as
// written, so the replaced one must still reach an existing part.
TEST(ExtractText, WalkFollowsPackageRelationshipsBeforeTheMerge) {
  auto p = minimal_package(kP);
  put(p, "_rels/.rels",
      rels_xml({{"rId1", rel("extended-properties"), "docProps/app.xml", ""},
                {"rId1", std::string(fixtures::kOfficeDocument), "word/document.xml", ""}}));
  EXPECT_EQ(run(p), "ERR partie absente : /docProps/app.xml");
}

// Depth first, in relationship order: a fault below the first part reached is reported before a
// fault in a later sibling.
TEST(ExtractText, WalkIsDepthFirstInRelationshipOrder) {
  // The main part exists but its styles target does not, whereas the core properties part is
  // itself absent. The two orders therefore end with different messages.
  const fixtures::RelSpec office{"rId1", std::string(fixtures::kOfficeDocument), "word/document.xml", ""};
  const fixtures::RelSpec core{"rId2", rel("metadata/core-properties"), "docProps/core.xml", ""};
  struct Case {
    std::vector<fixtures::RelSpec> package;
    std::string want;
  };
  const Case cases[] = {
      {{office, core}, "ERR partie absente : /word/absent.xml"},
      {{core, office}, "ERR partie absente : /docProps/core.xml"},
  };
  // With office first, the walk goes into document.xml and meets absent.xml before it returns to
  // core.xml. With core first, it stops there at once.
  for (const Case& c : cases) {
    auto p = minimal_package(kP);
    put(p, "_rels/.rels", rels_xml(c.package));
    put(p, "word/_rels/document.xml.rels", rels_xml({{"rId1", rel("styles"), "absent.xml", ""}}));
    EXPECT_EQ(run(p), c.want) << c.package[0].target;
  }
}

// The XML declaration still says UTF-8, so the byte order mark has to decide the encoding.
TEST(ExtractText, Utf16MainPart) {
  std::string xml = fixtures::document_xml("<w:p><w:r><w:t>\xC3\xA9t\xC3\xA9</w:t></w:r></w:p>");
  // Byte order mark for little-endian UTF-16; the loop below must then write the low byte of each
  // unit first.
  std::string utf16 = "\xFF\xFE";
  for (std::size_t i = 0; i < xml.size();) {
    unsigned char c = static_cast<unsigned char>(xml[i]);
    char32_t cp = c;
    if (c >= 0xC0) {
      // Joins the payload bits of a two-byte sequence: C3 A9 gives (3 << 6) | 0x29 = 0xE9, written
      // as E9 00. Longer sequences are not handled, so the sample text must stay below U+0800.
      cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(xml[i + 1]) & 0x3F);
      i += 2;
    } else {
      ++i;
    }
    utf16.push_back(static_cast<char>(cp & 0xFF));
    utf16.push_back(static_cast<char>(cp >> 8));
  }
  auto p = minimal_package("");
  put(p, "word/document.xml", utf16);
  EXPECT_EQ(run(p), "\xC3\xA9t\xC3\xA9");
}

// Small packages that ask for far more work than their size: each ends at once with its bound.
TEST(ExtractText, HostilePackagesEndAtTheirBounds) {
  // Three cells of 4096 columns make 12288, over the 4096 a row may have. One such cell is within
  // the limit, which the repeated-cells case depends on to get past this check.
  std::string cellules;
  for (int i = 0; i < 3; ++i)
    cellules += "<w:tc><w:tcPr><w:gridSpan w:val=\"4096\"/></w:tcPr><w:p><w:r><w:t>Jean Dupont</w:t></w:r></w:p></w:tc>";
  std::string vides;
  // The paragraphs alone reach the limit exactly; w:document and w:body take the count over it.
  for (std::size_t i = 0; i < xml::kMaxElements; ++i) vides += "<w:p/>";
  // 4096 copies of one cell in each of 300 rows: 1.2 million blocks of 1 KB.
  const std::string mille(1000, 'x');
  // The first row alone asks for 4096 × 1000 characters, about 4 MB, which is already past the 1
  // Mio bound on extracted text.
  std::string lignes;
  for (int i = 0; i < 300; ++i)
    lignes += "<w:tr><w:tc><w:tcPr><w:gridSpan w:val=\"4096\"/></w:tcPr><w:p><w:r><w:t>" + mille +
              "</w:t></w:r></w:p></w:tc></w:tr>";
  struct Case {
    const char* name;
    std::string body;
    std::string want;
  };
  const Case cases[] = {
      {"wide row", "<w:tbl><w:tr>" + cellules + "</w:tr></w:tbl>",
       "ERR ligne de tableau démesurée (plus de 4096 cellules)"},
      {"empty paragraphs", vides, "ERR XML : plus de 1000000 éléments dans une partie"},
      {"repeated cells", "<w:tbl>" + lignes + "</w:tbl>", "ERR texte extrait démesuré (plus de 1 Mio)"},
  };
  for (const Case& c : cases) {
    const auto bytes = zip_parts(minimal_package(c.body));
    // Keeps the samples honest: their repetition must deflate to under 64 KB, so that the work
    // they ask for comes from expansion and not from a large file.
    EXPECT_LT(bytes.size(), 64u * 1024) << c.name;
    EXPECT_EQ(run(bytes), c.want) << c.name;
  }
}

// The reader's messages never quote what the document holds: not its text, nor attribute values,
// nor names that could carry a person's name.
TEST(ExtractText, ErrorsNeverQuoteTheDocument) {
  // Stands in turn as an entity name, an attribute value, a bare attribute, a closing tag and a
  // relationship target, the places where an error message might be tempted to repeat its input.
  const std::string clair = "Jean Dupont n\xC3\xA9 le 12/03/1985";
  struct Case {
    std::string part;
    std::string data;
  };
  const std::string w = R"( xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";
  const Case cases[] = {
      {"word/document.xml", fixtures::document_xml("<w:p><w:r><w:t>& " + clair + " ;</w:t></w:r></w:p>")},
      {"word/document.xml",
       fixtures::document_xml("<w:tbl><w:tr><w:tc><w:tcPr><w:gridSpan w:val=\"" + clair +
                              "\"/></w:tcPr></w:tc></w:tr></w:tbl>")},
      {"word/document.xml", "<w:document" + w + "><w:body><w:p " + clair + "/></w:body></w:document>"},
      {"word/document.xml", "<w:document" + w + "><w:body></" + clair + "></w:document>"},
      {"_rels/.rels", rels_xml({{"rId1", std::string(fixtures::kOfficeDocument), clair + ".xml", ""}})},
      {"word/_rels/document.xml.rels", rels_xml({{"rId1", rel("styles"), "Dupont 1985.xml", ""}})},
  };
  for (const Case& c : cases) {
    auto p = minimal_package(kP);
    put(p, c.part, c.data);
    const std::string err = run(p);
    // Without this, a case that stopped failing would pass unnoticed, because the text returned
    // instead might contain none of the fragments.
    ASSERT_TRUE(err.starts_with("ERR ")) << err;
    // Searches for pieces rather than the whole string, so that a message quoting part of the
    // input is caught too.
    for (const char* valeur : {"Dupont", "Jean", "1985", "12/03"})
      EXPECT_EQ(err.find(valeur), std::string::npos) << c.data << " → " << err;
  }
}

}  // namespace
}  // namespace merovan_docx
