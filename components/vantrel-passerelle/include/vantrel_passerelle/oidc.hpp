// The OpenID Connect client: discovery, the authorization request with PKCE (S256), the token grants,
// the end-session address and the profile read from an ID token. It keeps no state of its own: every
// operation works from the build-time configuration, a discovery document fetched for the occasion
// and its arguments, and every request goes through the gateway's HTTP client.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vantrel_passerelle/erreur.hpp"
#include "vantrel_passerelle/issue.hpp"
#include "vantrel_passerelle/passerelle.hpp"

namespace vantrel_passerelle::oidc {

inline constexpr std::string_view kCheminDecouverte = "/oidc/.well-known/openid-configuration";
inline constexpr std::uint16_t kPortRetour = 47823;
inline constexpr std::string_view kPortee = "openid offline_access email profile";
// Discovery and token requests end after this long, whatever the network does: the account's token
// lock is held across a refresh, and a provider trickling bytes must not stall every command.
inline constexpr std::chrono::milliseconds kDelaiTotal{30'000};

// "http://127.0.0.1:47823/callback": nothing listens there, the sign-in window catches the navigation.
std::string uri_retour();

struct Config {
  std::string emetteur;   // issuer base URL, every trailing "/" removed
  std::string client_id;  // public client identifier
  std::string ressource;  // account interface base URL, the resource indicator of every grant

  // The build-time values, read as `depuis` does. No I/O.
  static std::optional<Config> depuis_environnement();
  // Trailing "/" removed from the two addresses; none when any of the three values is empty.
  static std::optional<Config> depuis(std::string_view emetteur, std::string_view client_id,
                                      std::string_view ressource);

  // The "issuer" the provider must announce, and that its ID tokens must carry: the issuer base
  // URL followed by "/oidc", the prefix the discovery document is fetched from.
  std::string emetteur_attendu() const { return emetteur + "/oidc"; }
};

struct Decouverte {
  std::string authorization_endpoint;
  std::string token_endpoint;
  std::optional<std::string> end_session_endpoint;
};

// A discovery document: one JSON object, no member twice, the two required endpoints strings, the
// optional one a string or null, "issuer" equal to `config.emetteur_attendu()`, every endpoint an
// https address with a host (`http_boucle_locale` also admits http://127.0.0.1). Anything else is
// `Inattendue`.
std::expected<Decouverte, ErreurPasserelle> lire_decouverte(std::string_view corps, const Config& config,
                                                            bool http_boucle_locale = false);

struct DemandeAutorisation {
  std::string url;
  std::string etat;          // 32 characters
  std::string verificateur;  // 64 characters
};

struct Jetons {
  std::string acces;
  std::optional<std::string> rafraichissement;
  std::optional<std::string> identite;
  std::chrono::steady_clock::time_point expiration;
};

// The reply of a token endpoint: JSON whatever the status (`Inattendue` otherwise), a status outside
// 200–299 is `Http`, a success needs a string "access_token". The expiry is `maintenant` plus
// "expires_in" − 60 s (never below `maintenant`; saturated at the clock's largest instant), or 3540 s
// when "expires_in" is no non-negative integer.
std::expected<Jetons, ErreurPasserelle> lire_jetons(std::uint16_t statut, std::string_view corps,
                                                    std::chrono::steady_clock::time_point maintenant);

struct Profil {
  std::string sub;
  std::optional<std::string> email;
  std::optional<bool> email_verified;
  std::optional<std::string> name;
  std::optional<std::string> picture;

  bool operator==(const Profil&) const = default;
};

// Always the five keys "sub", "email", "emailVerified", "name", "picture", absent values as null.
void to_json(nlohmann::ordered_json& j, const Profil& p);
std::string ecrire_profil(const Profil& p);
// Back from that JSON: "sub" a string, the others missing, null or of their type; other keys ignored;
// a key twice or a value of another type gives none.
std::optional<Profil> lire_profil(std::string_view texte);

// The profile an ID token names, from its payload only (the signature is not examined). None unless
// the payload decodes strictly, "sub" is a string, "iss" is the expected issuer and "aud" is the
// client identifier or an array holding it.
std::optional<Profil> profil_depuis_jeton(std::string_view jeton, const Config& config);

using Formulaire = std::vector<std::pair<std::string, std::string>>;

struct ErreurAlea {
  std::string message() const { return "aléa du système"; }
};

class Client {
 public:
  Client(Config config, std::shared_ptr<const Passerelle> http) : config(std::move(config)), http(std::move(http)) {}

  Config config;
  std::shared_ptr<const Passerelle> http;
  // Test builds shorten the deadline and let the provider speak plain HTTP on 127.0.0.1.
  std::chrono::milliseconds delai_total = kDelaiTotal;
  bool http_boucle_locale = false;

  // One GET of the discovery document, read whole. `Reseau` (also past the deadline), `Http` for a
  // status outside 200–299 (body unread), `Inattendue` for a document `lire_decouverte` refuses.
  Issue<std::expected<Decouverte, ErreurPasserelle>> decouverte() const;

  // The authorization URL with PKCE for the sign-in window; `ecran` goes into "first_screen". Draws
  // 72 random bytes; nothing is sent.
  std::expected<DemandeAutorisation, ErreurAlea> demande(const Decouverte& decouverte, std::string_view ecran) const;

  // One form POST to the token endpoint, read as `lire_jetons` does. `Reseau` when the endpoint is no
  // acceptable address, the request cannot be sent or the deadline passes.
  Issue<std::expected<Jetons, ErreurPasserelle>> jetons(const Decouverte& decouverte, const Formulaire& formulaire) const;

  // The authorization-code grant.
  Issue<std::expected<Jetons, ErreurPasserelle>> echanger(const Decouverte& decouverte, std::string_view code,
                                                          std::string_view verificateur) const;
  // The refresh grant.
  Issue<std::expected<Jetons, ErreurPasserelle>> rafraichir(const Decouverte& decouverte,
                                                            std::string_view rafraichissement) const;

  // The end-session address, none without an end-session endpoint.
  std::optional<std::string> url_fin_session(const Decouverte& decouverte,
                                             const std::optional<std::string>& id_token_hint) const;
};

// Percent-encoding of one query or form value: unreserved ASCII kept, every other byte "%XX".
std::string encoder(std::string_view valeur);
// `n` bytes of the system's entropy source (calls of at most 256 bytes), Base64url without padding.
std::expected<std::string, ErreurAlea> aleatoire(std::size_t n);
std::string base64url(std::span<const std::uint8_t> octets);
// Strict Base64url without padding: any other character, a length that leaves one character over,
// or non-zero unused bits in the last character give none.
std::optional<std::string> decoder_base64url(std::string_view texte);
// Base64url without padding of the SHA-256 of the verifier: 43 characters.
std::string defi_pkce(std::string_view verificateur);

// Whether `adresse` is an https address with a host (or, when allowed, http://127.0.0.1[:port]).
bool adresse_acceptable(std::string_view adresse, bool http_boucle_locale);

}  // namespace vantrel_passerelle::oidc
