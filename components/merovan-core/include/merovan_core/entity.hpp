// The finding record exchanged by every stage of the engine.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace merovan_core::entity {

// Insertion-ordered attribute map; setting an existing key keeps its position.
using Attrs = nlohmann::ordered_json;

// One finding of personal data. Offsets are bytes or characters depending on the stage (each stage
// states its unit); `end` is exclusive. An entity with start >= end covers nothing but is carried on.
struct Entity {
  std::string text;
  std::string label;
  std::optional<std::string> sub_label;
  Attrs attrs = Attrs::object();
  size_t start = 0;
  size_t end = 0;

  // Stores `value` as a JSON string under `key`: replaced in place when present, else appended.
  void set(std::string_view key, std::string value);
  void set(std::string_view key, std::string_view value) { set(key, std::string(value)); }
  void set(std::string_view key, const char* value) { set(key, std::string(value)); }
  // Same rule for any JSON value (numbers, booleans, null).
  void set_json(std::string_view key, nlohmann::ordered_json value);

  // The attribute under `key`, or nullptr.
  const nlohmann::ordered_json* attr(std::string_view key) const;
  // The attribute as a string when it is one, else empty.
  std::string_view attr_str(std::string_view key) const;

  // Deep copy (same attributes in the same order). Copying a std::vector<Entity> clones each
  // element in order: nothing is shared between the copies.
  Entity clone() const { return *this; }
};

// Attribute keys the engine writes, in the spelling every stage and the façade read.
namespace key {
inline constexpr std::string_view kSource = "source";               // string: provenance (see `source`)
inline constexpr std::string_view kScore = "score";                 // number, or null from the model
inline constexpr std::string_view kChunk = "chunk";                 // unsigned: model window index
inline constexpr std::string_view kGazetteer = "gazetteer";         // string: matching detector
inline constexpr std::string_view kOfficialName = "official_name";  // string: city's own name
inline constexpr std::string_view kReclassified = "reclassified";   // true
inline constexpr std::string_view kStreetMerged = "street_merged";  // true
inline constexpr std::string_view kAddressContextDetected = "address_context_detected";  // true
inline constexpr std::string_view kReclassifiedFromPer = "reclassified_from_per";        // true
inline constexpr std::string_view kInputStart = "input_start";      // unsigned or null: caller's chars
inline constexpr std::string_view kInputEnd = "input_end";          // unsigned or null, exclusive
inline constexpr std::string_view kPseudo = "pseudo";               // string or null: placeholder
inline constexpr std::string_view kPseudoStatus = "pseudo_status";  // string or null: outcome
inline constexpr std::string_view kPseudoReason = "pseudo_reason";  // string or null
}  // namespace key

// Values of the "source" attribute written by the detectors and the address passes.
namespace source {
inline constexpr std::string_view kNer = "NER";
inline constexpr std::string_view kRules = "RULES";
inline constexpr std::string_view kAhoCorasick = "AHOCORASICK";
inline constexpr std::string_view kGazetteer = "GAZETTEER";
inline constexpr std::string_view kGazetteerNormalized = "GAZETTEER_NORMALIZED";
inline constexpr std::string_view kGazetteerFuzzy = "GAZETTEER_FUZZY";
inline constexpr std::string_view kPropagation = "PROPAGATION";
inline constexpr std::string_view kAddrPostprocA = "ADDR_POSTPROC_A";
inline constexpr std::string_view kAddrPostprocA2 = "ADDR_POSTPROC_A2";
inline constexpr std::string_view kAddrPostprocA3 = "ADDR_POSTPROC_A3";
inline constexpr std::string_view kAddrPostprocB = "ADDR_POSTPROC_B";
inline constexpr std::string_view kAddrPostprocC = "ADDR_POSTPROC_C";
inline constexpr std::string_view kAddrPostprocC2 = "ADDR_POSTPROC_C2";
inline constexpr std::string_view kContextAddr = "CONTEXT_ADDR";
inline constexpr std::string_view kReclassifLocEtab = "RECLASSIF_LOC_ETAB";
inline constexpr std::string_view kAddrCorrectedToCity = "ADDR_CORRECTED_TO_CITY";
}  // namespace source

// Labels the engine itself writes or gives a meaning to (the set is open: the pack brings more).
namespace label {
inline constexpr std::string_view kPer = "PER";
inline constexpr std::string_view kOrg = "ORG";
inline constexpr std::string_view kLoc = "LOC";
inline constexpr std::string_view kLocCity = "LOC_CITY";
inline constexpr std::string_view kLocDepartement = "LOC_DEPARTEMENT";
inline constexpr std::string_view kEtab = "ETAB";
inline constexpr std::string_view kAddr = "ADDR";
inline constexpr std::string_view kAddrStreet = "ADDR_STREET";
inline constexpr std::string_view kAddrFull = "ADDR_FULL";
inline constexpr std::string_view kAddrAppt = "ADDR_APPT";
inline constexpr std::string_view kDate = "DATE";
inline constexpr std::string_view kTime = "TIME";
inline constexpr std::string_view kAge = "AGE";
inline constexpr std::string_view kPhone = "PHONE";
inline constexpr std::string_view kEmail = "EMAIL";
inline constexpr std::string_view kNir = "NIR";
inline constexpr std::string_view kCafNum = "CAF_NUM";
inline constexpr std::string_view kIdDossier = "ID_DOSSIER";
inline constexpr std::string_view kPathology = "PATHOLOGY";
}  // namespace label

}  // namespace merovan_core::entity

namespace merovan_core {
using entity::Entity;
}  // namespace merovan_core
