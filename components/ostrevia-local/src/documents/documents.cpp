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

namespace {

// Windows-1252 at 0x80–0x9F; the five undefined bytes keep their own value.
constexpr char16_t kWindows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The length of the well-formed UTF-8 sequence at the start of `s` (shortest form, no surrogate,
// at most U+10FFFF), or 0 when there is none.
size_t sequence_utf8(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const auto suite = [&](size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return suite(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!suite(1) || !suite(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!suite(1) || !suite(2) || !suite(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;   // overlong
    if (c == 0xF4 && b(1) >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

std::string lire_txt(std::string_view octets) {
  std::string texte;
  if (merovan_json::is_valid_utf8(octets)) {
    texte.assign(octets);
  } else {
    texte.reserve(octets.size() + octets.size() / 2);
    for (size_t i = 0; i < octets.size();) {
      if (const size_t n = sequence_utf8(octets.substr(i)); n != 0) {
        texte.append(octets.substr(i, n));
        i += n;
        continue;
      }
      const auto c = static_cast<unsigned char>(octets[i++]);
      merovan_unicode::append_utf8(c >= 0x80 && c <= 0x9F ? char32_t{kWindows1252[c - 0x80]} : char32_t{c}, texte);
    }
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
