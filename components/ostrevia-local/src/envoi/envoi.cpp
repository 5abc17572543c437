/*
 * Finds the clear values of a `Mapping` that still stand in a text, and puts clear values back in
 * place of their pseudonyms. For the search, the text is case-folded once with a map back to its
 * original byte offsets, and its placeholders are located once; the table's values are then folded
 * the same way and looked up in that form. A hit counts only when it covers whole characters, is
 * not contained in a placeholder and touches no letter or digit. Putting values back is a separate
 * path that replaces exact bytes, entry by entry, without folding or boundary checks.
 */
#include "ostrevia_local/envoi.hpp"

#include <algorithm>
#include <cstddef>

#include "envoi/tables.hpp"
#include "envoi/utf8.hpp"
#include "merovan_unicode/unicode.hpp"

namespace ostrevia_local::envoi {

namespace {

// Unicode White_Space: unlike the engine's whitespace, U+001C–U+001F are not blanks here.
bool est_blanc(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool est_alphanumerique(char32_t c) {
  const auto& t = tables::kAlphanumerique;
  // Finds the first range that starts after `c`; only the range just before it can hold `c`, which
  // requires the table to be sorted and without overlaps. `dernier` is inclusive.
  auto it = std::upper_bound(t.begin(), t.end(), c,
                             [](char32_t v, const tables::Plage& p) { return v < p.premier; });
  return it != t.begin() && c <= std::prev(it)->dernier;
}

bool est_vide_sans_blancs(std::string_view valeur) {
  for (size_t pos = 0; pos < valeur.size();) {
    const utf8::Caractere c = utf8::lire(valeur, pos);
    if (!c.valide || !est_blanc(c.point)) return false;
    pos += c.longueur;
  }
  return true;
}

// Appends the full case folding of one character (an invalid byte stays as it is).
void replier_caractere(std::string_view texte, const utf8::Caractere& c, size_t pos, std::string& sortie) {
  if (!c.valide || c.point >= 0x80) {
    if (c.valide) {
      sortie += merovan_unicode::casefold(texte.substr(pos, c.longueur));
    } else {
      sortie += texte.substr(pos, c.longueur);
    }
  } else {
    sortie.push_back(c.point >= 'A' && c.point <= 'Z' ? static_cast<char>(c.point + 0x20)
                                                       : static_cast<char>(c.point));
  }
}

std::string replier(std::string_view texte) {
  std::string sortie;
  sortie.reserve(texte.size());
  for (size_t pos = 0; pos < texte.size();) {
    const utf8::Caractere c = utf8::lire(texte, pos);
    replier_caractere(texte, c, pos, sortie);
    pos += c.longueur;
  }
  return sortie;
}

// A text case-folded character by character, with, for every byte of the folded form, the offset in
// the original text of the character that produced it.
struct TexteReplie {
  std::string texte;
  // One entry per byte of `texte`. For "aß", folded to "ass", it holds 0, 1, 1: offset 2 is inside
  // the folding of "ß", so `aligne(2)` is false, and offset 3 maps to the original size, 3.
  std::vector<size_t> origine;
  size_t taille_originale = 0;

  explicit TexteReplie(std::string_view original) : taille_originale(original.size()) {
    texte.reserve(original.size());
    origine.reserve(original.size());
    for (size_t pos = 0; pos < original.size();) {
      const utf8::Caractere c = utf8::lire(original, pos);
      replier_caractere(original, c, pos, texte);
      origine.resize(texte.size(), pos);
      pos += c.longueur;
    }
  }

  // Whether folded offset k falls between two characters' folded forms.
  bool aligne(size_t k) const { return k == 0 || k >= origine.size() || origine[k] != origine[k - 1]; }
  size_t vers_original(size_t k) const { return k >= origine.size() ? taille_originale : origine[k]; }
};

// Whether the range stands alone as a word: "Paul" inside "Pauline" fails because "i" follows it.
// The ends of the text and invalid bytes count as boundaries.
bool limite(std::string_view texte, size_t debut, size_t fin) {
  if (debut > 0) {
    const utf8::Caractere avant = utf8::lire_avant(texte, debut);
    if (avant.valide && est_alphanumerique(avant.point)) return false;
  }
  if (fin < texte.size()) {
    const utf8::Caractere apres = utf8::lire(texte, fin);
    if (apres.valide && est_alphanumerique(apres.point)) return false;
  }
  return true;
}

// The byte ranges of the placeholders written in `texte`: "<", a capital A-Z, capitals, digits or
// underscores, then "_", a number without a leading zero and ">". In order, never overlapping.
std::vector<std::pair<size_t, size_t>> placeholders(std::string_view texte) {
  std::vector<std::pair<size_t, size_t>> plages;
  const auto majuscule = [](char c) { return c >= 'A' && c <= 'Z'; };
  const auto chiffre = [](char c) { return c >= '0' && c <= '9'; };
  for (size_t debut = texte.find('<'); debut != std::string_view::npos; debut = texte.find('<', debut + 1)) {
    size_t i = debut + 1;
    if (i >= texte.size() || !majuscule(texte[i])) continue;
    while (i < texte.size() && (majuscule(texte[i]) || chiffre(texte[i]) || texte[i] == '_')) ++i;
    // A rejected candidate resumes at the next "<", so "<A<ORG_1>" still yields the inner
    // placeholder.
    if (i >= texte.size() || texte[i] != '>') continue;
    const std::string_view corps = texte.substr(debut + 1, i - debut - 1);
    // The number follows the last underscore: "<ORG_CCAS_1>" gives the range [0, 12), while
    // "<ORG_>" and "<ORG_01>" are refused.
    const size_t souligne = corps.rfind('_');
    if (souligne == std::string_view::npos || souligne + 1 == corps.size() || corps[souligne + 1] == '0') continue;
    if (!std::all_of(corps.begin() + static_cast<std::ptrdiff_t>(souligne) + 1, corps.end(), chiffre)) continue;
    plages.emplace_back(debut, i + 1);
    debut = i;
  }
  return plages;
}

// Whether bytes [debut, fin) lie inside one of `plages`.
bool dans(const std::vector<std::pair<size_t, size_t>>& plages, size_t debut, size_t fin) {
  // Relies on `plages` being in order and disjoint, so only the last range starting at or before
  // `debut` can contain the bytes.
  auto it = std::upper_bound(plages.begin(), plages.end(), debut,
                             [](size_t v, const std::pair<size_t, size_t>& p) { return v < p.first; });
  return it != plages.begin() && fin <= std::prev(it)->second;
}

bool present(std::string_view texte, const TexteReplie& replie, std::string_view valeur_repliee,
             const std::vector<std::pair<size_t, size_t>>& plages) {
  const std::string_view f = replie.texte;
  for (size_t k = f.find(valeur_repliee); k != std::string_view::npos;) {
    const size_t fin = k + valeur_repliee.size();
    if (replie.aligne(k) && replie.aligne(fin)) {
      const size_t debut_original = replie.vers_original(k);
      const size_t fin_original = replie.vers_original(fin);
      // "CCAS" inside "<ORG_CCAS_CIAS_1>" is part of the placeholder, not the value left in clear.
      if (!dans(plages, debut_original, fin_original) && limite(texte, debut_original, fin_original)) return true;
      k = f.find(valeur_repliee, fin);
    } else {
      k = f.find(valeur_repliee, k + 1);
    }
  }
  return false;
}

}  // namespace

std::vector<std::string> valeurs_en_clair(std::string_view texte, const Mapping& table) {
  std::vector<std::string> trouvees;
  if (texte.empty() || table.forward.empty()) return trouvees;
  const TexteReplie replie(texte);
  const auto plages = placeholders(texte);
  for (const auto& [clair, pseudo] : table.forward) {
    // An empty value counts as blank too. It must not reach `present`, where an empty needle could
    // match at the same offset forever.
    if (est_vide_sans_blancs(clair)) continue;
    if (!present(texte, replie, replier(clair), plages)) continue;
    // Drops a repeat only when it directly follows the same value in the results.
    if (!trouvees.empty() && trouvees.back() == clair) continue;
    trouvees.push_back(clair);
  }
  return trouvees;
}

std::string reconstituer(std::string_view texte, const Mapping& table) {
  std::string courant(texte);
  std::string suivant;
  // Each entry works on the result of the previous ones, so the order of the table matters when
  // one pseudonym is contained in another or in a clear value already inserted.
  for (const auto& [clair, pseudo] : table.forward) {
    // An empty pseudonym would match without advancing `depuis`, and the loop below would not end.
    if (pseudo.empty()) continue;
    size_t pos = courant.find(pseudo);
    if (pos == std::string::npos) continue;
    suivant.clear();
    size_t depuis = 0;
    for (; pos != std::string::npos; pos = courant.find(pseudo, depuis)) {
      // Offsets refer to `courant`, which stays unchanged during the pass, so a value just
      // inserted is not searched again for the same pseudonym.
      suivant.append(courant, depuis, pos - depuis);
      suivant += clair;
      depuis = pos + pseudo.size();
    }
    suivant.append(courant, depuis);
    courant.swap(suivant);
  }
  return courant;
}

}  // namespace ostrevia_local::envoi
