// The engine façade over the real pipeline: loading from the shipped files and its failures, the
// model adapter, pseudonymisation and the warm-up. A backend double stands in for ONNX Runtime where
// a test needs the model to fail or to answer something chosen.
#include "ostrevia_local/moteur.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "merovan_core/pack.hpp"
#include "merovan_ner/labels.hpp"
#include "ner_test_support.hpp"
#include "test_pack.hpp"

namespace ostrevia_local {
namespace {

using merovan_core::testing::ScratchDir;
using merovan_ner::NerError;

// Absolute (the folder is given relative to where the tests run): links made elsewhere point at it.
const std::filesystem::path kRacine = std::filesystem::absolute(std::filesystem::path(VANTREL_RESOURCES_DIR) / "artefacts");
const std::filesystem::path kModele = kRacine / "ner7l_fp32";

// The engine of the shipped files, loaded once for the tests that only use it.
const Moteur& moteur_livre() {
  // A function-local static is initialised once, on first use, even if several threads arrive
  // together. The tests then share this one engine through a const reference.
  static const std::shared_ptr<Moteur> moteur = [] {
    auto m = Moteur::charger(Artefacts::depuis_racine(kRacine), 0);
    if (!m) {
      ADD_FAILURE() << m.error().message();
      // The function must return a reference, so there is nothing to hand back without an engine.
      // The failure is recorded first, then the whole test process stops.
      std::abort();
    }
    return *m;
  }();
  return *moteur;
}

using merovan_ner::testing::ScriptedBackend;

// Every token gets `rangee` as its scores.
ScriptedBackend::Script rangee_partout(std::vector<float> rangee) {
  // The row is captured by value because the script outlives this call. The answer is one flat
  // array, token after token: 3 tokens and 7 classes give 21 scores. The row must hold at least
  // `classes` values, since that many are copied from its start.
  return [rangee](size_t, std::span<const int64_t> ids, size_t classes) -> ScriptedBackend::Answer {
    std::vector<float> sortie;
    for (size_t t = 0; t < ids.size(); ++t)
      sortie.insert(sortie.end(), rangee.begin(), rangee.begin() + classes);
    return sortie;
  };
}

ScriptedBackend::Script en_panne(NerError erreur) {
  return [erreur](size_t, std::span<const int64_t>, size_t) -> ScriptedBackend::Answer {
    return std::unexpected(erreur);
  };
}

// Index 0 is the "O" class and index 1 is B-PER. A score of 10 against six zeros gives the winner
// a softmax probability of about 0.9997, so the choice is never close.
const std::vector<float> kToutO = {10, 0, 0, 0, 0, 0, 0};
const std::vector<float> kToutBPer = {0, 10, 0, 0, 0, 0, 0};

// The shipped tokenizer and labels with a scripted model; `*backend` observes its calls.
OnnxNer adaptateur(ScriptedBackend::Script script, const ScriptedBackend** backend) {
  auto tokenizer = merovan_ner::load_tokenizer(kModele);
  EXPECT_TRUE(tokenizer);
  auto scripte = std::make_unique<ScriptedBackend>(std::move(script));
  *backend = scripte.get();
  // The adapter takes ownership of the backend. Moving the unique_ptr does not move the object, so
  // the borrowed pointer handed to the caller stays usable, but only as long as the adapter that
  // owns it lives.
  return OnnxNer(std::move(*tokenizer), std::move(scripte), merovan_ner::testing::seven_labels());
}

// An engine over `pack` (a JSON document; the minimal pack detects nothing by itself) with a
// scripted model.
std::shared_ptr<Moteur> moteur_scripte(const nlohmann::ordered_json& pack, ScriptedBackend::Script script,
                                       const ScriptedBackend** backend) {
  // The scratch directory is local to this function, so the pack is loaded here, while its file is
  // still there.
  ScratchDir dossier;
  auto lu = merovan_core::pack::Pack::load(dossier.write_pack(pack));
  EXPECT_TRUE(lu) << lu.error().message();
  auto pipeline = merovan_core::Pipeline::create(std::move(*lu));
  EXPECT_TRUE(pipeline) << pipeline.error().message();
  // The description is left at its defaults and the document reader gets paths that need not
  // exist: the tests using this engine pass text directly and read no document.
  return std::make_shared<Moteur>(modele::InfoModele{}, std::move(*pipeline),
                                  documents::Lecteur{"/absent/vantrel-lecteur", "/absent/libpdfium.so", {}},
                                  adaptateur(std::move(script), backend));
}

// A long French text: its tokens fill several model windows.
std::string texte_long(size_t phrases) {
  std::string t;
  for (size_t i = 0; i < phrases; ++i)
    t += "Jean Dupont habite à Lyon depuis plusieurs années avec sa famille. ";
  return t;
}

TEST(Moteur, LoadsTheShippedFilesAndPassesItsWarmUp) {
  const Moteur& m = moteur_livre();
  EXPECT_EQ(m.info().nom, "ner7l_fp32");
  // If the manifest gave no digest, the comparison would be with an empty string and fail as an
  // ordinary expectation instead of dereferencing an empty optional.
  EXPECT_EQ(m.info().empreinte, m.info().empreinte_attendue.value_or(""));
  EXPECT_EQ(m.pdfium(), kRacine / "pdfium" / "libpdfium.so");
  EXPECT_EQ(m.lecteur().programme, kRacine / "lecteur" / "vantrel-lecteur");
  auto pret = m.prechauffer();
  EXPECT_TRUE(pret) << pret.error().message();
}

TEST(Moteur, LoadFailuresNameTheFailingStep) {
  const std::string pack_livre = [] {
    std::ifstream in(kRacine / "pack" / "pack.json", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  auto pack_version_7 = nlohmann::ordered_json::parse(pack_livre);
  pack_version_7["format_version"] = 7;
  auto pack_regles_invalides = merovan_core::testing::minimal_pack();
  // An opening parenthesis alone is not a valid regular expression. The pack still reads as a
  // document, so the failure appears later, when the pipeline compiles its rules.
  merovan_core::testing::set_rule_code(pack_regles_invalides, "phone_separators", "(");

  struct Cas {
    std::string nom;
    std::vector<std::string> fichiers_absents;   // of the model directory
    std::optional<nlohmann::ordered_json> pack;  // none: the shipped pack; null: no pack file
    std::optional<std::string> onnx;             // replaces model.onnx
    std::string debut;                           // of the expected text, after the path root
  };
  // The rows follow the order of loading: model description, pack, pipeline, tokenizer, labels,
  // then the ONNX session. The first row breaks two steps to show which comes first; the others
  // break one each. In the last row the replaced file can still be described, so the load gets as
  // far as opening it before it fails.
  const std::vector<Cas> cas = {
      {"model.onnx missing: the description fails before the pack is read",
       {"model.onnx"},
       nlohmann::ordered_json(nullptr),
       std::nullopt,
       "chargement du moteur : {modele}/model.onnx : No such file"},
      {"pack missing",
       {},
       nlohmann::ordered_json(nullptr),
       std::nullopt,
       "chargement du moteur : lecture du pack : "},
      {"pack of format version 7",
       {},
       pack_version_7,
       std::nullopt,
       "chargement du moteur : version de pack 7 non prise en charge (attendu 8)"},
      {"pipeline construction",
       {},
       pack_regles_invalides,
       std::nullopt,
       "chargement du moteur : pipeline : règles : "},
      {"tokenizer.json missing",
       {"tokenizer.json"},
       std::nullopt,
       std::nullopt,
       "chargement du moteur : tokenizer : "},
      {"config.json missing",
       {"config.json"},
       std::nullopt,
       std::nullopt,
       "chargement du moteur : entrée/sortie : "},
      {"model.onnx not a model",
       {},
       std::nullopt,
       std::string("pas un modèle"),
       "chargement du moteur : ouverture de {modele}/model.onnx : onnx runtime : "},
  };
  for (const Cas& c : cas) {
    ScratchDir racine;
    const auto modele = racine.path() / "ner7l_fp32";
    std::filesystem::create_directories(modele);
    std::filesystem::create_directories(racine.path() / "pack");
    for (const char* f : {"model.onnx", "tokenizer.json", "config.json", "manifest.json"}) {
      if (std::find(c.fichiers_absents.begin(), c.fichiers_absents.end(), f) != c.fichiers_absents.end())
        continue;
      // Links let each case assemble its own directory while the shipped files stay in place.
      // Their targets have to be absolute, because a relative one would be resolved from the
      // scratch directory.
      std::filesystem::create_symlink(kModele / f, modele / f);
    }
    if (c.onnx) {
      // The link has to go before the write: opening it for writing would follow it and overwrite
      // the shipped model.
      std::filesystem::remove(modele / "model.onnx");
      racine.write("ner7l_fp32/model.onnx", *c.onnx);
    }
    // The three states of `pack` part here: no value links the shipped pack, a JSON null leaves
    // the file out so that reading it fails, and any other document is written in its place.
    if (!c.pack) {
      std::filesystem::create_symlink(kRacine / "pack" / "pack.json", racine.path() / "pack" / "pack.json");
    } else if (!c.pack->is_null()) {
      racine.write_pack(*c.pack, "pack/pack.json");
    }
    auto m = Moteur::charger(Artefacts::depuis_racine(racine.path()), 0);
    ASSERT_FALSE(m) << c.nom;
    EXPECT_TRUE(m.error().est<Erreur::Chargement>()) << c.nom;
    std::string debut = c.debut;
    // The scratch path is known only at run time, so the table carries a placeholder, 8 characters
    // long. Only the first occurrence is replaced, and no row has more than one.
    if (auto p = debut.find("{modele}"); p != std::string::npos) debut.replace(p, 8, modele.string());
    EXPECT_TRUE(m.error().message().starts_with(debut)) << c.nom << "\n" << m.error().message();
    // The model layer's error text can start with "ner: ", as the adapter's own failures do. A
    // loading error must name its step without that prefix.
    EXPECT_EQ(m.error().message().find("ner: "), std::string::npos) << c.nom;
  }
}

TEST(BudgetFenetre, DependsOnTheSpecialTokenCount) {
  const merovan_ner::windows::WindowSettings reglages;
  // The budget is 512 less the special tokens, capped at 400 and never below 16. So 112 leaves
  // exactly 400, 113 leaves 399, 495 leaves 17, and 500 would leave 12 but is raised to 16. With
  // 1000 the difference would be negative, and the unsigned arithmetic must not wrap to a huge
  // value.
  const std::vector<std::pair<uint64_t, uint64_t>> cas = {
      {0, 400}, {2, 400}, {112, 400}, {113, 399}, {495, 17}, {496, 16}, {500, 16}, {512, 16}, {1000, 16}};
  for (const auto& [speciaux, budget] : cas)
    EXPECT_EQ(budget_fenetre(speciaux, reglages), budget) << speciaux;
}

TEST(OnnxNer, ShippedModelFindsThePersonWithItsAttributesInOrder) {
  auto tokenizer = merovan_ner::load_tokenizer(kModele);
  auto labels = merovan_ner::load_labels(kModele);
  auto session = merovan_ner::backend::OrtBackend::open(kModele / "model.onnx", {});
  ASSERT_TRUE(tokenizer && labels && session);
  OnnxNer ner(std::move(*tokenizer), std::make_unique<merovan_ner::backend::OrtBackend>(std::move(*session)),
              std::move(*labels));
  // The full 400 means that the shipped tokenizer adds few enough special tokens, at most 112, for
  // the cap to decide.
  EXPECT_EQ(ner.budget(), 400u);
  const std::string texte = "Jean Dupont habite à Lyon.";
  auto entites = ner.detect_entities(texte);
  ASSERT_TRUE(entites) << entites.error();
  bool personne = false;
  for (const auto& e : *entites) {
    // Start and end are byte offsets into the UTF-8 text, with the end exclusive, so substr must
    // give back the entity's exact text.
    EXPECT_EQ(e.text, texte.substr(e.start, e.end - e.start));
    EXPECT_TRUE(e.label == "PER" || e.label == "ORG" || e.label == "LOC") << e.label;
    EXPECT_FALSE(e.sub_label);
    std::vector<std::string> cles;
    // Kept in a named variable because items() refers to the document it is called on, and a
    // temporary could be gone before the loop runs. The ordered JSON type keeps insertion order,
    // which is what the key comparison below checks.
    const nlohmann::ordered_json attrs = e.attrs.to_json();
    for (const auto& [cle, valeur] : attrs.items()) cles.push_back(cle);
    EXPECT_EQ(cles, (std::vector<std::string>{"source", "score", "chunk"}));
    EXPECT_EQ(attrs["source"], "NER");
    EXPECT_TRUE(attrs["score"].is_number_float());
    EXPECT_EQ(attrs["chunk"], 0);
    // The sentence also names a city, so other entities are allowed. The test only requires that
    // one of them is the whole name with the PER label.
    personne = personne || (e.label == "PER" && e.text == "Jean Dupont");
  }
  EXPECT_TRUE(personne);
}

TEST(OnnxNer, TextWithoutTokensRunsNoModel) {
  const ScriptedBackend* backend = nullptr;
  OnnxNer ner = adaptateur(rangee_partout(kToutBPer), &backend);
  // The script would label any token as a person, so an empty result can only come from there
  // being no token to label.
  for (const char* texte : {"", "   \n"}) {
    auto entites = ner.detect_entities(texte);
    ASSERT_TRUE(entites) << entites.error();
    EXPECT_TRUE(entites->empty());
  }
  EXPECT_TRUE(backend->calls().empty());
}

TEST(OnnxNer, EntityCarriesTheSpansByteOffsetsAndScore) {
  // Whole-word tokens; "Lyon" is id 12 and the model gives it B-LOC with probability 3/4, every other
  // token "O". "à" takes two bytes, so byte offsets and character offsets differ by one after it.
  const std::pair<std::string, uint32_t> vocabulaire[] = {{"Lyon", 12}};
  auto tokenizer = merovan_ner::Tokenizer::from_json(merovan_ner::testing::word_tokenizer_json(vocabulaire));
  ASSERT_TRUE(tokenizer) << tokenizer.error().message();
  auto backend = std::make_unique<ScriptedBackend>(
      [](size_t, std::span<const int64_t> ids, size_t classes) -> ScriptedBackend::Answer {
        std::vector<float> sortie;
        for (const int64_t id : ids) {
          std::vector<float> rangee(classes, -std::numeric_limits<float>::infinity());
          rangee[0] = 0.0f;
          // Softmax turns 0 into weight 1, log 3 into weight 3 and minus infinity into 0, so
          // "Lyon" gets 3 / (1 + 3) = 0.75 for class 5. Every other token has all its weight on
          // "O" and yields no entity.
          if (id == 12) rangee[5] = std::log(3.0f);
          sortie.insert(sortie.end(), rangee.begin(), rangee.end());
        }
        return sortie;
      });
  OnnxNer ner(std::move(*tokenizer), std::move(backend), merovan_ner::testing::seven_labels());

  const std::string texte = "Jean Dupont habite à Lyon.";
  auto entites = ner.detect_entities(texte);
  ASSERT_TRUE(entites) << entites.error();
  ASSERT_EQ(entites->size(), 1u);
  const merovan_core::Entity& e = entites->front();
  EXPECT_EQ(e.text, "Lyon");
  EXPECT_EQ(e.label, "LOC");
  // "Jean Dupont habite " takes 19 bytes, "à" two more and the space one, so "Lyon" starts at byte
  // 22 and ends before the full stop at 26. Counted in characters it would start at 21.
  EXPECT_EQ(e.start, 22u);
  EXPECT_EQ(e.end, 26u);
  // Attribute order is checked on the shipped model above; here the values.
  ASSERT_TRUE(e.attrs.to_json()["score"].is_number_float());
  EXPECT_NEAR(e.attrs.to_json()["score"].get<double>(), 0.75, 1e-6);
  EXPECT_TRUE(e.attrs.to_json()["chunk"].is_number_unsigned());
  EXPECT_EQ(e.attrs.to_json()["chunk"], 0);
}

TEST(OnnxNer, EachEntityNamesItsWindowAndANonFiniteScoreIsNull) {
  const ScriptedBackend* backend = nullptr;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN in the "O" class and a winning B-PER: every word is a person whose mean probability is not a
  // number.
  OnnxNer ner = adaptateur(rangee_partout({nan, 10, 0, 0, 0, 0, 0}), &backend);
  const std::string texte = texte_long(60);
  auto entites = ner.detect_entities(texte);
  ASSERT_TRUE(entites) << entites.error();
  // The checks on window numbers below mean something only if the text was really split.
  ASSERT_GE(backend->calls().size(), 2u);
  ASSERT_FALSE(entites->empty());
  std::set<uint64_t> fenetres;
  uint64_t precedente = 0;
  for (const auto& e : *entites) {
    EXPECT_EQ(e.text, texte.substr(e.start, e.end - e.start));
    // JSON has no NaN, so the score becomes null. The entity itself is kept and its key stays
    // present.
    EXPECT_TRUE(e.attrs.to_json()["score"].is_null());
    const uint64_t chunk = e.attrs.to_json()["chunk"].get<uint64_t>();
    EXPECT_GE(chunk, precedente);  // window order
    precedente = chunk;
    fenetres.insert(chunk);
  }
  // As many distinct window numbers as model calls: each window contributed at least one entity,
  // and no two windows share a number.
  EXPECT_EQ(fenetres.size(), backend->calls().size());
  EXPECT_EQ(*fenetres.begin(), 0u);
  for (const auto& appel : backend->calls()) EXPECT_EQ(appel.label_count, 7u);
}

TEST(OnnxNer, FailureInTheThirdWindowDiscardsEverything) {
  const ScriptedBackend* backend = nullptr;
  const auto par_personne = rangee_partout(kToutBPer);
  OnnxNer ner = adaptateur(
      [par_personne](size_t appel, std::span<const int64_t> ids, size_t classes) -> ScriptedBackend::Answer {
        // Calls are numbered from 0, so 2 is the third window. The first two have already produced
        // persons by then, and the caller must get the error instead of that partial list.
        if (appel == 2) return std::unexpected(NerError::runtime("panne"));
        return par_personne(appel, ids, classes);
      },
      &backend);
  auto entites = ner.detect_entities(texte_long(90));
  ASSERT_FALSE(entites);
  EXPECT_EQ(entites.error(), "ner: onnx runtime : panne");
  EXPECT_EQ(backend->calls().size(), 3u);
}

// A long note with many names, places and numbers: its tokens fill a dozen windows.
std::string note_variee(size_t phrases) {
  const char* const prenoms[] = {"Claire", "Karim", "Inès", "Thomas", "Yasmine", "Hugo", "Nadia"};
  const char* const noms[] = {"Fontaine", "Benali", "Girard", "Haddad", "Perrin", "Mercier", "Colin"};
  const char* const villes[] = {"Lyon", "Villeurbanne", "Grenoble", "Nantes", "Lille"};
  std::string t;
  for (size_t i = 0; i < phrases; ++i) {
    // The lists are walked with different strides and offsets so that names and cities keep
    // combining differently. For i = 0 the sentence is "Le 1 mars, Mme Claire Fontaine a reçu M.
    // Inès Mercier au CCAS de Lyon". The whole pattern repeats only after 140 sentences, the least
    // common multiple of 28, 7 and 5.
    t += std::string("Le ") + std::to_string(1 + i % 28) + " mars, Mme " + prenoms[i % 7] + " " + noms[(i * 3) % 7] +
         " a reçu M. " + prenoms[(i + 2) % 7] + " " + noms[(i + 5) % 7] + " au CCAS de " + villes[i % 5] +
         " pour sa demande d'aide. ";
  }
  return t;
}

// The windows of one call evaluated several at a time on the one session give the entities of the
// windows taken one after the other, in the same order, with the same scores.
TEST(OnnxNer, WindowsRunAtOnceGiveTheSerialResult) {
  // Both adapters come from here with the same files, session options and window settings. Only
  // the number of windows run at once differs, so any difference in the results comes from that.
  const auto adaptateur_reel = [](uint32_t fenetres) {
    auto tokenizer = merovan_ner::load_tokenizer(kModele);
    auto labels = merovan_ner::load_labels(kModele);
    auto session = merovan_ner::backend::OrtBackend::open(kModele / "model.onnx", {.intra_threads = 1, .level = 0});
    EXPECT_TRUE(tokenizer && labels && session);
    return OnnxNer(std::move(*tokenizer), std::make_unique<merovan_ner::backend::OrtBackend>(std::move(*session)),
                   std::move(*labels),
                   merovan_ner::windows::WindowSettings{.max_tokens = 400, .overlap = 64, .model_max_length = 512},
                   fenetres);
  };
  OnnxNer seule = adaptateur_reel(1);
  OnnxNer plusieurs = adaptateur_reel(4);
  const std::string texte = note_variee(120);
  auto attendu = seule.detect_entities(texte);
  ASSERT_TRUE(attendu) << attendu.error();
  std::set<int64_t> fenetres;
  for (const auto& e : *attendu) fenetres.insert(e.attrs.to_json().at("chunk").get<int64_t>());
  // Six windows are more than the four that run together, so the parallel adapter has to start
  // further windows after its first batch.
  ASSERT_GE(fenetres.size(), 6u);
  // The order in which threads finish can change from run to run, so the comparison is repeated to
  // give a wrong merge order more chances to show.
  for (int essai = 0; essai < 3; ++essai) {
    auto obtenu = plusieurs.detect_entities(texte);
    ASSERT_TRUE(obtenu) << obtenu.error();
    ASSERT_EQ(obtenu->size(), attendu->size());
    for (size_t i = 0; i < attendu->size(); ++i) {
      EXPECT_EQ((*obtenu)[i].text, (*attendu)[i].text) << i;
      EXPECT_EQ((*obtenu)[i].label, (*attendu)[i].label) << i;
      EXPECT_EQ((*obtenu)[i].start, (*attendu)[i].start) << i;
      EXPECT_EQ((*obtenu)[i].end, (*attendu)[i].end) << i;
      // The dumps cover source, score and chunk in their order, so scores must agree in every
      // digit that is written out, not just nearly.
      EXPECT_EQ((*obtenu)[i].attrs.dump(), (*attendu)[i].attrs.dump()) << i;
    }
  }
}

// A model that fails on the windows holding a marker word, from any thread.
class PanneSurMarqueur final : public merovan_ner::backend::Backend {
 public:
  explicit PanneSurMarqueur(std::vector<std::pair<uint32_t, std::string>> marqueurs) : marqueurs_(std::move(marqueurs)) {}
  // Windows may call this from several threads at once. It needs no lock because it only reads a
  // list that is set in the constructor and builds its answer in local variables. If one window
  // held two markers, the first in the list would decide the error, which is why the test keeps
  // its two words far apart.
  std::expected<std::vector<float>, NerError> logits(std::span<const int64_t> ids, size_t classes) override {
    for (const auto& [id, texte] : marqueurs_) {
      if (std::find(ids.begin(), ids.end(), static_cast<int64_t>(id)) != ids.end())
        return std::unexpected(NerError::runtime(texte));
    }
    std::vector<float> sortie;
    // Windows without a marker answer "O" for every token, so a failure is the only thing that can
    // set one window apart from another.
    for (size_t t = 0; t < ids.size(); ++t) sortie.insert(sortie.end(), kToutO.begin(), kToutO.begin() + classes);
    return sortie;
  }

 private:
  std::vector<std::pair<uint32_t, std::string>> marqueurs_;
};

// With windows run at once, the error is still that of the first failing window in text order.
TEST(OnnxNer, WindowsRunAtOnceReportTheFirstFailingWindow) {
  auto tokenizer = merovan_ner::load_tokenizer(kModele);
  ASSERT_TRUE(tokenizer);
  // Only the first token id of the word is used, which is enough to recognise it as long as that
  // id occurs nowhere else in the text. The count below checks this.
  const auto premier_id = [&](std::string_view mot) {
    auto e = tokenizer->encode(mot, false);
    EXPECT_TRUE(e && !e->ids.empty());
    return e->ids.front();
  };
  // "Zanzibar" far into the text, "Tombouctou" just after its middle: the first fails first.
  std::string texte = note_variee(200);
  {
    // Checked before the markers go in: if the plain note already held one of these ids, another
    // window would fail too and the expected first failure would be wrong.
    auto sans = tokenizer->encode(texte, true);
    ASSERT_TRUE(sans);
    for (const char* mot : {"Tombouctou", "Zanzibar"})
      ASSERT_EQ(std::count(sans->ids.begin(), sans->ids.end(), premier_id(mot)), 0) << mot;
  }
  // Searching for a full stop and a space, then stepping over both, places the marker between two
  // words and never inside one.
  const size_t milieu = texte.find(". ", texte.size() / 2) + 2;
  texte.insert(milieu, "Tombouctou. ");
  // A third of the way in, so before the other marker. This insertion pushes the earlier one
  // further along but cannot change their order. The backend's list has them the other way round,
  // so that order cannot explain the result.
  texte.insert(texte.find(". ", texte.size() / 3) + 2, "Zanzibar. ");
  for (const uint32_t fenetres : {1U, 3U, 8U}) {
    // Each adapter takes ownership of its tokenizer, while premier_id still needs the first one,
    // so every round loads its own.
    auto t = merovan_ner::load_tokenizer(kModele);
    OnnxNer ner(std::move(*t),
                std::make_unique<PanneSurMarqueur>(std::vector<std::pair<uint32_t, std::string>>{
                    {premier_id("Tombouctou"), "panne tardive"}, {premier_id("Zanzibar"), "panne précoce"}}),
                merovan_ner::testing::seven_labels(),
                merovan_ner::windows::WindowSettings{.max_tokens = 400, .overlap = 64, .model_max_length = 512},
                fenetres);
    auto entites = ner.detect_entities(texte);
    ASSERT_FALSE(entites) << fenetres;
    // With several windows running, the later failure may well finish first. The reported error
    // must still depend on position in the text, whatever the width.
    EXPECT_EQ(entites.error(), "ner: onnx runtime : panne précoce") << fenetres;
  }
}

TEST(Pseudonymiser, BlankTextIsRefusedWithoutRunningTheEngine) {
  const ScriptedBackend* backend = nullptr;
  auto m = moteur_scripte(merovan_core::testing::minimal_pack(), rangee_partout(kToutO), &backend);
  // The last string is two no-break spaces, each several bytes long in UTF-8, so the blank test
  // has to recognise whole characters beyond ASCII whitespace.
  for (const char* blanc : {"", " \t\r\n", "\xC2\xA0\xE2\x80\xAF"}) {
    auto r = m->pseudonymiser_avec(blanc);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().est<Erreur::TexteVide>());
    EXPECT_EQ(r.error().message(), "texte vide : rien à pseudonymiser");
  }
  EXPECT_TRUE(backend->calls().empty());
  // The same engine does call the model for ordinary text, which shows that the empty call list
  // above comes from the refusal and not from a backend that is never used.
  ASSERT_TRUE(m->pseudonymiser_avec("Bonjour."));
  EXPECT_FALSE(backend->calls().empty());
}

TEST(Pseudonymiser, ModelFailureIsADetectionErrorOtherFailuresPseudonymisation) {
  const ScriptedBackend* backend = nullptr;
  auto m =
      moteur_scripte(merovan_core::testing::minimal_pack(),
                     en_panne(NerError::model("forme des logits [1, 3, 8], attendu [1, 3, 7]")), &backend);
  // The model's own text follows the detection prefix directly, without the "ner: " that the
  // adapter puts in front of its errors.
  auto r = m->pseudonymiser_avec("Jean Dupont habite à Lyon.");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "détection incomplète : modèle : forme des logits [1, 3, 8], attendu [1, 3, 7]");

  // A prior correspondence the store refuses fails the run before any detector, and is left as it was.
  const merovan_core::Mapping invalide{.forward = {{"Jean", "pas un pseudonyme"}}, .counters = {}};
  // Taken before the second run, because the first has already called the model. An unchanged
  // count afterwards shows that the refusal came before detection.
  const size_t appels = backend->calls().size();
  auto p = m->pseudonymiser_avec("Jean Dupont habite à Lyon.", &invalide);
  ASSERT_FALSE(p);
  EXPECT_TRUE(p.error().est<Erreur::Pseudonymisation>()) << p.error().message();
  EXPECT_TRUE(p.error().message().starts_with("pseudonymisation : ")) << p.error().message();
  EXPECT_EQ(backend->calls().size(), appels);
  EXPECT_EQ(invalide.forward,
            (std::vector<std::pair<std::string, std::string>>{{"Jean", "pas un pseudonyme"}}));
}

TEST(Prechauffer, FailsWhenTheControlSentenceStaysClearAndPassesTheModelsError) {
  const ScriptedBackend* backend = nullptr;
  // Neither the minimal pack nor a model answering "O" everywhere finds anything, so the control
  // sentence comes out unmasked. The run itself succeeds, and the warm-up has to notice from its
  // result that nothing was hidden.
  auto aveugle = moteur_scripte(merovan_core::testing::minimal_pack(), rangee_partout(kToutO), &backend);
  auto r = aveugle->prechauffer();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "préchauffage : le moteur n'a pas masqué le texte de contrôle");

  // Here the run itself fails, so the warm-up must hand on the detection error and not replace it
  // with its own message about the control sentence.
  auto panne =
      moteur_scripte(merovan_core::testing::minimal_pack(), en_panne(NerError::runtime("panne")), &backend);
  auto d = panne->prechauffer();
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().message(), "détection incomplète : onnx runtime : panne");
  // The model lock was released on the failed run: the engine still answers.
  EXPECT_FALSE(panne->pseudonymiser_avec("Bonjour.").has_value());
}

TEST(Pseudonymiser, EmojiShiftsUtf16OffsetsByOne) {
  const std::string texte = "\xF0\x9F\x98\x80 Jean Dupont habite à Lyon.";
  auto r = moteur_livre().pseudonymiser_avec(texte);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->texte_original, texte);
  bool personne = false;
  for (const auto& e : r->entites) {
    if (e.texte != "Jean Dupont") continue;
    personne = true;
    // The emoji is character 0 and the space character 1, so the 11-character name covers 2 to 13.
    // The emoji takes two UTF-16 units, which moves debut and fin to 3 and 14.
    EXPECT_EQ(e.debut_car, 2u);
    EXPECT_EQ(e.fin_car, 13u);
    EXPECT_EQ(e.debut, e.debut_car + 1);
    EXPECT_EQ(e.fin, e.fin_car + 1);
  }
  EXPECT_TRUE(personne);
  EXPECT_EQ(r->texte_protege.find("Jean Dupont"), std::string::npos);
  // The placeholder segments start after the emoji's two code units and the space.
  ASSERT_FALSE(r->segments.empty());
  EXPECT_EQ(r->segments.front().debut, 3u);
  // The protected text is UTF-8, where the emoji takes four bytes and the space one. Byte 5 is
  // therefore the same place as UTF-16 offset 3 in the segment.
  EXPECT_TRUE(r->texte_protege.substr(5).starts_with(r->segments.front().pseudo)) << r->texte_protege;
}

TEST(Pseudonymiser, NamesWrappedOntoTheNextLineAreProtected) {
  // Text taken from a PDF or a hard-wrapped letter breaks lines inside names.
  const std::string texte =
      "Son ex-conjoint, M. Karim\nHaddad, ne verse plus la pension.\nElle a vu Julien\nMarchand hier.";
  auto r = moteur_livre().pseudonymiser_avec(texte);
  ASSERT_TRUE(r) << r.error().message();
  // Each part of a name is looked for alone: a search for the full name with a space would miss it
  // in this text, where a line break stands between the two parts.
  for (const char* clair : {"Karim", "Haddad", "Julien", "Marchand"}) {
    EXPECT_EQ(r->texte_protege.find(clair), std::string::npos) << clair << "\n" << r->texte_protege;
  }
  // The line break between the two sentences must survive, so joining names across lines may not
  // reflow the rest of the text.
  EXPECT_NE(r->texte_protege.find("ne verse plus la pension.\nElle a vu"), std::string::npos)
      << r->texte_protege;
}

TEST(Pseudonymiser, RelativesNamedByTheTieInAChildsWordsStayWhileTheNamesGo) {
  // The model takes a capital after an opening quote for a name; a tie (« Maman », « Tonton ») is none.
  auto r = moteur_livre().pseudonymiser_avec(
      "Lilou a confié : « Maman pleure tout le temps et Kevin il me tape ». « Papa crie » ajoute-t-elle.");
  ASSERT_TRUE(r) << r.error().message();
  // Whole phrases are searched, not just the first word, so replacing any word within them would
  // also fail the test.
  for (const char* reste : {"Maman pleure tout le temps", "Papa crie"}) {
    EXPECT_NE(r->texte_protege.find(reste), std::string::npos) << reste << "\n" << r->texte_protege;
  }
  for (const char* clair : {"Lilou", "Kevin"}) {
    EXPECT_EQ(r->texte_protege.find(clair), std::string::npos) << clair << "\n" << r->texte_protege;
  }
  // Leaving these words in clear must not raise the flag that asks for a second reading.
  EXPECT_FALSE(r->relecture_requise);
}

TEST(Pseudonymiser, TheParticiplesThatOpenTheLinesOfAFormStay) {
  // The model takes a capitalised participle at a line's start for a name; what happens to the person
  // is none.
  auto r = moteur_livre().pseudonymiser_avec(
      "Hébergé chez un ami depuis mars.\nDomiciliée chez sa mère, Mme MARTINEZ Sandrine.\n"
      "Excusés : MM. Le Bihan et Quéméner.");
  ASSERT_TRUE(r) << r.error().message();
  for (const char* reste : {"Hébergé chez un ami", "Domiciliée chez sa mère", "Excusés : "}) {
    EXPECT_NE(r->texte_protege.find(reste), std::string::npos) << reste << "\n" << r->texte_protege;
  }
  // The names stand in the same lines as the participles, so keeping the opening word may not
  // exempt the rest of its line.
  for (const char* clair : {"MARTINEZ", "Sandrine", "Bihan", "Quéméner"}) {
    EXPECT_EQ(r->texte_protege.find(clair), std::string::npos) << clair << "\n" << r->texte_protege;
  }
  EXPECT_FALSE(r->relecture_requise);
}

TEST(Pseudonymiser, NameBeforeItsEMailAddressIsProtected) {
  // The model's span runs from the name into the address, which then wins over it: the name that
  // the rules found must still be protected.
  auto r =
      moteur_livre().pseudonymiser_avec("De : Pauline Girard <pauline.girard@udaf59.fr>\nObjet : RE: visite");
  ASSERT_TRUE(r) << r.error().message();
  // The search is case-sensitive, so both forms are needed: the capitalised one from the displayed
  // name and the lower-case one from the address.
  EXPECT_EQ(r->texte_protege.find("Girard"), std::string::npos) << r->texte_protege;
  EXPECT_EQ(r->texte_protege.find("girard"), std::string::npos) << r->texte_protege;
}

TEST(Pseudonymiser, ContinuesAPriorCorrespondenceWithoutChangingIt) {
  const Moteur& m = moteur_livre();
  auto premier = m.pseudonymiser_avec("Jean Dupont habite à Lyon.");
  ASSERT_TRUE(premier) << premier.error().message();
  // Correspondences and counters are carried over together, as the state that the second run
  // continues from.
  const merovan_core::Mapping anterieure{.forward = premier->correspondances, .counters = premier->compteurs};
  const merovan_core::Mapping copie = anterieure;

  auto second = m.pseudonymiser_avec("Marie Curie a écrit à Jean Dupont.", &anterieure);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(anterieure.forward, copie.forward);
  // std::equal gets no end for its second range, so the second list has to be at least as long as
  // the first before they are compared.
  ASSERT_GE(second->correspondances.size(), premier->correspondances.size());
  // Earlier pairs stay at the front in the same order, and new ones can only come after them.
  EXPECT_TRUE(std::equal(premier->correspondances.begin(), premier->correspondances.end(),
                         second->correspondances.begin()));
  // The prior placeholder of Jean Dupont is reused, and found as a segment.
  std::string pseudo_jean;
  for (const auto& [clair, pseudo] : premier->correspondances) {
    if (clair == "Jean Dupont") pseudo_jean = pseudo;
  }
  // Searching for an empty string always succeeds at position 0, so without this check a missing
  // pair would let the next expectation pass.
  ASSERT_FALSE(pseudo_jean.empty());
  EXPECT_NE(second->texte_protege.find(pseudo_jean), std::string::npos) << second->texte_protege;
  bool segment = false;
  for (const auto& s : second->segments) segment = segment || s.pseudo == pseudo_jean;
  EXPECT_TRUE(segment);
}

TEST(Pseudonymiser, ConcurrentCallersGetTheSameResultsAsOneAtATime) {
  const Moteur& m = moteur_livre();
  const std::vector<std::string> textes = {"Jean Dupont habite à Lyon.",
                                           "Mme Claire Fontaine a appelé le 06 12 34 56 78.",
                                           "Le dossier de Paul Girard est suivi à Grenoble."};
  std::vector<std::string> attendus;
  for (const auto& t : textes) {
    auto r = m.pseudonymiser_avec(t);
    ASSERT_TRUE(r) << r.error().message();
    attendus.push_back(r->texte_protege);
  }
  // Six slots for three texts, so each text is processed twice. The vector has its final size
  // before any thread starts and each thread writes only to its own element, so no lock is needed.
  std::vector<std::string> obtenus(textes.size() * 2);
  {
    // A jthread joins when destroyed. Closing this block therefore waits for every thread, and the
    // results are read only after that.
    std::vector<std::jthread> fils;
    for (size_t i = 0; i < obtenus.size(); ++i) {
      // The index is captured by value because the loop goes on changing its own copy while the
      // threads run.
      fils.emplace_back([&, i] {
        auto r = m.pseudonymiser_avec(textes[i % textes.size()]);
        // A failure is stored as its message, so it shows up in the final comparison as a text
        // that differs from the expected one.
        obtenus[i] = r ? r->texte_protege : r.error().message();
      });
    }
  }
  for (size_t i = 0; i < obtenus.size(); ++i) EXPECT_EQ(obtenus[i], attendus[i % textes.size()]);
}

}  // namespace
}  // namespace ostrevia_local
