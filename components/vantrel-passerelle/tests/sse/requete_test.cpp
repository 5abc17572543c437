/*
 * Pins the exact bytes of a request body and the size and digest that describe it. Attachment
 * bytes pass through base64 into the JSON built by corps, and decrire hashes a finished body, so a
 * change in key order or spacing shows up as a failure here.
 */
#include "vantrel_passerelle/requete.hpp"

#include <gtest/gtest.h>

#include "vantrel_passerelle/envoi.hpp"

namespace vantrel_passerelle {
namespace {

// Conversion to uint8_t is modulo 256, so "\xFB" gives 251 whether char is signed or not.
std::vector<std::uint8_t> octets(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, VecteursDeReference) {
  // Lengths 1, 2 and 3 give two, one and no padding signs. The last entry splits into the values
  // 62, 63, 62, 63, which shows the alphabet with + and /, not the URL one.
  struct {
    std::string_view entree, sortie;
  } const cas[] = {{"", ""},
                   {"f", "Zg=="},
                   {"fo", "Zm8="},
                   {"foo", "Zm9v"},
                   {"foob", "Zm9vYg=="},
                   {"fooba", "Zm9vYmE="},
                   {"foobar", "Zm9vYmFy"},
                   {"\xFB\xFF\xBF", "+/+/"}};
  for (const auto& c : cas) EXPECT_EQ(base64(octets(c.entree)), c.sortie) << c.entree;
  // No line breaks, however long.
  EXPECT_EQ(base64(std::vector<std::uint8_t>(3000, 0)).find('\n'), std::string::npos);
}

TEST(Corps, OctetsExacts) {
  Requete r;
  r.question = "Que dit <PER_1> ? \"é\"";
  r.historique = {{Tour::Role::Utilisateur, "q"}, {Tour::Role::Assistant, "r"}};
  r.pieces = {{"document-1.docx", octets("PK\x03\x04")}};
  // "z" before "a" shows that the state keeps its insertion order.
  r.etat = nlohmann::ordered_json::parse(R"({"z":1,"a":[true]})");
  EXPECT_EQ(r.corps().dump(),
            R"({"query":"Que dit <PER_1> ? \"é\"","history":[{"role":"user","content":"q"},)"
            R"({"role":"assistant","content":"r"}],"attachments":[{"filename":"document-1.docx",)"
            R"("content_base64":"UEsDBA=="}],"state":{"z":1,"a":[true]}})");
}

TEST(Corps, ListesVidesEtEtat) {
  Requete r;
  r.question = "q";
  EXPECT_EQ(r.corps().dump(), R"({"query":"q","history":[],"attachments":[]})");
  // A state never set leaves the key out; one set to JSON null writes it.
  r.etat = nullptr;
  EXPECT_EQ(r.corps().dump(), R"({"query":"q","history":[],"attachments":[],"state":null})");
}

TEST(Decrire, EmpreinteDesOctets) {
  const Envoi vide = decrire("/feedback", "");
  EXPECT_EQ(vide.route, "/feedback");
  EXPECT_EQ(vide.octets, 0u);
  // The SHA-256 of empty input, in lower-case hex.
  EXPECT_EQ(vide.empreinte, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const Envoi abc = decrire("/ask/stream", "abc");
  EXPECT_EQ(abc.octets, 3u);
  EXPECT_EQ(abc.empreinte, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Over the bytes, not their meaning.
  EXPECT_NE(decrire("/feedback", R"({"a":1,"b":2})").empreinte,
            decrire("/feedback", R"({"b":2,"a":1})").empreinte);
}

}  // namespace
}  // namespace vantrel_passerelle
