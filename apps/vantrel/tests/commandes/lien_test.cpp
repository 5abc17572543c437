// ouvrir_lien: which URLs are handed over (on the recording handle), and the hand-over itself through
// GIO, in a desktop of folders of its own, by a program that opens its argument as the window does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "lib/repartiteur.hpp"
#include "processus.hpp"
#include "shell/application.hpp"
#include "shell/lien.hpp"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// A recording handle whose link service can be made to fail.
class Bureau : public vantrel_shell::ApplicationEnregistreuse {
 public:
  std::optional<std::string> panne;
  std::expected<void, std::string> ouvrir_lien(const std::string& url) override {
    if (panne) return std::unexpected(*panne);
    return ApplicationEnregistreuse::ouvrir_lien(url);
  }
};

vantrel_shell::Issue ouvrir(vantrel_shell::Application& application, const Json& arguments) {
  vantrel_shell::Issue issue = std::unexpected(std::string("pas de réponse"));
  vantrel_shell::Appel appel{"ouvrir_lien", arguments,
                             vantrel_shell::Reponse([&](vantrel_shell::Issue i) { issue = std::move(i); }),
                             &application, 1};
  EXPECT_TRUE(vantrel_lib::repartir(appel));
  return issue;
}

TEST(Lien, SeulsLesLiensHttpsDeHuitADeuxMilleQuaranteHuitOctetsSontRemis) {
  const std::string debut = "https://";
  struct Cas {
    const char* nom;
    std::string url;
    bool remis;
  } cas[] = {
      {"https:// seul (8 octets)", debut, true},
      {"2048 octets", debut + std::string(2040, 'a'), true},
      {"espaces et caractères de contrôle", debut + "exemple.fr/a b\t\x01\x7f\"'$(id)", true},
      {"2049 octets", debut + std::string(2041, 'a'), false},
      {"2 Mo", debut + std::string(2 << 20, 'a'), false},
      {"7 octets", "https:/", false},
      {"vide", "", false},
      {"schéma en capitales", "HTTPS://exemple.fr", false},
      {"casse mêlée", "Https://exemple.fr", false},
      {"web non chiffré", "http://exemple.fr", false},
      {"blanc devant", " https://exemple.fr", false},
      {"autre schéma", "file:///etc/passwd", false},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    Bureau bureau;
    const auto r = ouvrir(bureau, {{"url", c.url}});
    if (c.remis) {
      ASSERT_TRUE(r.has_value()) << r.error();
      EXPECT_TRUE(r->is_null());
      EXPECT_EQ(bureau.liens(), std::vector<std::string>{c.url});
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), "lien refusé");
      EXPECT_TRUE(bureau.liens().empty());
    }
  }
}

TEST(Lien, LEchecDuServiceEstLaReponseEtLesArgumentsSontVerifies) {
  Bureau bureau;
  bureau.panne = "Aucune application n'est enregistrée pour ce lien";
  EXPECT_EQ(ouvrir(bureau, {{"url", "https://exemple.fr"}}).error(), *bureau.panne);
  EXPECT_EQ(ouvrir(bureau, {{"url", 7}}).error().rfind("invalid args `url` for command `ouvrir_lien`: ", 0), 0u);
  EXPECT_EQ(ouvrir(bureau, Json::object()).error(),
            "invalid args `url` for command `ouvrir_lien`: command ouvrir_lien missing required key url");
}

// A desktop of its own: data and configuration folders with nothing from the system, and, when
// `gestionnaire`, a default https handler whose command writes its one argument to `recu`.
struct BureauLibre {
  explicit BureauLibre(bool gestionnaire) {
    std::string modele = (fs::temp_directory_path() / "vantrel-lien-XXXXXX").string();
    racine = ::mkdtemp(modele.data());
    for (const char* d : {"donnees/applications", "config", "vide"}) fs::create_directories(racine / d);
    recu = racine / "recu";
    if (!gestionnaire) return;
    const fs::path script = racine / "ecrire.sh";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << recu.string() << ".tmp\"\nmv \""
                          << recu.string() << ".tmp\" \"" << recu.string() << "\"\n";
    fs::permissions(script, fs::perms(0755));
    std::ofstream(racine / "donnees/applications/vantrel-essai-lien.desktop")
        << "[Desktop Entry]\nType=Application\nName=Essai\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n";
    std::ofstream(racine / "config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=vantrel-essai-lien.desktop\n";
  }
  ~BureauLibre() {
    std::error_code ignore;
    fs::remove_all(racine, ignore);
  }

  // The launcher's output ("ok" or the failure text).
  std::string lancer(const std::string& url) {
    vantrel_test::Processus p(VANTREL_LANCEUR_LIEN, {url},
                              {{"HOME", racine.string()},
                               {"XDG_DATA_HOME", (racine / "donnees").string()},
                               {"XDG_DATA_DIRS", (racine / "vide").string()},
                               {"XDG_CONFIG_HOME", (racine / "config").string()},
                               {"XDG_CONFIG_DIRS", (racine / "vide").string()},
                               {"XDG_CURRENT_DESKTOP", "vantrel-essai"},
                               {"LC_ALL", "C.UTF-8"},
                               {"LANGUAGE", ""},
                               {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (racine / "aucun-bus").string()}});
    std::string sortie;
    for (const auto& l : p.lire_tout()) sortie += l;
    EXPECT_EQ(p.attendre(), 0) << p.erreurs();
    return sortie;
  }
  // What the handler received, once it has written it.
  std::optional<std::string> attendre_recu() {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < limite) {
      if (fs::exists(recu)) {
        std::ifstream f(recu, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

  fs::path racine, recu;
};

TEST(Lien, LeGestionnaireParDefautRecoitLAdresseEnUnSeulArgument) {
  BureauLibre bureau(true);
  const std::string url = "https://exemple.fr/chemin d'accès?q=1&r=\"a\";$(id)#ancre";
  EXPECT_EQ(bureau.lancer(url), "ok");
  EXPECT_EQ(bureau.attendre_recu(), std::optional<std::string>(url));
}

TEST(Lien, SansGestionnaireLeTexteDeGioEstLEchec) {
  BureauLibre bureau(false);
  // GIO finds no application for the scheme and falls back on the URL's own handler, which plain
  // GIO (no GVfs) does not have: its message, unchanged.
  EXPECT_EQ(bureau.lancer("https://exemple.fr"), "Operation not supported");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(bureau.recu));
}

// GIO takes a C string: a URL with a NUL byte would be handed over cut short, so it is refused
// before GIO is reached.
TEST(Lien, UnOctetNulNEstJamaisTronque) {
  const auto r = vantrel_shell::lancer_lien(std::string("https://exemple.fr/a") + '\0' + "b");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "lien invalide : caractère nul");
}

}  // namespace
