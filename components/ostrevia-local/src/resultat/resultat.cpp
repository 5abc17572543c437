#include "ostrevia_local/resultat.hpp"

#include <algorithm>
#include <cstddef>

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
  const nlohmann::ordered_json* v = e.attr(cle);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

uint64_t entier_positif(const merovan_core::Entity& e, std::string_view cle) {
  const nlohmann::ordered_json* v = e.attr(cle);
  if (v == nullptr) return 0;
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  if (v->is_number_integer() && v->get<int64_t>() >= 0) return static_cast<uint64_t>(v->get<int64_t>());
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

std::string Resultat::json() const {
  return nlohmann::ordered_json(*this).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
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
