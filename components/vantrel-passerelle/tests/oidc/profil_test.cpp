#include <gtest/gtest.h>

#include "faux_fournisseur.hpp"
#include "vantrel_passerelle/oidc.hpp"

namespace vantrel_passerelle::oidc {
namespace {

using Json = nlohmann::ordered_json;

const Config kConfig{"https://id.example", "abcdefghij0123456789k", "https://compte.example"};

std::string b64(std::string_view s) { return base64url({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}); }

Profil seul(std::string sub) {
  Profil p;
  p.sub = std::move(sub);
  return p;
}

Json revendications(Json supplement = Json::object()) {
  Json j{{"iss", "https://id.example/oidc"}, {"aud", "abcdefghij0123456789k"}, {"sub", "u-1"}};
  for (auto& [k, v] : supplement.items()) j[k] = v;
  return j;
}

TEST(ProfilDepuisJeton, Lecture) {
  const std::string charge = b64(revendications({{"email", "a@b.fr"},
                                                 {"email_verified", true},
                                                 {"name", "Ana"},
                                                 {"username", "ana"},
                                                 {"picture", "https://p/x.png"}})
                                     .dump());
  const auto p = profil_depuis_jeton("e30." + charge + ".sig", kConfig);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(*p, (Profil{"u-1", "a@b.fr", true, "Ana", "https://p/x.png"}));
}

TEST(ProfilDepuisJeton, Table) {
  const std::string sain = b64(revendications().dump());
  // "?" and ">" runs give "_" and "-" in Base64url, "/" and "+" in standard Base64.
  std::string standard = b64(revendications({{"name", "\x3F\x3F\x3F>>>\x3F\x3F\x3F>>>"}}).dump());
  ASSERT_NE(standard.find_first_of("-_"), std::string::npos);
  for (char& c : standard) c = c == '-' ? '+' : c == '_' ? '/' : c;
  struct {
    std::string nom, jeton;
    std::optional<std::string> sub, name;
  } const cas[] = {
      {"sans point", sain, std::nullopt, std::nullopt},
      {"un seul point", "tete." + sain, "u-1", std::nullopt},
      {"trois parties", "tete." + sain + ".sig", "u-1", std::nullopt},
      {"remplissage final", "tete." + b64(revendications({{"x", "ab"}}).dump()) + "==.sig", "u-1", std::nullopt},
      {"alphabet standard", "tete." + standard + ".sig", std::nullopt, std::nullopt},
      {"pas du JSON", "tete." + b64("pas du json") + ".sig", std::nullopt, std::nullopt},
      {"JSON suivi de texte", "tete." + b64(revendications().dump() + " x") + ".sig", std::nullopt, std::nullopt},
      {"JSON suivi de blancs", "tete." + b64(revendications().dump() + " \n") + ".sig", "u-1", std::nullopt},
      {"pas un objet", "tete." + b64("[1]") + ".sig", std::nullopt, std::nullopt},
      {"sans sub", "tete." + b64(Json{{"iss", "https://id.example/oidc"}, {"aud", "abcdefghij0123456789k"}}.dump()),
       std::nullopt, std::nullopt},
      {"sub numérique", "tete." + b64(revendications({{"sub", 12}}).dump()), std::nullopt, std::nullopt},
      {"username", "tete." + b64(revendications({{"username", "ana"}}).dump()), "u-1", "ana"},
      {"name non texte", "tete." + b64(revendications({{"name", 3}, {"username", "ana"}}).dump()), "u-1", "ana"},
      {"autre émetteur", "tete." + b64(revendications({{"iss", "https://evil.example/oidc"}}).dump()), std::nullopt,
       std::nullopt},
      {"émetteur sans /oidc", "tete." + b64(revendications({{"iss", "https://id.example"}}).dump()), std::nullopt,
       std::nullopt},
      {"sans iss", "tete." + b64(Json{{"aud", "abcdefghij0123456789k"}, {"sub", "u-1"}}.dump()), std::nullopt,
       std::nullopt},
      {"aud autre client", "tete." + b64(revendications({{"aud", "autreclient"}}).dump()), std::nullopt, std::nullopt},
      {"aud tableau avec", "tete." + b64(revendications({{"aud", {"x", "abcdefghij0123456789k"}}}).dump()), "u-1",
       std::nullopt},
      {"aud tableau sans", "tete." + b64(revendications({{"aud", {"x", "y"}}}).dump()), std::nullopt, std::nullopt},
      {"sans aud", "tete." + b64(Json{{"iss", "https://id.example/oidc"}, {"sub", "u-1"}}.dump()), std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cas) {
    const auto p = profil_depuis_jeton(c.jeton, kConfig);
    EXPECT_EQ(p ? std::optional(p->sub) : std::nullopt, c.sub) << c.nom;
    if (p) {
      EXPECT_EQ(p->name, c.name) << c.nom;
    }
  }
}

TEST(Profil, EcritureCinqClesDansLOrdre) {
  EXPECT_EQ(ecrire_profil(seul("u")), R"({"sub":"u","email":null,"emailVerified":null,"name":null,"picture":null})");
  EXPECT_EQ(ecrire_profil(Profil{"u", "e", false, "n", "p"}),
            R"({"sub":"u","email":"e","emailVerified":false,"name":"n","picture":"p"})");
}

TEST(Profil, RelectureTable) {
  struct {
    std::string_view texte;
    std::optional<Profil> attendu;
  } const cas[] = {
      {R"({"sub":"u"})", seul("u")},
      {R"({"sub":"u","email":null,"emailVerified":null,"name":null,"picture":null})", seul("u")},
      {R"({"sub":"u","email":"e","emailVerified":true,"name":"n","picture":"p","autre":[1]})",
       Profil{"u", "e", true, "n", "p"}},
      {R"({"sub":"u","sub":"v"})", std::nullopt},
      {R"({"sub":"u","email":"e","email":"f"})", std::nullopt},
      {R"({"sub":1})", std::nullopt},
      {R"({"email":"e"})", std::nullopt},
      {R"({"sub":"u","emailVerified":"oui"})", std::nullopt},
      {R"({"sub":"u","email":false})", std::nullopt},
      {R"({"sub":"u","name":{}})", std::nullopt},
      {R"({"sub":"u","picture":3})", std::nullopt},
      {R"(["sub"])", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cas) EXPECT_EQ(lire_profil(c.texte), c.attendu) << c.texte;
  const Profil p{"u", "e", std::nullopt, "n", std::nullopt};
  EXPECT_EQ(lire_profil(ecrire_profil(p)), p);
}

}  // namespace
}  // namespace vantrel_passerelle::oidc
