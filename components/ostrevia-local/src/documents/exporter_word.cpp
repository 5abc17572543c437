/*
 * Turns text into the bytes of a Word document through merovan_docx, with fixed properties that
 * leave the title unset; a failed export becomes a `LectureDocument` error beginning with "docx
 * invalide".
 */
#include <fmt/core.h>

#include "merovan_docx/export.hpp"
#include "ostrevia_local/documents.hpp"

namespace ostrevia_local::documents {

std::expected<std::vector<std::uint8_t>, Erreur> exporter_word(std::string_view texte) {
  const merovan_docx::Metadata proprietes{
      .creator = "Ostrevia",
      .title = std::nullopt,
      .subject = "Pseudonymisation locale (Merovan)",
  };
  auto octets = merovan_docx::export_to_word(texte, "Document pseudonymisé — Ostrevia", proprietes);
  if (!octets) {
    return std::unexpected(Erreur::LectureDocument{fmt::format("docx invalide : {}", octets.error().message())});
  }
  return std::move(*octets);
}

}  // namespace ostrevia_local::documents
