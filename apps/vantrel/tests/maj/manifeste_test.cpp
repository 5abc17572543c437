#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "maj/actualiseur.hpp"
#include "outils.hpp"

namespace vantrel_maj {
namespace {

using ::testing::HasSubstr;
using vantrel_config::analyser_version;

TEST(Versions, SemanticPrecedence) {
  // Each version is older than the next one.
  const char* ordre[] = {"0.1.0",         "0.1.1-alpha",  "0.1.1-alpha.1", "0.1.1-alpha.beta", "0.1.1-beta",
                         "0.1.1-beta.2",  "0.1.1-beta.11", "0.1.1-rc.1",    "0.1.1",            "0.1.2",
                         "0.2.0",         "0.10.0",        "1.0.0",         "10.0.0"};
  for (size_t i = 0; i + 1 < std::size(ordre); ++i) {
    const auto a = *analyser_version(ordre[i]), b = *analyser_version(ordre[i + 1]);
    EXPECT_LT(comparer_versions(a, b), 0) << ordre[i] << " < " << ordre[i + 1];
    EXPECT_GT(comparer_versions(b, a), 0) << ordre[i + 1] << " > " << ordre[i];
  }
  EXPECT_EQ(comparer_versions(*analyser_version("0.2.0+linux"), *analyser_version("0.2.0+autre")), 0);
}

TEST(Dates, Rfc3339WithANumericOffset) {
  struct Cas {
    const char* entree;
    const char* sortie;  // null: refused
  } cas[] = {
      {"2026-12-16T10:00:00Z", "2026-12-16T10:00:00+00:00"},
      {"2026-12-16t10:00:00.250z", "2026-12-16T10:00:00.250+00:00"},
      {"2026-12-16 10:00:00+01:00", "2026-12-16T10:00:00+01:00"},
      {"2024-02-29T23:59:60-05:30", "2024-02-29T23:59:60-05:30"},
      {"2026-02-29T10:00:00Z", nullptr},
      {"2026-13-01T10:00:00Z", nullptr},
      {"2026-12-16T24:00:00Z", nullptr},
      {"2026-12-16T10:00:00", nullptr},
      {"2026-12-16T10:00:00+0100", nullptr},
      {"2026-12-16", nullptr},
      {"16/12/2026 10:00", nullptr},
      {"2026-12-16T10:00:00.Z", nullptr},
  };
  for (const auto& c : cas) {
    const auto r = date_rfc3339(c.entree);
    if (c.sortie == nullptr) {
      EXPECT_FALSE(r) << c.entree;
    } else {
      ASSERT_TRUE(r) << c.entree;
      EXPECT_EQ(*r, c.sortie);
    }
  }
}

std::string manifeste(const std::string& version, const std::string& plateformes) {
  return fmt::format(R"({{"version": "{}", "notes": "Corrections", "pub_date": "2026-12-16T10:00:00Z", "platforms": {}}})",
                     version, plateformes);
}

const std::string kSignature = maj_test::base64("untrusted comment: x\n");
const std::string kPlateforme =
    R"({"linux-x86_64": {"url": "https://exemple.invalid/paquets/vantrel-0.2.0-linux-x86_64.tar.gz?x=1", "signature": ")" +
    kSignature + R"("}})";

TEST(Manifeste, AnUpdateOrNothingNewer) {
  const auto actuelle = *analyser_version("0.1.1");
  const auto r = lire_manifeste(manifeste("0.2.0", kPlateforme), actuelle, "0.1.1");
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(*r);
  EXPECT_EQ((*r)->version, "0.2.0");
  EXPECT_EQ((*r)->actuelle, "0.1.1");
  EXPECT_EQ((*r)->notes, "Corrections");
  EXPECT_EQ((*r)->date, "2026-12-16T10:00:00+00:00");
  EXPECT_EQ((*r)->fichier, "vantrel-0.2.0-linux-x86_64.tar.gz");
  EXPECT_EQ((*r)->signature, "untrusted comment: x\n");
  for (const char* pas_plus_recente : {"0.1.1", "0.1.0", "0.1.1-rc.1", "0.1.1+autre"}) {
    const auto m = lire_manifeste(manifeste(pas_plus_recente, kPlateforme), actuelle, "0.1.1");
    ASSERT_TRUE(m) << pas_plus_recente;
    EXPECT_FALSE(*m) << pas_plus_recente;
  }
  const auto sans_notes = lire_manifeste(
      R"({"version": "0.2.0", "notes": null, "platforms": )" + kPlateforme + "}", actuelle, "0.1.1");
  ASSERT_TRUE(sans_notes && *sans_notes);
  EXPECT_FALSE((*sans_notes)->notes);
  EXPECT_FALSE((*sans_notes)->date);
}

TEST(Manifeste, BadInputIsAnError) {
  const auto actuelle = *analyser_version("0.1.1");
  struct Cas {
    const char* nom;
    std::string corps;
    const char* attendu;
  } cas[] = {
      {"pas du JSON", "<html>", "pas du JSON"},
      {"tableau", "[]", "pas un objet"},
      {"sans version", R"({"platforms": {}})", "version"},
      {"version invalide", manifeste("v0.2", kPlateforme), "version"},
      {"autres plateformes", manifeste("0.2.0", R"({"darwin-aarch64": {"url": "https://a/b", "signature": ""}})"),
       "linux-x86_64"},
      {"paquet http", manifeste("0.2.0", R"({"linux-x86_64": {"url": "http://a/b.tar.gz", "signature": ")" + kSignature + "\"}}"),
       "https"},
      {"signature pas en Base64", manifeste("0.2.0", R"({"linux-x86_64": {"url": "https://a/b", "signature": "%%%"}})"),
       "Base64"},
      {"date invalide",
       R"({"version": "0.2.0", "pub_date": "hier", "platforms": )" + kPlateforme + "}", "pub_date"},
      {"notes non texte", R"({"version": "0.2.0", "notes": 3, "platforms": )" + kPlateforme + "}", "notes"},
      {"imbrication profonde", std::string(100000, '[') + std::string(100000, ']'), "pas du JSON"},
  };
  for (const auto& c : cas) {
    const auto r = lire_manifeste(c.corps, actuelle, "0.1.1");
    ASSERT_FALSE(r) << c.nom;
    EXPECT_THAT(r.error(), HasSubstr(c.attendu)) << c.nom;
  }
}

TEST(Reglages, MalformedSettingsAreRefused) {
  const maj_test::CleTest cle;
  ReglagesMaj bon;
  bon.adresse = "https://exemple.invalid/maj/latest.json";
  bon.cle = cle.reglage();
  bon.version = "0.1.1";
  ASSERT_EQ(bon.cle.size(), 152u);
  ASSERT_TRUE(Actualiseur::construire(bon));
  auto avec = [&](auto modifier) {
    ReglagesMaj r = bon;
    modifier(r);
    return Actualiseur::construire(r);
  };
  EXPECT_FALSE(avec([](ReglagesMaj& r) { r.adresse = "http://exemple.invalid/latest.json"; }));
  EXPECT_FALSE(avec([](ReglagesMaj& r) { r.adresse = "https://exemple.invalid/manifest.json"; }));
  EXPECT_FALSE(avec([](ReglagesMaj& r) { r.cle = r.cle.substr(0, 148) + "AAAA"; }));
  EXPECT_FALSE(avec([](ReglagesMaj& r) { r.cle[0] = '*'; }));
  EXPECT_FALSE(avec([](ReglagesMaj& r) { r.version = "0.1"; }));
  // minisign writes the key identifier of the comment line without its leading zeros: such a file is
  // shorter than 152 characters and as valid.
  EXPECT_TRUE(avec([&](ReglagesMaj& r) {
    std::string fichier = cle.fichier_public();
    const size_t fin = fichier.find('\n');
    fichier.replace(0, fin, "untrusted comment: minisign public key E1562C1D023EB1");
    r.cle = maj_test::base64(fichier);
  }));
}

// Plain http to a loopback host is the test driver's exception alone: without its flag, refused.
TEST(Reglages, HttpBoucleLocaleSeulementAvecLExceptionDuPilote) {
  const maj_test::CleTest cle;
  const auto construire = [&](std::string adresse, bool exception) {
    ReglagesMaj r;
    r.adresse = std::move(adresse);
    r.cle = cle.reglage();
    r.version = "0.1.1";
    r.http.http_boucle_locale = exception;
    return Actualiseur::construire(r).has_value();
  };
  const struct {
    const char* adresse;
    bool sans;
    bool avec;
  } cas[] = {
      {"https://exemple.invalid/latest.json", true, true},
      {"http://127.0.0.1:8080/latest.json", false, true},
      {"http://localhost/v/latest.json", false, true},
      {"http://[::1]:9/latest.json", false, true},
      {"http://127.0.0.1:8080/manifest.json", false, false},
      {"http://exemple.invalid/latest.json", false, false},
      {"http://127.0.0.1:8080@exemple.invalid/latest.json", false, false},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(construire(c.adresse, false), c.sans) << c.adresse;
    EXPECT_EQ(construire(c.adresse, true), c.avec) << c.adresse;
  }
}

}  // namespace
}  // namespace vantrel_maj
