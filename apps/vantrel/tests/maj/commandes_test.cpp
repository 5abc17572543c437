// The updater's commands against the loopback HTTPS server, each in a throw-away installation.
#include "maj/commandes.hpp"

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "assistant/etats.hpp"
#include "maj/etat_maj.hpp"
#include "outils.hpp"

namespace vantrel_maj {
namespace {

namespace fs = std::filesystem;
using maj_test::appeler;
using Json = nlohmann::ordered_json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kFichier = "vantrel-0.2.0-linux-x86_64.tar.gz";

std::string percent(const std::string& s) {
  std::string r;
  for (unsigned char c : s) r += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
  return r;
}

// Each test gets its own HTTPS server, signing key and temporary folders. The updater's state is
// built from `reglages_` at the first call that needs the application, so a test changes the
// settings before that call, or resets `application_` to have them taken up.
class Commandes : public ::testing::Test {
 protected:
  // Also called by hand for each case of the hostile answers, so it has to be repeatable: it sets
  // every setting that a case changes and recreates the installation folder.
  void SetUp() override {
    // A session bus that leads nowhere: no Secret Service, so the store's key goes to its file.
    // (Without the variable, GIO would fall back on the user's own bus in $XDG_RUNTIME_DIR.)
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (donnees_.chemin / "aucun-bus").string()).c_str(), 1);
    ::setenv("XDG_DATA_HOME", (donnees_.chemin / "donnees").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (donnees_.chemin / "config").c_str(), 1);
    fs::create_directories(donnees_.chemin / "config");
    // One level below the temporary folder, so that whatever an update leaves beside the
    // installation shows in a snapshot of `installations_`.
    dossier_ = installations_.chemin / "vantrel";
    fs::create_directories(dossier_);
    maj_test::ecrire(dossier_ / "vantrel", "ancien programme");
    fs::permissions(dossier_ / "vantrel", fs::perms(0755));
    maj_test::ecrire(dossier_ / kMarqueur, "vantrel 0.1.1\n");
    reglages_.adresse = serveur_.adresse("latest.json");
    reglages_.cle = cle_.reglage();
    reglages_.version = "0.1.1";
    // 1 MiB, well above the test packages; the cases about size lower it to 50 bytes.
    reglages_.plafond_paquet = 1 << 20;
    reglages_.http.ca_fichier = maj_test::Certificats::communs().ca.string();
    // Short, so that the case of the silent server ends in seconds.
    reglages_.http.delai_inactivite_s = 2;
    reglages_.http.delai_connexion_s = 5;
    reglages_.installation = Installation{dossier_, dossier_ / "vantrel", {"vantrel", "--exemple"}};
    // Stands in for the real restart, which would replace the test process: it notes the
    // executable and returns a text. As a restart that returns is an error for `maj_installer`, a
    // successful installation shows up in these tests as the error "relancé".
    reglages_.relancer = [this](const Installation& i) {
      relances_.push_back(i.executable);
      return std::string("relancé");
    };
  }

  // The application handle with its states, the updater's built from the settings as they are now.
  vantrel_shell::ApplicationEnregistreuse& application() {
    // Resetting `application_` plays the start of a new process: the next call builds fresh
    // states, with the current settings and no pending update.
    if (!application_) {
      application_ = std::make_unique<vantrel_shell::ApplicationEnregistreuse>();
      application_->etats().enregistrer(std::make_shared<vantrel_assistant::EtatAssistant>());
      application_->etats().enregistrer(std::make_shared<EtatMaj>(reglages_));
    }
    return *application_;
  }

  // The new version's package (a real installation tree) signed with `commentaire`.
  std::vector<uint8_t> paquet() {
    // No entry is given for the folder "artefacts/", so unpacking has to create it for the file
    // inside.
    return maj_test::tgz({{.nom = "vantrel", .contenu = "nouveau programme", .mode = 0755},
                          {.nom = std::string(kMarqueur), .contenu = "vantrel 0.2.0\n"},
                          {.nom = "artefacts/pack.json", .contenu = "{}"}});
  }
  // Serves `octets` as the package and a manifest offering `version` that points at `chemin`.
  void publier(const std::vector<uint8_t>& octets, const std::string& signature, const std::string& chemin = kFichier,
               const std::string& version = "0.2.0") {
    // The package is always stored under `kFichier`; `chemin` changes only the address in the
    // manifest. A prefix such as "morceaux/1000/" or "fragmente/" thus changes how the server
    // sends the same bytes.
    maj_test::ecrire(serveur_.racine() / kFichier, std::string(octets.begin(), octets.end()));
    Json m = {{"version", version},
              {"notes", "Corrections diverses"},
              {"pub_date", "2026-12-16T09:30:00+01:00"},
              {"platforms", {{"linux-x86_64", {{"url", serveur_.adresse(chemin)}, {"signature", maj_test::base64(signature)}}}}}};
    maj_test::ecrire(serveur_.racine() / "latest.json", m.dump());
  }
  void publier_signe(const std::string& chemin = kFichier) {
    const auto p = paquet();
    // The signed comment names the version and the file, and the updater holds both against what
    // the manifest offers. An address with a prefix must therefore still end in `kFichier`.
    publier(p, cle_.signer(p, true, fmt::format("version:0.2.0 file:{}", kFichier)), chemin);
  }
  void definir_preference(const char* valeur) {
    auto base = application().etat<vantrel_assistant::EtatAssistant>().base(application());
    // A failed ASSERT leaves this function only; the calling test goes on.
    ASSERT_TRUE(base) << base.error();
    ASSERT_TRUE((*base)->definir_meta("maj_verification", valeur));
  }
  vantrel_shell::Issue verifier(bool force) { return appeler(application(), "maj_verifier", {{"force", force}}); }
  vantrel_shell::Issue installer() { return appeler(application(), "maj_installer", Json::parse(R"({"canal": {"__canal": 7}})")); }
  std::vector<Json> messages() {
    // Gathers what was sent since the application was built, whatever the command, in the order of
    // sending.
    std::vector<Json> m;
    for (auto& x : application().messages()) m.push_back(x.message);
    return m;
  }

  maj_test::ServeurHttps serveur_;
  maj_test::CleTest cle_;
  maj_test::DossierTemporaire donnees_, installations_;
  fs::path dossier_;
  ReglagesMaj reglages_;
  std::vector<fs::path> relances_;
  // Declared last, so it is destroyed first, while the server, the folders and the settings still
  // exist.
  std::unique_ptr<vantrel_shell::ApplicationEnregistreuse> application_;
};

TEST_F(Commandes, AnUpdateIsDescribedDownloadedInstalledAndRestarted) {
  publier_signe();
  const auto trouvee = verifier(false);
  ASSERT_TRUE(trouvee) << trouvee.error();
  EXPECT_EQ(trouvee->dump(), R"({"version":"0.2.0","actuelle":"0.1.1","notes":"Corrections diverses",)"
                             R"("date":"2026-12-16T09:30:00+01:00"})");
  const auto fin = installer();
  // The error is the expected end, since the injected restart returns.
  ASSERT_FALSE(fin);
  EXPECT_EQ(fin.error(), "relancé");  // what the injected restart returned: it ran
  EXPECT_THAT(relances_, ElementsAre(dossier_ / "vantrel"));
  // The whole tree is compared, so a file left over from the old version would be noticed as well
  // as a missing new one.
  EXPECT_EQ(maj_test::instantane(dossier_), (std::map<std::string, std::string>{{std::string(kMarqueur), "vantrel 0.2.0\n"},
                                                                              {"artefacts/", ""},
                                                                              {"artefacts/pack.json", "{}"},
                                                                              {"vantrel", "nouveau programme"}}));
  // The replaced version stays on disk until a later start.
  EXPECT_TRUE(fs::exists(dossier_ancien(*reglages_.installation)));
  const auto m = messages();
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m.back()["recus"], paquet().size());
  // The next start removes the replaced version.
  EtatMaj suivant(reglages_);
  EXPECT_FALSE(fs::exists(dossier_ancien(*reglages_.installation)));
  EXPECT_EQ(fs::directory_iterator(installations_.chemin)->path(), dossier_);
}

TEST_F(Commandes, PreferenceNonSkipsUnforcedChecksOnly) {
  publier_signe();
  definir_preference("non");
  const auto saute = verifier(false);
  ASSERT_TRUE(saute) << saute.error();
  EXPECT_TRUE(saute->is_null());
  // The empty journal shows that the skipped check sent no request at all, rather than dropping an
  // answer. The forced check then accounts for the single one.
  EXPECT_TRUE(serveur_.journal().empty());
  const auto force = verifier(true);
  ASSERT_TRUE(force) << force.error();
  EXPECT_EQ((*force)["version"], "0.2.0");
  EXPECT_EQ(serveur_.journal().size(), 1u);
}

TEST_F(Commandes, OtherPreferencesAndAnUnreadableStoreCheck) {
  publier_signe();
  // Only the exact text "non" turns the checks off: an empty value, capitals or a trailing space
  // leave them on.
  for (const char* valeur : {"oui", "", "NON", "non "}) {
    definir_preference(valeur);
    EXPECT_TRUE(verification_active(application(), application().etat<vantrel_assistant::EtatAssistant>())) << valeur;
  }
  // A store whose file exists but whose key is gone cannot be opened: checks run. A new process
  // (application) finds the store closed.
  application_.reset();
  fs::remove_all(donnees_.chemin / "config");
  const auto r = verifier(false);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["version"], "0.2.0");
}

TEST_F(Commandes, ACheckFindingNothingDropsThePendingUpdate) {
  publier_signe();
  ASSERT_TRUE(verifier(false)->is_object());
  maj_test::ecrire(serveur_.racine() / "latest.json", "");  // answered 204
  ASSERT_TRUE(verifier(false)->is_null());
  EXPECT_EQ(installer().error(), "Aucune mise à jour en attente.");

  publier_signe();
  ASSERT_TRUE(verifier(true)->is_object());
  // The empty signature does not matter here: a version that is not newer gives a null result, as
  // the 204 does, and clears the pending update too.
  publier(paquet(), "", kFichier, "0.1.1");  // offers the running version
  ASSERT_TRUE(verifier(true)->is_null());
  EXPECT_EQ(installer().error(), "Aucune mise à jour en attente.");
}

TEST_F(Commandes, FailedChecksKeepThePendingUpdate) {
  publier_signe();
  ASSERT_TRUE(verifier(true)->is_object());
  maj_test::ecrire(serveur_.racine() / "latest.json", "pas du JSON");
  // The same broken manifest gives null to an unforced check and an error to a forced one. Neither
  // touches the update found before, which the last line still installs.
  const auto discret = verifier(false);
  ASSERT_TRUE(discret);
  EXPECT_TRUE(discret->is_null());
  const auto force = verifier(true);
  ASSERT_FALSE(force);
  EXPECT_THAT(force.error(), StartsWith("Vérification impossible : manifeste de mise à jour invalide"));
  EXPECT_EQ(installer().error(), "relancé");
}

TEST_F(Commandes, ProgressFollowsEachChunk) {
  // Sent in pieces of 1000, these 2500 bytes must give three messages: 1000, 2000 and 2500. The
  // bytes are correctly signed, so the error comes after the download, at the unpacking.
  const std::vector<uint8_t> octets(2500, 'o');
  publier(octets, cle_.signer(octets, true, fmt::format("version:0.2.0 file:{}", kFichier)),
          std::string("morceaux/1000/") + kFichier);
  ASSERT_TRUE(verifier(true)->is_object());
  const auto r = installer();
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error(), HasSubstr("paquet de mise à jour refusé"));  // signed, but no archive
  EXPECT_THAT(messages(), ElementsAre(Json::parse(R"({"recus":1000,"total":2500})"),
                                      Json::parse(R"({"recus":2000,"total":2500})"),
                                      Json::parse(R"({"recus":2500,"total":2500})")));
  // Comparing the text also fixes the order of the keys, as the page receives them.
  EXPECT_EQ(messages()[0].dump(), R"({"recus":1000,"total":2500})");
}

TEST_F(Commandes, ChunkedTransferHasNoTotal) {
  publier_signe(std::string("fragmente/") + kFichier);
  ASSERT_TRUE(verifier(true)->is_object());
  EXPECT_EQ(installer().error(), "relancé");
  const auto m = messages();
  ASSERT_FALSE(m.empty());
  // A chunked answer announces no length, so `total` is null in each message while `recus` still
  // counts up to the full size.
  for (const auto& x : m) EXPECT_TRUE(x["total"].is_null()) << x.dump();
  EXPECT_EQ(m.back()["recus"], paquet().size());
}

TEST_F(Commandes, ABadSignatureEmptiesTheState) {
  const auto p = paquet();
  auto autre = p;
  // The signature is valid and made with the right key, but for a package whose last byte differs
  // by one bit.
  autre.back() ^= 1;
  publier(p, cle_.signer(autre, true, fmt::format("version:0.2.0 file:{}", kFichier)));
  // The check succeeds: the signature is held against the package only at installation, once the
  // bytes are there.
  ASSERT_TRUE(verifier(true)->is_object());
  const auto avant = maj_test::instantane(installations_.chemin);
  EXPECT_EQ(installer().error(), "signature de la mise à jour refusée : le paquet ne correspond pas à sa signature");
  // The refused attempt used up the pending update, so a new check is needed before another
  // installation.
  EXPECT_EQ(installer().error(), "Aucune mise à jour en attente.");
  // Taken over the parent folder, so an unpacking folder left behind would show too.
  EXPECT_EQ(maj_test::instantane(installations_.chemin), avant);
  EXPECT_TRUE(relances_.empty());
}

TEST_F(Commandes, ArgumentErrorsAreTheShellsText) {
  EXPECT_THAT(appeler(application(), "maj_verifier", Json::object()).error(), HasSubstr("missing required key force"));
  EXPECT_THAT(appeler(application(), "maj_installer", {{"canal", 3}}).error(), HasSubstr("canal"));
}

// Every way a hostile server or network could make the program install something else, or exhaust
// its memory: refused at the check or at the installation, the installation left byte-identical.
TEST_F(Commandes, HostileAnswersAreRefusedAndChangeNothing) {
  const auto p = paquet();
  const std::string commentaire = fmt::format("version:0.2.0 file:{}", kFichier);
  const std::string en_clair = fmt::format("http://127.0.0.1:{}/", 1);
  // `preparer` sets the scene by changing the settings or the served files, and
  // `a_la_verification` tells which of the two commands must refuse. `attendu` is part of the
  // error, so that a refusal for another reason does not pass.
  struct Cas {
    const char* nom;
    std::function<void()> preparer;
    bool a_la_verification;
    const char* attendu;
  } cas[] = {
      {"manifeste en http", [&] { publier_signe(); reglages_.adresse = "http://127.0.0.1:9/latest.json"; }, true,
       "https"},
      {"manifeste redirigé vers http",
       [&] {
         publier_signe();
         // The "vers/" path has the server redirect to the address encoded in it. The first
         // address is HTTPS, so the refusal has to come from looking at the target of the
         // redirect.
         reglages_.adresse = serveur_.adresse("vers/" + percent(en_clair + "latest.json") + "/latest.json");
       },
       true, "https"},
      {"manifeste de 10 Mo",
       [&] { maj_test::ecrire(serveur_.racine() / "latest.json", "[" + std::string(10 << 20, ' ') + "]"); }, true,
       "taille permise"},
      {"manifeste sans taille annoncée trop long",
       [&] {
         fs::create_directories(serveur_.racine() / "gros");
         // 2 MiB sent without an announced length: the limit must apply to the bytes as they
         // arrive, there being no header to refuse.
         maj_test::ecrire(serveur_.racine() / "gros/latest.json", std::string(2 << 20, ' '));
         reglages_.adresse = serveur_.adresse("fragmente/gros/latest.json");
       },
       true, "taille permise"},
      {"paquet en http",
       [&] {
         publier_signe();
         auto m = Json::parse(maj_test::lire(serveur_.racine() / "latest.json"));
         // Only the package's address is changed in an otherwise good manifest, and that is
         // refused at the check, before any download.
         m["platforms"]["linux-x86_64"]["url"] = en_clair + kFichier;
         maj_test::ecrire(serveur_.racine() / "latest.json", m.dump());
       },
       true, "https"},
      {"paquet redirigé vers http",
       [&] { publier_signe("vers/" + percent(en_clair + kFichier) + "/" + kFichier); }, false, "https"},
      {"paquet annoncé trop grand", [&] { publier_signe(); reglages_.plafond_paquet = 50; }, false, "taille permise"},
      {"paquet trop grand sans annonce",
       [&] {
         publier_signe(std::string("fragmente/") + kFichier);
         // The length is not announced, so the 50 bytes can be exceeded only while receiving.
         reglages_.plafond_paquet = 50;
       },
       false, "taille permise"},
      {"paquet plus long que son annonce",
       [&] {
         // The server announces 10 bytes for a longer package. What the client keeps does not
         // match the signature, which is where this ends.
         publier_signe(std::string("annonce/10/") + kFichier);
       },
       false, "ne correspond pas"},
      {"clé étrangère", [&] { publier(p, cle_.signer(p, true, commentaire, cle_.id + 1)); }, false, "inconnue"},
      {"autre clé, même identifiant",
       [&] { publier(p, maj_test::CleTest().signer(p, true, commentaire, cle_.id)); }, false, "ne correspond pas"},
      {"paquet d'une version plus ancienne",
       [&] { publier(p, cle_.signer(p, true, fmt::format("version:0.1.0 file:{}", kFichier))); }, false,
       "version 0.1.0"},
      {"paquet d'un autre nom", [&] { publier(p, cle_.signer(p, true, "version:0.2.0 file:autre.tar.gz")); }, false,
       "autre.tar.gz"},
      {"signature cassée",
       [&] {
         auto s = cle_.signer(p, true, commentaire);
         // Changes one bit of the 20th character of the second line and leaves the first line as
         // it was.
         s[s.find('\n') + 20] ^= 1;
         publier(p, s);
       },
       false, "signature"},
      {"archive qui remonte",
       [&] {
         const auto h = maj_test::tgz({{.nom = "vantrel", .contenu = "x", .mode = 0755},
                                       {.nom = "../evade", .contenu = "x"}});
         // This archive and the two below are signed with the right key, so the signature passes
         // and the refusal must come from looking at the content.
         publier(h, cle_.signer(h, true, commentaire));
       },
       false, "refusé"},
      {"archive sans marqueur",
       [&] {
         const auto h = maj_test::tgz({{.nom = "vantrel", .contenu = "x", .mode = 0755}});
         publier(h, cle_.signer(h, true, commentaire));
       },
       false, "marqueur"},
      {"archive sans l'exécutable",
       [&] {
         const auto h = maj_test::tgz({{.nom = std::string(kMarqueur), .contenu = "x"}});
         publier(h, cle_.signer(h, true, commentaire));
       },
       false, "exécutable"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // The order matters: the settings go back to their defaults, the old application is dropped,
    // and only then does the case change the settings. The state built by `verifier` below
    // therefore sees the changes of this case and no others.
    SetUp();
    application_.reset();
    relances_.clear();
    c.preparer();
    // Taken after the preparation and before the first command, so that any difference later is
    // the updater's doing.
    const auto avant = maj_test::instantane(installations_.chemin);
    const auto verification = verifier(true);
    if (c.a_la_verification) {
      ASSERT_FALSE(verification);
      EXPECT_THAT(verification.error(), StartsWith("Vérification impossible : "));
      EXPECT_THAT(verification.error(), HasSubstr(c.attendu));
      // The same failure without `force` is silent: a null result, not an error.
      const auto discret = verifier(false);
      ASSERT_TRUE(discret);
      EXPECT_TRUE(discret->is_null());
    } else {
      ASSERT_TRUE(verification) << verification.error();
      const auto r = installer();
      ASSERT_FALSE(r);
      EXPECT_THAT(r.error(), HasSubstr(c.attendu));
      // Whatever the reason of the refusal, the pending update is gone after it.
      EXPECT_EQ(installer().error(), "Aucune mise à jour en attente.");
    }
    EXPECT_EQ(maj_test::instantane(installations_.chemin), avant);
    // The snapshot covers a file landing beside the installation; this looks one level higher.
    EXPECT_FALSE(fs::exists(installations_.chemin.parent_path() / "evade"));
    EXPECT_TRUE(relances_.empty());
    // Lets the next case start from a folder holding nothing but what SetUp writes.
    fs::remove_all(dossier_);
  }
}

TEST_F(Commandes, TransportFailuresAreTextsWithinBoundedTime) {
  publier_signe();
  // `certificat` is what the case's own server presents and `chemin` how it behaves. The silent
  // server is cut off by the 2 second inactivity limit set in SetUp.
  struct Cas {
    const char* nom;
    const fs::path* certificat;
    std::string chemin;
    const char* attendu;
  } cas[] = {
      {"serveur muet", &maj_test::Certificats::communs().cert, "lent/latest.json", "délai dépassé"},
      {"mauvais nom", &maj_test::Certificats::communs().cert_autre_nom, "latest.json", "certificat du serveur refusé"},
      {"certificat expiré", &maj_test::Certificats::communs().cert_expire, "latest.json",
       "certificat du serveur refusé"},
      {"erreur du serveur", &maj_test::Certificats::communs().cert, "statut/500/latest.json", "a répondu 500"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    maj_test::ServeurHttps serveur(*c.certificat);
    // Drops the state built for the previous server, which would keep the old address.
    application_.reset();
    reglages_.adresse = serveur.adresse(c.chemin);
    const auto r = verifier(true);
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error(), StartsWith("Vérification impossible : "));
    EXPECT_THAT(r.error(), HasSubstr(c.attendu));
  }
}

// The system trust store only: without the test CA the loopback certificate is refused.
TEST_F(Commandes, TheTestCaIsTrustedOnlyWhenSet) {
  publier_signe();
  // Cleared before the first command, so the updater's state is built without the test authority.
  reglages_.http.ca_fichier.clear();
  const auto r = verifier(true);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error(), HasSubstr("certificat du serveur refusé"));
}

// scripts/package makes what the updater takes: the archive, its minisign signature and the manifest.
TEST_F(Commandes, APackageMadeByTheScriptInstalls) {
  // The script needs the minisign program; where it is absent the test is skipped and not failed.
  if (maj_test::executer("command -v minisign >/dev/null") != 0) GTEST_SKIP() << "minisign absent";
  maj_test::DossierTemporaire travail;
  const auto t = travail.chemin;
  // The option -W makes a key without a password, so neither this command nor the script stops to
  // ask for one.
  ASSERT_EQ(maj_test::executer(fmt::format("minisign -G -W -p '{0}/k.pub' -s '{0}/k.sec' >/dev/null 2>&1", t.string())), 0);
  const auto pub = maj_test::lire(t / "k.pub");
  // The setting takes the whole public key file, comment line included, encoded in base64.
  reglages_.cle = maj_test::base64(std::string(pub.begin(), pub.end()));
  fs::create_directories(t / "nouvelle/artefacts");
  maj_test::ecrire(t / "nouvelle/vantrel", "programme 0.3.0");
  fs::permissions(t / "nouvelle/vantrel", fs::perms(0755));
  maj_test::ecrire(t / "nouvelle/artefacts/pack.json", "{\"v\": 3}");
  maj_test::ecrire(t / "nouvelle" / kMarqueur, "vantrel 0.3.0\n");
  std::string sortie;
  // The address given to the script and its output folder are the same place seen from the server
  // and from the disk, so the package address it writes in the manifest leads to a served file.
  ASSERT_EQ(maj_test::executer(fmt::format("'{}/scripts/package' --installation '{}/nouvelle' --version 0.3.0 "
                                           "--cle '{}/k.sec' --adresse '{}' --notes 'Notes « 0.3 »' --sortie '{}' 2>&1",
                                           VANTREL_SOURCE_DIR, t.string(), t.string(), serveur_.adresse("paquets"),
                                           (serveur_.racine() / "paquets").string()),
                               &sortie),
            0)
      << sortie;
  // Only the manifest moves, to where the settings look for it; the package stays under "paquets",
  // where the manifest points.
  fs::rename(serveur_.racine() / "paquets/latest.json", serveur_.racine() / "latest.json");
  const auto trouvee = verifier(true);
  ASSERT_TRUE(trouvee) << trouvee.error();
  EXPECT_EQ((*trouvee)["version"], "0.3.0");
  // Quotation marks outside ASCII and spaces must survive the shell, the script and the JSON.
  EXPECT_EQ((*trouvee)["notes"], "Notes « 0.3 »");
  EXPECT_TRUE((*trouvee)["date"].is_string());
  EXPECT_EQ(installer().error(), "relancé");
  // The installed tree equals the one the script was given, so nothing was lost or added between
  // packaging and installation.
  EXPECT_EQ(maj_test::instantane(dossier_), maj_test::instantane(t / "nouvelle"));
}

}  // namespace
}  // namespace vantrel_maj
