#include "ostrevia_local/documents.hpp"

#include "documents/intake.hpp"
#include "merovan_json/json_reader.hpp"
#include "merovan_unicode/unicode.hpp"

namespace ostrevia_local::documents {

std::string utf8_remplace(std::string_view octets) {
  if (merovan_json::is_valid_utf8(octets)) return std::string(octets);
  std::string out;
  out.reserve(octets.size());
  for (size_t pos = 0; pos < octets.size();)
    merovan_unicode::append_utf8(merovan_unicode::decode_at(octets, pos), out);
  return out;
}

std::optional<std::string> dernier_composant(const std::filesystem::path& chemin) {
  // Walk the components and keep the last one that is not the empty element a trailing separator
  // leaves, so "a/b/" names "b".
  std::optional<std::filesystem::path> dernier;
  for (const auto& c : chemin) {
    if (!c.empty()) dernier = c;
  }
  if (!dernier) return std::nullopt;
  const std::string& nom = dernier->native();
  if (nom == "." || nom == ".." || nom.find('/') != std::string::npos) return std::nullopt;
  return nom;
}

std::expected<Format, Erreur> Format::depuis_chemin(const std::filesystem::path& chemin) {
  const auto sans_extension = [] {
    return std::unexpected(Erreur(Erreur::FormatNonPrisEnCharge{"sans extension"}));
  };
  const std::optional<std::string> nom = dernier_composant(chemin);
  if (!nom) return sans_extension();
  // A dot at the very start names a hidden file, not an extension (".pdf" has none).
  const size_t point = nom->rfind('.');
  if (point == std::string::npos || point == 0) return sans_extension();
  const std::string_view extension = std::string_view(*nom).substr(point + 1);
  if (extension.empty() || !merovan_json::is_valid_utf8(extension)) return sans_extension();
  const std::string minuscule = merovan_unicode::lower(extension);
  if (minuscule == "txt") return Format::Txt;
  if (minuscule == "docx") return Format::Docx;
  if (minuscule == "pdf") return Format::Pdf;
  return std::unexpected(Erreur(Erreur::FormatNonPrisEnCharge{"." + minuscule}));
}

std::string_view Format::nom() const {
  switch (v_) {
    case Txt:
      return "txt";
    case Docx:
      return "docx";
    case Pdf:
      return "pdf";
  }
  return "txt";
}

std::string nom_du_document(const std::filesystem::path& chemin) {
  const std::optional<std::string> nom = dernier_composant(chemin);
  return nom ? utf8_remplace(*nom) : std::string();
}

void to_json(nlohmann::ordered_json& j, const Format& f) { j = std::string(f.nom()); }

void to_json(nlohmann::ordered_json& j, const Document& d) {
  j = nlohmann::ordered_json::object();
  j["nom"] = d.nom;
  j["format"] = d.format;
  j["taille"] = d.taille;
  j["pages"] = d.pages ? nlohmann::ordered_json(*d.pages) : nlohmann::ordered_json(nullptr);
}

std::string Document::json() const {
  // `nom` is valid UTF-8 by construction; replacing keeps a hand-made record from throwing.
  return nlohmann::ordered_json(*this).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string lire_txt(std::string_view octets) {
  std::string texte;
  if (merovan_json::is_valid_utf8(octets)) {
    texte.assign(octets);
  } else {
    texte.reserve(octets.size() * 2);
    for (const char c : octets) merovan_unicode::append_utf8(static_cast<unsigned char>(c), texte);
  }
  // CR LF, then any CR left alone, become LF; done in one pass, in place.
  size_t ecrit = 0;
  for (size_t i = 0; i < texte.size(); ++i) {
    if (texte[i] == '\r') {
      texte[ecrit++] = '\n';
      if (i + 1 < texte.size() && texte[i + 1] == '\n') ++i;
    } else {
      texte[ecrit++] = texte[i];
    }
  }
  texte.resize(ecrit);
  return texte;
}

}  // namespace ostrevia_local::documents
