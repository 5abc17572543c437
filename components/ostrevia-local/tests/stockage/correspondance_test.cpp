/*
 * Checks the JSON form in which a Mapping is stored, in both directions. Writing must keep pairs
 * and counters exactly as given, order and duplicates included, and reading accepts a well-formed
 * text in full or refuses it in full. Failures come back as a Json error whose message starts with
 * "base locale : " and does not repeat the stored clear text, because the `forward` pairs hold the
 * real names behind the placeholders.
 */
#include "ostrevia_local/stockage/correspondance.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace ostrevia_local::stockage {
namespace {

using merovan_core::store::Mapping;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Compares the lists element by element, so a changed order or a merged duplicate counts as a
// difference.
bool operator_eq(const Mapping& a, const Mapping& b) { return a.forward == b.forward && a.counters == b.counters; }

TEST(CorrespondanceJson, TableVide) {
  // Both members are written even when empty, which the reader relies on: it refuses a text that
  // lacks either one.
  auto texte = correspondance_vers_json(Mapping{});
  ASSERT_TRUE(texte.has_value());
  EXPECT_EQ(*texte, R"({"forward":[],"counters":[]})");
  auto relue = correspondance_depuis_json(*texte);
  ASSERT_TRUE(relue.has_value());
  EXPECT_TRUE(relue->forward.empty());
  EXPECT_TRUE(relue->counters.empty());
}

TEST(CorrespondanceJson, AllerRetourSansRienChangerNiValider) {
  Mapping m;
  m.forward = {{"Jean \"Jeannot\" Dupont", "<PER_1>"},
               {"12 rue des Lilas\nLyon", "<ADDR_FULL_1>"},
               {"Zoé Ørsted \\ 東京 🙂", "<PER_2>"},
               {"Jean \"Jeannot\" Dupont", "<PER_1>"},
               {"", "pas un placeholder"},
               {"\t\x01", "<PER_3>"}};
  m.counters = {{"PER", 3}, {"ADDR_FULL", 1}, {"ORPHELIN", 4294967295U}, {"ZERO", 0}};
  auto texte = correspondance_vers_json(m);
  ASSERT_TRUE(texte.has_value());
  EXPECT_THAT(*texte, StartsWith(R"({"forward":[["Jean \"Jeannot\" Dupont","<PER_1>"],["12 rue des Lilas\nLyon")"));
  EXPECT_THAT(*texte, HasSubstr(R"(["Zoé Ørsted \\ 東京 🙂","<PER_2>"])"));
  EXPECT_THAT(*texte, HasSubstr(R"(["\t\u0001","<PER_3>"])"));
  EXPECT_THAT(*texte, HasSubstr(R"("counters":[["PER",3],["ADDR_FULL",1],["ORPHELIN",4294967295],["ZERO",0]]})"));
  auto relue = correspondance_depuis_json(*texte);
  ASSERT_TRUE(relue.has_value()) << relue.error().message();
  EXPECT_TRUE(operator_eq(*relue, m));
}

TEST(CorrespondanceJson, TexteNonUtf8NonEnregistrable) {
  Mapping m;
  // The byte 0xff cannot occur in UTF-8. The write fails as a whole instead of replacing the byte,
  // since an altered value could no longer be restored from its placeholder.
  m.forward = {{"Dupont\xff", "<PER_1>"}};
  auto texte = correspondance_vers_json(m);
  ASSERT_FALSE(texte.has_value());
  EXPECT_TRUE(texte.error().est<ErreurStockage::Json>());
  EXPECT_THAT(texte.error().message(), StartsWith("base locale : "));
  EXPECT_THAT(texte.error().message(), Not(HasSubstr("Dupont")));
}

struct CasLecture {
  const char* texte;
  bool lue;
};

class LectureCorrespondance : public ::testing::TestWithParam<CasLecture> {};

// On refusal, the kind of error and the prefix are checked as well, so a case that fails for an
// unrelated reason does not pass unnoticed.
TEST_P(LectureCorrespondance, LitOuRefuseEnEntier) {
  const CasLecture& c = GetParam();
  auto m = correspondance_depuis_json(c.texte);
  EXPECT_EQ(m.has_value(), c.lue) << c.texte;
  if (!m) {
    EXPECT_TRUE(m.error().est<ErreurStockage::Json>());
    EXPECT_THAT(m.error().message(), StartsWith("base locale : "));
  }
}

// Counters must be JSON integers from 0 to 4294967295: one more is refused instead of wrapping to
// 0, and 3.0 and 1e3 are refused although their values are whole. 18446744073709551616 is 2^64,
// too large even for a 64-bit integer. A pair needs exactly two strings, and nothing but white
// space may surround the object. The last case is an ordinary literal because a raw one would keep
// \xff as four characters.
INSTANTIATE_TEST_SUITE_P(
    Table, LectureCorrespondance,
    ::testing::Values(CasLecture{R"({"forward":[],"counters":[]})", true},
                      CasLecture{" \n\t{\"forward\":[],\"counters\":[]}\r\n ", true},
                      CasLecture{R"({"forward":[],"counters":[["PER",4294967295]]})", true},
                      CasLecture{R"({"forward":[],"counters":[["PER",4294967296]]})", false},
                      CasLecture{R"({"forward":[],"counters":[["PER",3.0]]})", false},
                      CasLecture{R"({"forward":[],"counters":[["PER",-1]]})", false},
                      CasLecture{R"({"forward":[],"counters":[["PER",1e3]]})", false},
                      CasLecture{R"({"forward":[],"counters":[["PER",18446744073709551616]]})", false},
                      CasLecture{R"({"forward":[],"counters":[["PER","3"]]})", false},
                      CasLecture{R"({"forward":[],"counters":[[3,"PER"]]})", false},
                      CasLecture{R"({"forward":[["a","b","c"]],"counters":[]})", false},
                      CasLecture{R"({"forward":[["a"]],"counters":[]})", false},
                      CasLecture{R"({"forward":[[]],"counters":[]})", false},
                      CasLecture{R"({"forward":["ab"],"counters":[]})", false},
                      CasLecture{R"({"forward":[["a",1]],"counters":[]})", false},
                      CasLecture{R"({"forward":[[null,"b"]],"counters":[]})", false},
                      CasLecture{R"({"forward":{},"counters":[]})", false},
                      CasLecture{R"({"forward":[],"counters":"[]"})", false},
                      CasLecture{R"({"forward":null,"counters":[]})", false},
                      CasLecture{R"({"forward":[],"counters":null})", false},
                      CasLecture{R"({"forward":[]})", false},
                      CasLecture{R"({"counters":[]})", false},
                      CasLecture{R"([])", false},
                      CasLecture{R"("texte")", false},
                      CasLecture{R"(null)", false},
                      CasLecture{R"()", false},
                      CasLecture{R"({"forward":[],"counters":[]} x)", false},
                      CasLecture{R"({"forward":[],"counters":[]}{})", false},
                      CasLecture{R"({"forward":[],"counters":[],})", false},
                      CasLecture{"{\"forward\":[[\"\xff\",\"b\"]],\"counters\":[]}", false}),
    [](const ::testing::TestParamInfo<CasLecture>& i) { return "cas" + std::to_string(i.index); });

// Unknown members are skipped and the order of members is free. When `forward` appears twice the
// later one replaces the earlier, so the <PER_9> pair is gone instead of being merged.
TEST(CorrespondanceJson, MembresEnPlusOrdreInverseEtDoublon) {
  auto m = correspondance_depuis_json(
      R"({"version":2,"counters":[["PER",1]],"forward":[["x","<PER_9>"]],"forward":[["Jean","<PER_1>"]],"autre":{}})");
  ASSERT_TRUE(m.has_value()) << m.error().message();
  EXPECT_EQ(m->forward, (std::vector<std::pair<std::string, std::string>>{{"Jean", "<PER_1>"}}));
  EXPECT_EQ(m->counters, (std::vector<std::pair<std::string, uint32_t>>{{"PER", 1}}));
}

TEST(CorrespondanceJson, MessageSansLeTexteStocke) {
  // The parser stops on the clear value's unterminated string and on a bad literal after it.
  for (const char* texte : {R"({"forward":[["Marie Curie)", R"({"forward":[["a","b"]],"counters":[] Curie})",
                            R"({"forward":[["a","b"]],"counters":[[Curie,1]]})"}) {
    auto m = correspondance_depuis_json(texte);
    ASSERT_FALSE(m.has_value());
    const std::string message = m.error().message();
    EXPECT_THAT(message, Not(HasSubstr("Curie"))) << message;
    // The position stays in the message, so a damaged text can still be located without being
    // quoted.
    EXPECT_THAT(message, HasSubstr("line 1, column")) << message;
  }
}

}  // namespace
}  // namespace ostrevia_local::stockage
