// The outcome of one pseudonymisation as the interface receives it: the input and protected texts,
// every finding with its offsets in the input both as UTF-16 code units (for the page's text
// handling) and as code points, the placeholders' positions in the protected text for highlighting,
// the correspondence, the counters, the masking counts, a review flag and the duration.
//
// A `Resultat` is a plain value: it owns all its texts, copies deeply and refers to no engine.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "merovan_core/entity.hpp"
#include "merovan_core/store.hpp"
#include "ostrevia_local/envoi.hpp"
#include "ostrevia_local/erreur.hpp"

namespace merovan_core::pipeline {
struct Output;
}

namespace ostrevia_local::resultat {

// One finding, offsets in `Resultat::texte_original`.
struct Entite {
  std::string texte;
  std::string label;
  std::optional<std::string> pseudo;  // the attributes "pseudo", "pseudo_status", "pseudo_reason"
  std::optional<std::string> statut;  // and "source", each when it is a JSON string
  std::optional<std::string> raison;
  std::optional<std::string> source;
  uint64_t debut = 0;      // UTF-16 code units, from `debut_car`
  uint64_t fin = 0;        // exclusive
  uint64_t debut_car = 0;  // "input_start" when a non-negative integer, else 0 (code points)
  uint64_t fin_car = 0;    // "input_end", the same way

  friend bool operator==(const Entite&, const Entite&) = default;
};

// One placeholder occurrence in `Resultat::texte_protege`, in UTF-16 code units, end exclusive.
struct Segment {
  uint64_t debut = 0;
  uint64_t fin = 0;
  std::string pseudo;

  friend bool operator==(const Segment&, const Segment&) = default;
};

// The pipeline's five counts, one to one.
struct Masquage {
  uint64_t remplacees = 0;
  uint64_t couvertes = 0;
  uint64_t preservees = 0;
  uint64_t rejetees = 0;
  uint64_t valeurs_residuelles = 0;  // values still readable as whole words (see PseudoCounts)

  friend bool operator==(const Masquage&, const Masquage&) = default;
};

struct Resultat {
  std::string texte_original;  // the text exactly as given, not its normalised form
  std::string texte_protege;
  std::vector<Entite> entites;  // in the pipeline's output order
  std::vector<Segment> segments;
  std::vector<std::pair<std::string, std::string>> correspondances;  // (clear value, placeholder)
  std::vector<std::pair<std::string, uint32_t>> compteurs;           // (label, last number)
  Masquage masquage;
  bool relecture_requise = false;  // rejetees or valeurs_residuelles not zero
  uint64_t duree_ms = 0;           // waiting for the model lock and running the pipeline

  // The record of one run: `texte_original` is the text the run was given, `sortie` its output
  // (moved from), `duree_ms` the measured duration.
  static Resultat construire(std::string_view texte_original, merovan_core::pipeline::Output&& sortie,
                             uint64_t duree_ms);

  // Compact JSON, keys in declaration order, absent optional texts as null. Never throws: a text that
  // is not UTF-8 (which no run produces) has its faulty bytes written as U+FFFD.
  std::string json() const;

  // A new correspondence: copies of `correspondances` and `compteurs`, in order, so that the next
  // run continues this one's numbering.
  merovan_core::store::Mapping correspondance() const;

  // `texte_protege` as the Word attachment "document-{numero}.docx", after checking that no clear
  // value of `table` is left in it: `ValeursEnClair` with the values found (table order), or the
  // `LectureDocument` of `documents::exporter_word`.
  std::expected<envoi::PieceProtegee, Erreur> piece_envoyable(
      uint32_t numero, const merovan_core::store::Mapping& table) const;

  friend bool operator==(const Resultat&, const Resultat&) = default;
};

// The placeholders of `table` found in `texte_protege`, every occurrence, in text order and without
// overlap (at one start the longer occurrence wins; ties keep table order). Offsets in UTF-16 code
// units. A placeholder shared by two pairs gives one segment per occurrence.
std::vector<Segment> segments(std::string_view texte_protege,
                              const std::vector<std::pair<std::string, std::string>>& table);

// The findings of a run: `entites` carry code-point offsets into `texte_original` in their
// attributes "input_start" and "input_end"; an offset beyond the text gives the text's whole UTF-16
// length.
std::vector<Entite> entites(std::string_view texte_original,
                            const std::vector<merovan_core::Entity>& entites);
// The same, the findings moved from and freed one by one, so that a long text's findings are never
// held twice.
std::vector<Entite> entites(std::string_view texte_original, std::vector<merovan_core::Entity>&& entites);

void to_json(nlohmann::ordered_json& j, const Entite& e);
void to_json(nlohmann::ordered_json& j, const Segment& s);
void to_json(nlohmann::ordered_json& j, const Masquage& m);
void to_json(nlohmann::ordered_json& j, const Resultat& r);

}  // namespace ostrevia_local::resultat
