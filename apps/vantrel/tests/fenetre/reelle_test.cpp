// The window as the application opens it: the embedded interface, the command dispatcher and the
// engine loading in the background, seen from the X server (size, size hints, pixels, a real click)
// and from WebKit's console.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>

#include "lib/demarrage.hpp"
#include "lib/repartiteur.hpp"
#include "outils.hpp"
#include "processus.hpp"
#include "x11.hpp"

namespace {

using namespace vantrel_test;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// The home page's engine line once the model is loaded.
constexpr const char* kMoteurPret = "Traitement sur votre ordinateur";

// Runs a program to its end while the GTK loop keeps turning; its standard output, or none when it
// fails.
std::optional<std::string> commande(const std::string& programme, const std::vector<std::string>& arguments) {
  Processus p(programme, arguments);
  std::optional<int> statut;
  if (!attendre([&] { return (statut = p.attendre(std::chrono::milliseconds(0))).has_value(); },
                std::chrono::seconds(30)) ||
      *statut != 0) {
    ADD_FAILURE() << programme << " : " << (statut ? std::to_string(*statut) : "sans fin") << "\n" << p.erreurs();
    return std::nullopt;
  }
  std::string sortie;
  for (const auto& l : p.lire_tout(std::chrono::seconds(5))) sortie += l + "\n";
  return sortie;
}

// This process's standard output and error, and those of the web processes it starts, while it is
// held (WebKit's console setting writes the page's console to one of them: standard error, on this
// release). A terminal, as from a shell, so that each line is written at
// once: into a file or a pipe, stdio would keep it in its buffer. When released, what was caught is
// written to the real standard error, so that the test's own messages are not lost.
class SortieCapturee {
 public:
  SortieCapturee() {
    maitre_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (maitre_ < 0 || grantpt(maitre_) != 0 || unlockpt(maitre_) != 0) return;
    esclave_ = open(ptsname(maitre_), O_RDWR | O_NOCTTY);
    fcntl(maitre_, F_SETFL, fcntl(maitre_, F_GETFL) | O_NONBLOCK);
    // Drained by the main loop, so that a talkative page never fills the terminal and blocks.
    source_ = g_unix_fd_add(maitre_, G_IO_IN, [](int, GIOCondition, gpointer moi) -> gboolean {
      static_cast<SortieCapturee*>(moi)->lire();
      return G_SOURCE_CONTINUE;
    }, this);
    std::fflush(stdout);
    std::fflush(stderr);
    sauvegarde_ = dup(STDOUT_FILENO);
    sauvegarde_err_ = dup(STDERR_FILENO);
    dup2(esclave_, STDOUT_FILENO);
    dup2(esclave_, STDERR_FILENO);
  }
  ~SortieCapturee() {
    rendre();
    std::fwrite(texte_.data(), 1, texte_.size(), stderr);
    if (source_ != 0) g_source_remove(source_);
    if (esclave_ >= 0) close(esclave_);
    if (maitre_ >= 0) close(maitre_);
  }
  bool prete() const { return esclave_ >= 0; }
  void rendre() {
    if (sauvegarde_ < 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    lire();
    dup2(sauvegarde_, STDOUT_FILENO);
    dup2(sauvegarde_err_, STDERR_FILENO);
    close(sauvegarde_);
    close(sauvegarde_err_);
    sauvegarde_ = -1;
  }
  // Everything written so far.
  const std::string& texte() {
    lire();
    return texte_;
  }

 private:
  void lire() {
    char tampon[4096];
    for (ssize_t n; (n = read(maitre_, tampon, sizeof tampon)) > 0;) texte_.append(tampon, static_cast<size_t>(n));
  }
  int maitre_ = -1;
  int esclave_ = -1;
  guint source_ = 0;
  int sauvegarde_ = -1;
  int sauvegarde_err_ = -1;
  std::string texte_;
};

TEST(Fenetre, TheApplicationsOwnPageInTheRealWindow) {
  SortieCapturee console;
  ASSERT_TRUE(console.prete());
  // A context that keeps its data on disk, as the application's (under the test's private home).
  vantrel_shell::OptionsFenetre options;
  options.a_la_fermeture = [] {};
  // The application's dispatcher; the links the page hands to the system browser are noted.
  std::vector<std::string> liens;
  auto repartiteur = [&](vantrel_shell::Appel& appel) {
    if (appel.nom == "ouvrir_lien") liens.push_back(appel.arguments.value("url", "?"));
    return vantrel_lib::repartir(appel);
  };
  vantrel_shell::ApplicationGtk app(vantrel_config::configuration_integree(), repartiteur, options);
  WebKitSettings* reglages = webkit_web_view_get_settings(app.vue());
  webkit_settings_set_enable_write_console_messages_to_stdout(reglages, TRUE);
  vantrel_lib::enregistrer_etats(app);
  ASSERT_TRUE(ouvrir_et_charger(app));
  vantrel_lib::installer(app);

  // The home page, once the engine has loaded (its event turns the line without a reload).
  const std::string page_prete = std::string("return document.body.innerText.includes('") + kMoteurPret + "');";
  ASSERT_TRUE(attendre([&] { return executer(app.vue(), page_prete) == Json(true); }, std::chrono::seconds(120)))
      << executer(app.vue(), "return document.body.innerText;").value_or("?");
  ASSERT_TRUE(executer(app.vue(), "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"));

  // The X window: its size, the minimum a window manager is asked to keep, its pixels.
  const auto xid = id_x11(app.fenetre());
  const std::string id = std::to_string(xid);
  auto info = commande("/usr/bin/xwininfo", {"-id", id, "-stats", "-size"});
  ASSERT_TRUE(info);
  EXPECT_NE(info->find("Width: 1280\n"), std::string::npos) << *info;
  EXPECT_NE(info->find("Height: 840\n"), std::string::npos) << *info;
  EXPECT_NE(info->find("Program supplied minimum size: 1080 by 700\n"), std::string::npos) << *info;

  const fs::path captures = fs::path(VANTREL_SOURCE_DIR) / "apps/vantrel/ui/captures";
  fs::create_directories(captures);
  const fs::path image = captures / "fenetre-accueil.png";
  fs::remove(image);
  ASSERT_TRUE(commande("/usr/bin/import", {"-window", id, image.string()}));
  auto forme = commande("/usr/bin/identify", {"-format", "%w %h %k\n", image.string()});
  ASSERT_TRUE(forme);
  int l = 0, h = 0, couleurs = 0;
  ASSERT_EQ(std::sscanf(forme->c_str(), "%d %d %d", &l, &h, &couleurs), 3) << *forme;
  EXPECT_EQ(l, 1280);
  EXPECT_EQ(h, 840);
  EXPECT_GT(couleurs, 20) << "capture d'une fenêtre vide ?";

  // A real click on an https link: the address goes to the system browser, the window stays.
  auto position = executer(app.vue(), R"js(
    const a = document.createElement("a");
    a.href = "https://exemple.vantrel.invalid/aide";
    a.textContent = "aide en ligne";
    a.style.cssText = "position:fixed;left:600px;top:400px;padding:20px;z-index:99999;background:#fff";
    document.body.append(a);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const r = a.getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
  )js");
  ASSERT_TRUE(position);
  ASSERT_TRUE(commande("/usr/bin/xdotool", {"mousemove", "--window", id, std::to_string((*position)[0].get<int>()),
                                            std::to_string((*position)[1].get<int>()), "click", "1"}));
  EXPECT_TRUE(attendre([&] { return !liens.empty(); }, std::chrono::seconds(20)));
  EXPECT_EQ(liens, std::vector<std::string>{"https://exemple.vantrel.invalid/aide"});
  patienter(std::chrono::milliseconds(300));
  EXPECT_STREQ(webkit_web_view_get_uri(app.vue()), "app://localhost/index.html");

  // WebKit writes the page's console out: a line of ours arrives, no refusal does.
  ASSERT_TRUE(executer(app.vue(), "console.log('sonde de la console'); return 1;"));
  ASSERT_TRUE(attendre([&] { return console.texte().find("sonde de la console") != std::string::npos; },
                       std::chrono::seconds(10)))
      << console.texte();
  const std::string sortie = console.texte();
  EXPECT_EQ(sortie.find("Content Security Policy"), std::string::npos) << sortie;
  EXPECT_EQ(sortie.find("Refused"), std::string::npos) << sortie;
}

}  // namespace
