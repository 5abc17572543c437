#include "ostrevia_local/resultat.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <type_traits>

#include "merovan_core/literal.hpp"

namespace ostrevia_local::resultat {

namespace {

bool est_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// UTF-16 code units of the character whose first byte is `b`: two for the four-byte sequences
// (U+10000 and above), one otherwise.
uint64_t unites_utf16(unsigned char b) { return b >= 0xF0 ? 2 : 1; }

// Entry i: the UTF-16 code units before code point i; one entry per code point, plus the total.
std::vector<uint64_t> index_utf16(std::string_view texte) {
  std::vector<uint64_t> index;
  index.reserve(texte.size() + 1);
  uint64_t unites = 0;
  for (char c : texte) {
    const auto b = static_cast<unsigned char>(c);
    if (est_continuation(b)) continue;
    index.push_back(unites);
    unites += unites_utf16(b);
  }
  index.push_back(unites);
  return index;
}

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

std::vector<Entite> entites(std::string_view texte_original, const std::vector<merovan_core::Entity>& liste) {
  namespace key = merovan_core::entity::key;
  const std::vector<uint64_t> index = index_utf16(texte_original);
  const auto unites = [&](uint64_t car) { return car < index.size() ? index[car] : index.back(); };
  std::vector<Entite> sortie;
  sortie.reserve(liste.size());
  for (const merovan_core::Entity& e : liste) {
    Entite x{
        .texte = e.text,
        .label = e.label,
        .pseudo = chaine(e, key::kPseudo),
        .statut = chaine(e, key::kPseudoStatus),
        .raison = chaine(e, key::kPseudoReason),
        .source = chaine(e, key::kSource),
        .debut = 0,
        .fin = 0,
        .debut_car = entier_positif(e, key::kInputStart),
        .fin_car = entier_positif(e, key::kInputEnd),
    };
    x.debut = unites(x.debut_car);
    x.fin = unites(x.fin_car);
    sortie.push_back(std::move(x));
  }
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

// Writes the compact JSON of `Resultat::json` straight into one string, byte for byte what the JSON
// library's `dump(-1, ' ', false, replace)` of `to_json` gives, without building the document first.
class Ecrivain {
 public:
  explicit Ecrivain(size_t reserve) { sortie_.reserve(reserve); }

  // A JSON string. The library's escapes for well-formed UTF-8 (the only text a run produces);
  // anything else is left to the library itself, which writes its faulty bytes as U+FFFD.
  void chaine(std::string_view s) {
    if (!est_utf8(s)) {
      sortie_ += nlohmann::ordered_json(std::string(s))
                     .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
      return;
    }
    sortie_.push_back('"');
    size_t clair = 0;  // first byte not yet written
    for (size_t i = 0; i < s.size(); ++i) {
      const auto b = static_cast<unsigned char>(s[i]);
      if (b >= 0x20 && b != '"' && b != '\\') continue;
      sortie_.append(s.substr(clair, i - clair));
      clair = i + 1;
      switch (b) {
        case '\b':
          sortie_ += "\\b";
          break;
        case '\t':
          sortie_ += "\\t";
          break;
        case '\n':
          sortie_ += "\\n";
          break;
        case '\f':
          sortie_ += "\\f";
          break;
        case '\r':
          sortie_ += "\\r";
          break;
        case '"':
          sortie_ += "\\\"";
          break;
        case '\\':
          sortie_ += "\\\\";
          break;
        default: {
          static constexpr char kHex[] = "0123456789abcdef";
          sortie_ += "\\u00";
          sortie_.push_back(kHex[b >> 4]);
          sortie_.push_back(kHex[b & 0xF]);
        }
      }
    }
    sortie_.append(s.substr(clair));
    sortie_.push_back('"');
  }
  void chaine_ou_null(const std::optional<std::string>& s) {
    if (s) {
      chaine(*s);
    } else {
      sortie_ += "null";
    }
  }
  void entier(uint64_t v) {
    char chiffres[24];
    const auto fin = std::to_chars(chiffres, chiffres + sizeof chiffres, v).ptr;
    sortie_.append(chiffres, fin);
  }
  void booleen(bool v) { sortie_ += v ? "true" : "false"; }
  // `"cle":` after a comma unless `premier`.
  void cle(std::string_view cle, bool premier = false) {
    if (!premier) sortie_.push_back(',');
    sortie_.push_back('"');
    sortie_ += cle;
    sortie_ += "\":";
  }
  void brut(char c) { sortie_.push_back(c); }
  // `[`, each element written by `element`, separated by commas, `]`.
  template <class Liste, class Element>
  void tableau(const Liste& liste, Element element) {
    sortie_.push_back('[');
    bool premier = true;
    for (const auto& x : liste) {
      if (!premier) sortie_.push_back(',');
      premier = false;
      element(x);
    }
    sortie_.push_back(']');
  }
  std::string prendre() { return std::move(sortie_); }

 private:
  std::string sortie_;
};

}  // namespace

std::string Resultat::json() const {
  Ecrivain w(texte_original.size() + texte_protege.size() + 160 * entites.size() + 64 * segments.size() +
             64 * correspondances.size() + 256);
  w.brut('{');
  w.cle("texte_original", true);
  w.chaine(texte_original);
  w.cle("texte_protege");
  w.chaine(texte_protege);
  w.cle("entites");
  w.tableau(entites, [&](const Entite& e) {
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
  });
  w.cle("segments");
  w.tableau(segments, [&](const Segment& s) {
    w.brut('{');
    w.cle("debut", true);
    w.entier(s.debut);
    w.cle("fin");
    w.entier(s.fin);
    w.cle("pseudo");
    w.chaine(s.pseudo);
    w.brut('}');
  });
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
  w.tableau(correspondances, [&](const auto& p) { paire(p.first, p.second); });
  w.cle("compteurs");
  w.tableau(compteurs, [&](const auto& p) { paire(p.first, p.second); });
  w.cle("masquage");
  w.brut('{');
  w.cle("remplacees", true);
  w.entier(masquage.remplacees);
  w.cle("couvertes");
  w.entier(masquage.couvertes);
  w.cle("preservees");
  w.entier(masquage.preservees);
  w.cle("rejetees");
  w.entier(masquage.rejetees);
  w.cle("valeurs_residuelles");
  w.entier(masquage.valeurs_residuelles);
  w.brut('}');
  w.cle("relecture_requise");
  w.booleen(relecture_requise);
  w.cle("duree_ms");
  w.entier(duree_ms);
  w.brut('}');
  return w.prendre();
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
