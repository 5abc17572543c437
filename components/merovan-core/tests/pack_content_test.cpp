// The French resource pack shipped with the engine (resources/artefacts/pack/pack.json): it loads, every
// pattern compiles with the engine's own compiler, its names and words have the form the stages
// compare them in, and its main patterns find the French formats they are written for.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "merovan_core/address.hpp"
#include "merovan_core/pack.hpp"
#include "merovan_core/regex_engine.hpp"
#include "merovan_core/resolver.hpp"
#include "merovan_core/store.hpp"
#include "merovan_unicode/unicode.hpp"

namespace merovan_core {
namespace {

using nlohmann::ordered_json;

// The macro has to expand to a string literal, since the path is formed by joining adjacent
// literals at compile time.
const char* const kPackPath = VANTREL_RESOURCES_DIR "/artefacts/pack/pack.json";

// The file as a plain JSON document, to walk its content (the loader's records are the stages').
const ordered_json& doc() {
  // The document is parsed once, on the first call, and then shared by the tests as a constant. An
  // unreadable path gives an empty stream, on which parse throws, so the test that asked for it
  // fails at once. Because the document is const, operator[] cannot create a missing key: the keys
  // read below have to exist.
  static const ordered_json d = [] {
    std::ifstream in(kPackPath, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return ordered_json::parse(s.str());
  }();
  return d;
}

// A pattern of the pack with the place it comes from.
struct Located {
  // Appears in failure messages only, so that a pattern can be found again in the pack; no check
  // depends on its wording.
  std::string where;
  std::string pattern;
};

// Gathers the patterns for the tests on compilation, on the linear-time engine and on start
// checks. A pattern list added to the pack has to be added here as well, or those tests pass
// without having looked at it.
std::vector<Located> all_patterns() {
  std::vector<Located> out;
  const auto& rules = doc()["rules"];
  for (const auto& s : rules["sections"]) {
    for (const auto& c : s["categories"]) {
      for (const auto& p : c["patterns"]) {
        out.push_back({"rules " + s["section"].get<std::string>() + " " + c["category"].get<std::string>(),
                       p["exact"].get<std::string>()});
      }
    }
  }
  // Patterns in the rules and in the resolver's named table are objects whose text is under
  // "exact".
  for (const auto& [name, v] : rules["code"].items()) out.push_back({"rules code " + name, v["exact"]});
  for (const auto& v : rules["id_structured_formats"]) out.push_back({"id_structured_formats", v["exact"]});
  const auto& resolver = doc()["resolver"];
  for (const auto& [name, v] : resolver["code"].items()) out.push_back({"resolver code " + name, v["exact"]});
  for (const char* list : {"generic_establishments", "designation_patterns", "service_name",
                           "narrative_break", "poi_prefixes"}) {
    // These lists hold plain strings, converted to std::string on the way in; only the name of the
    // list is recorded as the place.
    for (const auto& v : resolver[list]) out.push_back({std::string("resolver ") + list, v});
  }
  for (const auto& r : resolver["reclassify"]) out.push_back({"resolver reclassify", r["pattern"]});
  const auto& address = doc()["address"];
  // The named address patterns are bare strings, unlike those of the rules and the resolver, so
  // they are read without "exact".
  for (const auto& [name, v] : address["code"].items()) out.push_back({"address code " + name, v});
  for (const auto& v : address["prefix_word"]) out.push_back({"address prefix_word", v});
  const auto& gazetteer = doc()["gazetteer"];
  out.push_back({"gazetteer cities_candidate_dfa", gazetteer["cities_candidate_dfa"]});
  out.push_back({"gazetteer cities_candidate_pattern", gazetteer["cities_candidate_pattern"]});
  return out;
}

// The placeholder grammar's label: a capital, then capitals, digits or underscores.
bool is_label(const std::string& s) {
  // Works on bytes and accepts ASCII alone: "ORG_CAF" passes, while "Org", "1AB", the empty string
  // and any accented capital are refused. The test on the first character also keeps a label from
  // starting with a digit or an underscore, which the loop would allow.
  if (s.empty() || s[0] < 'A' || s[0] > 'Z') return false;
  for (char c : s) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

TEST(PackContent, LoadsWithTheEngineLoader) {
  auto pack = pack::Pack::load(kPackPath);
  ASSERT_TRUE(pack) << pack.error().message();
  // The version is compared exactly, whereas the sizes below are floors: word lists may grow
  // freely, but a large loss of content is noticed. The two words looked up are in lower case, the
  // form in which the lists are stored.
  EXPECT_EQ(pack->format_version, 8u);
  EXPECT_GT(pack->store.stopwords.size(), 500u);
  EXPECT_TRUE(pack->store.stopwords.contains("madame"));
  EXPECT_TRUE(pack->store.narrative_verbs.contains("explique"));
}

TEST(PackContent, EveryPatternCompiles) {
  std::vector<Located> patterns = all_patterns();
  // Without this floor, a change of layout that left the walk with nothing to collect would make
  // the loop below pass on an empty list.
  ASSERT_GT(patterns.size(), 150u);
  for (const auto& p : patterns) {
    auto e = regex_engine::compile_engine(p.pattern);
    // The error is read in the failed case alone, since a compiled engine holds none.
    EXPECT_TRUE(e) << p.where << ": " << (e ? "" : e.error().text);
  }
}

TEST(PackContent, TheLongListsStayWithTheLinearTimeEngine) {
  // A list of thousands of given names would be slow (and too large) for the backtracking engine.
  size_t long_patterns = 0;
  for (const auto& p : all_patterns()) {
    // The size in bytes is what selects the patterns built from long word lists. Shorter ones may
    // use either engine and are not examined here.
    if (p.pattern.size() < 5000) continue;
    ++long_patterns;
    auto e = regex_engine::compile_engine(p.pattern);
    ASSERT_TRUE(e) << p.where;
    EXPECT_TRUE(e->is_linear()) << p.where << " (" << p.pattern.size() << " bytes)";
  }
  // At least one pattern must have reached the check above; otherwise the test would prove nothing
  // about long lists.
  EXPECT_GE(long_patterns, 1u);
}

TEST(PackContent, EveryRequiredNamedPatternIsPresent) {
  // These names are repeated here by hand, so renaming or removing a pattern in the pack fails
  // with the name that is missing, not merely with a wrong count.
  const std::vector<std::string> rules = {
      "loc_extension", "phone_candidate",   "phone_paren_zero",  "phone_separators", "service_social_split",
      "id_cleanup",    "id_dossier_anchor", "id_special_anchor", "id_siret",         "id_finess",
      "id_phone_like", "id_postal_code",    "id_short_alnum",    "age_number",       "age_address"};
  const std::vector<std::string> address = {
      "contact_paren",     "contact_sep",    "a3_paren_cp",    "a2_left_number",  "a2_right_cp_city",
      "c2_sentence_break", "postcode",       "p0_de_suffix",   "a05_number_left", "sentence_end",
      "a_number_before",   "b_number_first", "d_token",        "digit",           "e_cp4_end",
      "e_parasite",        "f_range",        "p0_prefix_word", "p0_prefix_end",   "a_address_context",
      "a_number_street",   "e_city_comma"};
  // The counts guard the two lists above rather than the pack: a name dropped from a list by
  // mistake would otherwise quietly stop being checked.
  ASSERT_EQ(rules.size(), 15u);
  ASSERT_EQ(address.size(), 22u);
  for (const auto& n : rules) EXPECT_TRUE(doc()["rules"]["code"].contains(n)) << n;
  // The resolver publishes its own list of names, so this loop follows the code without a copy to
  // maintain.
  for (const auto n : resolver::kNamedPatterns) {
    EXPECT_TRUE(doc()["resolver"]["code"].contains(std::string(n))) << n;
  }
  for (const auto& n : address) EXPECT_TRUE(doc()["address"]["code"].contains(n)) << n;
  // Both the classes and their order matter: building a Gazetteer from any other list is refused.
  EXPECT_EQ(doc()["gazetteer"]["cities_candidate_first"], ordered_json::parse(R"(["A-Z", "À-Ÿ"])"));
}

TEST(PackContent, EveryCategoryNameIsAPlaceholderLabel) {
  // Collects labels from the places in the pack that name a category, so that a badly formed one
  // is found here and not when a placeholder is written with it.
  std::vector<std::string> names;
  for (const auto& s : doc()["rules"]["sections"]) {
    for (const auto& c : s["categories"]) names.push_back(c["category"]);
  }
  for (const auto& d : doc()["gazetteer"]["ahocorasick"]) {
    // Gazetteer construction refuses a case-sensitive detector, so a single one set to true would
    // keep the whole pack from being used.
    EXPECT_FALSE(d["case_sensitive"].get<bool>()) << d["gazetteer"];
    // Entries are arrays read by position: the keyword comes first and the label third.
    for (const auto& e : d["entries"]) names.push_back(e[2]);
  }
  for (const auto& d : doc()["gazetteer"]["regex"]) {
    for (const auto& e : d["entries"]) {
      names.push_back(e[1]);
      // The second label of a regex entry is optional and written as null when absent. Converting
      // a null to a string would throw, hence the test.
      if (!e[2].is_null()) names.push_back(e[2]);
    }
  }
  for (const auto& c : doc()["gazetteer"]["cities"]) names.push_back(c[2]);
  for (const auto& r : doc()["resolver"]["reclassify"]) {
    names.push_back(r["target_category"]);
    for (const auto& l : r["source_label"]) names.push_back(l);
  }
  for (const auto& m : doc()["resolver"]["simple_measures"]) names.push_back(m);
  // The keys are the category names here and the values are their priorities, so the two are
  // checked differently: the key as a label, the value as a number.
  for (const auto& [key, value] : doc()["resolver"]["priorities"].items()) {
    names.push_back(key);
    EXPECT_TRUE(value.is_number()) << key;
  }
  // The floor is high because each keyword and each city brings its label. A missing table shows
  // up here even if the remaining labels are all well formed.
  ASSERT_GT(names.size(), 30000u);
  // The same few labels recur thousands of times. The set checks each once, so that a bad one
  // gives a single failure.
  std::set<std::string> distinct(names.begin(), names.end());
  for (const auto& n : distinct) EXPECT_TRUE(is_label(n)) << '"' << n << '"';
}

// Calls `f` on every word of the lists that the stages compare with lower-cased text.
void for_each_compared_word(const std::function<void(const std::string&, const std::string&)>& f) {
  // The callback receives the name of the list, then the word. The stages lower the text and not
  // the list, so a stored word with a capital could not match. The word is the first element where
  // entries are arrays, and the item itself where the list is plain.
  for (const auto& w : doc()["store"]["stopwords"]) f("stopwords", w);
  for (const auto& w : doc()["store"]["narrative_verbs"]) f("narrative_verbs", w);
  for (const auto& d : doc()["gazetteer"]["ahocorasick"]) {
    for (const auto& e : d["entries"]) f(d["gazetteer"].get<std::string>(), e[0]);
  }
  for (const auto& w : doc()["gazetteer"]["departements"]) f("departements", w);
  for (const auto& c : doc()["gazetteer"]["cities"]) f("cities", c[0]);
  for (const auto& c : doc()["gazetteer"]["cities_normalized"]) f("cities_normalized", c[0]);
  for (const auto& w : doc()["resolver"]["exclusions"]) f("exclusions", w);
  for (const auto& w : doc()["resolver"]["reclassify_cities"]) f("reclassify_cities", w);
  // The address section has a list of narrative verbs of its own, separate from the store's. The
  // "address " prefix tells them apart in messages.
  for (const char* list : {"street_prefixes", "street_titles", "geo_preps", "narrative_verbs"}) {
    for (const auto& w : doc()["address"][list]) f(std::string("address ") + list, w);
  }
}

TEST(PackContent, EveryComparedWordIsLowerCaseAndTrimmed) {
  size_t count = 0;
  for_each_compared_word([&](const std::string& list, const std::string& w) {
    ++count;
    EXPECT_FALSE(w.empty()) << list;
    // Compares the word with its own lower-case form, which covers accented letters as well:
    // "Élodie" would fail through its first letter just as "Anne" would.
    EXPECT_EQ(merovan_unicode::lower(w), w) << list << ": \"" << w << '"';
    // A blank left at either end would become part of the word to find, and the word would then be
    // missed in ordinary text. The copy into a std::string makes both sides of the comparison the
    // same type.
    EXPECT_EQ(std::string(merovan_unicode::strip(w)), w) << list << ": \"" << w << '"';
  });
  // Shows that the lists were really walked: empty ones would pass the three checks without
  // running them.
  EXPECT_GT(count, 60000u);
}

TEST(PackContent, NoEntryHasBlanksAtItsEnds) {
  // Declared as a std::function so that the lambda can call itself by name. It captures by
  // reference, hence it also sees itself once the assignment is done.
  std::function<void(const ordered_json&, const std::string&)> walk = [&](const ordered_json& v,
                                                                          const std::string& where) {
    if (v.is_object()) {
      for (const auto& [k, x] : v.items()) {
        // Patterns may need a blank at an end; they are checked by compiling and matching them.
        if (k == "code" || k == "prefix_word" || k == "patterns" || k == "id_structured_formats") continue;
        walk(x, where + "." + k);
      }
    } else if (v.is_array()) {
      // Elements of an array inherit the path of the array without an index; the offending text
      // itself is in the message and is enough to find it.
      for (const auto& x : v) walk(x, where);
    } else if (v.is_string()) {
      // Borrows the string instead of copying it, which counts on a pack of this size. Numbers,
      // booleans and nulls match none of the branches and are passed over.
      const std::string& s = v.get_ref<const std::string&>();
      EXPECT_EQ(std::string(merovan_unicode::strip(s)), s) << where << ": \"" << s << '"';
    }
  };
  walk(doc(), "pack");
}

// The first match of the rule patterns of one category, in pattern order, as text.
std::vector<std::string> category_matches(const std::string& section, const std::string& category,
                                          const std::string& text) {
  // Keeps the hits of every pattern in the category, one pattern after another, so the same value
  // may appear several times. Nothing is merged or filtered, which means the cases test the
  // patterns alone and not the decisions taken on their results.
  std::vector<std::string> out;
  for (const auto& s : doc()["rules"]["sections"]) {
    if (s["section"] != section) continue;
    for (const auto& c : s["categories"]) {
      if (c["category"] != category) continue;
      for (const auto& p : c["patterns"]) {
        auto e = regex_engine::compile_engine(p["exact"].get<std::string>());
        // A pattern that does not compile is skipped without a word, because EveryPatternCompiles
        // already reports it. In a case that expects nothing, such a pattern would simply count as
        // silent.
        if (!e) continue;
        // In this section a pattern often needs the words around a number to recognise it, and the
        // group holds the number alone: in "Dossier n° 2021/0345 ouvert" the value wanted is
        // "2021/0345". Elsewhere the whole match is the value.
        bool want_group = section == "id_dossier_regex";
        for (const auto& h : regex_engine::hits(*e, text, want_group)) {
          // Falls back to the whole match when no group took part, so patterns with and without a
          // group can live in the same section. Start and end are byte positions, as substr
          // expects.
          auto span = want_group && h.group ? *h.group : regex_engine::Span{h.start, h.end};
          // Patterns may take in a blank at an end, so the value is trimmed before it is compared.
          // The result is copied into a std::string within the same expression, while the
          // temporary made by substr still exists.
          out.push_back(std::string(merovan_unicode::strip(text.substr(span.start, span.end - span.start))));
        }
      }
    }
  }
  return out;
}

// A case with an expected value passes as soon as one hit equals it, whatever else is found:
// "hospitalisée du 3 au 17 janvier" asks for "3" and does not forbid a second hit. A case without
// one is stricter, since a single hit from any pattern of the category makes it fail.
struct FormatCase {
  const char* section;
  const char* category;
  const char* text;
  const char* expected;  // a value one of the category's patterns must find; "" for none
};

TEST(PackContent, RulePatternsFindTheFrenchFormats) {
  // The refusals often join several look-alikes in one text with semicolons, and all of them must
  // be left alone. Many stand next to an accepted neighbour that differs by a detail: "lundi 12
  // 9h" gives "lundi 12" while "lundi 14h" gives nothing, the number there being an hour; "| 01/10
  // |" is a date and "| 3/4 du temps |" a fraction; "Mme Durand" is a person while "Mme" alone is
  // not. When a pattern is widened, these pairs show which side has moved.
  const FormatCase cases[] = {
      {"date_regex", "DATE", "né le 03/03/2012 à Brive", "03/03/2012"},
      {"date_regex", "DATE", "vu le 3/3/21 au service", "3/3/21"},
      {"date_regex", "DATE", "depuis le 1er mars 2021.", "1er mars 2021"},
      {"date_regex", "DATE", "Le lundi 12 février 2024, réunion", "lundi 12 février 2024"},
      {"date_regex", "DATE", "arrivée en septembre 2019", "septembre 2019"},
      {"date_regex", "DATE", "export du 2023-11-05", "2023-11-05"},
      {"date_regex", "DATE", "rdv lundi 12 avec sa mère", "lundi 12"},
      {"date_regex", "DATE", "reçue le Mardi 14 à 10h", "Mardi 14"},
      {"date_regex", "DATE", "le jeudi 1er, réunion", "jeudi 1er"},
      {"date_regex", "DATE", "lundi 14h réunion ; jeudi 3 enfants absents ; vendredi 2 h de route", ""},
      {"date_regex", "DATE", "mardi 2 familles sont venues ; mercredi 4 jeunes", ""},
      {"date_regex", "DATE", "rdv lundi 12 9h", "lundi 12"},
      {"date_regex", "DATE", "samedi 12,5 % ; dimanche 3.5 ; lundi 20 ans", ""},
      {"date_regex", "DATE", "VAD 12/03 chez M. X", "12/03"},
      {"date_regex", "DATE", "tél. 4/11 : absente", "4/11"},
      {"date_regex", "DATE", "hospitalisée du 3 au 17 janvier", "3"},
      {"date_regex", "DATE", "les 3 et 4 mars", "3"},
      {"date_regex", "DATE", "les 3/4 du temps ; du 3 au 5 ; les 3 enfants", ""},
      {"date_regex", "DATE", "| Date | Arrivée |\n| 01/10 | 09:02 |\n", "01/10"},
      {"date_regex", "DATE", "Lucas\t03/10\tAide à la toilette", "03/10"},
      {"date_regex", "DATE", "visites à domicile les 15/10 et 29/10/2024", "15/10"},
      {"date_regex", "DATE", "Sam. 8/02\nKylian a bien dormi.", "Sam. 8/02"},
      {"date_regex", "DATE", "| 3/4 du temps | x | ; ratio 3/4 ;", ""},
      {"id_dossier_regex", "ID_DOSSIER", "Réf. locataire : L-0098124", "L-0098124"},
      {"id_dossier_regex", "ID_DOSSIER", "N° étranger AGDREF : 5702456981", "5702456981"},
      {"id_dossier_regex", "ID_DOSSIER", "dossier famille F-25-10447", "F-25-10447"},
      {"id_dossier_regex", "ID_DOSSIER", "une facture EDF (réf. client 6044 8812 937).", "6044 8812 937"},
      {"id_dossier_regex", "ID_DOSSIER", "LETTRE RECOMMANDÉE AVEC AR n° 1A 187 563 2290 4",
       "1A 187 563 2290 4"},
      {"id_dossier_regex", "ID_DOSSIER", "Assurance-vie, contrat AV-8845120", "AV-8845120"},
      {"id_dossier_regex", "ID_DOSSIER", "INE : 071045882KJ ; RNE 0381204T", "0381204T"},
      {"id_dossier_regex", "ID_DOSSIER", "Réf. SI-SIAO : 2024-33-118754", "2024-33-118754"},
      {"id_dossier_regex", "ID_DOSSIER", "Numéro d'enregistrement : DOM-2025-0214", "DOM-2025-0214"},
      {"id_dossier_regex", "ID_DOSSIER", "Référence de l'arrêté préfectoral : 2024-SDRE-0387",
       "2024-SDRE-0387"},
      {"id_dossier_regex", "ID_DOSSIER",
       "le dossier suivi depuis mars ; un contrat de travail ; le dossier de Mme Roy", ""},
      {"time_regex", "TIME", "rendez-vous à 14h30 demain", "14h30"},
      {"time_regex", "TIME", "dont 4 h prises en charge ; Total : 4 h ; pendant 2 h ; soit 3 h", ""},
      {"time_regex", "TIME", "vers 9 h 15", "9 h 15"},
      {"time_regex", "TIME", "à 16:45", "16:45"},
      {"time_regex", "TIME", "reçue à 14 h.", "14 h"},
      {"time_regex", "TIME", "de 9 h à midi", "9 h"},
      {"time_regex", "TIME", "à 14 heures ; 3 hectares ; 24 h/24 ; 2 h par semaine ; 35 h x 52", ""},
      {"phone_regex", "PHONE", "joindre au 06 12 34 56 78.", "06 12 34 56 78"},
      {"phone_regex", "PHONE", "tél. 05.56.12.34.56", "05.56.12.34.56"},
      {"phone_regex", "PHONE", "tél 07-81-22-33-44", "07-81-22-33-44"},
      {"phone_regex", "PHONE", "portable +33 6 12 34 56 78", "+33 6 12 34 56 78"},
      {"phone_regex", "PHONE", "fixe +33 (0)5 56 00 11 22", "+33 (0)5 56 00 11 22"},
      {"phone_regex", "PHONE", "depuis l'étranger 0033 6 12 34 56 78", "0033 6 12 34 56 78"},
      {"phone_regex", "PHONE", "n° 0612345678", "0612345678"},
      {"nir_regex", "NIR", "NIR : 1 85 05 78 006 084 36", "1 85 05 78 006 084 36"},
      {"nir_regex", "NIR", "sécurité sociale 285057800608436", "285057800608436"},
      {"nir_regex", "NIR", "immatriculée 2 90 12 2A 004 117 52", "2 90 12 2A 004 117 52"},
      {"email_regex", "EMAIL", "écrire à lea.morel-dupuis@exemple.fr.", "lea.morel-dupuis@exemple.fr"},
      {"age_regex", "AGE", "Théo, 15 ans, scolarisé", "15 ans"},
      {"age_regex", "AGE", "un bébé âgé de 8 mois", "8 mois"},
      {"age_regex", "AGE", "sa sœur Lou (18 mois) dort", "18 mois"},
      {"age_regex", "AGE", "Maël, 9 mois, dort mal", "9 mois"},
      {"age_regex", "AGE", "un contrat de 18 mois ; 2024, 6 mois, puis ; 12 semaines (3 mois)", ""},
      {"caf_num_regex", "CAF_NUM", "numéro allocataire : 1234567", "1234567"},
      {"caf_num_regex", "CAF_NUM", "CAF de la Gironde, n° 7654321", "7654321"},
      {"id_dossier_regex", "ID_DOSSIER", "Dossier n° 2021/0345 ouvert", "2021/0345"},
      {"id_dossier_regex", "ID_DOSSIER", "Réf. : AB-2021-00123", "AB-2021-00123"},
      {"id_dossier_regex", "ID_DOSSIER", "Vos références : JF/MD/2024-118", "JF/MD/2024-118"},
      {"id_dossier_regex", "ID_DOSSIER", "FINESS : 330781234", "330781234"},
      {"id_dossier_regex", "ID_DOSSIER", "SIRET 123 456 789 00012", "123 456 789 00012"},
      {"per_initiale_regex", "PER", "reçu par Mme Durand hier", "Mme Durand"},
      {"per_initiale_regex", "PER", "M. Jean-Luc Le Goff est", "M. Jean-Luc Le Goff"},
      {"per_initiale_regex", "PER", "l'enfant J. D. a", "J. D."},
      {"per_initiale_regex", "PER", "Présents : Léa DURAND, éducatrice", "Léa DURAND"},
      {"per_initiale_regex", "PER", "Nom : MOREAU Kevin", "MOREAU Kevin"},
      {"per_initiale_regex", "PER", "Participants : l'AS Mme Joly, l'ES M. Barbier", "Mme Joly"},
      {"per_initiale_regex", "PER", "vu l'AS Mme, puis l'ES Mlle.", ""},
      {"per_initiale_regex", "PER", "Nom : Moreau", "Moreau"},
      {"per_initiale_regex", "PER", "avec l'éducatrice Nadia Benali", "Nadia Benali"},
      {"per_initiale_regex", "PER", "l'éducatrice Garic De Verelier a rencontré", "Garic De Verelier"},
      {"per_initiale_regex", "PER", "Représentants légaux : Jorien Morueil (tél. 05 21 91 56 25)",
       "Jorien Morueil"},
      {"per_initiale_regex", "PER", "Camille Petit, née le 3 mai", "Camille Petit"},
      {"per_initiale_regex", "PER", "La CAF a versé", ""},
      {"per_initiale_regex", "PER", "sa sœur Lou (18 mois) dort", "Lou"},
      {"per_initiale_regex", "PER", "Il vit avec Jade, 5 ans\n", "Jade"},
      {"per_initiale_regex", "PER", "Bonjour Thomas,\nCoucou Léa,\nChère Julie,\n", ""},
      {"per_initiale_regex", "PER", "Salut Julie, peux-tu rappeler ?", ""},
      {"per_initiale_regex", "PER", "Avec Mélodie, nous avons parlé.\nSelon Marguerite, rien.\n", ""},
      {"per_initiale_regex", "PER", "Pour Julie Martin, la situation", "Julie Martin"},
      {"per_initiale_regex", "PER",
       "Éducateur dit que tout va bien. Psychologue vient jeudi. Voisine frappe.", ""},
      {"per_initiale_regex", "PER", "Souvent fugue le week-end. Bilan fait avec la mère. Parfois boit.", ""},
      {"per_initiale_regex", "PER", "La police est venue. Jade frappe souvent sa sœur.", "Jade"},
      {"per_initiale_regex", "PER", "Océane ne fugue plus du foyer.", "Océane"},
      {"per_initiale_regex", "PER", "Fils dort mal. Rien ne va. Mme dit que. Personne ne vient. Madame boit.",
       ""},
      {"per_initiale_regex", "PER", "vu sa fille linh hier", "linh"},
      {"per_initiale_regex", "PER", "sa mère boit, son fils fugue, son père frappait, sa fille s'inquiète",
       ""},
      {"per_initiale_regex", "PER", "son père toujours absent ; sa mère alcoolique ; son frère depuis", ""},
      {"per_initiale_regex", "PER", "vu mme toujours absente, mr hier au téléphone", ""},
      {"per_initiale_regex", "PER", "Excusés : MM. Le Bihan et Quéméner.", "Quéméner"},
      {"per_initiale_regex", "PER", "Chez les Ngoma, l'aînée Grâce assure la garde.", "Grâce"},
      {"per_initiale_regex", "PER", "Mme DUPONT épouse MARTIN", "MARTIN"},
      {"per_initiale_regex", "PER", "Mme Claire Dubois née Le Goff, 82 ans", "Le Goff"},
      {"per_initiale_regex", "PER", "Jeanne Rivière, veuve Lemoine", "Lemoine"},
      {"per_initiale_regex", "PER", "Enfants :\nNoah – 8 ans\nJade – 5 ans\n", "Jade"},
      {"per_initiale_regex", "PER", "Enfants : Léa et Tom (jumeaux), Inès", "Tom"},
      {"per_initiale_regex", "PER", "Tom et Léa sont venus.", "Tom"},
      {"per_initiale_regex", "PER", "de janvier à mars ; Janvier et Mars ; Date et Lieu ; Dr et Rose", ""},
      {"per_initiale_regex", "PER",
       "territoires d'outre-mer (Dom, Com et Tom) ; le couple Dupont-Martin et Durand", ""},
      {"per_initiale_regex", "PER", "Nom;Prénom;Né le\nMARTIN;Lucas;03/11/2011\n", "MARTIN"},
      {"per_initiale_regex", "PER", "Nom;Prénom;Né le\nMARTIN;Lucas;03/11/2011\n", "Lucas"},
      {"per_initiale_regex", "PER", "NOM;Prénom;Date\nCAF;Lille;oui\nSEXE;Masculin;\n", ""},
      {"per_initiale_regex", "PER", "Constance Van der Meulen, fille", "Constance Van der Meulen"},
      {"per_initiale_regex", "PER", "M. Paul van den Berg est venu", "Paul van den Berg"},
      {"per_initiale_regex", "PER", "Grand frère Clément suivi pour dyslexie.", "Clément"},
      {"per_initiale_regex", "PER", "confié à sa meilleure amie Océane et à son professeur", "Océane"},
      {"per_initiale_regex", "PER", "sérieux, Pierre (son tuteur de stage) le décrit", "Pierre"},
      {"per_initiale_regex", "PER", "Paris (sa ville natale) ; Lundi (son jour de visite)", ""},
      {"per_initiale_regex", "PER", "Son compagnon, celui qu'on appelle Fanch, hurlait.", "Fanch"},
      {"per_initiale_regex", "PER", "08:20 Kevin D. : je finis à 9h\n08:31 Jade : je m'en occupe", "Jade"},
      {"per_initiale_regex", "PER", "[09:47] Hamza : ok", "Hamza"},
      {"per_initiale_regex", "PER", "10:58 Note : rien ; 11:02 Bonjour : oui ; à 14h30 Mme : non", ""},
      {"per_initiale_regex", "PER", "Élève : NOM HOARAU  Prénom Constance", "HOARAU"},
      {"per_initiale_regex", "PER", "NOM PRÉNOM DATE ; Nom CAF ; NOM DE NAISSANCE : ; NOM D'USAGE :", ""},
      {"per_initiale_regex", "PER", "Kélian a quitté le groupe.", "Kélian"},
      {"per_initiale_regex", "PER", "vers 10h45, Bérence est arrivé à l'école", "Bérence"},
      {"per_initiale_regex", "PER", "Gédyn est accueilli(e) au foyer", "Gédyn"},
      {"per_initiale_regex", "PER", "Elle est arrivée à l'école.", ""},
      {"per_initiale_regex", "PER", "Mamie est venue le chercher à 16h.", ""},
      {"per_initiale_regex", "PER", "La Cour a rejeté la demande. Ensuite est venue l'audience.", ""},
      {"per_initiale_regex", "PER", "Orienté par : Démas Talebrun (Mission locale)", "Démas Talebrun"},
      {"addr_regex", "ADDR_FULL", "au 12 bis rue des Lilas, 33000 Bordeaux.",
       "12 bis rue des Lilas, 33000 Bordeaux"},
      {"addr_regex", "ADDR_FULL", "3 avenue du Général de Gaulle 92130 Issy-les-Moulineaux",
       "3 avenue du Général de Gaulle 92130 Issy-les-Moulineaux"},
      {"addr_regex", "ADDR_STREET", "domicilié 45 boulevard Jean Jaurès à", "45 boulevard Jean Jaurès"},
      {"addr_regex", "ADDR_STREET", "habite impasse des Acacias", "impasse des Acacias"},
      {"addr_regex", "ADDR_APPT", "appartement 12, 3e étage", "appartement 12"},
      {"addr_regex", "ADDR_BATIMENT_RESIDENCE", "Résidence Les Tilleuls, bât. B", "Résidence Les Tilleuls"},
      {"org_regex", "ORG_CAF", "dossier à la CAF", "CAF"},
      {"org_regex", "ORG_MDPH", "notification de la MDPH", "MDPH"},
      {"org_regex", "ORG_MISSION_LOCALE", "suivie par la Mission locale", "Mission locale"},
      {"org_regex", "ORG_DEPARTEMENT", "le Département de la Gironde", "Département de la Gironde"},
      {"org_regex", "ORG_DEPARTEMENT", "hors du département", ""},
      {"org_regex", "ORG_ASSOCIATION", "l'association Horizon Solidaire", "association Horizon Solidaire"},
      {"etab_categories", "ETAB_EHPAD", "à l'EHPAD Les Glycines", "EHPAD Les Glycines"},
      {"etab_categories", "ETAB_IME", "orienté vers l'IME", "IME"},
      {"etab_categories", "ETAB_CMPP", "suivi au CMPP Les Glycines depuis mars", "CMPP Les Glycines"},
      {"etab_categories", "ETAB_CMPP", "suivi au CMPP depuis mars", ""},
  };
  for (const auto& c : cases) {
    auto found = category_matches(c.section, c.category, c.text);
    if (std::string(c.expected).empty()) {
      // Reading found[0] is valid because GoogleTest builds the message only when the check fails,
      // and then the list has at least one element.
      EXPECT_TRUE(found.empty()) << c.category << " in \"" << c.text << "\" found \"" << found[0] << '"';
    } else {
      // The whole trimmed value must be equal. Finding "Durand" does not satisfy a case that
      // expects "Mme Durand", so a match cut too short fails just as a missing one does.
      EXPECT_NE(std::find(found.begin(), found.end(), c.expected), found.end())
          << c.category << " in \"" << c.text << "\": expected \"" << c.expected << "\", found "
          << (found.empty() ? std::string("nothing") : '"' + found[0] + '"');
    }
  }
}

// The address passes read group 1 of three patterns: the house number before a street, and the part
// of an address to keep before a parasite ending or after the city.
TEST(PackContent, AddressGroupsHoldWhatThePassesKeep) {
  // The text of the first case ends where the street would begin, with its blank, and the group
  // keeps that blank. The two others keep the address up to the city: " et sa mère" and ", France"
  // are outside the group.
  const struct {
    const char* name;
    const char* text;
    const char* group;
  } cases[] = {
      {"a2_left_number", "domiciliée au 12 bis ", "12 bis "},
      {"e_parasite", "4 rue Haute, 33000 Bordeaux et sa mère", "4 rue Haute, 33000 Bordeaux"},
      {"e_city_comma", "4 rue Haute, 33000 Bordeaux, France", "4 rue Haute, 33000 Bordeaux"},
  };
  for (const auto& c : cases) {
    auto e = regex_engine::compile_engine(doc()["address"]["code"][c.name].get<std::string>());
    ASSERT_TRUE(e) << c.name;
    auto caps = regex_engine::captures(*e, c.text);
    // The three conditions go in this order so that each one allows the next: there is a match, it
    // has a slot for group 1 after the whole match in slot 0, and that group took part. The next
    // lines dereference all of it.
    ASSERT_TRUE(caps && caps->size() >= 2 && (*caps)[1]) << c.name;
    std::string text = c.text;
    // The span holds byte positions in the text, so it is applied to a std::string copy of the
    // same bytes.
    EXPECT_EQ(text.substr((*caps)[1]->start, (*caps)[1]->end - (*caps)[1]->start), c.group) << c.name;
  }
}

// The telephone validity test of the rule detector, on the pack's two named patterns: what remains
// after removing "(0)" (and the "033" of "0033") then the separators must be +33 and nine characters or
// 0 and nine more.
TEST(PackContent, TelephoneSeparatorsLeaveANationalOrInternationalNumber) {
  auto paren =
      regex_engine::compile_engine(doc()["rules"]["code"]["phone_paren_zero"]["exact"].get<std::string>());
  auto seps =
      regex_engine::compile_engine(doc()["rules"]["code"]["phone_separators"]["exact"].get<std::string>());
  ASSERT_TRUE(paren && seps);
  // The inner call runs first and the order matters for "03 33 12 34 56". With its blanks still
  // there, that number does not contain "033"; once they are gone it begins with it, and could be
  // mistaken for an international prefix.
  auto cleaned = [&](const std::string& v) {
    return regex_engine::replace_all(*seps, regex_engine::replace_all(*paren, v));
  };
  EXPECT_EQ(cleaned("06 12 34 56 78"), "0612345678");
  EXPECT_EQ(cleaned("05.56.12.34.56"), "0556123456");
  // Traced through both steps: "(0)" goes, then the blanks, which leaves "+33" and the nine
  // characters "556001122".
  EXPECT_EQ(cleaned("+33 (0)5 56 00 11 22"), "+33556001122");
  // Removing "033" from "0033" leaves a single 0, which becomes the first digit of the national
  // form, "0612345678".
  EXPECT_EQ(cleaned("0033 6 12 34 56 78"), "0612345678");
  // An ordinary national number whose digits merely resemble the prefix has to come through with
  // all ten digits.
  EXPECT_EQ(cleaned("03 33 12 34 56"), "0333123456");
}

// The city scan's end pattern: where a capitalised group of words ends.
TEST(PackContent, CityCandidatesStopBeforeTheWordsAroundACity) {
  auto dfa = regex_engine::compile_engine(doc()["gazetteer"]["cities_candidate_dfa"].get<std::string>());
  ASSERT_TRUE(dfa);
  // Each text ends with "!", which belongs to no name, so a pattern that ran too far would show
  // it. Small words are crossed when they link parts of one name, as in "Boulogne sur Mer" or "Les
  // Sables-d'Olonne", but "de" after "CAF" and "et" between two cities end the group.
  const std::pair<const char*, const char*> cases[] = {
      {"Saint-Martin-d'Hères!", "Saint-Martin-d'Hères"},
      {"Les Sables-d'Olonne!", "Les Sables-d'Olonne"},
      {"Le Havre!", "Le Havre"},
      {"Boulogne sur Mer!", "Boulogne sur Mer"},
      {"L'Haÿ-les-Roses!", "L'Haÿ-les-Roses"},
      {"CAF de Bordeaux!", "CAF"},  // so that "Bordeaux" is looked up on its own
      {"À Bordeaux!", "À"},
      {"Paris et Lyon!", "Paris"},
  };
  for (const auto& [haystack, expected] : cases) {
    auto m = regex_engine::find(*dfa, haystack);
    // Stops on a text without a match, because the next line reads the bounds of the match.
    ASSERT_TRUE(m) << haystack;
    EXPECT_EQ(std::string(haystack).substr(m->start, m->end - m->start), expected) << haystack;
  }
}

// The given names found alone are found without their accents too, as notes typed in haste write
// them, but not where that form is a word of its own ("rêne"), a word of English ("come", "said") or a
// name kept from being found alone ("zoé" is a word, "SAAD" an abbreviation of the sector).
TEST(PackContent, GivenNamesFoundAloneAreFoundWithoutTheirAccents) {
  std::set<std::string> keywords;
  for (const auto& d : doc()["gazetteer"]["ahocorasick"]) {
    // Other detectors may hold the same words for reasons of their own, so the refusals below
    // concern the list of given names alone.
    if (d["gazetteer"] != "prenoms") continue;
    for (const auto& e : d["entries"]) keywords.insert(e[0].get<std::string>());
  }
  // Names come in pairs, with and without accents: both spellings have to be entries of their own
  // for the two to be found.
  for (const char* name :
       {"léa", "lea", "inès", "ines", "hélène", "helene", "chloé", "chloe", "maëlle", "maelle"}) {
    EXPECT_TRUE(keywords.contains(name)) << name;
  }
  // Holds both "zoe" and "zoé", since a name kept out must be absent in either form. A word listed
  // here may still be recognised as a name by another detector or by its context.
  for (const char* word : {"rene", "come", "said", "zoe", "zoé", "tom", "aime", "saad"}) {
    EXPECT_FALSE(keywords.contains(word)) << word;
  }
}

// The store with the pack's word lists: the sector's generic words and narrative phrases stay in
// clear, names and places of the sector are replaced.
TEST(PackContent, TheStoreWordListsRefuseWeakValuesAndKeepNames) {
  auto pack = pack::Pack::load(kPackPath);
  ASSERT_TRUE(pack) << pack.error().message();
  // Rows with a refusal state which rule must answer, not just that the value is refused.
  // Neighbours show the limit of each rule: "EHPAD" is generic while "EHPAD Les Glycines" is a
  // place, and "Léa explique" ends in a narrative verb while "Léa Morel" is a full name. Capitals,
  // accents and outer blanks vary on purpose, as in "  l'enfant " and "ANTÉCÉDENTS", since they
  // must not change the answer.
  const struct {
    const char* value;
    const char* label;
    const char* sub_label;  // "" for none
    const char* refusal;    // "" when a placeholder is expected
  } cases[] = {
      {"Madame", "PER", "", "stopword"},
      {"  l'enfant ", "PER", "", "stopword"},
      {"Éducatrice", "PER", "", "stopword"},
      {"Mairie", "LOC", "", "stopword"},
      {"Léa explique", "PER", "", "narrative_verb"},
      {"Karim souhaite", "PER", "", "narrative_verb"},
      {"EHPAD", "ETAB", "ETAB_EHPAD", "etab_generic"},
      {"Foyer de vie", "ETAB", "ETAB_FOYER_VIE", "etab_generic"},
      {"Léa Morel", "PER", "", ""},
      {"Marie", "PER", "", ""},
      {"Nancy", "LOC_CITY", "LOC_CITY", ""},   // a commune and a given name: never a stop word
      {"Hem", "LOC_CITY", "LOC_CITY", ""},     // a commune that the general list has as a word
      {"Cher", "LOC", "LOC_DEPARTEMENT", ""},  // a département, too
      {"EHPAD Les Glycines", "ETAB", "ETAB_EHPAD", ""},
      {"CAF", "ORG", "ORG_CAF", ""},
      // Form labels, headings, words that open a sentence, the sector's measures, professions and
      // drugs are never names on their own, whatever the detector that proposed them.
      {"ANTÉCÉDENTS", "PER", "", "stopword"},
      {"Mode de vie", "LOC", "", "stopword"},
      {"Nom de jeune fille", "PER", "", "stopword"},
      {"Malheureusement", "PER", "", "stopword"},
      {"En revanche", "ORG", "", "stopword"},
      {"MJPM", "ORG", "", "stopword"},
      {"SAMSAH", "LOC", "", "stopword"},
      {"éducatrice spécialisée", "PER", "", "stopword"},
      {"Auxiliaire de vie", "PER", "", "stopword"},
      {"Kardégic", "PER", "", "stopword"},
      {"Lévothyrox", "LOC", "", "stopword"},
      {"Seresta", "ORG", "", "stopword"},
      {"Blanche Morel", "PER", "", ""},
      {"11590", "ADDR_FULL", "ADDR_FULL", ""},
  };
  for (const auto& c : cases) {
    // Every row gets a new store over the same word lists, so the answer for one value cannot
    // depend on the values handled before it.
    Store store(pack->store);
    // An absent sub-label has to be passed as nullopt, not as an empty string, hence the
    // conversion from the "" used in the table. The view points into a string literal and so stays
    // valid.
    std::optional<std::string_view> sub;
    if (*c.sub_label) sub = c.sub_label;
    auto r = store.pseudonymize_with_reason(c.value, c.label, sub);
    // Two levels are told apart here: the call itself may fail, which ends the test, or it may
    // succeed and carry a reason for refusing the value. Without a reason, the text is the
    // placeholder.
    ASSERT_TRUE(r) << c.value;
    if (*c.refusal) {
      ASSERT_TRUE(r->reason) << c.value << " got " << r->text;
      EXPECT_EQ(store::refusal_text(*r->reason), c.refusal) << c.value;
    } else {
      // The reason is dereferenced in the message alone, which is built when the check has failed
      // and a reason is therefore present.
      EXPECT_FALSE(r->reason) << c.value << ": " << store::refusal_text(*r->reason);
    }
  }
}

// The address stage builds from the pack, and its contact patterns cut the telephone or e-mail that
// follows an address while leaving a plain address whole.
TEST(PackContent, TheAddressStageBuildsAndCutsContactTails) {
  auto pack = pack::Pack::load(kPackPath);
  ASSERT_TRUE(pack) << pack.error().message();
  auto stage = address::AddressPostprocessor::create(pack->address);
  ASSERT_TRUE(stage) << stage.error().message();
  // The first four rows introduce the contact differently: by a dash, a "tél." label, an opening
  // parenthesis and a comma. In each, the separator goes with the contact, so nothing is left
  // dangling after the address. The last two rows must come back unchanged, their five-digit
  // postcodes not being taken for the start of a telephone number.
  const std::pair<const char*, const char*> cases[] = {
      {"12 rue des Lilas - 06 12 34 56 78", "12 rue des Lilas"},
      {"12 rue des Lilas, 33000 Bordeaux tél. : 05 56 00 11 22", "12 rue des Lilas, 33000 Bordeaux"},
      {"4 rue Haute (tél. 06 12 34 56 78)", "4 rue Haute"},
      {"4 rue Haute, courriel : lea.morel@exemple.fr", "4 rue Haute"},
      {"12 rue des Lilas, 33000 Bordeaux", "12 rue des Lilas, 33000 Bordeaux"},
      {"3 avenue du Général de Gaulle 92130 Issy-les-Moulineaux",
       "3 avenue du Général de Gaulle 92130 Issy-les-Moulineaux"},
  };
  for (const auto& [text, kept] : cases) {
    // The end position is given in characters, not in bytes; the two differ as soon as the address
    // has an accent, as in "Général".
    Entity e{text, "ADDR_FULL", "ADDR_FULL", entity::Attrs{}, 0, merovan_unicode::char_count(text)};
    address::Entities list = address::Entities::with_aliases({e}, {});
    // The call returns the index at which the entity now stands. The text is read through that
    // index and not at 0, because the list may hold the shortened entity elsewhere.
    size_t index = stage->truncate_contact_tail(list, 0);
    EXPECT_EQ(list.unique[index].text, kept) << text;
  }
}

// A pattern that opens with a start check (a capital or a digit ahead, or no word character behind;
// a digit ahead may also open a branch)
// finds exactly what it finds without it, on sentences where each such pattern matches and on the
// places where a wrong check would cut a match: a lower-case or digit start, a letter or an
// apostrophe just before, a digit of another script, the start of the text.
TEST(PackContent, StartChecksOnlyRestateTheirPattern) {
  // Two checks in a row: a broad range, then the exact property. No capital letter lies between Z
  // and U+00C0, so the range lets every capital through and the second check decides. The three
  // strings below are compared with the pack character by character, so they have to be spelled
  // exactly as it spells them.
  const std::string capital_ahead = R"((?=[A-Z\x{C0}-\x{10FFFF}])(?=\p{Lu}))";
  // U+0660 is the first decimal digit beyond ASCII, so the range admits every digit of every
  // script, along with many characters that are not digits. The pattern behind it still has to
  // recognise the digit itself.
  const std::string digit_ahead = R"((?=[0-9\x{660}-\x{10FFFF}]))";
  // Adds nothing in front of \b when a word character follows: a boundary at that place already
  // means that no word character stands just before.
  const std::string no_word_behind = R"((?<![\p{L}\p{N}_]))";
  // Most phrases appear twice, once as they should match and once spoiled at the start, as "Léa
  // Morel, éducatrice" and "xLéa Morel, éducatrice". The text opens directly on a name, which
  // covers a match with nothing before it. A pattern with a start check that is added to the pack
  // needs a phrase here that it matches, because finding nothing counts as a failure below.
  const std::string text =
      "Léa Morel, éducatrice, a vu Paul Martin (12 ans) hier. Kélian a quitté le groupe.\n"
      "Nadia Benali (8 ans) et Zoé, 9 ans, sont venues. Camille Petit, née le 3 mai 2010.\n"
      "Lou (18 mois) ; Inès, 3 ans\nJade, 5 ans\nMaël, 9 mois, dort ; x(2 mois) ; éa, 4 mois,\n"
      "Présents : Léa DURAND, éducatrice ; MOREAU Kevin ; DE LA ROCHE Anne.\n"
      "avec Jean Dupont ce matin ; joindre Marie Curie ; Bonjour Anne Roy,\n"
      "Représentants légaux : Jorien Morueil et Anne Morueil. Concernant : Hugo Lemaire.\n"
      "Nom : Moreau. Prénom : Léa. De : Inès Caron\nÀ : Yves Marchal\n"
      "Dossier n° 2021/0345 ouvert ; Réf. : AB-2021-00123 ; numéro unique : XY-778.\n"
      "xLéa Morel, éducatrice ; 3Paul Martin (12 ans) ; l'Anne Roy, éducatrice ; l’Éric Blanc a quitté\n"
      "léa morel, éducatrice ; paul martin (12 ans) ; aVEC Jean Dupont ; _par Anne Roy ; 2dossier n° 12345\n"
      "Lille Métropole Habitat ; Partenaires Habitat ; J.-P. M. et A. B. ont signé.\n"
      "É. Durand a quitté la salle. Élodie Marchand (14 ans) ; Œdipe Roi, 3 ans, ici.\n"
      "Rendez-vous à 14h30, 9 h 15, 16:45 ou 10h ; 15 ans et demi ; ٣ ans ; 3e étage ; 2ème étage.\n"
      "Au 12 bis rue des Lilas, 33000 Bordeaux ; 45 boulevard Jean Jaurès ; 2 rue du bac ; 7, avenue "
      "des tilleuls blancs.\n"
      "a14h30 ; x15 ans ; /12 rue des Lilas ; _3e étage ; 1٣ ans ; 08:15 et 23h59.\n"
      "rdv lundi 12 à 14 h ; xlundi 12 ; a14 h ; _mardi 3 ; 2 h 30.\n"
      "VAD 12/03 ; xvad 12/03 ; du 3 au 17 janvier ; _du 3 au 4 mars\n"
      "Bailleur : Habitat Nord. Code postal : 59000 ; CP : 62300 ; lieu-dit Les Granges ; appartement 12 ; "
      "bât. B ; lundi 12/03 ; née en 1985 ; le 12/03 ; la famille Martin ; FINESS : 330781234 ; SIRET 123 "
      "456 789 00012 ; SIREN 123 456 789 ; IPP : AB12345 ; IBAN : FR76 3000 6000 0112 3456 7890 189.\n"
      "xcode postal : 59000 ; _le 12/03 ; 3famille Martin ; lesiret 123 456 789 00012 ; é IPP : CD9876\n"
      "Il vit au 8 avenue Jean Jaurès, Tourcoing. Appartement B2, Lens\nx8 avenue Jean Jaurès, Roubaix.\n"
      "Jean Dupont\nMarie de Vries, éducatrice ; Paul van Damme (12 ans) ; Anne DUPONT\n"
      "Lundi : Fatou arrivée en retard.\nYanis parti tôt\nIl a dit : Nina absente ; Elle partie\n"
      "Hier soir. Jade frappe souvent sa sœur.\nOcéane ne fugue plus ; xJade frappe ; _Jade frappe\n"
      "Noah – 8 ans ; Jade — 5 ans ; xJade – 5 ans ; Léa et Tom (jumeaux) ; Tom et Léa ; xLéa et Tom ; l'Tom "
      "et Léa\n"
      "MARTIN;Lucas;03/11/2011\nLEFEBVRE;Océane;12/05/2009\nxMARTIN;Lucas;\n"
      "visites les 15/10 et 29/10 ; xles 15/10 et 29/10 ; Pierre (son tuteur) ; xPierre (son tuteur)\n"
      "08:31 Jade : ok ; 08:31 xJade : ok ; [09:47] Kevin D. : non\n";
  // The name checks that follow a capital ahead, expanded (word lists as the pack writes them, as
  // trees of their shared prefixes).
  const std::string given = R"(\p{Lu}\p{Ll}+(?:-\p{Lu}\p{Ll}+)?)";
  // Each one restates the beginning of the name pattern that follows it and adds what must come
  // next, for instance a digit after " (", ", " or a dash, as in "Théo, 15 ans" or "Noah – 8 ans".
  // Their positions in this list are what the test records as seen.
  const std::vector<std::string> name_checks = {
      "(?=" + given + R"( \p{Lu}{2}))",
      R"((?=\p{Lu}{2}|D'))",
      "(?=" + given + " (?:est|était|a(?: été||vait)) )",
      "(?=" + given + R"((?: \(|, | [–—-] )\d))",
      "(?=" + given + R"( \p{Ll}))",
  };
  // The check that opens every full name, wherever the name stands in its pattern.
  const std::string fullname_ahead = "(?=" + given + R"( [\p{Lu}dlv]))";
  size_t checked = 0;
  std::set<size_t> name_checks_seen;
  size_t fullname_checked = 0;
  for (const auto& p : all_patterns()) {
    std::string rest;
    // This case is tried first and wins even when the pattern also opens with the capital check.
    // Only the full-name check is then removed, wherever it stands, and a capital check at the
    // start remains in both versions.
    if (p.pattern.find(fullname_ahead) != std::string::npos) {
      rest = p.pattern;
      // The search starts over from the beginning after each removal; it ends because every pass
      // shortens the string.
      for (size_t at; (at = rest.find(fullname_ahead)) != std::string::npos;) rest.erase(at, fullname_ahead.size());
      ++fullname_checked;
    } else if (p.pattern.starts_with(capital_ahead)) {
      rest = p.pattern.substr(capital_ahead.size());
      // The list is gone through once, in order, and the remainder is shortened along the way. Two
      // checks standing one after the other are thus both removed when they follow the order of
      // the list.
      for (size_t i = 0; i < name_checks.size(); ++i) {
        if (rest.starts_with(name_checks[i])) {
          rest = rest.substr(name_checks[i].size());
          name_checks_seen.insert(i);
        }
      }
    } else if (p.pattern.find(digit_ahead) != std::string::npos) {
      // At the start of the pattern or of one of its branches: every occurrence is taken out.
      rest = p.pattern;
      // Taking out every occurrence, and not the first alone, matters for patterns with several
      // branches: a check left in one branch would make the comparison partly one of the pattern
      // with itself.
      for (size_t at; (at = rest.find(digit_ahead)) != std::string::npos;) rest.erase(at, digit_ahead.size());
    } else if (p.pattern.starts_with(no_word_behind + "(?i:\\b")) {
      // The lookbehind is removed only where "(?i:\b" comes right after it, since it then repeats
      // what the boundary says. In front of anything else it can be a real condition, and removing
      // it would change the matches.
      rest = p.pattern.substr(no_word_behind.size());
    } else {
      // Patterns without a recognised start check are neither compared nor counted.
      continue;
    }
    ++checked;
    auto with = regex_engine::compile_engine(p.pattern);
    auto without = regex_engine::compile_engine(rest);
    // The shortened pattern must compile as well: this also catches a removal that has cut the
    // pattern in the wrong place.
    ASSERT_TRUE(with && without) << p.where;
    // Hits are requested with their group, so the comparison covers the captured part as well as
    // the bounds of each match, in order.
    const auto found = regex_engine::hits(*with, text, true);
    EXPECT_EQ(found, regex_engine::hits(*without, text, true)) << p.where << ": " << p.pattern.substr(0, 80);
    // Two empty results are equal too, so equality proves something only if the sample makes the
    // pattern match at least once.
    EXPECT_FALSE(found.empty()) << p.where << " finds nothing in the sample: " << p.pattern.substr(0, 80);
  }
  // The floors guard the strings at the top of the test. If the pack came to spell a check
  // differently, its patterns would fall into the skipped case and the comparisons would quietly
  // disappear.
  EXPECT_GE(checked, 30u);
  // Every one of the name checks must have been met at least once, so one that no longer occurs in
  // the pack has to be removed from the list or corrected.
  EXPECT_EQ(name_checks_seen.size(), name_checks.size());
  EXPECT_GE(fullname_checked, 6u);
}

}  // namespace
}  // namespace merovan_core
