// The whole engine over the shipped French pack, with a scripted model: every run is sound (each
// finding is its own slice, nothing rejected, nothing left in clear), a correspondence carries over a
// conversation, and the rule-only path still protects the identifiers.
#include <gtest/gtest.h>
#include <sched.h>

#include <array>
#include <string>
#include <vector>

#include "merovan_core/parallel.hpp"
#include "merovan_core/pipeline.hpp"
#include "pipeline_harness.hpp"
#include "resolver_slices.hpp"

namespace merovan_core::pipeline {
namespace {

using testing::expect_sound_run;
using testing::french_pipeline;
using testing::placeholder_of;
using testing::ScriptedNer;

// The model pairs feed the scripted model. The protected values are checked only in the run where
// that model is present, since some of them are names it supplies.
struct Note {
  const char* name;
  std::string text;
  std::vector<std::pair<std::string, std::string>> model;  // what the scripted model knows
  std::vector<std::string> protected_values;               // must not remain in the protected text
};

// Each call builds a new model, so the calls recorded for one note do not mix with another's.
ScriptedNer model_of(const Note& note) {
  ScriptedNer ner;
  ner.known = note.model;
  return ner;
}

// Built once and shared. The rule-only test relies on the first note for its phone number, e-mail
// address and date, and the long-text test cycles through the whole list, so reordering or adding
// notes affects both.
const std::vector<Note>& notes() {
  static const std::vector<Note> all = {
      {"note sociale",
       "Note sociale du 12/09/2024\n\n"
       "Mme Orlane Vasquelin s'est présentée à la permanence du CCAS accompagnée de sa fille Ysaure "
       "(6 ans). Elle est hébergée chez une amie, 14 rue des Perce-Neige, 59100 Roubaix.\n"
       "Elle peut être jointe au 06 71 28 44 09 ou par courriel à orlane.vasquelin@example.fr.\n"
       "Prochain rendez-vous le 19/09/2024 à 10h30.\n\nLoéva Quenardin, assistante sociale\n",
       {{"Orlane Vasquelin", "PER"}, {"Ysaure", "PER"}, {"Loéva Quenardin", "PER"}, {"Roubaix", "LOC"}},
       {"Orlane Vasquelin", "06 71 28 44 09", "orlane.vasquelin@example.fr", "12/09/2024", "19/09/2024",
        "Loéva Quenardin"}},
      {"signalement",
       "Objet : information préoccupante concernant l'enfant Lyam Dorvel, né le 3 mars 2015.\n"
       "Le père, M. Karim Dorvel, numéro de sécurité sociale 1 85 03 59 350 123 45, a été reçu le "
       "2 avril 2024 par le service social de Lille. Tél. : 03 20 45 67 89.\n",
       {{"Lyam Dorvel", "PER"}, {"Karim Dorvel", "PER"}, {"Lille", "LOC"}},
       {"Lyam Dorvel", "Karim Dorvel", "03 20 45 67 89"}},
      {"courriel",
       "Bonjour Mme Perrine Allard,\n"
       "Je vous confirme la visite à domicile du jeudi 7 novembre à 14h00, au 8 avenue Jean Jaurès, "
       "59200 Tourcoing. En cas d'empêchement, appelez le 07.12.34.56.78.\n"
       "Cordialement,\nThéo Marchal\n",
       {{"Perrine Allard", "PER"}, {"Théo Marchal", "PER"}, {"Tourcoing", "LOC"}},
       {"Perrine Allard", "Théo Marchal", "07.12.34.56.78", "8 avenue Jean Jaurès"}},
  };
  return all;
}

TEST(FrenchPipeline, EveryNoteIsProtectedSoundly) {
  for (const auto& note : notes()) {
    SCOPED_TRACE(note.name);
    auto ner = model_of(note);
    auto out = french_pipeline().run_with_mapping(note.text, ner);
    ASSERT_TRUE(out) << out.error().message();
    expect_sound_run(note.text, *out);
    // A run that found nothing would also leave nothing wrong to report, so at least one
    // replacement is required.
    EXPECT_GT(out->counts.replaced, 0u);
    for (const auto& value : note.protected_values) {
      // A plain substring search, stricter than the whole-word search in expect_sound_run: a value
      // glued to other letters also counts as left in clear.
      EXPECT_EQ(out->pseudonymized_text.find(value), std::string::npos)
          << "« " << value << " » reste dans :\n"
          << out->pseudonymized_text;
    }
  }
}

TEST(FrenchPipeline, TheRuleOnlyPathProtectsTheIdentifiers) {
  for (const auto& note : notes()) {
    SCOPED_TRACE(note.name);
    // With nothing in its list the model recognises no name, so the findings must come from the
    // other detectors.
    ScriptedNer no_model;
    auto out = french_pipeline().run_with_mapping(note.text, no_model);
    ASSERT_TRUE(out) << out.error().message();
    expect_sound_run(note.text, *out);
    EXPECT_TRUE(out->stages.ner.empty());
  }
  ScriptedNer no_model;
  auto out = french_pipeline().run_with_mapping(notes()[0].text, no_model);
  ASSERT_TRUE(out);
  // Only values with a recognisable written form are checked here; the names in the note's list
  // are left out because the model that knows them is absent.
  for (const std::string value : {"06 71 28 44 09", "orlane.vasquelin@example.fr", "12/09/2024"}) {
    EXPECT_EQ(out->pseudonymized_text.find(value), std::string::npos) << value;
  }
}

TEST(FrenchPipeline, AConversationKeepsItsPlaceholders) {
  const std::string question =
      "Mme Orlane Vasquelin, domiciliée à Roubaix, demande une aide au logement. Tél. 06 71 28 44 09.";
  const std::string attachment =
      "Attestation : Mme Orlane Vasquelin est suivie depuis 2023. Son frère, M. Dylan Vasquelin, "
      "est joignable au 06 71 28 44 09 ou au 06 11 22 33 44.";
  ScriptedNer ner({{"Orlane Vasquelin", "PER"}, {"Dylan Vasquelin", "PER"}, {"Roubaix", "LOC"}});
  auto first = french_pipeline().run_with_mapping(question, ner);
  ASSERT_TRUE(first) << first.error().message();
  expect_sound_run(question, *first);
  // Carries both the value pairs and the counters, so that the second run can reuse old
  // placeholders and go on numbering from where the first stopped.
  const Mapping carried = testing::mapping_of(*first);
  auto second = french_pipeline().run_with_mapping(attachment, ner, &carried);
  ASSERT_TRUE(second) << second.error().message();
  expect_sound_run(attachment, *second);

  // The size check must come first: the three-iterator std::equal below would read past the end of
  // a shorter second list. Together they require the carried pairs to stay at the front, in their
  // order.
  ASSERT_GE(second->forward.size(), first->forward.size());
  EXPECT_TRUE(std::equal(first->forward.begin(), first->forward.end(), second->forward.begin()));
  for (const std::string value : {"Orlane Vasquelin", "06 71 28 44 09"}) {
    const std::string placeholder = placeholder_of(*first, value);
    // placeholder_of returns an empty string when the value was not replaced. Without this check
    // two empty results would compare equal and the test would pass on nothing.
    ASSERT_NE(placeholder, "") << value;
    EXPECT_EQ(placeholder_of(*second, value), placeholder) << value;
    EXPECT_NE(second->pseudonymized_text.find(placeholder), std::string::npos) << second->pseudonymized_text;
  }
  // New values are numbered after the carried ones, never reusing a number.
  const std::string dylan = placeholder_of(*second, "Dylan Vasquelin");
  ASSERT_NE(dylan, "");
  // The two people share a surname, which must not make them share a placeholder.
  EXPECT_NE(dylan, placeholder_of(*first, "Orlane Vasquelin"));
  // insert reports false for a placeholder already in the set, so two values mapped to the same
  // one fail here.
  std::set<std::string> placeholders;
  for (const auto& pair : second->forward)
    EXPECT_TRUE(placeholders.insert(pair.second).second) << pair.second;
}

TEST(FrenchPipeline, AFragmentIsPutToTheModelOnce) {
  const std::string text =
      "Le service social de Wattrelos a orienté la famille. Le service social de Wattrelos a ensuite "
      "transmis le dossier.";
  ScriptedNer ner({{"Wattrelos", "LOC"}});
  auto out = french_pipeline().run_with_mapping(text, ner);
  ASSERT_TRUE(out) << out.error().message();
  expect_sound_run(text, *out);
  // The name occurs twice in the text, but as a fragment it may be asked only once. The count
  // compares whole strings, so the call on the full text is not included.
  EXPECT_EQ(std::count(ner.calls.begin(), ner.calls.end(), "Wattrelos"), 1) << ner.calls.size();
  // The whole text goes to the model before any fragment.
  EXPECT_EQ(ner.calls.front(), text);
  EXPECT_EQ(out->pseudonymized_text.find("Wattrelos"), std::string::npos) << out->pseudonymized_text;
}

// The resolver asks some questions of a long text's candidates on slices at once, on as many threads
// as the process has cores: the run must give, to the byte, what it gives on one core.
TEST(FrenchPipeline, ALongTextGivesOnOneCoreWhatItGivesOnAll) {
  // With one core both runs would be the same, and the comparison would show nothing.
  if (parallel::available_cores() < 2) GTEST_SKIP() << "un seul cœur";
  static constexpr std::array<const char*, 10> kFirst = {
      "Anouk", "Basile", "Célestin", "Dalia", "Élouan", "Firmin", "Gaëlle", "Hortense", "Isidore", "Jocelyn"};
  static constexpr std::array<const char*, 10> kLast = {"Abrial",   "Berthon",  "Cassagne",  "Delorme",
                                                        "Esclapez", "Fabregat", "Guéranger", "Hoarau",
                                                        "Iribarne", "Jourdain"};
  static constexpr std::array<const char*, 4> kCities = {"Roubaix", "Lille", "Tourcoing", "Wattrelos"};
  ScriptedNer ner;
  for (const auto& note : notes()) ner.known.insert(ner.known.end(), note.model.begin(), note.model.end());
  // All 100 pairs of first and last name are known to the model, so whichever pair the loop below
  // composes is recognised.
  for (const char* first : kFirst) {
    for (const char* last : kLast) ner.known.emplace_back(std::string(first) + " " + last, "PER");
  }
  for (const char* city : kCities) ner.known.emplace_back(city, "LOC");
  // About 1.2 MB, with more than two slices' worth of resolved findings: two threads' worth.
  std::string text;
  for (size_t i = 0; i < 1100; ++i) {
    const auto& note = notes()[i % notes().size()];
    text += note.text;
    // The moduli vary the names, cities and dates independently. For i = 37 this writes "M.
    // Hortense Delorme a été reçu au CCAS de Lille le 10/02/2024, avec Anouk Fabregat." Days stay
    // within 1 to 28 and months within 1 to 9, so each date is valid and the fixed "0" gives a
    // two-digit month.
    text += "M. " + std::string(kFirst[i % 10]) + " " + kLast[(i / 10) % 10] + " a été reçu au CCAS de " +
            kCities[i % 4] + " le " + std::to_string(1 + i % 28) + "/0" + std::to_string(1 + i % 9) +
            "/2024, avec " + kFirst[(i + 3) % 10] + " " + kLast[(i / 7) % 10] + ".\n\n";
  }
  size_t resolved = 0;
  // Flattens a run into lines: the protected text, then one line per entity with labels, offsets
  // and attributes, then the value pairs. EXPECT is used because gtest's ASSERT macros return
  // without a value and cannot be used in a lambda that returns one.
  const auto run = [&] {
    auto out = french_pipeline().run_with_mapping(text, ner, nullptr, {.keep_stages = true});
    EXPECT_TRUE(out) << out.error().message();
    std::vector<std::string> lines;
    if (!out) return lines;
    resolved = out->stages.resolved.size();
    lines.push_back(out->pseudonymized_text);
    for (const Entity& e : out->entities) {
      lines.push_back(e.text + "|" + e.label.str() + "|" + (e.sub_label ? e.sub_label->str() : "-") + "|" +
                      std::to_string(e.start) + "|" + std::to_string(e.end) + "|" + e.attrs.dump());
    }
    for (const auto& [value, placeholder] : out->forward) lines.push_back(value + " → " + placeholder);
    return lines;
  };
  // Must run before the affinity is narrowed below, while all the cores are available.
  const std::vector<std::string> on_all = run();
  // Confirms the text yields enough candidates for two slices; with fewer, the two runs might not
  // differ in how the work is split.
  ASSERT_GE(resolved, 2 * resolver::detail::kSliceCandidates);

  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  // Takes the first processor the process is already allowed to use. A fixed number such as 0
  // could lie outside that set, and sched_setaffinity would then fail.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  // Process id 0 means the calling thread, and threads it starts afterwards inherit the mask.
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  const std::vector<std::string> on_one = run();
  // The full mask is restored before the comparisons, so a failed assertion there does not leave
  // later tests pinned to one core.
  ASSERT_EQ(sched_setaffinity(0, sizeof(all), &all), 0);

  ASSERT_EQ(on_one.size(), on_all.size());
  // Stops at the first differing line, so one shift in the offsets does not print thousands of
  // failures.
  for (size_t i = 0; i < on_one.size(); ++i) ASSERT_EQ(on_all[i], on_one[i]) << "ligne " << i;
}

}  // namespace
}  // namespace merovan_core::pipeline
