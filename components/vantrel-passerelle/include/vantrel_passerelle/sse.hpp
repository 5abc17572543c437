// Incremental reader of a server-sent events stream: bytes in, complete events out, as soon as the
// piece that completes them arrives. It keeps only the undelivered text and at most one incomplete
// character, and refuses to hold a block longer than `kBlocMax`.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel_passerelle/erreur.hpp"

namespace vantrel_passerelle {

struct Evenement {
  std::string nom;                 // "message" when the block names none
  nlohmann::ordered_json donnees;  // the JSON value of the data text, or the text itself as a string

  bool operator==(const Evenement&) const = default;
};

// {"nom": ..., "donnees": ...}, in that order.
void to_json(nlohmann::ordered_json& j, const Evenement& e);

// Longest block (undelivered text plus pending bytes) a stream may hold: a gateway that never sends a
// blank line must not grow memory without bound.
inline constexpr std::size_t kBlocMax = std::size_t{16} << 20;

// One block (no blank line inside, no CR) to its event; none when the block has no data line.
std::optional<Evenement> bloc_vers_evenement(std::string_view bloc);

class Analyseur {
 public:
  // The events this piece completed, in order. Invalid UTF-8 becomes U+FFFD and never fails. When
  // the block still open grows past `kBlocMax`, the parser lets go of it, `erreur()` is set from then
  // on and every later piece is ignored: the exchange must end.
  std::vector<Evenement> pousser(std::string_view piece);

  // `Reseau` once a block outgrew `kBlocMax`.
  const std::optional<ErreurPasserelle>& erreur() const { return erreur_; }

  // At a clean end of the stream: the last block, which ended without a blank line, if it holds an
  // event. Leaves the parser empty.
  std::optional<Evenement> terminer();

  // Rewrites CR LF and lone CR as LF in place. Unless `fin`, a CR that ends the text is kept as it is,
  // since the next piece may bring its LF.
  static void normaliser(std::string& texte, bool fin);

  // Bytes held between calls (text not yet cut into blocks plus an incomplete character).
  std::size_t octets_retenus() const { return texte_.size() + en_attente_.size(); }

 private:
  std::string en_attente_;  // the start of one character whose remaining bytes have not arrived
  std::string texte_;       // decoded, line ends normalised except a final CR held back
  std::optional<ErreurPasserelle> erreur_;
};

}  // namespace vantrel_passerelle
