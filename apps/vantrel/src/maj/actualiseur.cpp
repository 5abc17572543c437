/*
 * Decides whether a newer version is offered and carries the update through to the restart.
 * construire validates the settings and unpacks the public key once, and the other methods rely on
 * that. verifier fetches the manifest and turns it into a found update, whose address, signature
 * and file name feed telecharger and verifier_signature. The downloaded bytes then go to
 * installer, and redemarrer comes last. Each step reports failure as text and leaves it to the
 * caller to stop.
 */
#include "maj/actualiseur.hpp"

#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include "vantrel_passerelle/passerelle.hpp"

namespace vantrel_maj {

using vantrel_config::Version;

namespace {

std::string manifeste_invalide(std::string_view pourquoi) { return fmt::format("manifeste de mise à jour invalide : {}", pourquoi); }

// An empty string is not numeric, which also covers an empty identifier between two dots.
bool numerique(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Compares one dot-separated identifier of a pre-release.
int comparer_identifiant(std::string_view a, std::string_view b) {
  const bool na = numerique(a), nb = numerique(b);
  if (na && nb) {
    // Numbers are compared without conversion, so their length cannot overflow anything. With no
    // leading zeros the longer one is larger, and equal lengths compare like text: "9" is below
    // "10" by length, and "10" is below "12" by its digits.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  // A numeric identifier ranks below one containing other characters, so "1" comes before "alpha".
  if (na != nb) return na ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool chiffres(std::string_view s, size_t pos, size_t n) {
  if (pos + n > s.size()) return false;
  return numerique(s.substr(pos, n));
}

// The caller must have checked the range with chiffres, since neither the bounds nor the
// characters are tested here.
int valeur(std::string_view s, size_t pos, size_t n) {
  int v = 0;
  for (size_t i = 0; i < n; ++i) v = v * 10 + (s[pos + i] - '0');
  return v;
}

}  // namespace

// Returns -1, 0 or 1, following semantic versioning precedence. With the same three numbers,
// pre-release "beta.2" is below "beta.11", which is below no pre-release at all.
int comparer_versions(const Version& a, const Version& b) {
  if (a.majeure != b.majeure) return a.majeure < b.majeure ? -1 : 1;
  if (a.mineure != b.mineure) return a.mineure < b.mineure ? -1 : 1;
  if (a.correctif != b.correctif) return a.correctif < b.correctif ? -1 : 1;
  // A version without a pre-release is the finished one and ranks above its pre-releases.
  if (a.pre_version.empty() || b.pre_version.empty()) {
    if (a.pre_version.empty() == b.pre_version.empty()) return 0;
    return a.pre_version.empty() ? 1 : -1;
  }
  std::string_view x = a.pre_version, y = b.pre_version;
  for (;;) {
    const size_t px = x.find('.'), py = y.find('.');
    if (const int c = comparer_identifiant(x.substr(0, px), y.substr(0, py)); c != 0) return c;
    // All identifiers so far were equal, so the side that runs out first is the lower one: "beta"
    // comes before "beta.1". If both run out together they are equal.
    if (px == std::string_view::npos || py == std::string_view::npos) {
      if ((px == std::string_view::npos) == (py == std::string_view::npos)) return 0;
      return px == std::string_view::npos ? -1 : 1;
    }
    x.remove_prefix(px + 1);
    y.remove_prefix(py + 1);
  }
}

// Returns the date in one normal form, or nothing when the text is not valid. The separator
// becomes "T" and a final "Z" or "z" becomes "+00:00", while the fraction and a numeric offset are
// kept as written.
std::optional<std::string> date_rfc3339(std::string_view t) {
  // YYYY-MM-DD(T|t| )HH:MM:SS(.fraction)?(Z|z|(+|-)HH:MM)
  if (t.size() < 20 || !chiffres(t, 0, 4) || t[4] != '-' || !chiffres(t, 5, 2) || t[7] != '-' || !chiffres(t, 8, 2) ||
      (t[10] != 'T' && t[10] != 't' && t[10] != ' ') || !chiffres(t, 11, 2) || t[13] != ':' || !chiffres(t, 14, 2) ||
      t[16] != ':' || !chiffres(t, 17, 2))
    return std::nullopt;
  const int annee = valeur(t, 0, 4), mois = valeur(t, 5, 2), jour = valeur(t, 8, 2);
  const int heure = valeur(t, 11, 2), minute = valeur(t, 14, 2), seconde = valeur(t, 17, 2);
  // February is given 29 days here, and the leap-year test below takes the last one away in
  // ordinary years: 2000 keeps it, 1900 does not.
  static constexpr int kJours[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool bissextile = (annee % 4 == 0 && annee % 100 != 0) || annee % 400 == 0;
  // The month is tested before it is used as an index into kJours, so this order matters. Second
  // 60 is accepted because RFC 3339 allows leap seconds.
  if (mois < 1 || mois > 12 || jour < 1 || jour > kJours[mois - 1] || (mois == 2 && jour == 29 && !bissextile) ||
      heure > 23 || minute > 59 || seconde > 60)
    return std::nullopt;
  size_t pos = 19;
  std::string fraction;
  if (pos < t.size() && t[pos] == '.') {
    // debut is the first position after the dot, so a dot with no digit after it is refused. For
    // ".50" at position 19, debut is 20, pos ends at 22, and the three characters from 19 are
    // kept.
    const size_t debut = ++pos;
    while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') ++pos;
    if (pos == debut) return std::nullopt;
    fraction = std::string(t.substr(debut - 1, pos - debut + 1));
  }
  std::string decalage;
  // What remains must be exactly the offset, so trailing characters make the whole date invalid.
  const std::string_view reste = t.substr(pos);
  if (reste == "Z" || reste == "z") {
    decalage = "+00:00";
  } else if (reste.size() == 6 && (reste[0] == '+' || reste[0] == '-') && chiffres(reste, 1, 2) && reste[3] == ':' &&
             chiffres(reste, 4, 2) && valeur(reste, 1, 2) <= 23 && valeur(reste, 4, 2) <= 59) {
    decalage = std::string(reste);
  } else {
    return std::nullopt;
  }
  return fmt::format("{}T{}{}{}", t.substr(0, 10), t.substr(11, 8), fraction, decalage);
}

// An empty optional means the manifest is valid but offers nothing newer. The version comparison
// comes after the other checks, so a malformed manifest is an error even when its version is old.
std::expected<std::optional<MiseAJourTrouvee>, std::string> lire_manifeste(std::string_view corps,
                                                                           const Version& actuelle,
                                                                           std::string_view texte_actuelle) {
  using Json = nlohmann::json;
  Json m;
  try {
    // Deep nesting would overflow the stack when the value is later copied or destroyed.
    m = Json::parse(corps, [](int profondeur, Json::parse_event_t, Json&) {
      if (profondeur > 256) throw std::runtime_error("imbrication trop profonde");
      return true;
    });
  } catch (const std::exception&) {
    // The depth limit and a syntax error both arrive here and give the same message.
    return std::unexpected(manifeste_invalide("ce n'est pas du JSON"));
  }
  if (!m.is_object()) return std::unexpected(manifeste_invalide("ce n'est pas un objet JSON"));
  // Returns a pointer into the parsed document, or null when the key is absent or is not text. The
  // pointer is usable only while that document lives and is not modified.
  const auto texte = [&](const Json& o, std::string_view cle) -> const std::string* {
    const auto it = o.find(cle);
    return it != o.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };
  const std::string* version = texte(m, "version");
  if (version == nullptr) return std::unexpected(manifeste_invalide("« version » absente"));
  auto offerte = vantrel_config::analyser_version(*version);
  if (!offerte) return std::unexpected(manifeste_invalide(fmt::format("version « {} » : {}", *version, offerte.error())));
  MiseAJourTrouvee maj;
  maj.version = *version;
  maj.actuelle = std::string(texte_actuelle);
  // A null value is treated like an absent one, but another type that is not text is an error.
  // "pub_date" follows the same rule.
  if (const auto it = m.find("notes"); it != m.end() && !it->is_null()) {
    if (!it->is_string()) return std::unexpected(manifeste_invalide("« notes » n'est pas un texte"));
    maj.notes = it->get<std::string>();
  }
  if (const auto it = m.find("pub_date"); it != m.end() && !it->is_null()) {
    const auto date = it->is_string() ? date_rfc3339(it->get<std::string>()) : std::nullopt;
    if (!date) return std::unexpected(manifeste_invalide("« pub_date » n'est pas une date RFC 3339"));
    maj.date = *date;
  }
  const auto plateformes = m.find("platforms");
  if (plateformes == m.end() || !plateformes->is_object())
    return std::unexpected(manifeste_invalide("« platforms » absent"));
  const auto plateforme = plateformes->find(kPlateforme);
  if (plateforme == plateformes->end() || !plateforme->is_object())
    return std::unexpected(manifeste_invalide(fmt::format("aucun paquet pour « {} »", kPlateforme)));
  const std::string* url = texte(*plateforme, "url");
  const std::string* signature = texte(*plateforme, "signature");
  if (url == nullptr || signature == nullptr)
    return std::unexpected(manifeste_invalide("« url » ou « signature » absente"));
  if (!url->starts_with("https://")) return std::unexpected(manifeste_invalide("l'adresse du paquet n'est pas https"));
  auto fichier = base64_decoder(*signature);
  if (!fichier) return std::unexpected(manifeste_invalide("« signature » n'est pas en Base64"));
  // An equal version counts as nothing new, so a downgrade or a reinstallation is not offered.
  if (comparer_versions(*offerte, actuelle) <= 0) return std::optional<MiseAJourTrouvee>();
  maj.url = *url;
  maj.signature.assign(fichier->begin(), fichier->end());
  std::string_view chemin(*url);
  // The query and fragment are cut first, since they may contain a slash themselves. A path ending
  // in "/a/paquet.tar?x=b/c" gives "paquet.tar". The https prefix checked above ensures that rfind
  // finds a slash.
  chemin = chemin.substr(0, chemin.find_first_of("?#"));
  maj.fichier = std::string(chemin.substr(chemin.rfind('/') + 1));
  return maj;
}

ReglagesMaj reglages_integres() {
  const auto& c = vantrel_config::configuration_integree();
  ReglagesMaj r;
  r.adresse = std::string(c.maj_adresse);
  r.cle = std::string(c.maj_cle);
  r.version = std::string(c.version);
  r.installation = installation_courante();
  return r;
}

// An object is created only after the address, version and key have been accepted, so the other
// methods need not check them again.
std::expected<Actualiseur, std::string> Actualiseur::construire(const ReglagesMaj& reglages) {
  const auto erreur = [](std::string_view quoi) {
    return std::unexpected(fmt::format("configuration de la mise à jour invalide : {}", quoi));
  };
  auto version = vantrel_config::analyser_version(reglages.version);
  if (!version) return erreur(version.error());
  // Plain http passes only when the settings allow it and the address is recognised as a loopback
  // one.
  const bool schema = reglages.adresse.starts_with("https://") ||
                      (reglages.http.http_boucle_locale &&
                       vantrel_passerelle::adresse_http_boucle_locale(reglages.adresse));
  if (!schema || !reglages.adresse.ends_with("/latest.json"))
    return erreur("l'adresse du manifeste doit être https et finir par « latest.json »");
  // Usually 152 characters, fewer when minisign's comment line writes an identifier beginning with
  // zeros (without them): the comment line and the key line are what is checked.
  auto fichier = base64_decoder(reglages.cle);
  if (!fichier) return erreur("clé publique mal formée");
  const std::string_view texte(reinterpret_cast<const char*>(fichier->data()), fichier->size());
  // The decoded key is itself a small text: a comment line, then a line holding the key in Base64.
  // Line ends after the key are removed before the second decoding.
  const size_t fin = texte.find('\n');
  if (!texte.starts_with("untrusted comment:") || fin == std::string_view::npos) return erreur("clé publique mal formée");
  std::string_view ligne = texte.substr(fin + 1);
  while (!ligne.empty() && (ligne.back() == '\n' || ligne.back() == '\r')) ligne.remove_suffix(1);
  auto cle = base64_decoder(ligne);
  // The 42 bytes are the two letters "Ed", an 8-byte key identifier and the 32-byte key.
  if (!cle || cle->size() != 42 || (*cle)[0] != 'E' || (*cle)[1] != 'd') return erreur("clé publique mal formée");
  Actualiseur a(reglages);
  a.version_ = std::move(*version);
  // The identifier is read with its lowest byte first, whatever the machine's byte order: bytes 01
  // 02 followed by zeros give 0x0201.
  for (size_t i = 0; i < 8; ++i) a.cle_.id |= static_cast<uint64_t>((*cle)[2 + i]) << (8 * i);
  std::copy_n(cle->begin() + 10, 32, a.cle_.cle.begin());
  return a;
}

std::expected<std::optional<MiseAJourTrouvee>, std::string> Actualiseur::verifier() const {
  auto reponse = obtenir(reglages_->adresse, kPlafondManifeste, reglages_->http);
  if (!reponse) return std::unexpected(reponse.error());
  // Status 204 is the server's way of saying there is no update, so it is a success with an empty
  // result and the body is not read.
  if (reponse->statut == 204) return std::optional<MiseAJourTrouvee>();
  if (reponse->statut != 200)
    return std::unexpected(fmt::format("le serveur de mise à jour a répondu {}", reponse->statut));
  const std::string_view corps(reinterpret_cast<const char*>(reponse->corps.data()), reponse->corps.size());
  // The parsed version drives the comparison, while the original text is what the result reports
  // as the current version.
  return lire_manifeste(corps, version_, reglages_->version);
}

// The bytes are returned without any signature check. They must pass verifier_signature before
// being given to installer.
std::expected<std::vector<uint8_t>, std::string> Actualiseur::telecharger(const MiseAJourTrouvee& maj,
                                                                          const SuiviReception& suivi) const {
  auto reponse = obtenir(maj.url, reglages_->plafond_paquet, reglages_->http, suivi);
  if (!reponse) return std::unexpected(reponse.error());
  if (reponse->statut != 200)
    return std::unexpected(fmt::format("téléchargement de {} impossible : le serveur a répondu {}", maj.url,
                                       reponse->statut));
  return std::move(reponse->corps);
}

std::expected<void, std::string> Actualiseur::verifier_signature(const MiseAJourTrouvee& maj,
                                                                 std::span<const uint8_t> paquet) const {
  // The signature is checked first, and the comment it yields is then checked against the version
  // and file name from the manifest. This ties the package to the update that was announced,
  // beyond being signed with the right key.
  auto commentaire = verifier_minisign(paquet, maj.signature, cle_);
  if (!commentaire) return std::unexpected(commentaire.error());
  return verifier_commentaire(*commentaire, maj.version, maj.fichier);
}

// Nothing here checks the signature, so the caller must pass the same bytes that
// verifier_signature accepted.
std::expected<void, std::string> Actualiseur::installer(std::span<const uint8_t> paquet) const {
  if (!reglages_->installation)
    return std::unexpected(std::string("installation de la mise à jour impossible : dossier du programme inconnu"));
  return installer_paquet(*reglages_->installation, paquet, reglages_->limites);
}

// Returns text instead of an expected: its own message when the program folder is unknown,
// otherwise whatever relancer gives back.
std::string Actualiseur::redemarrer() const {
  if (!reglages_->installation) return "redémarrage impossible : dossier du programme inconnu";
  return reglages_->relancer(*reglages_->installation);
}

}  // namespace vantrel_maj
