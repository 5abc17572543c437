/*
 * Turns an error into its French message by visiting the variant with one lambda per alternative.
 * An alternative added to the variant without a lambda here does not compile.
 */
#include "ostrevia_local/erreur.hpp"

#include <fmt/core.h>
#include <fmt/format.h>

#include "lib/visiteur.hpp"

namespace ostrevia_local {

std::string Erreur::message() const {
  return std::visit(
      Cas{
          [](const Chargement& e) { return fmt::format("chargement du moteur : {}", e.texte); },
          [](const Detection& e) { return fmt::format("détection incomplète : {}", e.texte); },
          [](const Pseudonymisation& e) { return fmt::format("pseudonymisation : {}", e.texte); },
          [](const LectureDocument& e) { return fmt::format("lecture du document : {}", e.texte); },
          [](const FormatNonPrisEnCharge& e) {
            // The accepted formats are spelled out in this text, so it has to follow any change in
            // them.
            return fmt::format("format non pris en charge : {} (formats acceptés : .txt, .docx, .pdf)",
                               e.texte);
          },
          [](const TexteVide&) { return std::string("texte vide : rien à pseudonymiser"); },
          [](const Prechauffage&) {
            // The literal is wrapped because std::visit needs the same return type, here
            // std::string, from every lambda.
            return std::string("préchauffage : le moteur n'a pas masqué le texte de contrôle");
          },
          [](const ValeursEnClair& e) {
            return fmt::format("valeurs restées en clair : {}", fmt::join(e.valeurs, ", "));
          },
      },
      v_);
}

}  // namespace ostrevia_local
