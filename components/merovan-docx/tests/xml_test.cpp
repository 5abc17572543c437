/*
 * Exercises the XML layer in stages: raw bytes become UTF-8 text, character data is unescaped, and
 * text is parsed into a tree filtered by one target namespace. Small adapters fold success and
 * failure into a single string, so a table row states either the result or the exact French
 * message; rewording a message in the parser means editing the rows here. Later tests parse
 * directly and inspect the tree: which nodes count as in the namespace, what text survives, and
 * how declarations are scoped. The closing tests cover a very deep tree, which must be built,
 * walked, moved and freed.
 */
#include "xml/xml.hpp"

#include <gtest/gtest.h>

#include <string>

namespace merovan_docx::xml {
namespace {

constexpr std::string_view kNs = "urn:t";

// Outcome of decode: the text, or the error text.
std::string decoded(std::string_view bytes) {
  // decode returns a view, which may point into storage, so the text is copied into the returned
  // string before storage goes out of scope.
  std::string storage;
  auto r = decode(bytes, storage);
  return r ? std::string(*r) : "ERR " + r.error();
}

TEST(XmlDecode, Table) {
  struct Case {
    std::string bytes;
    std::string want;
  };
  // UTF-16 rows give an explicit length because they contain NUL bytes, and split the literal
  // before "a" because a hex escape would otherwise swallow it as another digit. The surrogate
  // pair in little-endian order reads D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  // Encoding names are matched without regard to case and quoted in lower case, as ISO-8859-1
  // shows. The last row has no "?>", yet its encoding is still found and refused.
  const Case cases[] = {
      {"", ""},
      {"a", "a"},
      {"\xEF\xBB\xBF<a/>", "<a/>"},
      {"\xEF\xBB\xBF", ""},
      {"\xEF\xBB\xBF\xC3", "ERR XML : UTF-8 invalide"},
      {"\xC3\x28", "ERR XML : UTF-8 invalide"},
      {"\xED\xA0\x80", "ERR XML : UTF-8 invalide"},  // encoded surrogate
      {"\xC0\xAF", "ERR XML : UTF-8 invalide"},      // overlong
      {std::string("\xFF\xFE", 2), ""},
      {std::string("\xFF\xFE"
                   "a",
                   3),
       "ERR XML : UTF-16 tronqué"},
      {std::string("\xFF\xFE"
                   "a\0\xE9\0",
                   6),
       "a\xC3\xA9"},
      {std::string("\xFE\xFF\0a\0\xE9", 6), "a\xC3\xA9"},
      {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},  // U+1F600 as a pair
      {std::string("\xFF\xFE"
                   "a\0\x3D\xD8",
                   6),
       "ERR XML : UTF-16 invalide"},                                      // high surrogate last
      {std::string("\xFF\xFE\x00\xDE", 4), "ERR XML : UTF-16 invalide"},  // lone low surrogate
      {std::string("\xFF\xFE\x3D\xD8"
                   "a\0",
                   6),
       "ERR XML : UTF-16 invalide"},
      // A byte-order mark wins over any declaration.
      {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>",
       "ERR XML : encodage iso-8859-1 non pris en charge"},
      {"<?xml version='1.0' encoding='UTF8'?><a/>", "<?xml version='1.0' encoding='UTF8'?><a/>"},
      {"<?xml encoding=\"Us-Ascii\"?>", "<?xml encoding=\"Us-Ascii\"?>"},
      {"<?xml encoding = \"ascii\" ?>", "<?xml encoding = \"ascii\" ?>"},
      {"<?xml encoding=\"\"?>", "ERR XML : encodage non pris en charge"},
      {"<?xml encoding=UTF-8 ?><a/>", "ERR XML : encodage non pris en charge"},
      {"<?xml version=\"1.0\"?><a/>", "<?xml version=\"1.0\"?><a/>"},
      // Only the declaration is searched: "encoding" further on is ordinary text.
      {"<?xml version=\"1.0\"?><a encoding=\"latin1\"/>", "<?xml version=\"1.0\"?><a encoding=\"latin1\"/>"},
      {"<?xml encoding=\"utf-16\"", "ERR XML : encodage utf-16 non pris en charge"},
  };
  // Printed in escaped form, since rows hold NULs and invalid UTF-8 that would garble a failure
  // message.
  for (const Case& c : cases) EXPECT_EQ(decoded(c.bytes), c.want) << testing::PrintToString(c.bytes);
}

TEST(XmlDecode, Utf8InputIsNotCopied) {
  std::string bytes = "<a>\xC3\xA9</a>";
  std::string storage;
  auto r = decode(bytes, storage);
  ASSERT_TRUE(r);
  // Comparing addresses, not contents, is what proves that the view aliases the input and that
  // storage was left aside.
  EXPECT_EQ(r->data(), bytes.data());
  // This changes the buffer the first view refers to, so r is replaced before it is read again.
  bytes = "\xEF\xBB\xBF<a/>";
  r = decode(bytes, storage);
  ASSERT_TRUE(r);
  // The view starts just past the three-byte byte-order mark; the mark is skipped without moving
  // the text.
  EXPECT_EQ(r->data(), bytes.data() + 3);
}

std::string unescaped(std::string_view raw, bool attr) {
  // The output starts non-empty so that the rows also prove unescape_into appends: a version that
  // cleared or overwrote its target would lose the bracket.
  std::string out = "[";
  auto r = unescape_into(raw, attr, out);
  return r ? out : "ERR " + r.error();
}

TEST(XmlUnescape, Table) {
  struct Case {
    std::string raw;
    bool attr;
    std::string want;
  };
  // Leading zeros are harmless, so &#x00000041; is "A", but &#x100000041; must fail: cut to 32
  // bits it would also give 0x41 and pass for "A". Only a lower-case x introduces hexadecimal. In
  // attribute mode a literal CR LF becomes one space, not two, which is why the same raw text
  // gives "[a b c d e".
  const Case cases[] = {
      {"a&lt;b&gt;c&amp;d&quot;e&apos;f", false, "[a<b>c&d\"e'f"},
      {"&#x41;&#65;&#x00000041;", false, "[AAA"},
      {"&#xe9;&#xE9;", false, "[\xC3\xA9\xC3\xA9"},
      {"&#X41;", false, "ERR XML : référence de caractère invalide"},
      {"&#+65;", false, "ERR XML : référence de caractère invalide"},
      {"&#x;", false, "ERR XML : référence de caractère invalide"},
      {"&#;", false, "ERR XML : référence de caractère invalide"},
      {"&#xD800;", false, "ERR XML : référence de caractère invalide"},
      {"&#x110000;", false, "ERR XML : référence de caractère invalide"},
      {"&#x100000041;", false, "ERR XML : référence de caractère invalide"},
      {"&#1;", false, "ERR XML : référence de caractère invalide"},
      {"&#xFFFE;", false, "ERR XML : référence de caractère invalide"},
      {"&#12a;", false, "ERR XML : référence de caractère invalide"},
      {"&nbsp;", false, "ERR XML : entité inconnue &nbsp;"},
      {"&;", false, "ERR XML : entité inconnue"},
      {"&amp x;", false, "ERR XML : entité inconnue"},
      {"a & b", false, "ERR XML : '&' sans ';'"},
      // Whitespace: text mode keeps tab and line feed and turns CR and CR LF into one line feed.
      {"a\tb\nc\r\nd\re", false, "[a\tb\nc\nd\ne"},
      {"a\tb\nc\r\nd\re", true, "[a b c d e"},
      // References to whitespace stay as they are, in attribute mode too.
      {"&#10;&#9;&#13;", true, "[\n\t\r"},
      {"a<b", false, "[a<b"},
      {"a<b", true, "ERR XML : '<' dans un attribut"},
      {"a\x01", false, "ERR XML : caractère interdit U+0001"},
      {"\x7F", false, "[\x7F"},
      {"\xEF\xBF\xBE", false, "ERR XML : caractère interdit U+FFFE"},
      {"\xEF\xBF\xBF", true, "ERR XML : caractère interdit U+FFFF"},
      {"\xC3", false, "ERR XML : UTF-8 invalide"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", false, "[caf\xC3\xA9 \xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(unescaped(c.raw, c.attr), c.want) << testing::PrintToString(c.raw) << " attr=" << c.attr;
}

// Goes straight to parse without decode, so rows with a stray \xC3 show that the parser itself
// checks UTF-8 in text, names and CDATA.
std::string parse_error(std::string_view text, std::string_view ns = kNs) {
  auto r = parse(text, ns);
  return r ? "OK" : r.error();
}

TEST(XmlParse, Errors) {
  struct Case {
    std::string text;
    std::string want;
  };
  // Some rows fix which error wins. In the one that binds p on the first root, the binding has
  // ended by the time <p:b/> comes, so the prefix would be unknown too; the expected message shows
  // that the check for a second root comes before prefixes are resolved.
  const Case cases[] = {
      {"", "XML : pas d'élément racine"},
      {"  <!-- c --> <?pi x?>", "XML : pas d'élément racine"},
      {"<a/><b/>", "XML : contenu après l'élément racine"},
      {"<a></a><b></b>", "XML : contenu après l'élément racine"},
      {"<a>", "XML : document tronqué"},
      {"<a><b></b>", "XML : document tronqué"},
      {"x<a/>", "XML : texte hors de l'élément racine"},
      {"<a/>x", "XML : texte hors de l'élément racine"},
      {"<![CDATA[x]]><a/>", "XML : CDATA hors de l'élément racine"},
      {"<p:a/>", "XML : préfixe inconnu p"},
      {"<a q:b=\"1\"/>", "XML : préfixe inconnu q"},
      {"<a xmlns:p=\"urn:p\"/><!-- --><p:b/>", "XML : contenu après l'élément racine"},
      {"<a><![CDATA[\x01]]></a>", "XML : caractère interdit U+0001"},
      {"<a><![CDATA[\xEF\xBF\xBF]]></a>", "XML : caractère interdit U+FFFF"},
      {"<a>&bogus;</a>", "XML : entité inconnue &bogus;"},
      {"<a b=\"x<y\"/>", "XML : '<' dans un attribut"},
      {"<a>\xC3</a>", "XML : UTF-8 invalide"},
      {"<a\xC3/>", "XML : UTF-8 invalide"},
      {"<a><![CDATA[\xC3]]></a>", "XML : UTF-8 invalide"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.text), c.want) << testing::PrintToString(c.text);
}

// The pull parser's own errors are reported as "XML : …" (its wording) and attribute errors as
// "XML : attribut : …".
TEST(XmlParse, TokenizerErrors) {
  // Covers mismatched, unopened and unterminated constructs. Only the prefix is tested, since the
  // rest of the wording belongs to the pull parser.
  const char* syntax[] = {"<a></b>",           "</a>",     "<a",          "<a><!-- x</a>",
                          "<a><![CDATA[x</a>", "< a/>",    "<a><?pi</a>", "<!DOCTYPE a [",
                          "<a><!FOO></a>",     "<a></a >x"};
  for (const char* text : syntax) {
    std::string err = parse_error(text);
    EXPECT_TRUE(err.starts_with("XML : ")) << text << " → " << err;
    // The attribute prefix also begins with "XML : ", so without this line a structural error
    // misfiled as an attribute error would pass.
    EXPECT_FALSE(err.starts_with("XML : attribut : ")) << text;
  }
  // In order: an attribute without a value, an unquoted value, a repeated name, and two attributes
  // with no space between them.
  const char* attribute[] = {"<a b/>", "<a b=c/>", "<a b=\"1\" b=\"2\"/>", "<a b=\"1\"c=\"2\"/>"};
  for (const char* text : attribute)
    EXPECT_TRUE(parse_error(text).starts_with("XML : attribut : ")) << text << " → " << parse_error(text);
}

TEST(XmlParse, RefusesWhatIsNotWellFormed) {
  // For the names, "b." is fine and ".c" is not: a dot may follow the first character but not be
  // it.
  const char* refused[] = {
      "<1a/>",                                   // a name starts with a letter, "_" or ":"
      "<a><-b/></a>",                            //
      "<a 9b=\"1\"/>",                           // attribute names too
      "<a b.=\"1\" .c=\"2\"/>",                  //
      "<a>x ]]> y</a>",                          // "]]>" only ends a CDATA section
      "<?xml version=\"1.0\"?><a/><?xml version=\"1.0\"?>",  // a second declaration
      "<a><?xml version=\"1.0\"?></a>",          //
      "<?xml version=\"1.0\"?> <?xml version=\"1.0\"?><a/>",  //
  };
  for (const char* text : refused) {
    const std::string err = parse_error(text);
    EXPECT_TRUE(err.starts_with("XML : ")) << text << " → " << err;
  }
  // Near misses that must stay accepted, so that the checks above are not made too broad: "]] >"
  // and a lone "]" are not "]]>", and a processing instruction whose name merely begins with "xml"
  // is not a second declaration. Accented letters may open a name.
  for (const char* text : {"<_a:b-c.d xmlns:_a=\"urn:x\"/>", "<a>x ]] > y ]</a>", "<?xml version=\"1.0\"?><a/>",
                           "<\xC3\xA9t\xC3\xA9 attr\xC3\xA9=\"1\"/>", "<a><?xml-stylesheet href=\"s\"?></a>"})
    EXPECT_EQ(parse_error(text, ""), "OK") << text;
}

// Whatever the document holds, an error shows at most a short name, never text, values or
// anything between "&" and ";".
TEST(XmlParse, ErrorsNeverQuoteTheDocument) {
  // Long, with spaces, commas and slashes, so it cannot pass for the short plain name that a
  // message may show. The rows place it in turn in references, attribute names and values, tags,
  // text and the encoding declaration.
  const std::string clair = "Jean Dupont, n\xC3\xA9 le 12/03/1985, 1 85 03 75 123 456 78";
  const std::string cases[] = {
      "<a>& " + clair + " ;</a>",
      "<a>&" + clair + ";</a>",
      "<a>&#" + clair + ";</a>",
      "<a>&#x" + clair + ";</a>",
      "<a b=\"&" + clair + ";\"/>",
      "<a " + clair + "=\"1\"/>",
      "<a b=\"1\" b=\"" + clair + "\"/>",
      "<a b=" + clair + "/>",
      "<a></" + clair + ">",
      "<a><b></a " + clair + ">",
      "<" + clair + "/>",
      "<a>" + clair + "</b>",
      "<a x:" + clair + "=\"1\"/>",
      "<?xml version=\"1.0\" encoding=\"" + clair + "\"?><a/>",
  };
  for (const std::string& text : cases) {
    std::string storage;
    // Decoding comes first because the encoding row is a matter for decode, while the others are
    // for parse. The view may point into text or storage, and both live until the end of the
    // iteration.
    auto decoded = decode(text, storage);
    const std::string err = decoded ? parse_error(*decoded) : decoded.error();
    // Without this a row that parsed would pass unnoticed, as "OK" contains none of the fragments
    // searched for below.
    ASSERT_NE(err, "OK") << text;
    // Fragments are searched instead of the whole sample, so a message that quotes only part of it
    // is caught as well.
    for (const char* valeur : {"Dupont", "Jean", "1985", "03/", "123 456"})
      EXPECT_EQ(err.find(valeur), std::string::npos) << text << " → " << err;
  }
  // A short, plain name is still shown.
  EXPECT_EQ(parse_error("<a>&bogus;</a>"), "XML : entité inconnue &bogus;");
  EXPECT_EQ(parse_error("<p:a/>"), "XML : préfixe inconnu p");
}

TEST(XmlParse, ElementBound) {
  std::string text = "<a>";
  // Adds kMaxElements - 1 children; with the root that makes exactly the limit, 1 + 999999 =
  // 1000000, which must be accepted. The second check adds one more child and must fail, so an
  // off-by-one in either direction shows.
  for (std::size_t i = 0; i + 1 < kMaxElements; ++i) text += "<p/>";
  EXPECT_EQ(parse_error(text + "</a>", ""), "OK");
  EXPECT_EQ(parse_error(text + "<p/></a>", ""), "XML : plus de 1000000 éléments dans une partie");
}

TEST(XmlParse, NamespaceFilteringAndMarkers) {
  // The document mixes the target namespace, a foreign one and none. <o:b> is foreign and has an
  // attribute, text and a child that is itself in the target namespace, so the assertions can tell
  // whether any of it leaks into the tree.
  auto root = parse(
      "<t:r xmlns:t=\"urn:t\" xmlns:o=\"urn:o\" t:x=\"1\" y=\"2\" o:z=\"3\">"
      "<t:a>hi</t:a><o:b o:k=\"v\"><t:c>lost</t:c>inner</o:b><t:d/></t:r>",
      kNs);
  ASSERT_TRUE(root) << root.error();
  EXPECT_TRUE(root->in_ns);
  EXPECT_EQ(root->name, "r");
  // The two xmlns declarations are not counted. Sizes are checked with ASSERT because the lines
  // after them index the vector.
  ASSERT_EQ(root->attrs.size(), 3u);
  EXPECT_TRUE(root->attrs[0].in_ns);
  EXPECT_EQ(root->attrs[0].name, "x");
  EXPECT_FALSE(root->attrs[1].in_ns);
  EXPECT_EQ(root->attrs[1].name, "y");
  EXPECT_FALSE(root->attrs[2].in_ns);  // another namespace
  EXPECT_EQ(*root->attr("x", true), "1");
  EXPECT_EQ(*root->attr("y", false), "2");
  // The flag is part of the lookup: x exists only as a namespaced attribute, so asking for a plain
  // x gives null and not a near match.
  EXPECT_EQ(root->attr("x", false), nullptr);
  ASSERT_EQ(root->children.size(), 3u);
  // A foreign element leaves an empty marker with its name, which keeps its place among its
  // siblings; that is why d is at index 2 further down.
  const Element& marker = root->children[1];
  EXPECT_EQ(marker.name, "b");
  EXPECT_FALSE(marker.in_ns);
  EXPECT_TRUE(marker.attrs.empty());
  EXPECT_TRUE(marker.text.empty());
  EXPECT_TRUE(marker.children.empty());
  EXPECT_EQ(root->kids("a").size(), 1u);
  EXPECT_EQ(root->kids("a")[0]->text, "hi");
  EXPECT_TRUE(root->kids("b").empty());  // markers are not in the namespace
  EXPECT_EQ(root->first_kid("d"), &root->children[2]);
}

TEST(XmlParse, DefaultNamespaceAppliesToElementsNotAttributes) {
  // The unprefixed attribute a has no namespace although its element r takes urn:t from the
  // default declaration. On c, xmlns="" cancels that default for c alone, and d is back in urn:t.
  auto root = parse("<r xmlns=\"urn:t\" a=\"1\"><c xmlns=\"\"/><d/></r>", kNs);
  ASSERT_TRUE(root) << root.error();
  EXPECT_TRUE(root->in_ns);
  ASSERT_EQ(root->attrs.size(), 1u);
  EXPECT_FALSE(root->attrs[0].in_ns);
  ASSERT_EQ(root->children.size(), 2u);
  EXPECT_FALSE(root->children[0].in_ns);  // default namespace undeclared
  EXPECT_TRUE(root->children[1].in_ns);
}

TEST(XmlParse, EmptyTargetNamespace) {
  // With an empty target, elements without a namespace are the ones that match. Attributes do not
  // follow the same rule: a stays out although it has no namespace either, so callers look it up
  // with false.
  auto root = parse("<r a=\"1\" xmlns:p=\"urn:p\" p:b=\"2\"><c/><p:d/></r>", "");
  ASSERT_TRUE(root) << root.error();
  EXPECT_TRUE(root->in_ns);
  ASSERT_EQ(root->attrs.size(), 2u);
  EXPECT_FALSE(root->attrs[0].in_ns);
  EXPECT_FALSE(root->attrs[1].in_ns);  // never in an empty namespace
  ASSERT_EQ(root->children.size(), 2u);
  EXPECT_TRUE(root->children[0].in_ns);
  EXPECT_FALSE(root->children[1].in_ns);
}

TEST(XmlParse, RootReturnedWhateverItsNamespace) {
  // A foreign root does not make parse fail. It comes back stripped like a marker, with only its
  // local name, so a caller has to look at in_ns before trusting that the document is of the
  // expected kind.
  auto root = parse("<o:r xmlns:o=\"urn:o\" o:a=\"1\">text<o:c/></o:r>", kNs);
  ASSERT_TRUE(root) << root.error();
  EXPECT_FALSE(root->in_ns);
  EXPECT_EQ(root->name, "r");
  EXPECT_TRUE(root->attrs.empty());
  EXPECT_TRUE(root->text.empty());
  EXPECT_TRUE(root->children.empty());
}

TEST(XmlParse, NamespaceDeclarationsAreScoped) {
  // The self-closing and the paired form are both tried, since the binding of p has to end with
  // the element whichever way it is closed.
  EXPECT_EQ(parse_error("<r><a xmlns:p=\"urn:t\"/><p:b/></r>", kNs), "XML : préfixe inconnu p");
  EXPECT_EQ(parse_error("<r><a xmlns:p=\"urn:t\"></a><p:b/></r>", kNs), "XML : préfixe inconnu p");
  // The inner declaration rebinds p for its own element, so a is in urn:t and does not match; b
  // then sees the outer urn:o again.
  auto root = parse("<p:r xmlns:p=\"urn:o\"><p:a xmlns:p=\"urn:t\"/><p:b/></p:r>", "urn:o");
  ASSERT_TRUE(root) << root.error();
  ASSERT_EQ(root->children.size(), 2u);
  EXPECT_FALSE(root->children[0].in_ns);
  EXPECT_TRUE(root->children[1].in_ns);
  // Declarations never appear as attributes; the value is unescaped before comparison.
  auto amp = parse("<p:r xmlns:p=\"urn:a&amp;b\" xmlns=\"urn:x\"/>", "urn:a&b");
  ASSERT_TRUE(amp) << amp.error();
  EXPECT_TRUE(amp->in_ns);
  EXPECT_TRUE(amp->attrs.empty());
}

struct TextCase {
  std::string xml;
  std::string want;  // root text
};

TEST(XmlParse, TextRules) {
  // In the rows without "preserve", a run of literal whitespace survives when the end tag comes
  // next and is dropped when a child or a CDATA section does: "<r> <![CDATA[x]]> </r>" loses the
  // first space and keeps the last. Text after the first child is ignored. xml:space is inherited,
  // "default" turns it off again, and an unknown value leaves the inherited setting alone. The "]"
  // and ">" in the comment of the DOCTYPE row must not end the DOCTYPE early.
  const TextCase cases[] = {
      {"<r>  </r>", "  "},
      {"<r>  <c/></r>", ""},
      {"<r xml:space=\"preserve\">  <c/></r>", "  "},
      {"<o xml:space=\"preserve\"><r>  <c/></r></o>", "  "},
      {"<o xml:space=\"preserve\"><r xml:space=\"default\">  <c/></r></o>", ""},
      {"<o xml:space=\"preserve\"><r xml:space=\"other\">  <c/></r></o>", "  "},
      {"<r>a<c/>b</r>", "a"},
      {"<r>a<!-- x -->b</r>", "a"},
      {"<r>a<?pi x?>b</r>", "a"},
      {"<r>a<![CDATA[<&>]]>b</r>", "a<&>b"},
      {"<r><![CDATA[x\r\ny\rz]]></r>", "x\ny\nz"},
      {"<r> <![CDATA[x]]> </r>", "x "},
      {"<r>a&amp;b&#x20;</r>", "a&b "},
      {"<r>&#32;</r>", " "},
      {"<r> &#32; <c/></r>", "   "},  // not whitespace as written, so never pending
      {"<r>x\r\ny</r>", "x\ny"},
      {"<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"boom\"> <!-- ] > --> ]><r>a</r>", "a"},
  };
  for (const TextCase& c : cases) {
    std::string doc = c.xml;
    auto root = parse(doc, "");
    ASSERT_TRUE(root) << c.xml << " → " << root.error();
    // Some rows wrap r in an outer o to test inheritance, so the element under test is either the
    // root or its first r child.
    const Element* r = root->name == "r" ? &*root : root->first_kid("r");
    ASSERT_NE(r, nullptr) << c.xml;
    EXPECT_EQ(r->text, c.want) << c.xml;
  }
}

TEST(XmlParse, DoctypeDeclaresNothing) {
  // The DOCTYPE is passed over without recording its entities, so a reference to one fails like
  // any unknown name and nothing is expanded.
  EXPECT_EQ(parse_error("<!DOCTYPE r [<!ENTITY e \"boom\">]><r>&e;</r>"), "XML : entité inconnue &e;");
}

TEST(XmlParse, TextOfForeignElementsIsLost) {
  // The inner r inherits urn:t from the default declaration and would match on its own, yet it
  // goes with its foreign parent.
  auto root = parse("<r xmlns=\"urn:t\" xmlns:o=\"urn:o\"><o:x>gone<r>deep</r></o:x>kept?</r>", kNs);
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(root->text, "");  // text after a child is not the element's text
  ASSERT_EQ(root->children.size(), 1u);
  EXPECT_TRUE(root->children[0].children.empty());
}

TEST(XmlParse, AttributeValuesNormalised) {
  // Literal tab, LF and CR LF each become one space, while the line feed written as &#10; is kept.
  // The other kind of quote may stand unescaped in a value.
  auto root = parse("<r a=\"x\ty\nz\r\nw\" b='&#10;&lt;' c=\"&quot;'\"/>", "");
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(*root->attr("a", false), "x y z w");
  EXPECT_EQ(*root->attr("b", false), "\n<");
  EXPECT_EQ(*root->attr("c", false), "\"'");
}

TEST(XmlParse, WhitespaceAndMarkupAroundRootAccepted) {
  // The line feed before the declaration is accepted, and so are comments, processing instructions
  // and whitespace on both sides of the root.
  auto root = parse("\n<?xml version=\"1.0\"?>\n<!-- a --><r/>\r\n<!-- b --><?pi?>\t ", "");
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(root->name, "r");
}

// A tree nested far deeper than any stack could recurse is built and freed.
TEST(XmlParse, DeepNestingDoesNotOverflowTheStack) {
  constexpr int kDepth = 200000;
  std::string doc;
  // One level takes seven bytes, three for "<a>" and four for "</a>", so eight per level leaves
  // room for the "x" and avoids regrowth.
  doc.reserve(kDepth * 8);
  for (int i = 0; i < kDepth; ++i) doc += "<a>";
  doc += "x";
  for (int i = 0; i < kDepth; ++i) doc += "</a>";
  {
    // The inner block ends the tree's life inside the test, so its destruction is exercised as
    // well as its construction.
    auto root = parse(doc, "");
    ASSERT_TRUE(root) << root.error();
    const Element* e = &*root;
    int depth = 1;
    // Walks down with a loop, since a recursive count would itself exhaust the stack at this
    // depth.
    while (!e->children.empty()) {
      e = &e->children[0];
      ++depth;
    }
    EXPECT_EQ(depth, kDepth);
    EXPECT_EQ(e->text, "x");
    Element moved = std::move(*root);
    *root = std::move(moved);  // move assignment also drops the old tree without recursion
  }
  // Removes the four bytes of the last "</a>", leaving only the root open, so the error comes
  // after the whole depth has been read.
  doc.resize(doc.size() - 4);  // an unclosed deep tree is freed as well
  EXPECT_EQ(parse_error(doc, ""), "XML : document tronqué");
}

}  // namespace
}  // namespace merovan_docx::xml
