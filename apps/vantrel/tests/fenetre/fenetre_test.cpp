// The window under the page's exact policy: what the page may load, where it may go, its size, and
// closing it while the engine still loads.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <fstream>

#include "ner_test_support.hpp"
#include "outils.hpp"
#include "x11.hpp"
#include "processus.hpp"

namespace {

using namespace vantrel_test;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// A 1 × 1 PNG.
constexpr const char* kImage =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

// Each resource probes one rule: the style sheet and the module come from the page's own origin,
// the image is a data URI, and the inline script would set window.enLigne if the policy let it
// run.
ConfigurationTest page_de_test() {
  return ConfigurationTest({
      {"/index.html", "text/html; charset=utf-8",
       std::string("<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\">"
                   "<link rel=\"stylesheet\" href=\"/style.css\"><script type=\"module\" src=\"/pont.js\"></script>"
                   "<script>window.enLigne = 1;</script></head><body><div id=\"root\">VANTREL</div>"
                   "<img id=\"image\" src=\"") + kImage + "\"></body></html>"},
      {"/style.css", "text/css; charset=utf-8", "#root { color: rgb(1, 2, 3); }"},
      {"/pont.js", "text/javascript; charset=utf-8", kPontJs},
  });
}

// A loopback server that only counts the connections it receives.
struct Ecoute {
  // Created by the member initializer, so it is open before the constructor body binds it.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  int port = 0;
  Ecoute() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at 0, so the system picks a free one, and getsockname then reads it back
    // for the page's script.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 8);
    socklen_t l = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
    port = ntohs(a.sin_port);
  }
  ~Ecoute() { close(fd); }
  // Nothing is ever accepted: a connection completed by the kernel waits in the queue and makes
  // the socket readable. The zero timeout makes this an immediate look, and true means at least
  // one connection is waiting.
  bool contacte() {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }
};

TEST(Fenetre, PageLoadsOnlyWhatThePolicyAllows) {
  auto config = page_de_test();
  vantrel_shell::ApplicationGtk app(config.configuration(), nullptr, options_test());
  ASSERT_TRUE(ouvrir_et_charger(app));
  ASSERT_TRUE(attendre([&] { return executer(app.vue(), "return window.pret === true;") == Json(true); }));
  Ecoute ecoute;
  // The image may have loaded before the script runs, hence the test of complete before waiting
  // for its event. The listener's port is spliced in, since it is known only at run time.
  auto r = executer(app.vue(), R"js(
    const image = document.getElementById("image");
    if (!image.complete) await new Promise((ok) => image.addEventListener("load", ok));
    let distant = "refusé";
    try { await fetch("http://127.0.0.1:)js" + std::to_string(ecoute.port) + R"js(/"); distant = "arrivé"; } catch (e) {}
    const absent = await fetch("/absent.js");
    const page = await fetch("/index.html");
    return {
      couleur: getComputedStyle(document.getElementById("root")).color,
      enLigne: window.enLigne === undefined ? "non exécuté" : "exécuté",
      image: image.naturalWidth,
      distant,
      absent: absent.status,
      csp: page.headers.get("content-security-policy"),
      type: page.headers.get("content-type"),
    };
  )js");
  // Stops the test before r is dereferenced, as it is empty when the script fails or times out.
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["couleur"], "rgb(1, 2, 3)");
  EXPECT_EQ((*r)["enLigne"], "non exécuté");
  EXPECT_EQ((*r)["image"], 1);
  EXPECT_EQ((*r)["distant"], "refusé");
  // A path absent from the table gets a real HTTP status; the fetch itself does not fail.
  EXPECT_EQ((*r)["absent"], 404);
  EXPECT_EQ((*r)["csp"], std::string(config.configuration().csp));
  EXPECT_EQ((*r)["type"], "text/html; charset=utf-8");
  patienter(std::chrono::milliseconds(200));
  // The refused fetch proves little alone, since it would also be rejected if the server were
  // reached but sent no usable reply. The empty queue shows that no connection was opened.
  EXPECT_FALSE(ecoute.contacte());
}

TEST(Fenetre, MainFrameNeverLeavesApp) {
  auto config = page_de_test();
  vantrel_shell::ApplicationGtk app(config.configuration(), nullptr, options_test());
  ASSERT_TRUE(ouvrir_et_charger(app));
  // Each script returns a value so that executer has a reply to wait for; the pause then gives a
  // navigation time to start before the address is read.
  for (const char* script : {"location.href = 'https://example.org/'; return 1;",
                             "location.href = 'file:///etc/passwd'; return 1;",
                             "return window.open('app://localhost/index.html') === null ? 1 : 0;"}) {
    ASSERT_TRUE(executer(app.vue(), script)) << script;
    patienter(std::chrono::milliseconds(300));
    EXPECT_STREQ(webkit_web_view_get_uri(app.vue()), "app://localhost/index.html") << script;
  }
  // The loop accepts either result of window.open, as both 1 and 0 count as a reply; here the
  // result itself must be null.
  EXPECT_EQ(executer(app.vue(), "return window.open('app://localhost/index.html') === null;"), Json(true));
}

TEST(Fenetre, OpensAt1280x840AndNeverBelow1080x700) {
  auto config = page_de_test();
  vantrel_shell::ApplicationGtk app(config.configuration(), nullptr, options_test());
  ASSERT_TRUE(ouvrir_et_charger(app));
  GtkWindow* w = GTK_WINDOW(app.fenetre());
  int l = 0, h = 0;
  // The window takes its size asynchronously, so it is polled; on failure the message shows the
  // last size read.
  ASSERT_TRUE(attendre([&] {
    gtk_window_get_size(w, &l, &h);
    return l == 1280 && h == 840;
  }, std::chrono::seconds(5))) << l << "×" << h;
  EXPECT_STREQ(gtk_window_get_title(w), "VANTREL");
  // Asks for less than the minimum on both axes; the result is checked as a lower bound, not as an
  // exact size.
  gtk_window_resize(w, 600, 400);
  patienter(std::chrono::milliseconds(500));
  gtk_window_get_size(w, &l, &h);
  EXPECT_GE(l, 1080);
  EXPECT_GE(h, 700);
}

// The application itself, from a copy of the executable whose resource folder the test sets up.
TEST(Fenetre, ClosingTheWindowEndsTheProcessWhateverTheEngineDoes) {
  struct Cas {
    std::string nom;
    bool fifo;  // a pack nobody writes: the load never ends
  };
  for (const Cas& c : std::vector<Cas>{{"load never ends", true}, {"engine ready", false}}) {
    // Beside the build's executable, so that a hard link stays on the same file system.
    const fs::path dossier = fs::path(VANTREL_EXE).parent_path() / ("essai-fenetre-" + std::to_string(getpid()));
    // Both cases use the same folder name, built from the process id, so anything left there is
    // cleared first.
    fs::remove_all(dossier);
    fs::create_directories(dossier / "artefacts" / "pack");
    const fs::path livres = fs::path(VANTREL_EXE).parent_path() / "artefacts";
    // The targets are made absolute, because a relative one would be resolved from the link's own
    // folder.
    fs::create_directory_symlink(fs::canonical(livres / "ner7l_fp32"), dossier / "artefacts" / "ner7l_fp32");
    fs::create_directory_symlink(fs::canonical(livres / "pdfium"), dossier / "artefacts" / "pdfium");
    // Opening a FIFO for reading blocks until a writer opens it, so a load that reads pack.json
    // stays stuck there.
    if (c.fifo) ASSERT_EQ(mkfifo((dossier / "artefacts" / "pack" / "pack.json").c_str(), 0600), 0);
    else fs::create_symlink(fs::canonical(livres / "pack" / "pack.json"), dossier / "artefacts" / "pack" / "pack.json");
    // A hard link gives the executable a path of its own in this folder, where a symbolic link
    // would resolve to the build's.
    fs::create_hard_link(VANTREL_EXE, dossier / "vantrel");
    merovan_ner::testing::TempDir maison;
    {
      // The inner block ends the life of p before the folder it runs from is removed, and maison,
      // declared outside, outlives it.
      Processus p((dossier / "vantrel").string(), {}, environnement_prive(maison.path().string()));
      // Until the engine has said its word (or at once when it never will), then closing; a close
      // that comes before the window is mapped is lost, so it is asked again until the process ends.
      std::optional<int> statut;
      const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(90);
      while (!statut && std::chrono::steady_clock::now() < fin) {
        // The engine's outcome is read from the process's error output. With the FIFO no such line
        // is expected, so closing is asked from the first turn.
        const bool moteur_fini = p.erreurs().find("moteur ") != std::string::npos;
        if (c.fifo || moteur_fini) fermer_fenetre("VANTREL");
        // Also paces the loop: each turn waits up to 500 ms for the exit before asking again.
        statut = p.attendre(std::chrono::milliseconds(500));
      }
      // If the 90 seconds run out, statut is still empty, which differs from 0 and fails the case.
      EXPECT_EQ(statut, std::optional<int>(0)) << c.nom << "\n" << p.erreurs();
      // Confirms each case's premise: the window was closed with the load still pending, or after
      // the engine reported itself ready.
      if (c.fifo) EXPECT_EQ(p.erreurs().find("moteur "), std::string::npos) << p.erreurs();
      else EXPECT_NE(p.erreurs().find("moteur prêt en "), std::string::npos) << p.erreurs();
    }
    fs::remove_all(dossier);
  }
}

// The conversation PDF built in the window from the embedded module: its fonts come over the
// app scheme and land in the file as subsets with their Unicode maps.
TEST(Fenetre, ConversationPdfReadsItsFontsOverTheAppScheme) {
  const auto& config = vantrel_config::configuration_integree();
  // The part of the name after the prefix is looked up in the table, so the test does not have to
  // know it.
  std::string module;
  for (const auto& e : config.fichiers->entrees())
    if (e.chemin.starts_with("/assets/ConversationPdf-")) module = std::string(e.chemin);
  ASSERT_FALSE(module.empty()) << "module du PDF absent des fichiers embarqués";
  vantrel_shell::ApplicationGtk app(config, nullptr, options_test());
  ASSERT_TRUE(ouvrir_et_charger(app));
  // Results come back as JSON, which has no binary type, so the PDF travels as an array of numbers
  // from 0 to 255.
  const auto octets = executer(app.vue(),
                               "const { renderConversationPdf } = await import('" + module + "');"
                               "const b = await renderConversationPdf(["
                               "{ role: 'user', content: 'L’œuvre « sociale » ✅' },"
                               "{ role: 'assistant', content: 'Voici :\\n\\n```\\ncode\\n```' }]);"
                               "return Array.from(new Uint8Array(await b.arrayBuffer()));");
  ASSERT_TRUE(octets && octets->is_array() && !octets->empty()) << "rendu du PDF en échec";
  merovan_ner::testing::TempDir dossier;
  const fs::path fichier = dossier.path() / "conversation.pdf";
  {
    // The inner block closes the stream, and so flushes it, before pdffonts opens the file.
    std::ofstream f(fichier, std::ios::binary);
    for (const auto& o : *octets) f.put(static_cast<char>(o.get<int>()));
  }
  std::string polices;
  // If the command cannot run, polices stays empty and the first search below fails.
  if (FILE* p = popen(("pdffonts " + fichier.string()).c_str(), "r")) {
    char tampon[512];
    while (fgets(tampon, sizeof tampon, p)) polices += tampon;
    pclose(p);
  }
  // A subset font's name carries a tag and a plus sign, as in ABCDEF+PublicSans-Regular, so
  // finding the plus sign before the name already shows a subset.
  for (const char* nom : {"+PublicSans-Regular", "+Spectral-SemiBold"}) {
    const auto i = polices.find(nom);
    ASSERT_NE(i, std::string::npos) << nom << "\n" << polices;
    // Keeps the text from the plus sign to the end of that line, so the columns checked belong to
    // this font and not to another.
    const std::string ligne = polices.substr(i, polices.find('\n', i) - i);
    EXPECT_NE(ligne.find("CID TrueType"), std::string::npos) << ligne;
    // These are pdffonts' columns for embedded, subset and Unicode map, in that order.
    EXPECT_NE(ligne.find("yes yes yes"), std::string::npos) << ligne;
  }
  EXPECT_NE(polices.find("Courier"), std::string::npos) << polices;
}

}  // namespace
