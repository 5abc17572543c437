#include "ostrevia_local/resultat.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <functional>
#include <type_traits>
#include <utility>

#include "merovan_core/literal.hpp"
#include "merovan_core/parallel.hpp"

namespace ostrevia_local::resultat {

namespace {

bool est_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// UTF-16 code units of the character whose first byte is `b`: two for the four-byte sequences
// (U+10000 and above), one otherwise.
uint64_t unites_utf16(unsigned char b) { return b >= 0xF0 ? 2 : 1; }

// The UTF-16 code units before each code point of a text, without an entry per code point: the
// byte offset and the units of every 64th code point are kept, and the code points after one of
// them are stepped through. It takes a quarter of a byte per code point, where a table would take
// eight.
class IndexUtf16 {
 public:
  explicit IndexUtf16(std::string_view texte) : texte_(texte) {
    points_.reserve(texte.size() / kPas + 1);
    for (size_t octet = 0; octet < texte.size(); ++octet) {
      const auto b = static_cast<unsigned char>(texte[octet]);
      if (est_continuation(b)) continue;
      if (compte_ % kPas == 0) points_.push_back({octet, total_});
      total_ += unites_utf16(b);
      ++compte_;
    }
  }

  // The units before code point `car`; at or past the last code point, the text's whole length.
  uint64_t unites(uint64_t car) const {
    if (car >= compte_) return total_;
    auto [octet, unites] = points_[car / kPas];
    for (uint64_t reste = car % kPas; reste > 0; --reste) {
      unites += unites_utf16(static_cast<unsigned char>(texte_[octet]));
      ++octet;
      while (octet < texte_.size() && est_continuation(static_cast<unsigned char>(texte_[octet]))) ++octet;
    }
    return unites;
  }

 private:
  static constexpr uint64_t kPas = 64;
  std::string_view texte_;
  std::vector<std::pair<size_t, uint64_t>> points_;  // entry k: byte offset and units of code point 64k
  uint64_t compte_ = 0;                              // code points
  uint64_t total_ = 0;                               // units
};

std::optional<std::string> chaine(const merovan_core::Entity& e, std::string_view cle) {
  const auto v = e.attr(cle);
  if (!v || !v->is_string()) return std::nullopt;
  return std::string(v->get_string());
}

uint64_t entier_positif(const merovan_core::Entity& e, std::string_view cle) {
  const auto v = e.attr(cle);
  if (!v) return 0;
  if (v->is_number_unsigned()) return v->get_uint();
  if (v->is_number_integer() && v->get_int() >= 0) return static_cast<uint64_t>(v->get_int());
  return 0;
}

struct Occurrence {
  size_t debut;
  size_t fin;
  const std::string* pseudo;
};

nlohmann::ordered_json ou_null(const std::optional<std::string>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::vector<Segment> segments(std::string_view texte_protege,
                              const std::vector<std::pair<std::string, std::string>>& table) {
  // Every placeholder is looked for in one pass over the text, whatever their number; each one's
  // occurrences are then taken from left to right, one that starts inside the previous taken being
  // skipped.
  std::vector<const std::string*> cherches;
  std::vector<std::string> motifs;
  for (const auto& [clair, pseudo] : table) {
    if (pseudo.empty()) continue;  // would match everywhere; no store issues one
    cherches.push_back(&pseudo);
    motifs.push_back(pseudo);
  }
  const std::vector<std::vector<size_t>> trouves = merovan_core::literal::occurrences(texte_protege, motifs);
  std::vector<Occurrence> occurrences;
  for (size_t k = 0; k < cherches.size(); ++k) {
    const size_t longueur = cherches[k]->size();
    size_t suivant = 0;
    for (const size_t pos : trouves[k]) {
      if (pos < suivant) continue;
      occurrences.push_back({pos, pos + longueur, cherches[k]});
      suivant = pos + longueur;
    }
  }
  std::stable_sort(occurrences.begin(), occurrences.end(), [](const Occurrence& a, const Occurrence& b) {
    return a.debut != b.debut ? a.debut < b.debut : a.fin > b.fin;
  });

  // Kept occurrences are sorted and disjoint, so one forward walk converts every offset.
  std::vector<Segment> sortie;
  size_t fin_gardee = 0;
  size_t octet = 0;
  uint64_t unites = 0;
  const auto avancer = [&](size_t jusqu_a) {
    for (; octet < jusqu_a; ++octet) {
      const auto b = static_cast<unsigned char>(texte_protege[octet]);
      if (!est_continuation(b)) unites += unites_utf16(b);
    }
    return unites;
  };
  for (const Occurrence& o : occurrences) {
    if (!sortie.empty() && o.debut < fin_gardee) continue;
    fin_gardee = o.fin;
    const uint64_t debut = avancer(o.debut);
    const uint64_t fin = avancer(o.fin);
    sortie.push_back({debut, fin, *o.pseudo});
  }
  return sortie;
}

namespace {

// The record of `e`; its text and label are moved from when it is an rvalue (its attributes are
// only read).
template <class E>
Entite entite(E&& e, const IndexUtf16& index) {
  namespace key = merovan_core::entity::key;
  Entite x{
      .texte = std::forward<E>(e).text,
      .label = std::forward<E>(e).label,
      .pseudo = chaine(e, key::kPseudo),
      .statut = chaine(e, key::kPseudoStatus),
      .raison = chaine(e, key::kPseudoReason),
      .source = chaine(e, key::kSource),
      .debut = 0,
      .fin = 0,
      .debut_car = entier_positif(e, key::kInputStart),
      .fin_car = entier_positif(e, key::kInputEnd),
  };
  x.debut = index.unites(x.debut_car);
  x.fin = index.unites(x.fin_car);
  return x;
}

}  // namespace

std::vector<Entite> entites(std::string_view texte_original, const std::vector<merovan_core::Entity>& liste) {
  const IndexUtf16 index(texte_original);
  std::vector<Entite> sortie;
  sortie.reserve(liste.size());
  for (const merovan_core::Entity& e : liste) sortie.push_back(entite(e, index));
  return sortie;
}

std::vector<Entite> entites(std::string_view texte_original, std::vector<merovan_core::Entity>&& liste) {
  const IndexUtf16 index(texte_original);
  std::vector<Entite> sortie;
  sortie.reserve(liste.size());
  for (merovan_core::Entity& e : liste) {
    sortie.push_back(entite(std::move(e), index));
    e = merovan_core::Entity{};  // its attributes freed at once, for the records that follow
  }
  std::vector<merovan_core::Entity>().swap(liste);
  return sortie;
}

namespace {

// Whether `s` is well-formed UTF-8 (no overlong form, surrogate or code point above U+10FFFF): what
// the JSON library's decoder accepts.
bool est_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  for (size_t i = 0; i < n;) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    const auto suite = [&](size_t k, unsigned char bas = 0x80, unsigned char haut = 0xBF) {
      return i + k < n && p[i + k] >= bas && p[i + k] <= haut;
    };
    if (b >= 0xC2 && b <= 0xDF) {
      if (!suite(1)) return false;
      i += 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      const unsigned char bas = b == 0xE0 ? 0xA0 : 0x80;
      const unsigned char haut = b == 0xED ? 0x9F : 0xBF;
      if (!suite(1, bas, haut) || !suite(2)) return false;
      i += 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      const unsigned char bas = b == 0xF0 ? 0x90 : 0x80;
      const unsigned char haut = b == 0xF4 ? 0x8F : 0xBF;
      if (!suite(1, bas, haut) || !suite(2) || !suite(3)) return false;
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

// Writes the compact JSON of `Resultat::json` straight into memory, byte for byte what the JSON
// library's `dump(-1, ' ', false, replace)` of `to_json` gives, without building the document first.
// A counting writer only adds up the bytes it would write, so that each piece of the record can then
// be written straight into its place of a string made at the record's exact size.
class Ecrivain {
 public:
  static Ecrivain compteur() { return Ecrivain(nullptr); }
  // Writes from `destination` on, which has room for what the counting writer counted.
  static Ecrivain vers(char* destination) { return Ecrivain(destination); }

  // A JSON string. The library's escapes for well-formed UTF-8 (the only text a run produces);
  // anything else is left to the library itself, which writes its faulty bytes as U+FFFD.
  void chaine(std::string_view s) {
    if (!est_utf8(s)) {
      ajouter(nlohmann::ordered_json(std::string(s))
                  .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
      return;
    }
    ajouter('"');
    size_t clair = 0;  // first byte not yet written
    for (size_t i = 0; i < s.size(); ++i) {
      const auto b = static_cast<unsigned char>(s[i]);
      if (b >= 0x20 && b != '"' && b != '\\') continue;
      ajouter(s.substr(clair, i - clair));
      clair = i + 1;
      switch (b) {
        case '\b':
          ajouter("\\b");
          break;
        case '\t':
          ajouter("\\t");
          break;
        case '\n':
          ajouter("\\n");
          break;
        case '\f':
          ajouter("\\f");
          break;
        case '\r':
          ajouter("\\r");
          break;
        case '"':
          ajouter("\\\"");
          break;
        case '\\':
          ajouter("\\\\");
          break;
        default: {
          static constexpr char kHex[] = "0123456789abcdef";
          ajouter("\\u00");
          ajouter(kHex[b >> 4]);
          ajouter(kHex[b & 0xF]);
        }
      }
    }
    ajouter(s.substr(clair));
    ajouter('"');
  }
  void chaine_ou_null(const std::optional<std::string>& s) {
    if (s) {
      chaine(*s);
    } else {
      ajouter("null");
    }
  }
  void entier(uint64_t v) {
    char chiffres[24];
    const auto fin = std::to_chars(chiffres, chiffres + sizeof chiffres, v).ptr;
    ajouter(std::string_view(chiffres, static_cast<size_t>(fin - chiffres)));
  }
  void booleen(bool v) { ajouter(v ? "true" : "false"); }
  // `"cle":` after a comma unless `premier`.
  void cle(std::string_view cle, bool premier = false) {
    if (!premier) ajouter(',');
    ajouter('"');
    ajouter(cle);
    ajouter("\":");
  }
  void brut(char c) { ajouter(c); }
  // `[`, each element written by `element`, separated by commas, `]`.
  template <class Liste, class Element>
  void tableau(const Liste& liste, Element element) {
    ajouter('[');
    bool premier = true;
    for (const auto& x : liste) {
      if (!premier) ajouter(',');
      premier = false;
      element(x);
    }
    ajouter(']');
  }
  // Bytes counted or written so far.
  size_t taille() const { return taille_; }

 private:
  explicit Ecrivain(char* destination) : destination_(destination) {}
  void ajouter(std::string_view s) {
    if (destination_ != nullptr) std::memcpy(destination_ + taille_, s.data(), s.size());
    taille_ += s.size();
  }
  void ajouter(char c) {
    if (destination_ != nullptr) destination_[taille_] = c;
    ++taille_;
  }

  char* destination_;  // null for a counting writer
  size_t taille_ = 0;
};

void ecrire_entite(Ecrivain& w, const Entite& e) {
  w.brut('{');
  w.cle("texte", true);
  w.chaine(e.texte);
  w.cle("label");
  w.chaine(e.label);
  w.cle("pseudo");
  w.chaine_ou_null(e.pseudo);
  w.cle("statut");
  w.chaine_ou_null(e.statut);
  w.cle("raison");
  w.chaine_ou_null(e.raison);
  w.cle("source");
  w.chaine_ou_null(e.source);
  w.cle("debut");
  w.entier(e.debut);
  w.cle("fin");
  w.entier(e.fin);
  w.cle("debut_car");
  w.entier(e.debut_car);
  w.cle("fin_car");
  w.entier(e.fin_car);
  w.brut('}');
}

void ecrire_segment(Ecrivain& w, const Segment& s) {
  w.brut('{');
  w.cle("debut", true);
  w.entier(s.debut);
  w.cle("fin");
  w.entier(s.fin);
  w.cle("pseudo");
  w.chaine(s.pseudo);
  w.brut('}');
}

// Elements of a list per piece of the record: the long lists are cut into pieces of this many.
constexpr size_t kElementsParMorceau = 4096;
// A record whose texts and lists hold fewer bytes and elements than this is written by the calling
// thread alone: starting threads would cost more than the writing they share.
constexpr size_t kEcritureParalleleDes = size_t{256} * 1024;

// The record (see `Resultat::json`) as consecutive pieces, each written by its own call: the two
// texts and every slice of the entity and segment lists stand apart, so that the pieces of a long
// record can be counted and written at the same time.
std::vector<std::function<void(Ecrivain&)>> morceaux(const Resultat& r) {
  std::vector<std::function<void(Ecrivain&)>> sortie;
  sortie.emplace_back([&r](Ecrivain& w) {
    w.brut('{');
    w.cle("texte_original", true);
    w.chaine(r.texte_original);
  });
  sortie.emplace_back([&r](Ecrivain& w) {
    w.cle("texte_protege");
    w.chaine(r.texte_protege);
  });
  // `[`, then the elements in slices, each after a comma but the first, then `]` with what follows.
  const auto liste = [&sortie](const auto& elements, auto element) {
    for (size_t debut = 0; debut < elements.size(); debut += kElementsParMorceau) {
      const size_t fin = std::min(elements.size(), debut + kElementsParMorceau);
      sortie.emplace_back([&elements, element, debut, fin](Ecrivain& w) {
        for (size_t i = debut; i < fin; ++i) {
          if (i > 0) w.brut(',');
          element(w, elements[i]);
        }
      });
    }
  };
  sortie.emplace_back([](Ecrivain& w) {
    w.cle("entites");
    w.brut('[');
  });
  liste(r.entites, ecrire_entite);
  sortie.emplace_back([](Ecrivain& w) {
    w.brut(']');
    w.cle("segments");
    w.brut('[');
  });
  liste(r.segments, ecrire_segment);
  sortie.emplace_back([&r](Ecrivain& w) {
    w.brut(']');
    // Each pair is a two-element array.
    const auto paire = [&](std::string_view premier, const auto& second) {
      w.brut('[');
      w.chaine(premier);
      w.brut(',');
      if constexpr (std::is_integral_v<std::decay_t<decltype(second)>>) {
        w.entier(second);
      } else {
        w.chaine(second);
      }
      w.brut(']');
    };
    w.cle("correspondances");
    w.tableau(r.correspondances, [&](const auto& p) { paire(p.first, p.second); });
    w.cle("compteurs");
    w.tableau(r.compteurs, [&](const auto& p) { paire(p.first, p.second); });
    w.cle("masquage");
    w.brut('{');
    w.cle("remplacees", true);
    w.entier(r.masquage.remplacees);
    w.cle("couvertes");
    w.entier(r.masquage.couvertes);
    w.cle("preservees");
    w.entier(r.masquage.preservees);
    w.cle("rejetees");
    w.entier(r.masquage.rejetees);
    w.cle("valeurs_residuelles");
    w.entier(r.masquage.valeurs_residuelles);
    w.brut('}');
    w.cle("relecture_requise");
    w.booleen(r.relecture_requise);
    w.cle("duree_ms");
    w.entier(r.duree_ms);
    w.brut('}');
  });
  return sortie;
}

}  // namespace

std::string Resultat::json() const {
  // Each piece is counted, then written straight into its place: on a long record the pieces are
  // shared out over the cores, for both passes.
  const std::vector<std::function<void(Ecrivain&)>> pieces = morceaux(*this);
  const size_t volume = texte_original.size() + texte_protege.size() + entites.size() + segments.size();
  const uint32_t fils = volume >= kEcritureParalleleDes ? merovan_core::parallel::available_cores() : 1;
  std::vector<size_t> place(pieces.size() + 1, 0);
  merovan_core::parallel::for_each_index(pieces.size(), fils, [&](size_t k) {
    Ecrivain compte = Ecrivain::compteur();
    pieces[k](compte);
    place[k + 1] = compte.taille();
    return true;
  });
  for (size_t k = 0; k < pieces.size(); ++k) place[k + 1] += place[k];
  std::string sortie;
  sortie.resize_and_overwrite(place.back(), [&](char* memoire, size_t taille) {
    merovan_core::parallel::for_each_index(pieces.size(), fils, [&](size_t k) {
      Ecrivain w = Ecrivain::vers(memoire + place[k]);
      pieces[k](w);
      return true;
    });
    return taille;
  });
  return sortie;
}

void to_json(nlohmann::ordered_json& j, const Entite& e) {
  j = nlohmann::ordered_json{
      {"texte", e.texte},
      {"label", e.label},
      {"pseudo", ou_null(e.pseudo)},
      {"statut", ou_null(e.statut)},
      {"raison", ou_null(e.raison)},
      {"source", ou_null(e.source)},
      {"debut", e.debut},
      {"fin", e.fin},
      {"debut_car", e.debut_car},
      {"fin_car", e.fin_car},
  };
}

void to_json(nlohmann::ordered_json& j, const Segment& s) {
  j = nlohmann::ordered_json{{"debut", s.debut}, {"fin", s.fin}, {"pseudo", s.pseudo}};
}

void to_json(nlohmann::ordered_json& j, const Masquage& m) {
  j = nlohmann::ordered_json{
      {"remplacees", m.remplacees},
      {"couvertes", m.couvertes},
      {"preservees", m.preservees},
      {"rejetees", m.rejetees},
      {"valeurs_residuelles", m.valeurs_residuelles},
  };
}

void to_json(nlohmann::ordered_json& j, const Resultat& r) {
  j = nlohmann::ordered_json::object();
  j["texte_original"] = r.texte_original;
  j["texte_protege"] = r.texte_protege;
  j["entites"] = nlohmann::ordered_json::array();
  for (const Entite& e : r.entites) j["entites"].push_back(e);
  j["segments"] = nlohmann::ordered_json::array();
  for (const Segment& s : r.segments) j["segments"].push_back(s);
  j["correspondances"] = nlohmann::ordered_json::array();
  for (const auto& [clair, pseudo] : r.correspondances) j["correspondances"].push_back({clair, pseudo});
  j["compteurs"] = nlohmann::ordered_json::array();
  for (const auto& [label, numero] : r.compteurs) j["compteurs"].push_back({label, numero});
  j["masquage"] = r.masquage;
  j["relecture_requise"] = r.relecture_requise;
  j["duree_ms"] = r.duree_ms;
}

}  // namespace ostrevia_local::resultat
