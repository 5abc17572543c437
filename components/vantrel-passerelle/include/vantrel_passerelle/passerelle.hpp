// The application's one HTTPS client: the gateway's base address over one libcurl multi handle that a
// network thread of its own drives (that handle's connection cache is the pool). Every exchange with
// the outside carries the same user agent and time-outs: 15 s to connect (name resolution, TCP and
// TLS), 180 s of silence at most before the reply's head and then between two pieces of its body, no
// total limit. HTTPS only, TLS 1.2 or later against the system's trust store, HTTP/1.1, no redirects,
// no cookie engine; proxies from https_proxy / no_proxy, loopback always direct.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vantrel_passerelle/envoi.hpp"
#include "vantrel_passerelle/erreur.hpp"
#include "vantrel_passerelle/issue.hpp"
#include "vantrel_passerelle/requete.hpp"
#include "vantrel_passerelle/sse.hpp"

namespace vantrel_passerelle {

namespace detail {
class Client;
}

// Largest reply body read whole (account replies, discovery and token replies, source content):
// past it the route fails with `Inattendue`.
inline constexpr std::size_t kCorpsMax = std::size_t{32} << 20;

// The credentials one request may carry.
struct Identite {
  std::optional<std::string> visiteur;  // the gateway's visitor cookie value, as last received
  std::optional<std::string> jeton;     // the account's access token
};

struct Entete {
  std::string nom;
  std::string valeur;
  // Never printed nor logged (the client logs nothing and sends HTTP/1.1, so there is no header
  // compression table for it to enter either).
  bool sensible = false;
};

// The one file part of a multipart/form-data body (RFC 7578). The client escapes the file name
// inside the part's headers ('"', CR and LF percent-encoded); the content type must already be a
// valid media type (`type_media_valide`).
struct Partie {
  std::string nom;      // the form field's name
  std::string fichier;  // the file name
  std::string type;     // the content type
  std::string octets;
};

// A request being built. The client adds "user-agent" and, unless one is given here, "accept: */*".
struct Demande {
  std::string methode = "GET";
  std::string adresse;  // complete https address
  std::vector<Entete> entetes;
  std::string corps;  // sent as is when not empty, or for POST
  // When present, the body is multipart/form-data holding this part, boundary chosen by the client,
  // and `corps` is ignored.
  std::optional<Partie> partie;
};

// A reply's final head: status and header lines in arrival order (names as received).
struct Tete {
  std::uint16_t statut = 0;
  std::vector<std::pair<std::string, std::string>> entetes;
};

struct Reponse {
  Tete tete;
  std::string corps;
};

// An account interface reply as the page receives it: {"statut", "corps"}.
struct ReponseCompte {
  std::uint16_t statut = 0;
  nlohmann::ordered_json corps;
};
void to_json(nlohmann::ordered_json& j, const ReponseCompte& r);

// What an account request gives back: the reply as the page receives it and the journal's
// description of the body that was sent.
struct ResultatCompte {
  ReponseCompte reponse;
  Envoi description;
};

// Whether the account interface's allow-list lets (method, path) through: ten fixed pairs, "*"
// standing for one non-empty segment of ASCII letters, digits, "-" and "_". The path is cut into
// segments after every leading "/" is removed, and used exactly as received (nothing decoded; a
// query stays part of the last segment). Pure.
bool route_compte_autorisee(std::string_view methode, std::string_view chemin);

// Whether `texte` is a media type as HTTP writes one: type "/" subtype, then parameters
// `; name=value` (a token or a quoted string), tokens of visible ASCII without separators.
bool type_media_valide(std::string_view texte);

// Whether a source identifier may be requested: 8 to 80 bytes of A-Z, a-z, 0-9, "-" and "_", so
// that it needs no escaping in the path.
bool identifiant_source_valide(std::string_view id);

// 200 to 299.
constexpr bool statut_reussi(std::uint16_t statut) { return statut >= 200 && statut <= 299; }

// Visible ASCII (32 to 126) or tab only: what may go into a header value we write.
bool valeur_entete_valide(std::string_view valeur);

// Whether `adresse` is plain http to a loopback host: "http://" then "127.0.0.1", "[::1]" or
// "localhost" (no user part), an optional ":" and port of 1 to 5 digits, then the end or "/", "?"
// or "#". Pure.
bool adresse_http_boucle_locale(std::string_view adresse);

// The visitor cookie `vtl_vid` set by a reply, from its "set-cookie" headers in arrival order; a
// malformed header is skipped, never an error.
std::optional<std::string> cookie_visiteur(const std::vector<std::pair<std::string, std::string>>& entetes);

class Passerelle {
 public:
  // The base address with every trailing "/" removed, and a user agent "VANTREL-Desktop/{version}".
  // `Reseau` when the client cannot be built (a version that is no valid header value among others).
  // No network access.
  static std::expected<Passerelle, ErreurPasserelle> nouvelle(std::string_view base,
                                                              std::string_view version);
  // The same client where a request to an address that `adresse_http_boucle_locale` accepts may also go
  // in plain http (every other one stays https only): for the test driver aimed at local servers.
  static std::expected<Passerelle, ErreurPasserelle> nouvelle_boucle_locale(std::string_view base,
                                                                            std::string_view version);

  // Over a client built elsewhere (the test support builds one with its own trust and deadline).
  Passerelle(std::string base, std::shared_ptr<detail::Client> client);

  const std::string& base() const { return base_; }
  // The base address immediately followed by `chemin`, which begins with "/"; nothing else is done.
  std::string adresse(std::string_view chemin) const { return base_ + std::string(chemin); }

  // Adds "cookie: vtl_vid={visiteur}" then the sensitive "authorization: Bearer {jeton}", each only
  // when present. A stored cookie that is no valid header value is left out; a token that is not
  // refuses the request (`Inattendue`): a CR or LF would inject headers.
  static std::expected<Demande, ErreurPasserelle> entetes(Demande demande, const Identite& identite);

  // Sends the request and reads the whole reply, whatever its status; a transport failure is
  // `Reseau`, a body past `kCorpsMax` is `Inattendue`.
  Issue<std::expected<Reponse, ErreurPasserelle>> executer(Demande demande) const;

  // An account interface request: `chemin` must begin with exactly one "/" (otherwise the base
  // address followed by it could name another host) and pass `route_compte_autorisee`, or the result
  // is `Http` 403 and nothing is sent. The method goes as received, to the base address followed by
  // the path; "authorization: Bearer {jeton}" when there is a token (one that is no valid header value
  // is `Inattendue`); a present `corps` is sent as compact JSON with "content-type:
  // application/json". Any status is a reply; `corps` of the reply is its body read as JSON, or null
  // when it is not JSON or cannot be read whole. A failure before the reply's head is `Reseau`.
  Issue<std::expected<ResultatCompte, ErreurPasserelle>> compte(
      std::string_view methode, std::string_view chemin, const std::optional<std::string>& jeton,
      const std::optional<nlohmann::ordered_json>& corps) const;

  // The upload of one document to an organisation: POST "/orgs/{organisation}/documents" with one
  // part "file" (file name `nom`, content type `type`), the description over the file's bytes. An
  // organisation that is not one allowed segment is `Http` 403, a content type that is not a valid
  // media type `Inattendue`, both without any request. The reply is read as `compte` reads it.
  Issue<std::expected<ResultatCompte, ErreurPasserelle>> document_organisation(
      std::string_view organisation, std::string_view nom, std::string_view type, std::string octets,
      const std::string& jeton) const;

  // The streamed question. The body is serialised once; `sur_description` gets its journal
  // description on the calling thread before the request leaves. Each event is handed to
  // `sur_evenement` on the network thread, in stream order, before the next piece is read (it must
  // not block). Result: the visitor cookie the reply's head set, on success only.
  Issue<std::expected<std::optional<std::string>, ErreurPasserelle>> interroger(
      const Requete& requete, const Identite& identite,
      const std::function<void(const Envoi&)>& sur_description,
      std::function<void(const Evenement&)> sur_evenement) const;
  // The same, where the event callback may end the exchange: the error it returns becomes the
  // exchange's outcome, and nothing more is read or delivered.
  Issue<std::expected<std::optional<std::string>, ErreurPasserelle>> interroger_arretable(
      const Requete& requete, const Identite& identite,
      const std::function<void(const Envoi&)>& sur_description,
      std::function<std::optional<ErreurPasserelle>(const Evenement&)> sur_evenement) const;

  // The rating of an answer: POST "/feedback" with the compact JSON {"verdict", "reason"} (the
  // reason as a string, or null when absent), the token's "authorization" when the identity has one
  // (never the visitor cookie), then "content-type: application/json". `sur_description` gets the
  // body's journal description before the request leaves. Success for a status from 200 to 299,
  // whose body is not read; `Http` with any other status; `Reseau` for a transport failure.
  Issue<std::expected<void, ErreurPasserelle>> retour(const Identite& identite, std::string_view verdict,
                                                      const std::optional<std::string>& raison,
                                                      const std::function<void(const Envoi&)>& sur_description) const;

  // The content of a cited source: GET "/sources/{id}/content" with no credentials. An identifier
  // that is not 8 to 80 of A-Z, a-z, 0-9, "-" and "_" is `Http` 404 without any request. A status
  // outside 200 to 299 is `Http`; otherwise the whole body must be one JSON document (`Inattendue`).
  Issue<std::expected<nlohmann::ordered_json, ErreurPasserelle>> source(std::string_view id) const;

 private:
  std::string base_;
  std::shared_ptr<detail::Client> client_;
};

}  // namespace vantrel_passerelle
