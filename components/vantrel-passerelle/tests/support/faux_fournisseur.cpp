/*
 * Plays an identity provider by installing one handler on the fake gateway that routes each
 * request by its exact target: discovery, token endpoint, or the test's own pages. The test's
 * setters and the handler meet in one shared state guarded by a mutex. A token form is numbered,
 * checked, and only then passed to the test's scenario; a faulty form gets a 400 and its faults
 * are kept. A code must be registered with `autoriser` before the exchange that presents it.
 */
#include "faux_fournisseur.hpp"

#include <fmt/format.h>

#include <mutex>

namespace vantrel_passerelle::essai {
namespace {

using Json = nlohmann::ordered_json;

// Gives -1 for anything but a hexadecimal digit, which is how `decoder_pourcent` recognises a
// broken escape.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "%2F" becomes 2 * 16 + 15 = 47, the byte '/'.
std::string decoder_pourcent(std::string_view texte) {
  std::string sortie;
  for (std::size_t i = 0; i < texte.size(); ++i) {
    // An escape needs two characters after the percent sign, so a final "%4" or a "%zz" is copied
    // unchanged instead of being read past the end.
    if (texte[i] == '%' && i + 2 < texte.size() && hex(texte[i + 1]) >= 0 && hex(texte[i + 2]) >= 0) {
      sortie += static_cast<char>(hex(texte[i + 1]) * 16 + hex(texte[i + 2]));
      i += 2;
    } else {
      sortie += texte[i];
    }
  }
  return sortie;
}

std::vector<std::string> cles(const std::vector<std::pair<std::string, std::string>>& paires) {
  std::vector<std::string> c;
  for (const auto& p : paires) c.push_back(p.first);
  return c;
}

}  // namespace

// Splits on '&' and '=' before decoding, so an encoded separator stays inside its name or value.
// Repeated names are all kept, which lets `verifier` notice them. "a&b=1" gives ("a", "") and
// ("b", "1"); a final '&' adds no pair.
std::vector<std::pair<std::string, std::string>> lire_formulaire(std::string_view corps) {
  std::vector<std::pair<std::string, std::string>> paires;
  while (!corps.empty()) {
    const auto et = corps.find('&');
    const std::string_view paire = corps.substr(0, et);
    const auto egal = paire.find('=');
    paires.emplace_back(decoder_pourcent(paire.substr(0, egal)),
                        egal == std::string_view::npos ? "" : decoder_pourcent(paire.substr(egal + 1)));
    if (et == std::string_view::npos) break;
    corps.remove_prefix(et + 1);
  }
  return paires;
}

// Owned jointly by the provider and the server's handler. `verrou` guards what changes after
// construction; `emetteur` is set once before the handler is installed, and is read without the
// lock.
struct FauxFournisseur::Interne {
  mutable std::mutex verrou;
  std::string emetteur;
  Script decouverte;
  std::function<Script(std::size_t)> jetons;
  std::function<std::optional<Script>(const RequeteRecue&)> pages;
  std::vector<std::pair<std::string, std::string>> codes;  // code, challenge
  std::size_t decouvertes = 0;
  std::size_t demandes_jetons = 0;
  std::vector<std::string> fautes;

  // The faults of one token form; empty when it is sound.
  std::vector<std::string> verifier(const RequeteRecue& r) const {
    // Reads `codes`, so the caller must already hold `verrou`; taking it here would lock the same
    // mutex twice. Checks go on after a fault, so one form can report several.
    std::vector<std::string> f;
    if (r.methode != "POST") f.push_back("méthode " + r.methode);
    // The whole value is compared: a missing header or an added charset parameter is a fault too.
    if (r.entete("content-type") != "application/x-www-form-urlencoded") f.push_back("content-type");
    if (r.entete("authorization") || r.entete("cookie")) f.push_back("en-tête d'identité");
    const auto paires = lire_formulaire(r.corps);
    // The first pair of that name wins, and an absent one reads as empty.
    auto valeur = [&](std::string_view cle) {
      for (const auto& [c, v] : paires) {
        if (c == cle) return v;
      }
      return std::string();
    };
    const std::string type = valeur("grant_type");
    std::vector<std::string> attendues;
    if (type == "authorization_code") {
      attendues = {"grant_type", "code", "redirect_uri", "client_id", "code_verifier", "resource"};
      if (valeur("redirect_uri") != oidc::uri_retour()) f.push_back("redirect_uri");
      bool trouve = false;
      for (const auto& [code, defi] : codes) {
        if (code == valeur("code")) {
          // The search goes on after a match, so a code registered twice is checked against both
          // challenges.
          trouve = true;
          if (oidc::defi_pkce(valeur("code_verifier")) != defi) f.push_back("code_verifier");
        }
      }
      if (!trouve) f.push_back("code inconnu");
    } else if (type == "refresh_token") {
      attendues = {"grant_type", "refresh_token", "client_id", "resource"};
      if (valeur("refresh_token").empty()) f.push_back("refresh_token vide");
    } else {
      f.push_back("grant_type " + type);
    }
    // Comparing the whole list of names catches a missing, extra, repeated or misplaced pair at
    // once. An unknown grant has no expected list and was already reported above.
    if (!attendues.empty() && cles(paires) != attendues) f.push_back("paires ou ordre");
    if (valeur("client_id") != kClientId) f.push_back("client_id");
    if (valeur("resource") != kRessource) f.push_back("resource");
    return f;
  }
};

FauxFournisseur::FauxFournisseur(Certificat certificat)
    : serveur_(std::make_unique<FaussePasserelle>(certificat)), interne_(std::make_shared<Interne>()) {
  // `document()` builds its addresses from the issuer, so this must be set before the discovery
  // reply is made.
  interne_->emetteur = serveur_->adresse();
  interne_->decouverte = Script::reponse(200, document().dump(), {{"Content-Type", "application/json"}});
  interne_->jetons = [](std::size_t n) {
    return reponse_jetons(Json{{"access_token", fmt::format("acces-{}", n)},
                               {"refresh_token", fmt::format("rafraichi-{}", n)},
                               {"token_type", "Bearer"},
                               {"expires_in", 3600}});
  };
  // The handler holds its own reference to the state rather than `this`, so the state lives as
  // long as the handler does.
  serveur_->repondre([i = interne_](const RequeteRecue& r) {
    std::unique_lock garde(i->verrou);
    if (r.cible == oidc::kCheminDecouverte) {
      ++i->decouvertes;
      return i->decouverte;
    }
    if (r.cible == "/oidc/token") {
      // The rank is taken before the check, so a refused form uses one up: if the first is
      // refused, the next sound one gets "acces-2" by default.
      const std::size_t rang = ++i->demandes_jetons;
      auto fautes = i->verifier(r);
      if (!fautes.empty()) {
        for (auto& f : fautes) i->fautes.push_back(std::move(f));
        return Script::reponse(400, R"({"error":"invalid_request"})", {{"Content-Type", "application/json"}});
      }
      // The scenario is copied under the lock and called after its release. It may then call
      // `autoriser` or read the counters without deadlock, while a setter may replace the stored
      // one.
      auto scenario = i->jetons;
      garde.unlock();
      return scenario(rang);
    }
    auto pages = i->pages;
    garde.unlock();
    if (pages) {
      if (auto script = pages(r)) return std::move(*script);
    }
    return Script::reponse(404, "introuvable");
  });
}

FauxFournisseur::~FauxFournisseur() = default;

std::string FauxFournisseur::emetteur() const { return interne_->emetteur; }

oidc::Config FauxFournisseur::config() const {
  return oidc::Config{emetteur(), std::string(kClientId), std::string(kRessource)};
}

// The gateway address uses the reserved ".invalid" domain, which does not resolve; the provider's
// real address comes from `config()`.
oidc::Client FauxFournisseur::client(std::chrono::milliseconds delai_total) const {
  oidc::Client c(config(), std::make_shared<const Passerelle>(passerelle_essai("https://passerelle.essai.invalid")));
  c.delai_total = delai_total;
  return c;
}

// The "/token" address must keep matching the "/oidc/token" target that the handler compares.
Json FauxFournisseur::document() const {
  const std::string base = emetteur() + "/oidc";
  return Json{{"issuer", base},
              {"authorization_endpoint", base + "/auth"},
              {"token_endpoint", base + "/token"},
              {"end_session_endpoint", base + "/session/end"},
              {"code_challenge_methods_supported", {"S256"}}};
}

void FauxFournisseur::decouverte(Script script) {
  std::lock_guard garde(interne_->verrou);
  interne_->decouverte = std::move(script);
}

void FauxFournisseur::jetons(std::function<Script(std::size_t)> scenario) {
  std::lock_guard garde(interne_->verrou);
  interne_->jetons = std::move(scenario);
}

void FauxFournisseur::pages(std::function<std::optional<Script>(const RequeteRecue&)> scenario) {
  std::lock_guard garde(interne_->verrou);
  interne_->pages = std::move(scenario);
}

void FauxFournisseur::autoriser(std::string code, std::string defi) {
  std::lock_guard garde(interne_->verrou);
  interne_->codes.emplace_back(std::move(code), std::move(defi));
}

std::size_t FauxFournisseur::decouvertes() const {
  std::lock_guard garde(interne_->verrou);
  return interne_->decouvertes;
}

std::size_t FauxFournisseur::demandes_jetons() const {
  std::lock_guard garde(interne_->verrou);
  return interne_->demandes_jetons;
}

// Returns a copy made under the lock, so the test can go through it while the server records more.
std::vector<std::string> FauxFournisseur::fautes() const {
  std::lock_guard garde(interne_->verrou);
  return interne_->fautes;
}

std::vector<RequeteRecue> FauxFournisseur::recues() const { return serveur_->recues(); }

void FauxFournisseur::liberer() { serveur_->liberer(); }

// The third segment is a constant, not computed from the other two.
std::string FauxFournisseur::jeton_id(const Json& charge) {
  const std::string tete = R"({"alg":"RS256","typ":"JWT"})";
  const std::string corps = charge.dump();
  auto b64 = [](const std::string& s) {
    return oidc::base64url({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
  };
  return b64(tete) + "." + b64(corps) + ".c2lnbmF0dXJl";
}

// "iss" must equal the "issuer" of `document()`, "/oidc" included. No time claims are set; a test
// that needs them adds them to the result.
Json FauxFournisseur::revendications(std::string_view sub) const {
  return Json{{"iss", emetteur() + "/oidc"}, {"aud", kClientId}, {"sub", sub}};
}

Script FauxFournisseur::reponse_jetons(const Json& corps) {
  return Script::reponse(200, corps.dump(), {{"Content-Type", "application/json"}});
}

}  // namespace vantrel_passerelle::essai
