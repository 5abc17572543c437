// The account interface behind the gateway: the allow-list, and the two requests that reach it.
#include <algorithm>
#include <array>

#include "client/client.hpp"
#include "vantrel_passerelle/json.hpp"
#include "vantrel_passerelle/passerelle.hpp"

namespace vantrel_passerelle {
namespace {

// One allowed method and path pattern. A "*" segment stands for exactly one identifier, never for
// several segments or an empty one.
struct Entree {
  std::string_view methode;
  std::string_view motif;
};

// Method and path must match the same entry: "/orgs" accepts GET and POST but not PUT. The
// document upload is not listed; `document_organisation` builds that path itself after checking
// the organisation.
constexpr std::array<Entree, 10> kRoutes = {{
    {"GET", "/me/access"},
    {"GET", "/me/email-preferences"},
    {"PUT", "/me/email-preferences"},
    {"DELETE", "/me/account"},
    {"GET", "/orgs"},
    {"POST", "/orgs"},
    {"GET", "/orgs/*"},
    {"POST", "/orgs/*/invitations"},
    {"GET", "/invitations/*"},
    {"POST", "/invitations/accept"},
}};

// Every leading "/" removed, then cut at each "/": "" gives one empty segment, "a//b/" four.
std::vector<std::string_view> segments(std::string_view chemin) {
  while (chemin.starts_with('/')) chemin.remove_prefix(1);
  // The segments are views into the caller's text and must not outlive it.
  std::vector<std::string_view> s;
  for (;;) {
    const auto barre = chemin.find('/');
    s.push_back(chemin.substr(0, barre));
    if (barre == std::string_view::npos) return s;
    chemin.remove_prefix(barre + 1);
  }
}

// Without ".", "%", "?" or "#", a wildcard segment can neither climb the path nor add a query:
// "acme-2" passes, ".." does not.
bool segment_identifiant(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// "/", ";", "=" and the double quote are not token characters, so `jeton_http` stops at the
// delimiters that `type_media_valide` looks for.
bool tchar(char c) {
  static constexpr std::string_view kAutres = "!#$%&'*+-.^_`|~";
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         kAutres.find(c) != std::string_view::npos;
}

// Consumes one token at the front of `t`; false when there is none.
bool jeton_http(std::string_view& t) {
  std::size_t n = 0;
  while (n < t.size() && tchar(t[n])) ++n;
  t.remove_prefix(n);
  // When no token is found, `t` is left unchanged, so the caller can try another form at the same
  // place.
  return n > 0;
}

// Consumes one quoted string (visible ASCII, space and tab inside, backslash escapes).
bool chaine_citee(std::string_view& t) {
  // `t` advances only once the closing quote is found; a failure leaves it untouched.
  if (!t.starts_with('"')) return false;
  for (std::size_t i = 1; i < t.size(); ++i) {
    const auto u = static_cast<unsigned char>(t[i]);
    if (u == '"') {
      t.remove_prefix(i + 1);
      return true;
    }
    if (u == '\\') {
      // Steps over the escaped character, so an escaped quote does not close the string; a
      // backslash at the very end is an error.
      if (++i == t.size()) return false;
      const auto v = static_cast<unsigned char>(t[i]);
      if (v != '\t' && (v < 32 || v > 126)) return false;
    } else if (u != '\t' && (u < 32 || u > 126)) {
      return false;
    }
  }
  return false;
}

void blancs(std::string_view& t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
}

// Reads an account reply: the status counts from the head on, the body is JSON or null. Only a
// failure before the head makes the exchange fail.
class RecepteurCompte final : public detail::Recepteur {
 public:
  using Resultat = std::expected<ResultatCompte, ErreurPasserelle>;
  RecepteurCompte(Promesse<Resultat> promesse, Envoi description)
      : promesse_(std::move(promesse)), description_(std::move(description)) {}

  std::optional<ErreurPasserelle> tete(const Tete& tete) override {
    statut_ = tete.statut;
    return std::nullopt;
  }
  std::optional<ErreurPasserelle> piece(std::string_view piece) override {
    // Written as a subtraction so that it cannot overflow: `corps_` never exceeds `kCorpsMax`. An
    // oversized body stops the exchange, but `fin` still delivers the status with a null body.
    if (piece.size() > kCorpsMax - corps_.size()) return ErreurPasserelle::Inattendue{};
    corps_.append(piece);
    return std::nullopt;
  }
  void fin(std::optional<ErreurPasserelle> erreur) override {
    // A missing status means no final head came. Once it is there, the result is a success
    // whatever follows: a 502 with an HTML body gives 502 and null.
    if (!statut_) {
      promesse_.tenir(std::unexpected(erreur.value_or(ErreurPasserelle::Reseau{"réponse sans en-tête"})));
      return;
    }
    ResultatCompte r{{*statut_, nullptr}, std::move(description_)};
    // A body cut short is not parsed, since its beginning could pass for valid JSON, as "12" does
    // for "123".
    if (!erreur) {
      if (auto json = lire_json(corps_)) r.reponse.corps = std::move(*json);
    }
    promesse_.tenir(std::move(r));
  }

 private:
  Promesse<Resultat> promesse_;
  Envoi description_;
  std::optional<std::uint16_t> statut_;
  std::string corps_;
};

}  // namespace

bool route_compte_autorisee(std::string_view methode, std::string_view chemin) {
  const auto recus = segments(chemin);
  return std::ranges::any_of(kRoutes, [&](const Entree& e) {
    if (e.methode != methode) return false;
    const auto motif = segments(e.motif);
    if (motif.size() != recus.size()) return false;
    for (std::size_t i = 0; i < motif.size(); ++i) {
      if (motif[i] == "*" ? !segment_identifiant(recus[i]) : motif[i] != recus[i]) return false;
    }
    return true;
  });
}

// Accepts `text/plain; charset="utf-8"` by consuming type, slash and subtype, then one parameter
// per turn. Blanks are allowed around ";" but not around "=", and a trailing ";" is accepted.
bool type_media_valide(std::string_view t) {
  if (!jeton_http(t) || !t.starts_with('/')) return false;
  t.remove_prefix(1);
  if (!jeton_http(t)) return false;
  for (;;) {
    blancs(t);
    if (t.empty()) return true;
    if (!t.starts_with(';')) return false;
    t.remove_prefix(1);
    blancs(t);
    if (t.empty()) return true;
    if (t.starts_with(';')) continue;  // an empty parameter
    if (!jeton_http(t) || !t.starts_with('=')) return false;
    t.remove_prefix(1);
    if (!jeton_http(t) && !chaine_citee(t)) return false;
  }
}

Issue<std::expected<ResultatCompte, ErreurPasserelle>> Passerelle::compte(
    std::string_view methode, std::string_view chemin, const std::optional<std::string>& jeton,
    const std::optional<nlohmann::ordered_json>& corps) const {
  Promesse<RecepteurCompte::Resultat> promesse;
  // Taken before the promise moves into the receiver, so early refusals and the network reply
  // reach the caller through the same `issue`.
  auto issue = promesse.issue();
  // The address is the base followed by the path: "me/x" or "@hôte/x" would change the host that
  // receives the bearer, "//hôte" the authority.
  const bool une_barre = chemin.starts_with('/') && !chemin.starts_with("//");
  if (!une_barre || !route_compte_autorisee(methode, chemin)) {
    // A refused route is answered with a local 403 and no request is sent.
    promesse.tenir(std::unexpected(ErreurPasserelle::Http{403}));
    return issue;
  }
  Demande demande;
  demande.methode = std::string(methode);
  demande.adresse = adresse(chemin);
  if (corps) {
    try {
      demande.corps = corps->dump();
    } catch (const std::exception&) {  // text that is not UTF-8
      promesse.tenir(std::unexpected(ErreurPasserelle::Inattendue{}));
      return issue;
    }
  }
  // Made before `demande` is moved into `entetes`, while its body is still there.
  Envoi description = decrire(chemin, demande.corps);
  auto avec_identite = entetes(std::move(demande), Identite{std::nullopt, jeton});
  if (!avec_identite) {
    promesse.tenir(std::unexpected(avec_identite.error()));
    return issue;
  }
  // Depends on `corps` being present, not on its content: a JSON null is sent as the four-byte
  // body "null" with this header.
  if (corps) avec_identite->entetes.push_back(Entete{"content-type", "application/json", false});
  client_->lancer(std::move(*avec_identite),
                  std::make_unique<RecepteurCompte>(std::move(promesse), std::move(description)));
  return issue;
}

Issue<std::expected<ResultatCompte, ErreurPasserelle>> Passerelle::document_organisation(
    std::string_view organisation, std::string_view nom, std::string_view type, std::string octets,
    const std::string& jeton) const {
  Promesse<RecepteurCompte::Resultat> promesse;
  auto issue = promesse.issue();
  const std::string verification = "/orgs/" + std::string(organisation);
  if (!route_compte_autorisee("GET", verification)) {
    promesse.tenir(std::unexpected(ErreurPasserelle::Http{403}));
    return issue;
  }
  // The type is written into a header of the multipart body, so its syntax is checked before
  // anything is built from it.
  if (!type_media_valide(type)) {
    promesse.tenir(std::unexpected(ErreurPasserelle::Inattendue{}));
    return issue;
  }
  const std::string chemin = verification + "/documents";
  // Must come before `octets` is moved into the part below.
  Envoi description = decrire(chemin, octets);
  Demande demande;
  demande.methode = "POST";
  demande.adresse = adresse(chemin);
  demande.partie = Partie{"file", std::string(nom), std::string(type), std::move(octets)};
  auto avec_identite = entetes(std::move(demande), Identite{std::nullopt, jeton});
  if (!avec_identite) {
    promesse.tenir(std::unexpected(avec_identite.error()));
    return issue;
  }
  client_->lancer(std::move(*avec_identite),
                  std::make_unique<RecepteurCompte>(std::move(promesse), std::move(description)));
  return issue;
}

}  // namespace vantrel_passerelle
