#include "maj/minisign.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "maj/actualiseur.hpp"
#include "outils.hpp"

namespace vantrel_maj {
namespace {

using maj_test::CleTest;
using ::testing::HasSubstr;

CleMinisign cle_de(const CleTest& t) {
  CleMinisign c;
  c.id = t.id;
  std::copy(t.publique.begin(), t.publique.end(), c.cle.begin());
  return c;
}

std::vector<uint8_t> octets(std::string_view s) { return {s.begin(), s.end()}; }

// Replaces line `n` (0-based) of a signature file.
std::string remplacer_ligne(const std::string& fichier, size_t n, const std::string& ligne) {
  std::vector<std::string> lignes;
  for (size_t pos = 0; pos < fichier.size();) {
    const size_t fin = fichier.find('\n', pos);
    lignes.push_back(fichier.substr(pos, fin - pos));
    pos = fin + 1;
  }
  lignes[n] = ligne;
  std::string s;
  for (auto& l : lignes) s += l + "\n";
  return s;
}

TEST(Minisign, AcceptsBothAlgorithmsAndGivesTheTrustedComment) {
  const CleTest cle;
  const auto donnees = octets("le paquet");
  for (bool prehache : {false, true}) {
    const auto r = verifier_minisign(donnees, cle.signer(donnees, prehache, "version:0.2.0 file:p.tar.gz"), cle_de(cle));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "version:0.2.0 file:p.tar.gz");
  }
}

TEST(Minisign, RefusesEveryAlteration) {
  const CleTest cle, autre;
  const auto donnees = octets("le paquet");
  const std::string bonne = cle.signer(donnees, true, "version:0.2.0 file:p.tar.gz");
  // The signature line of the same bytes with the other key, under this key's id.
  const std::string etrangere = autre.signer(donnees, true, "version:0.2.0 file:p.tar.gz", cle.id);
  const std::string ligne_etrangere = etrangere.substr(etrangere.find('\n') + 1, etrangere.find('\n', etrangere.find('\n') + 1) - etrangere.find('\n') - 1);
  struct Cas {
    const char* nom;
    std::string fichier;
    std::vector<uint8_t> donnees;
    const char* attendu;
  } cas[] = {
      {"autres octets", bonne, octets("le paquet!"), "ne correspond pas"},
      {"clé étrangère", cle.signer(donnees, true, "c", cle.id ^ 1), donnees, "inconnue"},
      {"signée par une autre clé", remplacer_ligne(bonne, 1, ligne_etrangere), donnees, "ne correspond pas"},
      {"commentaire changé", remplacer_ligne(bonne, 2, "trusted comment: version:9.9.9 file:p.tar.gz"), donnees,
       "commentaire de confiance"},
      {"signature globale cassée", remplacer_ligne(bonne, 3, maj_test::base64(std::string(64, 'x'))), donnees,
       "commentaire de confiance"},
      {"algorithme inconnu",
       remplacer_ligne(bonne, 1, maj_test::base64("Ex" + std::string(72, 'a'))), donnees, "algorithme"},
      {"pas de Base64", remplacer_ligne(bonne, 1, "@@@@"), donnees, "mal formée"},
      {"trois lignes", bonne.substr(0, bonne.rfind('\n', bonne.size() - 2) + 1), donnees, "mal formé"},
      {"vide", "", donnees, "mal formé"},
  };
  for (const auto& c : cas) {
    const auto r = verifier_minisign(c.donnees, c.fichier, cle_de(cle));
    ASSERT_FALSE(r) << c.nom;
    EXPECT_THAT(r.error(), HasSubstr(c.attendu)) << c.nom;
  }
}

TEST(Minisign, TrustedCommentMustNameVersionAndFile) {
  struct Cas {
    const char* commentaire;
    bool accepte;
  } cas[] = {
      {"version:0.2.0 file:vantrel-0.2.0-linux-x86_64.tar.gz", true},
      {"timestamp:1 version:0.2.0\tfile:vantrel-0.2.0-linux-x86_64.tar.gz", true},
      {"version:0.1.0 file:vantrel-0.2.0-linux-x86_64.tar.gz", false},  // an older signed build
      {"version:0.2.0 file:autre.tar.gz", false},
      {"version:0.2.0", false},
      {"file:vantrel-0.2.0-linux-x86_64.tar.gz", false},
      {"version:0.2.00 file:vantrel-0.2.0-linux-x86_64.tar.gz", false},
      {"", false},
  };
  for (const auto& c : cas)
    EXPECT_EQ(verifier_commentaire(c.commentaire, "0.2.0", "vantrel-0.2.0-linux-x86_64.tar.gz").has_value(), c.accepte)
        << c.commentaire;
}

// The reference minisign tool and ours must agree both ways: its pre-hashed and legacy signatures
// verify here, ours verify there.
class MinisignReference : public ::testing::Test {
 protected:
  void SetUp() override {
    if (maj_test::executer("command -v minisign >/dev/null") != 0) GTEST_SKIP() << "minisign absent";
    const auto d = dossier_.chemin;
    ASSERT_EQ(maj_test::executer(fmt::format("minisign -G -W -p '{}/k.pub' -s '{}/k.sec' >/dev/null 2>&1",
                                             d.string(), d.string())),
              0);
    maj_test::ecrire(d / "paquet", std::string(100000, 'v'));
  }
  CleMinisign cle_publique() {
    ReglagesMaj r;
    r.adresse = "https://exemple.invalid/latest.json";
    r.version = "0.1.1";
    const auto fichier = maj_test::lire(dossier_.chemin / "k.pub");
    r.cle = maj_test::base64(std::string(fichier.begin(), fichier.end()));
    auto a = Actualiseur::construire(r);
    EXPECT_TRUE(a) << (a ? "" : a.error());
    // The key is read back through a signature made here below; the id is in the file's key line.
    const std::string texte(fichier.begin(), fichier.end());
    const auto ligne = base64_decoder(texte.substr(texte.find('\n') + 1, 56));
    CleMinisign c;
    for (size_t i = 0; i < 8; ++i) c.id |= static_cast<uint64_t>((*ligne)[2 + i]) << (8 * i);
    std::copy_n(ligne->begin() + 10, 32, c.cle.begin());
    return c;
  }
  maj_test::DossierTemporaire dossier_;
};

TEST_F(MinisignReference, ItsSignaturesVerifyHere) {
  const auto d = dossier_.chemin.string();
  const auto donnees = maj_test::lire(dossier_.chemin / "paquet");
  for (const char* option : {"", "-l"}) {
    ASSERT_EQ(maj_test::executer(fmt::format("minisign -S {} -s '{}/k.sec' -m '{}/paquet' -t 'version:1.0.0 file:paquet' "
                                             ">/dev/null 2>&1",
                                             option, d, d)),
              0);
    const auto sig = maj_test::lire(dossier_.chemin / "paquet.minisig");
    const std::string texte(sig.begin(), sig.end());
    const auto r = verifier_minisign(donnees, texte, cle_publique());
    ASSERT_TRUE(r) << option << " " << r.error();
    EXPECT_EQ(*r, "version:1.0.0 file:paquet");
    EXPECT_FALSE(verifier_minisign(maj_test::lire(dossier_.chemin / "k.pub"), texte, cle_publique()));
  }
}

TEST(MinisignOutil, OurSignaturesVerifyThere) {
  if (maj_test::executer("command -v minisign >/dev/null") != 0) GTEST_SKIP() << "minisign absent";
  maj_test::DossierTemporaire d;
  const CleTest cle;
  const std::vector<uint8_t> donnees(5000, 'z');
  maj_test::ecrire(d.chemin / "k.pub", cle.fichier_public());
  maj_test::ecrire(d.chemin / "paquet", std::string(donnees.begin(), donnees.end()));
  for (bool prehache : {true, false}) {
    maj_test::ecrire(d.chemin / "paquet.minisig", cle.signer(donnees, prehache, "version:1.0.0 file:paquet"));
    std::string sortie;
    EXPECT_EQ(maj_test::executer(fmt::format("minisign -V -p '{0}/k.pub' -m '{0}/paquet' 2>&1", d.chemin.string()),
                                 &sortie),
              0)
        << sortie;
    EXPECT_THAT(sortie, HasSubstr("version:1.0.0 file:paquet"));
  }
}

}  // namespace
}  // namespace vantrel_maj
