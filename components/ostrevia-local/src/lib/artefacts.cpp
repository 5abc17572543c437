/*
 * Builds each artefact path from one root folder by joining names only; nothing here checks that
 * the files exist.
 */
#include "ostrevia_local/artefacts.hpp"

namespace ostrevia_local {

Artefacts Artefacts::depuis_racine(const std::filesystem::path& racine) {
  return Artefacts{
      .modele = racine / "ner7l_fp32",
      .pack = racine / "pack" / "pack.json",
      .pdfium = racine / "pdfium" / "libpdfium.so",
      .lecteur = racine / "lecteur" / "vantrel-lecteur",
  };
}

}  // namespace ostrevia_local
