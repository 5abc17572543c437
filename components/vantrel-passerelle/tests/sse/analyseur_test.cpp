/*
 * Checks how an event-stream parser turns bytes into named events, along with the UTF-8,
 * line-ending and trimming helpers. A table pairs streams with expected events, and one
 * parameterised test replays them whole, cut in two and byte by byte. The helper lire_par_morceaux
 * pushes the pieces in order and then calls terminer, which gives back a last block that no blank
 * line closed. The later tests drive the parser directly to watch what it keeps between calls: the
 * bytes held and the error that stops it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sse/utf8.hpp"
#include "vantrel_passerelle/sse.hpp"

namespace vantrel_passerelle {
namespace {

using json = nlohmann::ordered_json;

std::vector<Evenement> lire_par_morceaux(const std::vector<std::string_view>& morceaux) {
  Analyseur a;
  std::vector<Evenement> tous;
  for (auto m : morceaux) {
    for (auto& e : a.pousser(m)) tous.push_back(std::move(e));
  }
  // Must come after the last piece: a stream such as "data: 1\n\ndata: 2" yields 1 from pousser
  // and 2 only here.
  if (auto e = a.terminer()) tous.push_back(std::move(*e));
  return tous;
}

// Taking json by value lets a case write 1, nullptr or a string and get the matching JSON kind;
// objects need json::parse.
Evenement ev(std::string nom, json donnees) { return Evenement{std::move(nom), std::move(donnees)}; }

struct Cas {
  const char* nom;
  std::string flux;
  std::vector<Evenement> attendus;
};

// GoogleTest finds this by argument lookup, so a failure shows the case name instead of a dump of
// the struct.
void PrintTo(const Cas& c, std::ostream* os) { *os << c.nom; }

const std::string kFFFD = "\xEF\xBF\xBD";

// Some literals are split in two because a hex escape takes every hex digit that follows: "\xFF"
// joined to "b" would read as one oversized escape. The stream with a NUL gives its length, 11,
// since building from a plain literal would stop at the NUL.
std::vector<Cas> cas() {
  // Near-identical cases mark the boundaries. A lone "event:" line yields nothing, while an empty
  // "data:" yields an empty string. Data that parses as JSON is delivered parsed, so "[1,\n2]"
  // becomes an array, but "1\n2" is not one JSON value and stays text. An empty "event:" replaces
  // the earlier name with "", not with the default "message".
  return {
      {"jeton",
       "event: token\ndata: {\"content\":\"Bon\"}\n\n",
       {ev("token", json::parse(R"({"content":"Bon"})"))}},
      {"sans_nom", "data: {\"content\":\"x\"}\n\n", {ev("message", json::parse(R"({"content":"x"})"))}},
      {"caractere_coupe", "data: \xE2\x82\xAC\n\n", {ev("message", "\xE2\x82\xAC")}},
      {"ff_au_milieu",
       "data: a\xFF"
       "b\n\n",
       {ev("message", "a" + kFFFD + "b")}},
      {"queue_tronquee", "data: x\xE2\x82", {ev("message", "x" + kFFFD)}},
      {"sous_parties_invalides",
       "data: \xF0\x9F\x98"
       "A\xED\xA0\x80\xC0\xAF\n\n",
       {ev("message", kFFFD + "A" + kFFFD + kFFFD + kFFFD + kFFFD + kFFFD)}},
      {"octet_nul", std::string("data: a\0b\n\n", 11), {ev("message", std::string("a\0b", 3))}},
      {"cr_seul", "data: 1\r\rdata: 2\r\r", {ev("message", 1), ev("message", 2)}},
      {"cr_cr_lf", "data: 1\r\r\ndata: 2\n\n", {ev("message", 1), ev("message", 2)}},
      {"crlf_crlf", "data: 1\r\n\r\ndata: 2\r\n\r\n", {ev("message", 1), ev("message", 2)}},
      {"cr_final_seul", "data: 1\n\r", {ev("message", 1)}},
      {"commentaires", ": ping\n\n:\n\ndata: 3\n: note\n\n", {ev("message", 3)}},
      {"event_seul", "event: token\n\n", {}},
      {"data_seul", "data:\n\n", {ev("message", "")}},
      {"deux_lignes", "data: 1\ndata: 2\n\n", {ev("message", "1\n2")}},
      {"nombre", "data: 42\n\n", {ev("message", 42)}},
      {"null", "data: null\n\n", {ev("message", nullptr)}},
      {"mot_entre_guillemets", "data: \"mot\"\n\n", {ev("message", "mot")}},
      {"mot_nu", "data: mot\n\n", {ev("message", "mot")}},
      {"espaces_autour", "data: \xC2\xA0 a b\t\xE2\x80\xAF\n\n", {ev("message", "a b")}},
      {"u001c_reste",
       "data: \x1C"
       "a\x1C\n\n",
       {ev("message",
           "\x1C"
           "a\x1C")}},
      {"dernier_bloc_lf", "data: 1\n\ndata: 2\n", {ev("message", 1), ev("message", 2)}},
      {"dernier_bloc_sans_fin", "data: 1\n\ndata: 2", {ev("message", 1), ev("message", 2)}},
      {"lf_finaux", "data: 1\n\n\n\n\n\n", {ev("message", 1)}},
      {"event_remplace_et_vide", "event: a\nevent:\ndata: 1\n\n", {ev("", 1)}},
      {"champs_ignores", "id: 7\nretry: 10\nDATA: x\n data: y\nfoo\ndata: z\n\n", {ev("message", "z")}},
      {"json_avec_blancs_internes", "data: [1,\ndata: 2]\n\n", {ev("message", json::array({1, 2}))}},
  };
}

class Flux : public ::testing::TestWithParam<Cas> {};

// The same events whether the stream arrives whole, cut anywhere in two, or byte by byte.
TEST_P(Flux, MemesEvenementsQuelleQueSoitLaDecoupe) {
  const Cas& c = GetParam();
  // Built from the std::string, so the view keeps its full size even past an embedded NUL.
  const std::string_view flux = c.flux;
  EXPECT_EQ(lire_par_morceaux({flux}), c.attendus) << "entier";
  // Both ends are included, so an empty first piece and an empty last piece are tried too: 11
  // bytes give 12 cuts. ASSERT stops at the first bad cut.
  for (std::size_t i = 0; i <= flux.size(); ++i) {
    ASSERT_EQ(lire_par_morceaux({flux.substr(0, i), flux.substr(i)}), c.attendus) << "coupé à " << i;
  }
  std::vector<std::string_view> octets;
  for (std::size_t i = 0; i < flux.size(); ++i) octets.push_back(flux.substr(i, 1));
  EXPECT_EQ(lire_par_morceaux(octets), c.attendus) << "octet par octet";
}

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cas, Flux, ::testing::ValuesIn(cas()),
                         [](const auto& info) { return std::string(info.param.nom); });

TEST(Analyseur, EvenementRenduDesQueSonBlocEstComplet) {
  Analyseur a;
  // One newline ends the data line but not the block; the newline opening the next push supplies
  // the blank line.
  EXPECT_TRUE(a.pousser("event: token\ndata: 1\n").empty());
  const auto evenements = a.pousser("\ndata: 2");
  ASSERT_EQ(evenements.size(), 1u);
  EXPECT_EQ(evenements[0], ev("token", 1));
  EXPECT_EQ(a.terminer(), ev("message", 2));
  EXPECT_EQ(a.octets_retenus(), 0u);
}

TEST(Analyseur, CaractereEnTroisMorceauxAttendSonDernierOctet) {
  Analyseur a;
  a.pousser("data: ");
  // The parser may already hold the unfinished "data: " line, so the test measures growth from
  // here and not an absolute size.
  const std::size_t avant = a.octets_retenus();
  a.pousser("\xE2");
  a.pousser("\x82");
  EXPECT_EQ(a.octets_retenus(), avant + 2);  // held as bytes, nothing decoded yet
  EXPECT_EQ(a.pousser("\xAC\n\n"), std::vector<Evenement>{ev("message", "\xE2\x82\xAC")});
}

TEST(Analyseur, CommentairesEtLignesVidesNeRetiennentRien) {
  Analyseur a;
  const std::string ping = ": ping\n\n";
  for (int i = 0; i < 100'000; ++i) {
    EXPECT_TRUE(a.pousser(i % 2 == 0 ? std::string_view(ping) : std::string_view("\n\n")).empty());
    // The bound is one ping, 8 bytes, whatever the number of rounds, so a leak of even one byte
    // per round soon fails. ASSERT avoids a flood of repeated failures.
    ASSERT_LE(a.octets_retenus(), ping.size());
  }
  EXPECT_EQ(a.terminer(), std::nullopt);
}

TEST(Analyseur, BlocTropLongArreteLeFluxSansGarderSesOctets) {
  Analyseur a;
  EXPECT_EQ(a.pousser("data: 1\n\n").size(), 1u);
  const std::string morceau(1 << 20, 'x');
  a.pousser("data: ");
  std::size_t poussees = 0;
  // The 6 bytes of "data: " come first, so 15 pieces make 15 MiB + 6 bytes and must pass, and the
  // 16th, reaching 16 MiB + 6, must fail. The cap of 20 ends the loop if no error ever comes.
  while (!a.erreur() && poussees < 20) {
    EXPECT_TRUE(a.pousser(morceau).empty());
    ++poussees;
  }
  ASSERT_TRUE(a.erreur().has_value());
  EXPECT_TRUE(a.erreur()->est<ErreurPasserelle::Reseau>());
  EXPECT_EQ(poussees, 16u);
  EXPECT_EQ(a.octets_retenus(), 0u);
  // The error is final: even a complete, well-formed block after it yields nothing.
  EXPECT_TRUE(a.pousser("\n\ndata: 2\n\n").empty());
  EXPECT_EQ(a.terminer(), std::nullopt);
}

// Deeper than the JSON reader accepts: delivered as its text rather than parsed (or crashing).
TEST(Analyseur, DonneesTropProfondesLivreesCommeTexte) {
  const std::string profond = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  Analyseur a;
  const auto evenements = a.pousser("data: " + profond + "\n\n");
  ASSERT_EQ(evenements.size(), 1u);
  // Checked first because get_ref throws when the value is not a string.
  ASSERT_TRUE(evenements[0].donnees.is_string());
  EXPECT_EQ(evenements[0].donnees.get_ref<const std::string&>().size(), profond.size());
}

// The flag says whether the input is over. Without it a trailing CR is left alone, since the next
// byte may be the LF of a CRLF; with it "a\r" becomes "a\n". In "\r\r" the first CR is settled by
// the second, and only the second waits.
TEST(Normaliser, FinsDeLigne) {
  struct {
    std::string entree;
    bool fin;
    std::string sortie;
  } const cas[] = {
      {"a\nb", false, "a\nb"},       {"a\r\nb", false, "a\nb"}, {"a\rb", false, "a\nb"},
      {"a\r\r\nb", false, "a\n\nb"}, {"a\r", false, "a\r"},     {"a\r", true, "a\n"},
      {"\r\n\r", false, "\n\r"},     {"\r\r", false, "\n\r"},   {"", false, ""},
  };
  for (const auto& c : cas) {
    std::string t = c.entree;
    Analyseur::normaliser(t, c.fin);
    EXPECT_EQ(t, c.sortie) << testing::PrintToString(c.entree) << " fin=" << c.fin;
  }
}

// The last column is the count of bytes consumed. F0 9F 98 begins a valid sequence, so it becomes
// one replacement character, whereas A0 can never follow ED, so ED A0 80 gives three.
TEST(Utf8, SousPartiesInvalidesMaximales) {
  struct {
    std::string octets;
    bool fin;
    std::string texte;
    std::size_t lus;
  } const cas[] = {
      {"\xF0\x9F\x98"
       "A",
       false, kFFFD + "A", 4},
      {"\xED\xA0\x80", false, kFFFD + kFFFD + kFFFD, 3},
      {"\xC0\xAF", false, kFFFD + kFFFD, 2},
      {"\xF4\x90\x80\x80", false, kFFFD + kFFFD + kFFFD + kFFFD, 4},
      {"a\xF0\x9F\x98", false, "a", 1},  // incomplete: left for later bytes
      {"a\xF0\x9F\x98", true, "a" + kFFFD, 4},
      {"\xE2\x82\xAC\xF0\x9F\x98\x80", false, "\xE2\x82\xAC\xF0\x9F\x98\x80", 7},
      {"\x80\xBF", false, kFFFD + kFFFD, 2},
      {"\xFE", false, kFFFD, 1},
  };
  for (const auto& c : cas) {
    std::string sortie;
    EXPECT_EQ(sse::decoder(c.octets, c.fin, sortie), c.lus) << testing::PrintToString(c.octets);
    EXPECT_EQ(sortie, c.texte) << testing::PrintToString(c.octets);
  }
}

TEST(Utf8, RognerSelonWhiteSpace) {
  EXPECT_EQ(sse::rogner(
                "\t\v\f\r "
                "\xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x81\x9F\xE3\x80\x80x y"
                "\xE2\x80\xAF\xE2\x80\x80"),
            "x y");
  // U+001C..U+001F and U+200B are not White_Space.
  EXPECT_EQ(sse::rogner("\x1F"
                        "a\xE2\x80\x8B"),
            "\x1F"
            "a\xE2\x80\x8B");
  // Nothing but white space, two-byte U+00A0 included, trims to an empty string.
  EXPECT_EQ(sse::rogner(" \xC2\xA0 "), "");
}

}  // namespace
}  // namespace vantrel_passerelle
