/*
 * Turns the error held in `v_` into French text: std::visit picks the overload for the alternative
 * held, so a new kind of error needs its own here.
 */
#include "vantrel_passerelle/erreur.hpp"

#include <fmt/format.h>

namespace vantrel_passerelle {

std::string ErreurPasserelle::message() const {
  struct Texte {
    std::string operator()(const Reseau& e) const { return fmt::format("réseau : {}", e.texte); }
    std::string operator()(const Http& e) const {
      return fmt::format("réponse HTTP {} de la passerelle", e.statut);
    }
    std::string operator()(const Inattendue&) const { return "réponse inattendue de la passerelle"; }
  };
  return std::visit(Texte{}, v_);
}

}  // namespace vantrel_passerelle
