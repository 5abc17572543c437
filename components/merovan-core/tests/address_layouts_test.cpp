// The whole address stage on the usual French address layouts, built both from the tests' own French
// section and from the shipped pack: what the resolver hands over, and what the stage gives back.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "address_harness.hpp"
#include "entity_fixtures.hpp"

namespace merovan_core::address {
namespace {

using merovan_core::testing::entity_at_chars;
using testing::described;
using testing::fixture_stage;
using testing::run_process;
using testing::shipped_stage;
using Strings = std::vector<std::string>;

struct Layout {
  const char* name;
  std::string text;
  std::vector<std::pair<std::string, const char*>> found;  // the resolver's findings, in its order
  Strings expected;                                        // with the shipped pack
  std::optional<Strings> with_fixture = std::nullopt;      // with the tests' section, when it differs
};

// Runs every layout through the stage built from the shipped pack and through the stage built from
// the tests' own section: both packs must give the expected findings.
void run_layouts(const std::vector<Layout>& layouts) {
  for (const auto& l : layouts) {
    std::vector<Entity> in;
    for (const auto& [value, label] : l.found) in.push_back(entity_at_chars(l.text, value, label));
    EXPECT_EQ(described(run_process(shipped_stage(), l.text, in)), l.expected)
        << l.name << " (shipped pack)\n"
        << l.text;
    EXPECT_EQ(described(run_process(fixture_stage(), l.text, in)), l.with_fixture.value_or(l.expected))
        << l.name << " (test section)\n"
        << l.text;
  }
}

TEST(AddressLayouts, StreetPostcodeAndCity) {
  run_layouts({
      {"one line",
       "Elle habite 12 rue des Lilas, 75011 Paris.",
       {{"12 rue des Lilas", "ADDR_STREET"}, {"Paris", "LOC_CITY"}},
       {"ADDR_FULL:12 rue des Lilas, 75011 Paris"}},
      {"the street's name found as a place",
       "Elle habite 12 rue des Lilas, 75011 Paris.",
       {{"des Lilas", "LOC"}, {"Paris", "LOC_CITY"}},
       {"ADDR_FULL:12 rue des Lilas, 75011 Paris"}},
      {"only the city found: the street is found in its sentence",
       "Rendez-vous au 12 rue des Lilas, 75011 Paris.",
       {{"Paris", "LOC_CITY"}},
       {"ADDR_FULL:12 rue des Lilas, 75011 Paris"}},
      {"the rule address as a whole",
       "Adresse : 12 rue des Lilas, 75011 Paris",
       {{"12 rue des Lilas, 75011 Paris", "ADDR"}},
       {"ADDR:12 rue des Lilas, 75011 Paris"}},
      {"whatever follows the city after a comma",
       "Adresse : 12 rue des Lilas, 75011 Paris, France",
       {{"12 rue des Lilas, 75011 Paris, France", "ADDR_FULL"}},
       {"ADDR_FULL:12 rue des Lilas, 75011 Paris"}},
      {"the person and the date around it stay",
       "M. Martin, 12 rue des Lilas, 75011 Paris, le 3 mai 2024",
       {{"Martin", "PER"},
        {"12 rue des Lilas", "ADDR_STREET"},
        {"Paris", "LOC_CITY"},
        {"3 mai 2024", "DATE"}},
       {"PER:Martin", "ADDR_FULL:12 rue des Lilas, 75011 Paris", "DATE:3 mai 2024"}},
      {"the street found as a place, bis",
       "Mme Durand habite au 3 bis avenue Jean Jaurès, 69007 Lyon.",
       {{"Durand", "PER"}, {"avenue Jean Jaurès", "LOC"}, {"Lyon", "LOC_CITY"}},
       {"PER:Durand", "ADDR_FULL:3 bis avenue Jean Jaurès, 69007 Lyon"}},
      {"ter, the name found as a place",
       "Le service est installé 14 ter rue du Moulin à Rennes.",
       {{"du Moulin", "LOC"}, {"Rennes", "LOC_CITY"}},
       {"ADDR_FULL:14 ter rue du Moulin à Rennes"}},
      {"a saint's name found as a person",
       "Il demeure 5 rue Saint Exupéry, 33000 Bordeaux.",
       {{"Saint Exupéry", "PER"}, {"Bordeaux", "LOC_CITY"}},
       {"ADDR_FULL:5 rue Saint Exupéry, 33000 Bordeaux"}},
      {"house-number range",
       "Les bureaux, 10-12 rue de la Paix, 75002 Paris",
       {{"12 rue de la Paix", "ADDR_STREET"}, {"Paris", "LOC_CITY"}},
       {"ADDR_FULL:10-12 rue de la Paix, 75002 Paris"}},
  });
}

TEST(AddressLayouts, PostalBoxesAndCedex) {
  run_layouts({
      {"cedex with its number",
       "CAF du Nord, 82 rue Brûle Maison, 59000 Lille Cedex 9",
       {{"CAF du Nord", "ORG"}, {"82 rue Brûle Maison", "ADDR_STREET"}, {"Lille", "LOC_CITY"}},
       {"ORG:CAF du Nord", "ADDR_FULL:82 rue Brûle Maison, 59000 Lille Cedex 9"}},
      {"postal box between street and postcode",
       "Association Azur, 12 rue des Lilas, BP 34, 59000 Lille",
       {{"Association Azur", "ORG"}, {"12 rue des Lilas", "ADDR_STREET"}, {"Lille", "LOC_CITY"}},
       {"ORG:Association Azur", "ADDR_FULL:12 rue des Lilas, BP 34, 59000 Lille"}},
      {"postal box and cedex",
       "Mairie, BP 12, 44000 Nantes CEDEX",
       {{"Mairie", "ORG"}, {"Nantes", "LOC_CITY"}},
       {"ORG:Mairie", "LOC_CITY:Nantes"}},
      {"street, BP 12, postcode, city and CEDEX",
       "Association Azur, 3 rue des Lilas, BP 12, 75011 Paris CEDEX",
       {{"Association Azur", "ORG"}, {"3 rue des Lilas", "ADDR_STREET"}, {"Paris CEDEX", "LOC_CITY"}},
       {"ORG:Association Azur", "ADDR_FULL:3 rue des Lilas, BP 12, 75011 Paris CEDEX"}},
      {"upper-case CEDEX right after the street",
       "Envoyer au 15 boulevard Carnot, 06000 Nice CEDEX 1",
       {{"15 boulevard Carnot", "ADDR_STREET"}, {"Nice", "LOC_CITY"}},
       {"ADDR_FULL:15 boulevard Carnot, 06000 Nice CEDEX 1"}},
      {"the rule address with its cedex and a telephone",
       "CAF, 8 rue Azur, 59000 Lille Cedex - tél : 03 20 00 00 00",
       {{"CAF", "ORG"}, {"8 rue Azur, 59000 Lille Cedex - tél : 03 20 00 00 00", "ADDR"}},
       {"ORG:CAF", "ADDR:8 rue Azur, 59000 Lille Cedex"}},
  });
}

TEST(AddressLayouts, HouseNumbersWithBisAndTer) {
  run_layouts({
      {"bis on a street finding",
       "Il habite 7 bis rue de la Gare, 33000 Bordeaux.",
       {{"rue de la Gare", "ADDR_STREET"}, {"Bordeaux", "LOC_CITY"}},
       {"ADDR_FULL:7 bis rue de la Gare, 33000 Bordeaux"}},
      {"ter on a place finding",
       "Il habite 7 ter rue de la Gare, 33000 Bordeaux.",
       {{"rue de la Gare", "LOC"}, {"Bordeaux", "LOC_CITY"}},
       {"ADDR_FULL:7 ter rue de la Gare, 33000 Bordeaux"}},
      {"bis found by no detector",
       "Rendez-vous à Bordeaux au 7 bis rue de la Gare demain.",
       {{"Bordeaux", "LOC_CITY"}},
       {"LOC_CITY:Bordeaux", "ADDR_STREET:7 bis rue de la Gare"}},
  });
}

TEST(AddressLayouts, PostcodeAndCityOnTheNextLine) {
  // The passes never join across a line feed: the street and the city stay two findings.
  run_layouts({
      {"letter heading",
       "Mme Durand\n12 rue des Lilas\n75011 Paris",
       {{"Durand", "PER"}, {"12 rue des Lilas", "ADDR_STREET"}, {"Paris", "LOC_CITY"}},
       {"PER:Durand", "ADDR_STREET:12 rue des Lilas", "LOC_CITY:Paris"}},
      {"the rule address ran onto the next line",
       "Adresse : 12 rue des Lilas\n75011 Paris",
       {{"12 rue des Lilas\n75011 Paris", "ADDR"}},
       {"ADDR:12 rue des Lilas"}},
      {"street found as a place, city on the next line",
       "Domicile : 12 rue des Lilas\n75011 Paris",
       {{"des Lilas", "LOC"}, {"Paris", "LOC_CITY"}},
       {"ADDR_STREET:12 rue des Lilas", "LOC_CITY:Paris"}},
      {"a street that ends its line with a comma",
       "Mme Durand\n12 rue des Lilas,\n75011 Paris",
       {{"Durand", "PER"}, {"12 rue des Lilas,", "ADDR_STREET"}, {"Paris", "LOC_CITY"}},
       {"PER:Durand", "ADDR_STREET:12 rue des Lilas", "LOC_CITY:Paris"}},
  });
}

TEST(AddressLayouts, StreetsNoDetectorFound) {
  run_layouts({
      {"number-first street in a sentence with a city",
       "Rendez-vous à Nice au 8 boulevard Gambetta demain.",
       {{"Nice", "LOC_CITY"}},
       {"LOC_CITY:Nice", "ADDR_STREET:8 boulevard Gambetta"}},
      // The pack's number-first pattern takes "à Nice" into the street's name: the hit then
      // overlaps the city and is skipped.
      {"city right after the street",
       "Rendez-vous au 8 boulevard Gambetta à Nice.",
       {{"Nice", "LOC_CITY"}},
       {"LOC_CITY:Nice"},
       // The tests' pattern stops before "à": the street is found, then joined with the city.
       Strings{"ADDR_FULL:8 boulevard Gambetta à Nice"}},
      {"no place in the sentence", "Rendez-vous au 8 boulevard Gambetta demain.", {}, {}},
  });
}

TEST(AddressLayouts, ATimeRightBeforeTheStreet) {
  // "00 au " before the house number reads like the start of a range "10 au 12", and "00 " like a
  // house number; both belong to the time.
  run_layouts({
      {"time, street and city",
       "La visite du jeudi 7 novembre à 14h00 au 8 avenue Jean Jaurès à Tourcoing. En cas de besoin, "
       "appelez.",
       {{"jeudi 7 novembre", "DATE"},
        {"14h00", "TIME"},
        {"8 avenue Jean Jaurès", "ADDR_STREET"},
        {"Tourcoing", "LOC_CITY"}},
       {"DATE:jeudi 7 novembre", "TIME:14h00", "ADDR_FULL:8 avenue Jean Jaurès à Tourcoing"}},
      {"a real range after the time",
       "Rendez-vous à 14h00 au 10 au 12 avenue Foch, 69006 Lyon",
       {{"14h00", "TIME"}, {"12 avenue Foch", "ADDR_STREET"}, {"Lyon", "LOC_CITY"}},
       {"TIME:14h00", "ADDR_FULL:10 au 12 avenue Foch, 69006 Lyon"}},
      // The "00" of the time is no house number of a street that has none.
      {"time right before a street",
       "Il passera vers 14h00 rue Saint Exupéry.",
       {{"14h00", "TIME"}, {"rue Saint Exupéry", "ADDR_STREET"}},
       {"TIME:14h00", "ADDR_STREET:rue Saint Exupéry"}},
      {"time with a colon right before a street",
       "RDV à 14:00 rue Saint Exupéry.",
       {{"14:00", "TIME"}, {"rue Saint Exupéry", "ADDR_STREET"}},
       {"TIME:14:00", "ADDR_STREET:rue Saint Exupéry"}},
      {"date right before a street",
       "Visite le 12/03/2024 rue Saint Exupéry à Lyon.",
       {{"12/03/2024", "DATE"}, {"rue Saint Exupéry", "ADDR_STREET"}, {"Lyon", "LOC_CITY"}},
       {"DATE:12/03/2024", "ADDR_FULL:rue Saint Exupéry à Lyon"}},
      {"time right before a street found as a place",
       "Elle habite vers 14h00 rue de la Paix.",
       {{"14h00", "TIME"}, {"de la Paix", "LOC"}},
       {"TIME:14h00", "ADDR_STREET:rue de la Paix"}},
  });
}

TEST(AddressLayouts, AnAddressWrittenOnSeveralLines) {
  // The flat's number ends the line above the street, and the postcode and city found as a place
  // stand on the line below: each line keeps its own finding.
  run_layouts({
      {"flat, street, postcode and city on three lines",
       "Adresse : Résidence Les Peupliers, Bât C, Appt 24\n12 rue de la Liberté\n80000 Amiens\nRessources : "
       "RSA.",
       {{"Résidence Les Peupliers, Bât C, Appt 24", "ADDR_FULL"},
        {"12 rue de la Liberté", "ADDR_STREET"},
        {"80000 Amiens", "LOC"}},
       {"ADDR_FULL:Résidence Les Peupliers, Bât C, Appt 24", "ADDR_STREET:12 rue de la Liberté",
        "LOC:80000 Amiens"}},
  });
}

TEST(AddressLayouts, ContactDetailsAndNarrative) {
  run_layouts({
      {"telephone after the address",
       "Adresse : 4 place du Marché, 35000 Rennes - 06 12 34 56 78",
       {{"4 place du Marché, 35000 Rennes - 06 12 34 56 78", "ADDR_FULL"}, {"06 12 34 56 78", "PHONE"}},
       {"ADDR_FULL:4 place du Marché, 35000 Rennes", "PHONE:06 12 34 56 78"}},
      {"e-mail after the street",
       "Siège : 7 allée des Pins, contact@azur.fr",
       {{"7 allée des Pins, contact@azur.fr", "ADDR_STREET"}},
       {"ADDR_STREET:7 allée des Pins"}},
      {"a street that is the subject of a sentence",
       "La rue Gambetta est fermée.",
       {{"rue Gambetta", "ADDR_STREET"}},
       {}},
  });
}

TEST(AddressLayouts, AliasedFindingsAreChangedOnce) {
  const std::string text = "Il demeure 5 rue Saint Exupéry, 33000 Bordeaux.";
  std::vector<Entity> in = {entity_at_chars(text, "Saint Exupéry", "PER"),
                            entity_at_chars(text, "Bordeaux", "LOC_CITY")};
  in.push_back(in[0]);
  auto es = Entities::with_aliases(std::move(in), std::vector<size_t>{0, 1, 0});
  shipped_stage().process(es, text);
  testing::expect_texts_are_slices(es, text);
  // Both positions of the person become the full address (each its own copy); the city is inside it.
  EXPECT_EQ(described(es), (Strings{"ADDR_FULL:5 rue Saint Exupéry, 33000 Bordeaux",
                                    "ADDR_FULL:5 rue Saint Exupéry, 33000 Bordeaux"}));
}

TEST(AddressLayouts, EmptyAndBlankInputs) {
  run_layouts({
      {"empty text", "", {}, {}},
      {"findings only", "Durand", {{"Durand", "PER"}}, {"PER:Durand"}},
  });
  // Offsets past the end of the text (a broken input) are carried, never read past.
  Entity stray;
  stray.text = "x";
  stray.label = "ADDR_STREET";
  stray.start = 40;
  stray.end = 41;
  auto es = Entities::with_aliases({stray}, {});
  shipped_stage().process(es, "rue");
  EXPECT_EQ(es.positions.size(), 1u);
}

}  // namespace
}  // namespace merovan_core::address
