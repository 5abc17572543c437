// An in-process OpenID Connect provider on 127.0.0.1 over the fake gateway's HTTPS server: the
// discovery document under "/oidc", a token endpoint that checks each form against the grant's pairs
// and their order (and, for a code, the verifier against the challenge the test registered), scripted
// token replies and a count of the requests of each kind.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fausse_passerelle.hpp"
#include "vantrel_passerelle/oidc.hpp"

namespace vantrel_passerelle::essai {

class FauxFournisseur {
 public:
  // 21 characters, lower-case letters and digits, like the real client identifier.
  static constexpr std::string_view kClientId = "vantrelessai0client01";
  static constexpr std::string_view kRessource = "https://compte.essai.invalid/api";

  explicit FauxFournisseur(Certificat certificat = Certificat::Serveur);
  ~FauxFournisseur();
  FauxFournisseur(const FauxFournisseur&) = delete;
  FauxFournisseur& operator=(const FauxFournisseur&) = delete;

  // The configuration that points at this provider (issuer "https://127.0.0.1:{port}").
  oidc::Config config() const;
  // A client over a test gateway client that trusts the test CA.
  oidc::Client client(std::chrono::milliseconds delai_total = oidc::kDelaiTotal) const;

  std::string emetteur() const;  // "https://127.0.0.1:{port}"
  // The discovery document served by default: issuer, the three endpoints on this server.
  nlohmann::ordered_json document() const;

  // What discovery answers from now on (by default `document()` with status 200).
  void decouverte(Script script);
  // What the token endpoint answers to its n-th request (1 for the first) once the form is checked.
  // A form that fails the check gets 400 {"error":"invalid_request"} instead, and the fault is kept.
  // By default a 200 with an access token "acces-{n}", a refresh token "rafraichi-{n}" and
  // "expires_in" 3600.
  void jetons(std::function<Script(std::size_t rang)> scenario);
  // What any other request gets (the authorization page, the end-session page…), when `scenario`
  // answers one; by default, and when it answers none, 404. Called without any lock held, so it may
  // call `autoriser`.
  void pages(std::function<std::optional<Script>(const RequeteRecue&)> scenario);
  // The code the provider issued for that PKCE challenge: an exchange must bring both.
  void autoriser(std::string code, std::string defi);

  std::size_t decouvertes() const;
  std::size_t demandes_jetons() const;
  // Every way in which a token form broke the rules, in arrival order; empty when all were sound.
  std::vector<std::string> fautes() const;
  std::vector<RequeteRecue> recues() const;
  void liberer();

  // An unsigned JWT "header.payload.signature" whose payload is `charge` (Base64url, unpadded).
  static std::string jeton_id(const nlohmann::ordered_json& charge);
  // The claims of a token this provider would issue for that subject.
  nlohmann::ordered_json revendications(std::string_view sub) const;
  // A 200 JSON token reply.
  static Script reponse_jetons(const nlohmann::ordered_json& corps);

  struct Interne;

 private:
  std::unique_ptr<FaussePasserelle> serveur_;
  std::shared_ptr<Interne> interne_;
};

// The pairs of an application/x-www-form-urlencoded body, percent-decoded, in order.
std::vector<std::pair<std::string, std::string>> lire_formulaire(std::string_view corps);

}  // namespace vantrel_passerelle::essai
