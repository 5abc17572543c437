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

// A request being built. The client adds "user-agent" and, unless one is given here, "accept: */*".
struct Demande {
  std::string methode = "GET";
  std::string adresse;  // complete https address
  std::vector<Entete> entetes;
  std::string corps;  // sent as is when not empty, or for POST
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

// Whether a source identifier may be requested: 8 to 80 bytes of A-Z, a-z, 0-9, "-" and "_", so
// that it needs no escaping in the path.
bool identifiant_source_valide(std::string_view id);

// 200 to 299.
constexpr bool statut_reussi(std::uint16_t statut) { return statut >= 200 && statut <= 299; }

// Visible ASCII (32 to 126) or tab only: what may go into a header value we write.
bool valeur_entete_valide(std::string_view valeur);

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
