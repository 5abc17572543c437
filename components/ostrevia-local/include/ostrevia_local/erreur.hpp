// The engine façade's one error enumeration. Every failure of loading the engine, of a
// pseudonymisation, of reading a document and of the sending checks is one of these variants, and it
// leaves the façade only as its French display text (`message()`); there are no numeric codes.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace ostrevia_local {

class Erreur {
 public:
  // The engine could not be loaded: the text of the failing step.
  struct Chargement {
    std::string texte;
  };
  // The named-entity model failed during a run: its text, without the adapter's "ner: " prefix.
  struct Detection {
    std::string texte;
  };
  // Any other failure of a pipeline run.
  struct Pseudonymisation {
    std::string texte;
  };
  // A document could not be read.
  struct LectureDocument {
    std::string texte;
  };
  // The extension of a document (".odt") or "sans extension".
  struct FormatNonPrisEnCharge {
    std::string texte;
  };
  // The text is empty once the engine's whitespace is stripped from both ends.
  struct TexteVide {};
  // The warm-up's control sentence came out of the engine unmasked.
  struct Prechauffage {};
  // Clear values still present in what was about to be sent, in the order found.
  struct ValeursEnClair {
    std::vector<std::string> valeurs;
  };

  using Variante = std::variant<Chargement, Detection, Pseudonymisation, LectureDocument,
                                FormatNonPrisEnCharge, TexteVide, Prechauffage, ValeursEnClair>;

  // From any variant: `Erreur(Erreur::TexteVide{})`, `std::unexpected(Erreur::Detection{texte})`.
  template <class V>
  requires std::is_constructible_v<Variante, V&&> Erreur(V&& v)
      : v_(std::forward<V>(v)) {}  // NOLINT(google-explicit-constructor)

  const Variante& variante() const { return v_; }
  template <class V>
  bool est() const {
    return std::holds_alternative<V>(v_);
  }

  // "chargement du moteur : {}", "détection incomplète : {}", "pseudonymisation : {}",
  // "lecture du document : {}", "format non pris en charge : {} (formats acceptés : .txt, .docx,
  // .pdf)", "texte vide : rien à pseudonymiser", "préchauffage : le moteur n'a pas masqué le texte
  // de contrôle", "valeurs restées en clair : {}" (the values joined with ", "). Payloads are written
  // exactly as carried.
  std::string message() const;

 private:
  Variante v_;
};

}  // namespace ostrevia_local
