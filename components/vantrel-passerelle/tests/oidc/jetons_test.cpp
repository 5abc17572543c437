#include <gtest/gtest.h>

#include "faux_fournisseur.hpp"
#include "vantrel_passerelle/oidc.hpp"

namespace vantrel_passerelle::oidc {
namespace {

using namespace std::chrono_literals;
using Horloge = std::chrono::steady_clock;

std::optional<std::uint16_t> statut_http(const ErreurPasserelle& e) {
  if (const auto* h = e.si<ErreurPasserelle::Http>()) return h->statut;
  return std::nullopt;
}

TEST(Jetons, Reponses) {
  const auto maintenant = Horloge::now();
  {
    const auto j = lire_jetons(400, R"({"error":"invalid_grant"})", maintenant);
    ASSERT_FALSE(j.has_value());
    EXPECT_EQ(statut_http(j.error()), 400);
    EXPECT_EQ(j.error().message(), "réponse HTTP 400 de la passerelle");
  }
  struct {
    std::uint16_t statut;
    std::string_view corps;
  } const inattendues[] = {{401, "<html>refusé</html>"},
                           {500, ""},
                           {200, "<html/>"},
                           {200, R"({"access_token":42})"},
                           {200, R"({"access_token":null})"},
                           {200, R"({"token_type":"Bearer"})"},
                           {200, R"(["access_token"])"},
                           {200, R"({"access_token":"a"} trailing)"}};
  for (const auto& c : inattendues) {
    const auto j = lire_jetons(c.statut, c.corps, maintenant);
    ASSERT_FALSE(j.has_value()) << c.corps;
    EXPECT_TRUE(j.error().est<ErreurPasserelle::Inattendue>()) << c.corps;
  }
  const auto seul = lire_jetons(200, R"({"access_token":""})", maintenant);
  ASSERT_TRUE(seul.has_value());
  EXPECT_EQ(seul->acces, "");
  EXPECT_EQ(seul->rafraichissement, std::nullopt);
  EXPECT_EQ(seul->identite, std::nullopt);

  const auto complet = lire_jetons(
      201, R"({"access_token":"a","refresh_token":"r","id_token":"x.y.z","expires_in":120})", maintenant);
  ASSERT_TRUE(complet.has_value());
  EXPECT_EQ(complet->rafraichissement, "r");
  EXPECT_EQ(complet->identite, "x.y.z");
  const auto types = lire_jetons(200, R"({"access_token":"a","refresh_token":7,"id_token":{}})", maintenant);
  EXPECT_EQ(types->rafraichissement, std::nullopt);
  EXPECT_EQ(types->identite, std::nullopt);
}

TEST(Jetons, Expiration) {
  const auto maintenant = Horloge::now();
  struct {
    std::string_view expires_in;  // the member's JSON text, empty when missing
    std::optional<std::chrono::seconds> avance;  // none: the clock's largest instant
  } const cas[] = {{"3600", 3540s},  {"61", 1s},      {"60", 0s},       {"0", 0s},
                   {"", 3540s},      {"\"3600\"", 3540s}, {"-1", 3540s},  {"3600.5", 3540s},
                   {"null", 3540s},  {"4611686018427387904", std::nullopt},
                   {"18446744073709551615", std::nullopt}};
  for (const auto& c : cas) {
    std::string corps = R"({"access_token":"a")";
    if (!c.expires_in.empty()) corps += R"(,"expires_in":)" + std::string(c.expires_in);
    corps += "}";
    const auto j = lire_jetons(200, corps, maintenant);
    ASSERT_TRUE(j.has_value()) << corps;
    if (c.avance) {
      EXPECT_EQ(j->expiration, maintenant + *c.avance) << corps;
    } else {
      EXPECT_EQ(j->expiration, Horloge::time_point::max()) << corps;
    }
  }
}

}  // namespace
}  // namespace vantrel_passerelle::oidc
