/*
 * Holds the application's built-in configuration and turns it into a checked context before use.
 * `construire_contexte` parses the version, checks the window, the embedded start page and the
 * update address, then unpacks the update key, and stops at the first fault with a text that
 * describes it. The context points back to the configuration it was built from, which must
 * therefore outlive it; the static object of `configuration_integree` does. A separate check
 * decides which commands a window may call.
 */
#include "config/configuration.hpp"

#include <fmt/core.h>
#include <openssl/evp.h>

#include <charconv>
#include <string>

#include "lib/commandes.hpp"

// The folder of front-end files chosen at build time (see apps/vantrel/CMakeLists.txt).
extern const vantrel_config::TableFichiers vantrel_interface_fichiers;

namespace vantrel_config {

namespace {

// "0" and "10" pass; "", "01" and "1a" do not.
bool chiffres_sans_zero(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return s.size() == 1 || s.front() != '0';
}

bool identifiants(std::string_view s, bool numeriques_sans_zero) {
  if (s.empty()) return false;
  size_t debut = 0;
  // The bound includes the end of the text so that a trailing dot is caught: in "rc." the second
  // round starts at 3, equal to the size, and finds an empty identifier. For "rc" the next start
  // is 3, past the size of 2, and the loop ends.
  while (debut <= s.size()) {
    size_t fin = s.find('.', debut);
    if (fin == std::string_view::npos) fin = s.size();
    const std::string_view id = s.substr(debut, fin - debut);
    if (id.empty()) return false;
    bool numerique = true;
    for (char c : id) {
      const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      if (!alnum && c != '-') return false;
      if (c < '0' || c > '9') numerique = false;
    }
    // Applies to identifiers made of digits alone: "01" is refused in a pre-release, while "0",
    // "0a" and "0-1" pass. Build metadata is read with the flag off and may contain "01".
    if (numeriques_sans_zero && numerique && id.size() > 1 && id.front() == '0') return false;
    debut = fin + 1;
  }
  return true;
}

std::optional<std::string> base64(std::string_view texte) {
  if (texte.size() % 4 != 0) return std::nullopt;
  std::string sortie(texte.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(sortie.data()),
                                reinterpret_cast<const unsigned char*>(texte.data()),
                                static_cast<int>(texte.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as decoded zero bytes, so they are taken off here: "TQ=="
  // decodes to 3 bytes, less 2 for the padding, which leaves the single byte "M".
  size_t remplissage = 0;
  for (size_t i = texte.size(); i > 0 && texte[i - 1] == '='; --i) ++remplissage;
  if (remplissage > 2) return std::nullopt;
  sortie.resize(static_cast<size_t>(n) - remplissage);
  return sortie;
}

}  // namespace

std::expected<Version, std::string> analyser_version(std::string_view texte) {
  const auto faux = [&] { return std::unexpected(fmt::format("version « {} » invalide", texte)); };
  Version v;
  std::string_view reste = texte;
  // The build part is cut off before the hyphen is searched for, because it may contain one:
  // "1.2.3+a-b" has build "a-b" and no pre-release. In "1.2.3-rc-1" the first hyphen counts, which
  // gives "rc-1".
  if (const size_t plus = reste.find('+'); plus != std::string_view::npos) {
    if (!identifiants(reste.substr(plus + 1), false)) return faux();
    v.construction = std::string(reste.substr(plus + 1));
    reste = reste.substr(0, plus);
  }
  if (const size_t moins = reste.find('-'); moins != std::string_view::npos) {
    if (!identifiants(reste.substr(moins + 1), true)) return faux();
    v.pre_version = std::string(reste.substr(moins + 1));
    reste = reste.substr(0, moins);
  }
  uint64_t* parts[] = {&v.majeure, &v.mineure, &v.correctif};
  for (size_t i = 0; i < 3; ++i) {
    const size_t point = reste.find('.');
    if ((i < 2) != (point != std::string_view::npos)) return faux();
    const std::string_view nombre = reste.substr(0, point);
    if (!chiffres_sans_zero(nombre)) return faux();
    const auto r = std::from_chars(nombre.data(), nombre.data() + nombre.size(), *parts[i]);
    // The digits are already checked, so what fails here is a number too large for 64 bits, such
    // as 18446744073709551616.
    if (r.ec != std::errc()) return faux();
    reste = point == std::string_view::npos ? std::string_view() : reste.substr(point + 1);
  }
  return v;
}

std::expected<Contexte, std::string> construire_contexte(const Configuration& c) {
  Contexte contexte;
  contexte.configuration = &c;
  auto version = analyser_version(c.version);
  if (!version) return std::unexpected(version.error());
  contexte.version = std::move(*version);
  if (c.identifiant.empty()) return std::unexpected("identifiant de l'application vide");
  const Fenetre& f = c.fenetre;
  if (f.label.empty() || f.adresse.empty() || f.largeur < f.largeur_min || f.hauteur < f.hauteur_min ||
      f.largeur_min <= 0 || f.hauteur_min <= 0)
    return std::unexpected("fenêtre « main » mal configurée");
  // The table's paths start with a slash, so "index.html" is looked up as "/index.html".
  if (c.fichiers == nullptr || c.fichiers->trouver(fmt::format("/{}", f.adresse)) == nullptr)
    return std::unexpected(fmt::format("la page « {} » manque aux fichiers embarqués", f.adresse));
  if (!c.maj_adresse.starts_with("https://") || !c.maj_adresse.ends_with("/latest.json") ||
      c.maj_adresse.size() <= std::string_view("https:///latest.json").size())
    return std::unexpected(fmt::format("adresse de mise à jour invalide : « {} »", c.maj_adresse));

  const auto cle_invalide = [] { return std::unexpected(std::string("clé publique de mise à jour invalide")); };
  // The file is usually 152 characters of Base64, fewer when the key identifier that minisign writes
  // in the comment line begins with zeros (it writes it without them): its two lines are what counts.
  auto fichier = base64(c.maj_cle);
  if (!fichier) return cle_invalide();
  const size_t fin_ligne = fichier->find('\n');
  if (!fichier->starts_with("untrusted comment:") || fin_ligne == std::string::npos) return cle_invalide();
  std::string_view ligne = std::string_view(*fichier).substr(fin_ligne + 1);
  // The 42 bytes of the key take 56 Base64 characters; a line break left on the end would make 57,
  // which `base64` refuses as not a multiple of 4.
  if (ligne.ends_with('\n')) ligne.remove_suffix(1);
  auto cle = base64(ligne);
  // The 42 bytes are the two letters "Ed", 8 bytes of key identifier and 32 bytes of public key,
  // hence the offsets 2 and 10 below.
  if (!cle || cle->size() != 42 || !cle->starts_with("Ed")) return cle_invalide();
  // The identifier is read lowest byte first: bytes 01 02 followed by six zeros give 0x0201. The
  // cast to uint8_t comes before the widening, or a byte of 0x80 and above could spread its sign
  // over the higher bits.
  for (size_t i = 0; i < 8; ++i)
    contexte.cle_maj_id |= static_cast<uint64_t>(static_cast<uint8_t>((*cle)[2 + i])) << (8 * i);
  for (size_t i = 0; i < 32; ++i) contexte.cle_maj[i] = static_cast<uint8_t>((*cle)[10 + i]);
  return contexte;
}

// Windows other than "main" get nothing, whatever the command. The three dialogue names are
// accepted here even when the command table does not list them.
bool commande_permise(std::string_view fenetre, std::string_view commande) {
  if (fenetre != "main") return false;
  if (vantrel_lib::trouver_commande(commande) != nullptr) return true;
  return commande == "_dialogue_message" || commande == "_dialogue_ouvrir" ||
         commande == "_dialogue_enregistrer";
}

const Configuration& configuration_integree() {
  // Built on the first call and kept until the program ends, so each call returns the same object
  // and pointers to it stay valid.
  static const Configuration configuration{
      .identifiant = "fr.ostrevia.vantrel",
      .nom_produit = "VANTREL",
      .version = kVersion,
      .description = "VANTREL Desktop : protection locale des documents (Merovan) et assistant VANTREL",
      .fenetre = {.label = "main",
                  .adresse = "index.html",
                  .titre = "VANTREL",
                  .largeur = 1280,
                  .hauteur = 840,
                  .largeur_min = 1080,
                  .hauteur_min = 700},
      .csp = VANTREL_CSP,
      .maj_adresse = VANTREL_MAJ_ADRESSE,
      .maj_cle = VANTREL_MAJ_CLE,
      .fichiers = &vantrel_interface_fichiers,
  };
  return configuration;
}

}  // namespace vantrel_config
