// The page's calls through the `ipc` scheme: matching, order of channel messages and replies,
// concurrency with the blocking pool, reloads, refusals; then the application's own dispatcher.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <future>

#include "lib/demarrage.hpp"
#include "lib/etat_moteur.hpp"
#include "lib/repartiteur.hpp"
#include "outils.hpp"
#include "processus.hpp"

namespace {

using namespace vantrel_test;
using Json = nlohmann::json;
using vantrel_shell::Appel;
using vantrel_shell::Tache;

// The blocking part of "lent" waits for this, set by the test.
std::atomic<bool> g_libere = false;

// A small dispatcher of its own: any name the test needs.
bool repartiteur_test(Appel& appel) {
  // Gives the arguments back untouched, so a test can tell from the content which call a reply
  // belongs to.
  if (appel.nom == "ping") {
    appel.reponse.succes(appel.arguments);
    return true;
  }
  if (appel.nom == "lent") {
    // The call moves into the task, so `appel` must not be touched after this statement. The true
    // returned below only says that the name was known; the reply comes later, from the coroutine.
    vantrel_lib::lancer_tache(std::move(appel), [](Appel& a) -> Tache<void> {
      // The wait sits on the blocking pool, which leaves the GTK loop free to serve other calls.
      // The loop ends only when a test sets `g_libere`, so a test that calls "lent" has to set it.
      co_await a.application->runtime().bloquant([] {
        while (!g_libere) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      });
      a.reponse.succes("lent");
    });
    return true;
  }
  if (appel.nom == "flux") {
    vantrel_lib::lancer_tache(std::move(appel), [](Appel& a) -> Tache<void> {
      auto canal = vantrel_shell::decoder<vantrel_shell::Canal>(a, "canal");
      auto n = vantrel_shell::decoder<uint64_t>(a, "n");
      // Either argument failing to decode rejects the call before anything is sent on the channel.
      if (!canal || !n) {
        a.reponse.echec("arguments");
        co_return;
      }
      // Sends 0 to n-1 and only then replies with n: for n = 10000 the last message is 9999. The
      // page can thus check both the order and that the reply comes last.
      for (uint64_t i = 0; i < *n; ++i) canal->envoyer(i);
      a.reponse.succes(*n);
    });
    return true;
  }
  if (appel.nom == "canal_force") {
    // Sends on a channel it was never given.
    appel.reponse.succes(vantrel_shell::Canal(appel.application, appel.page, 999).envoyer("intrus"));
    return true;
  }
  // An unknown name is reported by returning false without replying; the page then gets "Command
  // absente not found".
  return false;
}

// One open window per test. `config` is declared before `app`, so it exists when the application
// is built from it and is destroyed after it.
struct Fenetre {
  ConfigurationTest config = page_pont();
  std::unique_ptr<vantrel_shell::ApplicationGtk> app;
  // Returns once the page has loaded and its script has set `window.pret`, so a test may call
  // `appeler` at once. EXPECT is used because ASSERT cannot leave a constructor; after a failure
  // here the test body still runs.
  explicit Fenetre(vantrel_shell::Repartiteur r = repartiteur_test, bool toute_commande = true) {
    vantrel_shell::OptionsFenetre o;
    o.ephemere = true;
    o.a_la_fermeture = [] {};
    // When `toute_commande` is false, `permise` keeps its default, which the tests of the
    // application's own dispatcher rely on.
    if (toute_commande) o.permise = [](std::string_view) { return true; };
    app = std::make_unique<vantrel_shell::ApplicationGtk>(config.configuration(), std::move(r), std::move(o));
    vantrel_lib::enregistrer_etats(*app);
    EXPECT_TRUE(ouvrir_et_charger(*app));
    EXPECT_TRUE(attendre([&] { return executer(app->vue(), "return window.pret === true;") == Json(true); }));
  }
  std::optional<Json> js(const std::string& corps, std::chrono::milliseconds delai = std::chrono::seconds(60)) {
    return executer(app->vue(), corps, delai);
  }
};

// All the calls are pending together and each carries its index and an accented text, so a swapped
// reply or broken UTF-8 makes `every` false.
TEST(Transport, TwoHundredConcurrentCallsGetTheirOwnReplies) {
  Fenetre f;
  auto r = f.js(R"js(
    const appels = [];
    for (let i = 0; i < 200; i++) appels.push(appeler("ping", { n: i, texte: "é" + i }));
    const reponses = await Promise.all(appels);
    return reponses.every((r, i) => r.n === i && r.texte === "é" + i);
  )js");
  EXPECT_EQ(r, Json(true));
}

// The messages are counted right after the await, with no further waiting: one that arrived behind
// the reply would be missing from the 10000.
TEST(Transport, ChannelMessagesAllArriveInOrderBeforeTheReply) {
  Fenetre f;
  auto r = f.js(R"js(
    recus.length = 0;
    const canal = prochainId();
    const n = await appeler("flux", { canal: { __canal: canal }, n: 10000 });
    const miens = recus.filter((m) => m.canal === canal).map((m) => m.message);
    return { n, compte: miens.length, ordre: miens.every((v, i) => v === i) };
  )js");
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["n"], 10000);
  EXPECT_EQ((*r)["compte"], 10000);
  EXPECT_EQ((*r)["ordre"], true);
}

// The promise of "lent" is parked in `window.lent` instead of being awaited. "vite" therefore has
// to come back while `g_libere` is still false, which a dispatcher blocking the loop could not do.
TEST(Transport, SynchronousCallServedWhileAnAsynchronousOneWaitsOnItsBlockingPart) {
  g_libere = false;
  Fenetre f;
  EXPECT_EQ(f.js(R"js(
    window.lent = appeler("lent");
    return await appeler("ping", "vite");
  )js"), Json("vite"));
  g_libere = true;
  EXPECT_EQ(f.js("return await window.lent;"), Json("lent"));
}

// The 50 ms pause lets the three calls leave the page before the reload, and their `catch` absorbs
// the rejection if the reload breaks them off.
TEST(Transport, ReloadWithCallsPendingDropsTheLateRepliesAndKeepsServing) {
  g_libere = false;
  Fenetre f;
  ASSERT_TRUE(f.js(R"js(
    window.lents = [1, 2, 3].map(() => appeler("lent").catch(() => "perdu"));
    await new Promise((ok) => setTimeout(ok, 50));
    return 1;
  )js"));
  const uint64_t avant = f.app->page();
  webkit_web_view_reload(f.app->vue());
  // The end of loading alone would not do, since it could be seen before the reload has begun; the
  // changed page number shows that a new page has taken over.
  ASSERT_TRUE(attendre([&] { return f.app->page() != avant && !webkit_web_view_is_loading(f.app->vue()); }));
  ASSERT_TRUE(attendre([&] { return f.js("return window.pret === true;") == Json(true); }));
  g_libere = true;  // the old page's calls now reply, into nothing
  // Gives the late replies time to do harm, if they could, before the new page is questioned. The
  // "|0" expected below shows that nothing reached `recus` either.
  patienter(std::chrono::milliseconds(300));
  // The new page's ids start again at 1: an old reply must never answer them.
  EXPECT_EQ(f.js(R"js(
    const r = await Promise.all([appeler("ping", 1), appeler("ping", 2), appeler("ping", 3)]);
    return r.join(",") + "|" + recus.length;
  )js"), Json("1,2,3|0"));
}

TEST(Transport, RefusedCallsAndForgedChannels) {
  Fenetre f;
  // The doubled backslash passes through the raw C++ string and JavaScript makes it one, so the
  // body really holds the escape for a lone surrogate, which the native reader must refuse.
  auto r = f.js(R"js(
    recus.length = 0;
    const resultat = {
      illisible: await statut("ping", "pas du json"),
      sans_id: await statut("ping", JSON.stringify({ arguments: {} })),
      id_texte: await statut("ping", JSON.stringify({ id: "1", arguments: {} })),
      surrogate: await statut("ping", '{"id":5,"arguments":"\\ud800"}'),
      get: (await fetch("ipc://localhost/ping")).status,
      force: await appeler("canal_force"),
    };
    try { await appeler("absente"); } catch (e) { resultat.absente = e.message; }
    try { await appeler("Etat moteur"); } catch (e) { resultat.espace = e.message; }
    resultat.recus = recus.length;
    return resultat;
  )js");
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["illisible"], 400);
  EXPECT_EQ((*r)["sans_id"], 400);
  EXPECT_EQ((*r)["id_texte"], 400);
  EXPECT_EQ((*r)["surrogate"], 400);
  EXPECT_EQ((*r)["get"], 405);
  // The reply is what `envoyer` returned for channel 999: false, and the empty `recus` confirms
  // that the message went nowhere.
  EXPECT_EQ((*r)["force"], false);
  EXPECT_EQ((*r)["absente"], "Command absente not found");
  EXPECT_EQ((*r)["espace"], "Command Etat moteur not found");
  EXPECT_EQ((*r)["recus"], 0);
}

TEST(Transport, AnotherWebViewIsNotHeard) {
  Fenetre f;
  // A second view in the same context, on the same page.
  WebKitWebView* autre = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(f.app->vue()));
  // The view is never put in a container, so the test takes the floating reference itself and
  // gives it back at the end.
  g_object_ref_sink(autre);
  webkit_web_view_load_uri(autre, "app://localhost/index.html");
  ASSERT_TRUE(attendre([&] { return executer(autre, "return window.pret === true;") == Json(true); }));
  EXPECT_EQ(executer(autre, R"js(return await statut("ping", JSON.stringify({ id: 1, arguments: 1 }));)js"), Json(403));
  // The same body from the window's own view is accepted, so the 403 above comes from which view
  // asked and not from the request.
  EXPECT_EQ(f.js(R"js(return await statut("ping", JSON.stringify({ id: 1, arguments: 1 }));)js"), Json(200));
  g_object_unref(autre);
}

// The first body is written by hand with 100000 nested arrays and sent beside three other bad
// calls, one with 5 MiB of numbers. Each must get its own error, in its own place in the result.
TEST(Transport, BadArgumentsNeverCrashAndStayWithTheirCall) {
  Fenetre f(vantrel_lib::repartir, false);
  auto r = f.js(R"js(
    const profond = '{"id":' + prochainId() + ',"arguments":{"id":' + "[".repeat(100000) + "]".repeat(100000) + "}}";
    const s = await fetch("ipc://localhost/conversation_supprimer", { method: "POST", body: profond });
    const octets = new Array(5 * 1024 * 1024).fill(200);
    const resultats = await Promise.all([
      s.json(),
      appeler("compte_document", { organisation: "o", nom: "n", mime: "m", octets }).catch((e) => e.message),
      appeler("conversation_supprimer", { id: 7 }).catch((e) => e.message),
      appeler("conversation_supprimer", { id: "\ud800" }).catch((e) => e.message),
    ]);
    return resultats;
  )js", std::chrono::seconds(120));
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[0]["erreur"], "arguments trop imbriqués (plus de 256 niveaux)");
  // Decoded whole, then refused locally: nobody is signed in.
  EXPECT_EQ((*r)[1], nlohmann::json::parse(R"({"statut":401,"corps":{"error":"not_authenticated"}})"));
  const std::string type_invalide = (*r)[2].get<std::string>();
  EXPECT_TRUE(type_invalide.starts_with("invalid args `id` for command `conversation_supprimer`: ")) << type_invalide;
  // A lone surrogate: JSON.stringify escapes it, the native reader refuses the body.
  EXPECT_EQ((*r)[3], "statut 400");
}

TEST(Transport, EtatMoteurFromThePageEqualsTheDriversAnswer) {
  // The window with the application's dispatcher, its states and its background engine load.
  Fenetre f(vantrel_lib::repartir, false);
  vantrel_shell::Application* app = f.app.get();
  // The load has its own thread because this one must keep turning the GTK loop, without which
  // `f.js` would get no answer.
  std::thread([app] { vantrel_lib::lancer_moteur(*app); }).detach();
  std::optional<Json> page;
  // `page` keeps the last answer, the first whose status is no longer "chargement"; the
  // comparisons below use that one.
  ASSERT_TRUE(attendre([&] {
    page = f.js("return await appeler('etat_moteur');");
    return page && (*page)["statut"] != "chargement";
  }, std::chrono::seconds(120)));
  // The event reached the page too, with the same status.
  EXPECT_EQ(f.js("return recus.filter((m) => m.evenement === 'etat-moteur').map((m) => m.donnees);"),
            Json::array({*page}));

  // The driver in the test process's own folders, so that both see the same key file (or none).
  Processus pilote(VANTREL_PILOTE, {}, environnement_prive(std::getenv("HOME")));
  // Reads past the driver's earlier lines until its engine event, so that the question is put
  // after the load and not during it.
  while (auto l = pilote.lire_ligne())
    if (Json::parse(*l).value("evenement", "") == "etat-moteur") break;
  pilote.ecrire(R"({"id":1,"commande":"etat_moteur","arguments":{}})");
  auto ligne = pilote.lire_ligne();
  ASSERT_TRUE(ligne);
  EXPECT_EQ(Json::parse(*ligne)["ok"], *page);
  // Without this, two engines failing in the same way would also compare equal.
  EXPECT_EQ((*page)["statut"], "pret");
}

}  // namespace
