// Measured only: preparing a 2 KB question with a 100 KB Word file on the shipped engine, and the
// time from sending a turn to its first "token" message on the page's channel over the loopback
// gateway, without an attachment and with 1 MiB of protected text as a Word attachment.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "assistant/envoi_tour.hpp"
#include "assistant/preparation.hpp"
#include "fausse_passerelle.hpp"
#include "lib/etat_moteur.hpp"
#include "merovan_docx/export.hpp"
#include "ostrevia_local/artefacts.hpp"

namespace {

namespace fs = std::filesystem;
using Horloge = std::chrono::steady_clock;
using vantrel_assistant::EtatAssistant;
using vantrel_assistant::EtatCompte;

// Notes when the first channel message arrives.
class ApplicationChrono : public vantrel_shell::ApplicationEnregistreuse {
 public:
  explicit ApplicationChrono(fs::path dossier) : dossier_(std::move(dossier)) {}
  std::expected<fs::path, std::string> dossier_donnees() override { return dossier_; }
  // Only the first message since the last rearmer() is timed, whatever it contains, so the later
  // "final" event cannot move the instant. The lock lets the message arrive on another thread than
  // the one waiting in premier().
  bool envoyer_canal(uint64_t, uint64_t, const nlohmann::ordered_json&) override {
    std::lock_guard verrou(mutex_);
    if (!premier_) {
      premier_ = Horloge::now();
      pret_.notify_all();
    }
    return true;
  }
  // Must run before each turn is sent. Otherwise premier() would return at once with the instant
  // of the previous turn, which is earlier than the new start.
  void rearmer() {
    std::lock_guard verrou(mutex_);
    premier_.reset();
  }
  // Returns at once if a message has already been noted, because the predicate is checked before
  // sleeping. The wait has no time limit, so call it only for a turn that sends at least one
  // message.
  Horloge::time_point premier() {
    std::unique_lock verrou(mutex_);
    pret_.wait(verrou, [&] { return premier_.has_value(); });
    return *premier_;
  }

 private:
  fs::path dossier_;
  std::mutex mutex_;
  std::condition_variable pret_;
  std::optional<Horloge::time_point> premier_;
};

struct Banc {
  fs::path dossier;
  std::unique_ptr<ApplicationChrono> application;
  std::shared_ptr<EtatAssistant> assistant = std::make_shared<EtatAssistant>();
  std::shared_ptr<EtatCompte> compte = std::make_shared<EtatCompte>();
  std::shared_ptr<vantrel_lib::EtatMoteur> moteur = std::make_shared<vantrel_lib::EtatMoteur>();

  Banc() {
    // mkdtemp overwrites the six X characters in place, so the template has to be a modifiable
    // string.
    std::string modele = (fs::temp_directory_path() / "vantrel-bench-XXXXXX").string();
    dossier = ::mkdtemp(modele.data());
    application = std::make_unique<ApplicationChrono>(dossier);
    application->etats().enregistrer(assistant);
    application->etats().enregistrer(compte);
    application->etats().enregistrer(moteur);
    ostrevia_local::stockage::Cle cle;
    cle.octets.fill(0x5a);
    // With base_ already filled, EtatAssistant::base hands out this store and never reaches
    // ouvrir_base, so the benchmark does not ask the system for a key.
    assistant->base_.emplace(ostrevia_local::stockage::Base::ouvrir((dossier / "vantrel.db").string(), cle).value());
  }
  ~Banc() { fs::remove_all(dossier); }

  // Runs a task on the application's runtime and blocks the calling thread until its result is
  // there. The wrapper coroutine awaits the task and passes the value through the promise, which
  // both sides share so that it lives as long as either needs it.
  template <class T>
  T attendre(vantrel_shell::Tache<T> tache) {
    auto promesse = std::make_shared<std::promise<T>>();
    auto futur = promesse->get_future();
    // The task and the promise are parameters, not captures: parameters are moved into the
    // coroutine frame, while captures would vanish with the temporary lambda at the end of this
    // statement.
    application->runtime().lancer([](vantrel_shell::Tache<T> t, std::shared_ptr<std::promise<T>> p) -> vantrel_shell::Tache<void> {
      p->set_value(co_await std::move(t));
    }(std::move(tache), promesse));
    return futur.get();
  }
};

// Repeats the sentence past the wanted size, then cuts it to exactly that many bytes: 2 << 10
// gives 2,048. Accented letters take two bytes in UTF-8, so there are fewer characters than bytes.
std::string texte_de(std::size_t octets) {
  const std::string phrase =
      "M. Jean Dupont a rencontré Mme Claire Martin à Lyon le 3 mars pour parler de son logement. ";
  std::string t;
  while (t.size() < octets) t += phrase;
  t.resize(octets);
  return t;
}

void BM_Preparer(benchmark::State& state) {
  Banc banc;
  auto moteur = ostrevia_local::Moteur::charger(ostrevia_local::Artefacts::depuis_racine(VANTREL_ARTEFACTS), 0);
  if (!moteur) return state.SkipWithError(moteur.error().message().c_str());
  (void)banc.moteur->publier(*moteur);
  const fs::path docx = banc.dossier / "cr.docx";
  {
    auto octets = merovan_docx::export_to_word(texte_de(100 << 10), "", {}).value();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // anything reads the document.
    std::ofstream(docx, std::ios::binary).write(reinterpret_cast<const char*>(octets.data()),
                                                 static_cast<std::streamsize>(octets.size()));
  }
  banc.application->autorisations().accorder_lecture(docx);
  const std::string question = texte_de(2 << 10);
  for (auto _ : state) {
    // The result is taken back out of the assistant state by its operation identifier on every
    // pass. That call is inside the loop, so its cost is part of the measured time.
    auto apercu = banc.attendre(vantrel_assistant::preparer(*banc.application, *banc.assistant, std::nullopt, question,
                                                            {docx}));
    if (!apercu) return state.SkipWithError(apercu.error().c_str());
    (void)banc.assistant->prendre_preparation(apercu->operation);
  }
}
BENCHMARK(BM_Preparer)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_EnvoyerJusquAuPremierToken(benchmark::State& state) {
  Banc banc;
  vantrel_passerelle::essai::FaussePasserelle g;
  g.repondre(vantrel_passerelle::essai::Script()
                 .tete(200)
                 .morceau("event: token\ndata: {\"content\":\"Bonjour\"}\n\n")
                 .morceau("event: final\ndata: {}\n\n")
                 .fin());
  // EtatAssistant::passerelle returns a client that is already set, so turns go to the loopback
  // gateway and not to the configured address.
  banc.assistant->passerelle_ =
      std::make_shared<vantrel_passerelle::Passerelle>(vantrel_passerelle::essai::passerelle_essai(g.adresse()));
  const std::size_t taille_piece = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    // The preparation is built by hand, so no engine is loaded here. The protected question, the
    // mapping and the PER counter must agree: one person, numbered 1.
    vantrel_assistant::Preparation p;
    p.question.texte_original = "Que faire pour Jean Dupont ?";
    p.question.texte_protege = "Que faire pour <PER_1> ?";
    p.correspondance = {{{"Jean Dupont", "<PER_1>"}}, {{"PER", 1}}};
    if (taille_piece > 0) {
      ostrevia_local::resultat::Resultat piece;
      piece.texte_protege = std::string(taille_piece, 'a');
      // Breaks the text into lines of 80 letters and a newline, at indexes 80, 161, 242 and so on.
      // For 1 MiB that makes 12,945 full lines and a last one of 31 letters.
      for (std::size_t i = 80; i < piece.texte_protege.size(); i += 81) piece.texte_protege[i] = '\n';
      p.pieces.emplace_back("piece.docx", std::move(piece));
    }
    banc.assistant->deposer_preparation("op", std::move(p));
    banc.application->rearmer();
    const auto debut = Horloge::now();
    // Returns when the whole turn has ended, later than the instant being measured, which is why
    // the time is taken from premier() below.
    auto issue = banc.attendre(vantrel_assistant::envoyer_tour(*banc.application, *banc.assistant, *banc.compte, "op",
                                                               vantrel_shell::Canal(banc.application.get(), 1, 1)));
    if (!issue) return state.SkipWithError(issue.error().c_str());
    state.SetIterationTime(std::chrono::duration<double>(banc.application->premier() - debut).count());
  }
}
// Manual time reports only what SetIterationTime was given, leaving out the building of the
// attachment and the rest of the turn.
BENCHMARK(BM_EnvoyerJusquAuPremierToken)->Arg(0)->Arg(1 << 20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
