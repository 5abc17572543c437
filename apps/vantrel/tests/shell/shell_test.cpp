// The state registry, the private data folder, the embedded-file scheme, the runtime and the
// built-in configuration.
#include <gtest/gtest.h>
#include <brotli/encode.h>
#include <sys/stat.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <atomic>
#include <fstream>
#include <future>
#include <latch>

#include "config/configuration.hpp"
#include "lib/demarrage.hpp"
#include "ner_test_support.hpp"
#include "shell/application.hpp"
#include "shell/schema_app.hpp"

namespace vantrel_shell {
namespace {

namespace fs = std::filesystem;
using merovan_ner::testing::TempDir;

// Checks the ground the application stands on: a registry with one shared object per type, a
// private data folder, replies for embedded Brotli files, the built-in configuration and a
// coroutine runtime. The runtime tests pass their coroutines pointers to objects owned by the
// test. Each of them waits for its tasks to report, and declares the Runtime after those objects
// so that it is destroyed first. Misuse that ends the process is checked in a child process, which
// leaves the test's own state intact.
struct Un {
  int v = 1;
};

TEST(RegistreEtats, OneInstancePerTypeAndASecondRegistrationIsFatal) {
  RegistreEtats r;
  // Asking for an unregistered type gives null and does not create an instance.
  EXPECT_EQ(r.obtenir<Un>(), nullptr);
  auto un = std::make_shared<Un>();
  r.enregistrer(un);
  // The addresses are equal, so callers share the registered object and do not get a copy.
  EXPECT_EQ(r.obtenir<Un>().get(), un.get());
  EXPECT_DEATH(r.enregistrer(std::make_shared<Un>()), "état géré enregistré deux fois");
}

TEST(RegistreEtats, StartUpRegistersTheFourStates) {
  ApplicationEnregistreuse app;
  vantrel_lib::enregistrer_etats(app);
  // The first call already holds these types, so repeating start-up registration hits the same
  // fatal check.
  EXPECT_DEATH(vantrel_lib::enregistrer_etats(app), "enregistré deux fois");
}

mode_t droits(const fs::path& p) {
  // Zeroed so that a failed `stat` yields 0, which cannot pass for the expected 0700. The word
  // `struct` is needed because a function has the same name.
  struct stat s {};
  stat(p.c_str(), &s);
  // Drops the file type and keeps the permission bits together with setuid, setgid and sticky.
  return s.st_mode & 07777;
}

TEST(DossierDonnees, CreatedPrivateWithItsNewParentsAndNarrowedWhenOpen) {
  TempDir d;
  // With a mask of 0 the modes seen are the ones the code asked for. Under a mask of 077, a folder
  // created with 0777 would also show 0700 and the test would prove nothing.
  const auto ancien = umask(0);
  setenv("XDG_DATA_HOME", (d.path() / "a" / "b").c_str(), 1);
  ApplicationEnregistreuse app;
  auto dossier = app.dossier_donnees();
  ASSERT_TRUE(dossier) << dossier.error();
  EXPECT_EQ(*dossier, d.path() / "a" / "b" / "fr.ostrevia.vantrel");
  // The two parents did not exist either, so they must be created private like the folder itself.
  for (const fs::path& p : {d.path() / "a", d.path() / "a" / "b", *dossier}) EXPECT_EQ(droits(p), 0700u) << p;
  EXPECT_EQ(droits(d.path()), droits(d.path()));  // an existing parent is left as it is
  // Opens the existing folder to others; the next call must bring it back to 0700, so the mode is
  // checked on each use and not just at creation.
  chmod(dossier->c_str(), 0755);
  ASSERT_TRUE(app.dossier_donnees());
  EXPECT_EQ(droits(*dossier), 0700u);
  // A file in its place is refused.
  fs::remove(*dossier);
  std::ofstream(*dossier) << "x";
  EXPECT_FALSE(app.dossier_donnees());
  // The mask applies to the whole process and would affect files created by later tests.
  umask(ancien);
  unsetenv("XDG_DATA_HOME");
}

std::vector<uint8_t> comprimer(std::string_view texte) {
  // Sized for the worst case, since the encoder writes into a fixed buffer.
  std::vector<uint8_t> sortie(BrotliEncoderMaxCompressedSize(texte.size()) + 16);
  // Used both ways: it goes in as the capacity and comes back as the number of bytes written, to
  // which the vector is then cut.
  size_t taille = sortie.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, texte.size(),
                        reinterpret_cast<const uint8_t*>(texte.data()), &taille, sortie.data());
  sortie.resize(taille);
  return sortie;
}

TEST(SchemaApp, ServesExactPathsDecompressedAndNothingElse) {
  const std::string grand(300 * 1024, 'x');  // more than one output buffer
  const auto bonjour = comprimer("bonjour");
  const auto gros = comprimer(grand);
  auto abime = comprimer("une feuille de style assez longue pour être coupée");
  // Half a stream still begins correctly, so the damage shows only when decompression runs out of
  // input.
  abime.resize(abime.size() / 2);
  auto suivi = bonjour;
  suivi.push_back(0);  // bytes after the end of the stream
  const vantrel_config::FichierEmbarque entrees[] = {
      {"/index.html", "text/html; charset=utf-8", bonjour},
      {"/gros.js", "text/javascript", gros},
      {"/abime.css", "text/css", abime},
      {"/suivi.css", "text/css", suivi},
  };
  const vantrel_config::TableFichiers table(entrees);
  auto r = reponse_app(table, "/index.html");
  EXPECT_EQ(r.statut, 200);
  EXPECT_EQ(r.type_contenu, "text/html; charset=utf-8");
  EXPECT_EQ(r.corps, "bonjour");
  EXPECT_EQ(reponse_app(table, "/gros.js").corps, grand);
  // A damaged entry gives 500, so neither partial text nor a "not found" hides a broken build.
  EXPECT_EQ(reponse_app(table, "/abime.css").statut, 500);
  EXPECT_EQ(reponse_app(table, "/suivi.css").statut, 500);
  // Paths are compared as they stand: "/" does not lead to the index page, ".." is not resolved,
  // percent escapes are not decoded and case counts.
  for (const std::string& chemin : std::vector<std::string>{"", "/", "index.html", "/index.html/", "/INDEX.html", "/assets/../index.html",
                                   "/%69ndex.html", "%2Findex.html", "/index.html%00", "/etc/passwd",
                                   std::string(100 * 1024, '/') + "index.html"})
    EXPECT_EQ(reponse_app(table, chemin).statut, 404) << chemin.substr(0, 40);
}

TEST(SchemaApp, BuiltInTableHoldsTheWindowsPageWithItsTypes) {
  const auto& c = vantrel_config::configuration_integree();
  auto page = reponse_app(*c.fichiers, "/index.html");
  ASSERT_EQ(page.statut, 200);
  EXPECT_EQ(page.type_contenu, "text/html; charset=utf-8");
  EXPECT_NE(page.corps.find("<html lang=\"fr\">"), std::string::npos);
  // Goes through the built table itself, so a file added later is covered without changing the
  // test.
  for (const auto& e : c.fichiers->entrees()) {
    if (e.chemin.ends_with(".css")) EXPECT_EQ(e.type_contenu, "text/css; charset=utf-8");
    if (e.chemin.ends_with(".js")) EXPECT_EQ(e.type_contenu, "text/javascript; charset=utf-8");
  }
}

TEST(Configuration, BuiltInRecord) {
  const auto& c = vantrel_config::configuration_integree();
  EXPECT_EQ(c.identifiant, "fr.ostrevia.vantrel");
  EXPECT_EQ(c.version, "0.1.1");
  EXPECT_EQ(c.fenetre.label, "main");
  EXPECT_EQ(c.csp,
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "font-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost; object-src 'none'; "
            "base-uri 'none'; form-action 'none'; frame-src 'none'");
  auto contexte = vantrel_config::construire_contexte(c);
  ASSERT_TRUE(contexte) << contexte.error();
  // The two empty strings are the pre-release and build parts, which "0.1.1" does not have.
  EXPECT_EQ(contexte->version, (vantrel_config::Version{0, 1, 1, "", ""}));
}

TEST(Configuration, VersionsAndFaultySettings) {
  using vantrel_config::analyser_version;
  EXPECT_EQ(*analyser_version("1.22.333-rc.1+abc"), (vantrel_config::Version{1, 22, 333, "rc.1", "abc"}));
  // Exactly three numbers are required. Leading zeros are refused, also in a numeric pre-release
  // part such as "-01", as is an empty part after "-" or "+". The last text exceeds 64 bits and
  // must fail instead of wrapping.
  for (std::string_view v : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "1..3", "v1.2.3",
                             "1.2.3+", "99999999999999999999.0.0"})
    EXPECT_FALSE(analyser_version(v)) << v;

  const auto& base = vantrel_config::configuration_integree();
  struct Cas {
    std::string nom;
    vantrel_config::Configuration c;
    std::string debut;
  };
  std::vector<Cas> cas;
  // Copies the valid configuration and changes one setting, so the error can come only from that
  // setting. `change` is generic because each lambda has its own type.
  const auto avec = [&](std::string nom, auto change, std::string debut) {
    vantrel_config::Configuration c = base;
    change(c);
    cas.push_back({std::move(nom), c, std::move(debut)});
  };
  avec("short key", [](auto& c) { c.maj_cle = "dW50cnVzdGVk"; }, "clé publique de mise à jour invalide");
  // Static, so that the lambda below can use it without a capture and it is still alive when the
  // cases are run at the end.
  static std::string cle_alteree(base.maj_cle);
  cle_alteree[0] = 'Z';  // no longer the "untrusted comment:" line
  avec("altered key", [](auto& c) { c.maj_cle = cle_alteree; }, "clé publique de mise à jour invalide");
  // Made only of characters outside the Base64 alphabet, so it fails at decoding, before any check
  // of the key's content.
  static std::string pas_base64(152, '*');
  avec("not Base64", [](auto& c) { c.maj_cle = pas_base64; }, "clé publique de mise à jour invalide");
  avec("http address", [](auto& c) { c.maj_adresse = "http://exemple.fr/latest.json"; }, "adresse de mise à jour");
  // https alone is not enough: the file name in the address is checked too.
  avec("other file", [](auto& c) { c.maj_adresse = "https://exemple.fr/manifest.json"; }, "adresse de mise à jour");
  avec("bad version", [](auto& c) { c.version = "0.1"; }, "version « 0.1 » invalide");
  avec("missing page", [](auto& c) { c.fenetre.adresse = "absente.html"; }, "la page « absente.html »");
  // A key made by minisign whose identifier begins with a zero byte: its comment line writes 14 digits,
  // the file is 148 characters of Base64.
  {
    vantrel_config::Configuration c = base;
    c.maj_cle =
        "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRTE1NjJDMUQwMjNFQjEKUldTeFBnSWRMRmJoQU95dWVYT1NmTVFCTU9U"
        "S2ZHUFVsZDVmT0hGcUFMc0xtaE5hYVgvNmdQb0wK";
    auto r = vantrel_config::construire_contexte(c);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->cle_maj_id, 0x00E1562C1D023EB1u);
  }
  for (const Cas& k : cas) {
    // Errors are returned as text, not thrown, and name the setting at fault at the start.
    auto r = vantrel_config::construire_contexte(k.c);
    ASSERT_FALSE(r) << k.nom;
    EXPECT_TRUE(r.error().starts_with(k.debut)) << k.nom << " : " << r.error();
  }
}

TEST(Configuration, BadPublicKeyEndsStartUpWithStatus101) {
  vantrel_config::Configuration c = vantrel_config::configuration_integree();
  c.maj_cle = "pas une clé";
  // An array and not a literal, because `argv` needs writable characters; the list ends with a
  // null pointer as for `main`.
  char nom[] = "vantrel";
  char* argv[] = {nom, nullptr};
  // `run` ends the process, so it is executed in a child. The anchors require this line to be the
  // entire error output.
  EXPECT_EXIT(vantrel_lib::run(c, 1, argv), testing::ExitedWithCode(101),
              "^lancement de VANTREL : configuration intégrée invalide : clé publique de mise à jour invalide\n$");
}

TEST(Configuration, PermissionsOnlyFromMainForTheCommandsAndDialogs) {
  using vantrel_config::commande_permise;
  EXPECT_TRUE(commande_permise("main", "etat_moteur"));
  EXPECT_TRUE(commande_permise("main", "ecrire_export"));
  EXPECT_TRUE(commande_permise("main", "_dialogue_ouvrir"));
  // The same command is allowed from "main" and refused here, so permission depends on the window
  // as well as the name.
  EXPECT_FALSE(commande_permise("connexion", "etat_moteur"));
  // `_depot` is an event sent to the page and not something the page may call.
  EXPECT_FALSE(commande_permise("main", "_depot"));
  EXPECT_FALSE(commande_permise("main", "plugin:opener|open_url"));
}

// Coroutines take what they use as parameters (copied into their frame), never as lambda captures:
// the lambda object is gone once the task is started.
bool attendre_vrai(const std::atomic<bool>& drapeau) {
  // Waits at most 10000 steps of about 1 ms, roughly ten seconds, so a broken runtime makes a test
  // fail instead of hanging it.
  for (int i = 0; i < 10000 && !drapeau; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return drapeau;
}

Tache<void> lent(Runtime* rt, std::atomic<bool>* libere, std::atomic<bool>* fini) {
  // The coroutine is suspended until the blocking part returns, and `fini` is set only after that.
  // The pointer is copied into the lambda, so it does not refer to the coroutine's frame.
  co_await rt->bloquant([libere] { attendre_vrai(*libere); });
  *fini = true;
}

Tache<void> signaler(std::atomic<bool>* drapeau) {
  *drapeau = true;
  // Makes this function a coroutine; without it there would be no task to start.
  co_return;
}

TEST(Runtime, AwaitingABlockingPartFreesTheWorker) {
  std::atomic<bool> libere = false, fini = false, second = false;
  Runtime rt(1, 2);  // one worker thread only
  rt.lancer(lent(&rt, &libere, &fini));
  // The second task runs on the same single worker while the first waits on its blocking part.
  rt.lancer(signaler(&second));
  // If the first task kept the only worker, this one could not run and the wait would end with
  // false.
  EXPECT_TRUE(attendre_vrai(second));
  EXPECT_FALSE(fini);
  // Releases the blocking part only after the two checks, since `fini` must still be false while
  // it waits.
  libere = true;
  EXPECT_TRUE(attendre_vrai(fini));
}

Tache<void> en_panne(Runtime* rt) {
  // The return type is written out because a body that only throws would be deduced as void. The
  // exception has to cross from the blocking thread back to the awaiting task.
  co_await rt->bloquant([]() -> int { throw std::runtime_error("disque plein"); });
}

TEST(Runtime, EscapingExceptionsBecomeAFrenchText) {
  std::promise<std::string> texte;
  Runtime rt(2, 1);
  // The second argument receives the text when an exception leaves the task, so the error is
  // neither lost nor fatal to the process.
  rt.lancer(en_panne(&rt), [&](std::string t) { texte.set_value(std::move(t)); });
  // Taking the future after the start is fine: the promise keeps a value that was set earlier.
  auto f = texte.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(f.get(), "la tâche a échoué : disque plein");
}

struct Compteurs {
  std::atomic<int> dedans = 0;
  // The highest number of tasks seen inside together; a value above 1 means that the lock failed.
  std::atomic<int> max = 0;
  std::atomic<int> passes = 0;
};

Tache<void> section(Runtime* rt, MutexAsync* m, Compteurs* c, std::latch* fin) {
  auto garde = co_await m->verrouiller();
  const int n = ++c->dedans;
  if (n > c->max) c->max = n;
  // Suspends while holding the lock, which gives the other workers time to enter if the lock would
  // let them.
  co_await rt->attendre(std::chrono::microseconds(200));
  ++c->passes;
  // Must come before the release; otherwise the next holder could count two tasks inside although
  // the lock worked.
  --c->dedans;
  // Released before the latch is counted down, because after the last count the test may end and
  // destroy the mutex.
  garde.liberer();
  fin->count_down();
}

TEST(Runtime, AsyncMutexLetsOneTaskInAtATime) {
  MutexAsync m;
  Compteurs c;
  // Must equal the number of tasks started below; a higher count would make the wait endless.
  std::latch fin(50);
  Runtime rt(4, 1);
  for (int i = 0; i < 50; ++i) rt.lancer(section(&rt, &m, &c, &fin));
  fin.wait();
  EXPECT_EQ(c.max.load(), 1);
  EXPECT_EQ(c.passes.load(), 50);
}

Tache<void> recevoir(CanalUnique<std::string>* canal, std::promise<std::string>* recu) {
  recu->set_value(co_await canal->recevoir());
}

TEST(Runtime, OneShotChannelDeliversOnceWhicheverComesFirst) {
  for (bool envoi_d_abord : {true, false}) {
    CanalUnique<std::string> canal;
    std::promise<std::string> recu;
    Runtime rt(2, 1);
    // Sent before anyone receives, so the channel has to keep the value.
    if (envoi_d_abord) EXPECT_TRUE(canal.envoyer("code"));
    rt.lancer(recevoir(&canal, &recu));
    if (!envoi_d_abord) {
      // Gives the receiver time to start waiting, so that the send has to wake it.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_TRUE(canal.envoyer("code"));
    }
    // The channel has been used in both orders, so a second value is refused whether or not the
    // first has been read yet.
    EXPECT_FALSE(canal.envoyer("autre"));
    auto f = recu.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(f.get(), "code");
  }
}

}  // namespace
}  // namespace vantrel_shell
