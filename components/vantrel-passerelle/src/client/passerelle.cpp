/*
 * Sends questions, feedback and source lookups to the gateway and turns each reply into the
 * outcome of a promise. A request method takes an Issue from a new promise, fills a Demande and
 * gives it to the shared detail::Client along with a receiver that owns the promise. The receiver
 * gets the status and headers in tete, body chunks in piece and the end in fin, which settles the
 * promise. A failure found before sending settles the promise directly, so callers handle it like
 * a network error.
 */
#include "vantrel_passerelle/passerelle.hpp"

#include <algorithm>

#include "client/client.hpp"
#include "vantrel_passerelle/json.hpp"

namespace vantrel_passerelle {

void to_json(nlohmann::ordered_json& j, const ReponseCompte& r) {
  j = nlohmann::ordered_json::object();
  j["statut"] = r.statut;
  j["corps"] = r.corps;
}

// Tab and printable ASCII pass; an empty value does too. Carriage return and newline are refused
// because they could start another header line, and so are bytes from 128 up.
bool valeur_entete_valide(std::string_view valeur) {
  return std::ranges::all_of(valeur, [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 32 && u <= 126);
  });
}

// Returns the first usable visitor cookie. A header that fails a test is skipped and the search
// goes on. "vtl_vid=abc; Path=/" is cut at the semicolon, then split at the first '=' to give
// "abc".
std::optional<std::string> cookie_visiteur(const std::vector<std::pair<std::string, std::string>>& entetes) {
  static constexpr std::string_view kNom = "vtl_vid";
  for (const auto& [nom, valeur] : entetes) {
    // Header names ignore case, so ASCII capitals are lowered before the comparison; 10 is the
    // length of "set-cookie".
    if (nom.size() != 10 || !std::ranges::equal(nom, std::string_view("set-cookie"), [](char a, char b) {
          return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
        })) {
      continue;
    }
    if (!valeur_entete_valide(valeur)) continue;
    std::string_view paire(valeur);
    paire = paire.substr(0, paire.find(';'));
    while (!paire.empty() && (paire.front() == ' ' || paire.front() == '\t')) paire.remove_prefix(1);
    while (!paire.empty() && (paire.back() == ' ' || paire.back() == '\t')) paire.remove_suffix(1);
    const auto egal = paire.find('=');
    if (egal == std::string_view::npos) continue;
    // "vtl_vid=" with nothing after it counts as no cookie.
    if (paire.substr(0, egal) != kNom || egal + 1 == paire.size()) continue;
    return std::string(paire.substr(egal + 1));
  }
  return std::nullopt;
}

bool adresse_http_boucle_locale(std::string_view adresse) {
  static constexpr std::string_view kSchema = "http://";
  if (!adresse.starts_with(kSchema)) return false;
  std::string_view autorite = adresse.substr(kSchema.size());
  // The authority ends at the first of these characters, so a loopback name later in the path or
  // query cannot match.
  autorite = autorite.substr(0, autorite.find_first_of("/?#"));
  std::string_view port;
  bool hote = false;
  for (const std::string_view h : {"127.0.0.1", "[::1]", "localhost"}) {
    if (autorite.starts_with(h)) {
      port = autorite.substr(h.size());
      hote = true;
      break;
    }
  }
  if (!hote) return false;
  if (port.empty()) return true;
  if (port.front() != ':') return false;  // "127.0.0.1.exemple.fr", "localhost@exemple.fr"
  port.remove_prefix(1);
  return !port.empty() && port.size() <= 5 && std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; });
}

// The permitted characters need no escaping in a URL path, which lets source() insert the
// identifier as it stands. A slash, dot or percent sign would change the path and is refused.
bool identifiant_source_valide(std::string_view id) {
  return id.size() >= 8 && id.size() <= 80 && std::ranges::all_of(id, [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_';
         });
}

Passerelle::Passerelle(std::string base, std::shared_ptr<detail::Client> client)
    : base_(std::move(base)), client_(std::move(client)) {
  while (!base_.empty() && base_.back() == '/') base_.pop_back();
}

namespace {

// Shared by both factories, which differ only in whether the client may use plain http on
// loopback. If the client cannot be created, its error is returned and no Passerelle exists.
std::expected<Passerelle, ErreurPasserelle> creer(std::string_view base, std::string_view version,
                                                  bool http_boucle_locale) {
  detail::OptionsClient options;
  options.agent = "VANTREL-Desktop/" + std::string(version);
  options.http_boucle_locale = http_boucle_locale;
  auto client = detail::Client::creer(std::move(options));
  if (!client) return std::unexpected(client.error());
  return Passerelle(std::string(base), std::move(*client));
}

}  // namespace

std::expected<Passerelle, ErreurPasserelle> Passerelle::nouvelle(std::string_view base,
                                                                 std::string_view version) {
  return creer(base, version, false);
}

std::expected<Passerelle, ErreurPasserelle> Passerelle::nouvelle_boucle_locale(std::string_view base,
                                                                               std::string_view version) {
  return creer(base, version, true);
}

// Adds the identity headers to a request it takes over and gives back. The two values are treated
// differently: an unusable visitor cookie is left out and the request goes on, while an unusable
// token refuses the whole request, so it never leaves without the authorization the caller asked
// for.
std::expected<Demande, ErreurPasserelle> Passerelle::entetes(Demande demande, const Identite& identite) {
  if (identite.visiteur && valeur_entete_valide(*identite.visiteur)) {
    demande.entetes.push_back(Entete{"cookie", "vtl_vid=" + *identite.visiteur, false});
  }
  if (identite.jeton) {
    if (!valeur_entete_valide(*identite.jeton)) return std::unexpected(ErreurPasserelle::Inattendue{});
    demande.entetes.push_back(Entete{"authorization", "Bearer " + *identite.jeton, true});
  }
  return demande;
}

namespace {

class RecepteurCorps final : public detail::Recepteur {
 public:
  explicit RecepteurCorps(Promesse<std::expected<Reponse, ErreurPasserelle>> promesse)
      : promesse_(std::move(promesse)) {}

  // Any status is accepted here, so an HTTP error also ends as a Reponse; whoever called
  // executer() must look at the status.
  std::optional<ErreurPasserelle> tete(const Tete& tete) override {
    reponse_.tete = tete;
    return std::nullopt;
  }
  std::optional<ErreurPasserelle> piece(std::string_view piece) override {
    // The stored body never exceeds kCorpsMax, so the subtraction cannot wrap, whereas adding the
    // two sizes might. A chunk that exactly fills the remaining room is accepted.
    if (piece.size() > kCorpsMax - reponse_.corps.size()) return ErreurPasserelle::Inattendue{};
    reponse_.corps.append(piece);
    return std::nullopt;
  }
  void fin(std::optional<ErreurPasserelle> erreur) override {
    if (erreur) {
      promesse_.tenir(std::unexpected(std::move(*erreur)));
    } else {
      promesse_.tenir(std::move(reponse_));
    }
  }

 private:
  Promesse<std::expected<Reponse, ErreurPasserelle>> promesse_;
  Reponse reponse_;
};

// Feeds a streamed answer to the event parser and passes each event to the callback as it comes.
// The promise carries only the visitor cookie, or the error that ended the exchange; the events
// are not kept.
class RecepteurQuestion final : public detail::Recepteur {
 public:
  using Resultat = std::expected<std::optional<std::string>, ErreurPasserelle>;
  using SurEvenement = std::function<std::optional<ErreurPasserelle>(const Evenement&)>;

  RecepteurQuestion(Promesse<Resultat> promesse, SurEvenement sur_evenement)
      : promesse_(std::move(promesse)), sur_evenement_(std::move(sur_evenement)) {}

  std::optional<ErreurPasserelle> tete(const Tete& tete) override {
    // Looked for whatever the status; only a successful exchange hands it on.
    cookie_ = cookie_visiteur(tete.entetes);
    if (!statut_reussi(tete.statut)) return ErreurPasserelle::Http{tete.statut};
    return std::nullopt;
  }
  std::optional<ErreurPasserelle> piece(std::string_view piece) override {
    // Events come before the parser's error: those completed ahead of a fault in the same chunk
    // still reach the callback.
    for (const Evenement& e : analyseur_.pousser(piece)) {
      if (auto arret = livrer(e)) return arret;
    }
    return analyseur_.erreur();
  }
  void fin(std::optional<ErreurPasserelle> erreur) override {
    if (!erreur) {
      // The parser may still hold a last event when the stream ends. It is asked for only after a
      // clean end, and the callback can still turn that end into an error.
      if (auto dernier = analyseur_.terminer()) erreur = livrer(*dernier);
    }
    if (erreur) {
      promesse_.tenir(std::unexpected(std::move(*erreur)));
      return;
    }
    promesse_.tenir(std::move(cookie_));
  }

 private:
  // Only the error the callback returns can stop the exchange; one it throws is ignored and the
  // stream is read on.
  std::optional<ErreurPasserelle> livrer(const Evenement& e) {
    if (!sur_evenement_) return std::nullopt;
    try {
      return sur_evenement_(e);
    } catch (...) {
      return std::nullopt;
    }
  }

  Promesse<Resultat> promesse_;
  SurEvenement sur_evenement_;
  Analyseur analyseur_;
  std::optional<std::string> cookie_;
};

// A reply whose status alone counts: its body is dropped as it comes.
class RecepteurStatut final : public detail::Recepteur {
 public:
  explicit RecepteurStatut(Promesse<std::expected<void, ErreurPasserelle>> promesse)
      : promesse_(std::move(promesse)) {}

  std::optional<ErreurPasserelle> tete(const Tete& tete) override {
    if (!statut_reussi(tete.statut)) return ErreurPasserelle::Http{tete.statut};
    return std::nullopt;
  }
  void fin(std::optional<ErreurPasserelle> erreur) override {
    if (erreur) {
      promesse_.tenir(std::unexpected(std::move(*erreur)));
    } else {
      promesse_.tenir({});
    }
  }

 private:
  Promesse<std::expected<void, ErreurPasserelle>> promesse_;
};

// A successful reply's whole body as one JSON document.
class RecepteurJson final : public detail::Recepteur {
 public:
  explicit RecepteurJson(Promesse<std::expected<nlohmann::ordered_json, ErreurPasserelle>> promesse)
      : promesse_(std::move(promesse)) {}

  std::optional<ErreurPasserelle> tete(const Tete& tete) override {
    if (!statut_reussi(tete.statut)) return ErreurPasserelle::Http{tete.statut};
    return std::nullopt;
  }
  std::optional<ErreurPasserelle> piece(std::string_view piece) override {
    // Same bound as in RecepteurCorps: the body held so far is at most kCorpsMax, so the
    // subtraction stays in range.
    if (piece.size() > kCorpsMax - corps_.size()) return ErreurPasserelle::Inattendue{};
    corps_.append(piece);
    return std::nullopt;
  }
  void fin(std::optional<ErreurPasserelle> erreur) override {
    if (erreur) {
      promesse_.tenir(std::unexpected(std::move(*erreur)));
      return;
    }
    // Parsing waits for the end because a chunk may stop in the middle of a value. An empty or
    // truncated body therefore fails here, as `Inattendue`.
    promesse_.tenir(lire_json(corps_));
  }

 private:
  Promesse<std::expected<nlohmann::ordered_json, ErreurPasserelle>> promesse_;
  std::string corps_;
};

}  // namespace

Issue<std::expected<Reponse, ErreurPasserelle>> Passerelle::executer(Demande demande) const {
  Promesse<std::expected<Reponse, ErreurPasserelle>> promesse;
  // The Issue is taken first because the promise is then moved into the receiver.
  auto issue = promesse.issue();
  client_->lancer(std::move(demande), std::make_unique<RecepteurCorps>(std::move(promesse)));
  return issue;
}

Issue<std::expected<std::optional<std::string>, ErreurPasserelle>> Passerelle::interroger(
    const Requete& requete, const Identite& identite,
    const std::function<void(const Envoi&)>& sur_description,
    std::function<void(const Evenement&)> sur_evenement) const {
  // Stays empty when the caller gave no callback, so livrer() skips the call; a wrapper around an
  // empty std::function would throw at each event.
  RecepteurQuestion::SurEvenement sans_arret;
  if (sur_evenement) {
    sans_arret = [f = std::move(sur_evenement)](const Evenement& e) -> std::optional<ErreurPasserelle> {
      f(e);
      return std::nullopt;
    };
  }
  return interroger_arretable(requete, identite, sur_description, std::move(sans_arret));
}

// Sends the question and returns at once with the Issue; events arrive later through
// `sur_evenement`, which can end the exchange by returning an error. `sur_description` is
// different: it runs inside this call, before the request is launched.
Issue<std::expected<std::optional<std::string>, ErreurPasserelle>> Passerelle::interroger_arretable(
    const Requete& requete, const Identite& identite,
    const std::function<void(const Envoi&)>& sur_description,
    std::function<std::optional<ErreurPasserelle>(const Evenement&)> sur_evenement) const {
  using Resultat = RecepteurQuestion::Resultat;
  Promesse<Resultat> promesse;
  auto issue = promesse.issue();

  Demande demande;
  demande.methode = "POST";
  demande.adresse = adresse("/ask/stream");
  try {
    demande.corps = requete.corps().dump();
  } catch (const std::exception&) {  // text that is not UTF-8
    promesse.tenir(std::unexpected(ErreurPasserelle::Inattendue{}));
    return issue;
  }
  // The digest is taken from the very text placed in the request, before entetes() takes `demande`
  // over. The token is checked only afterwards, so a description may be given for a request that
  // is then refused.
  if (sur_description) sur_description(decrire("/ask/stream", demande.corps));

  auto avec_identite = entetes(std::move(demande), identite);
  if (!avec_identite) {
    promesse.tenir(std::unexpected(avec_identite.error()));
    return issue;
  }
  avec_identite->entetes.push_back(Entete{"content-type", "application/json", false});
  avec_identite->entetes.push_back(Entete{"accept", "text/event-stream", false});
  client_->lancer(std::move(*avec_identite),
                  std::make_unique<RecepteurQuestion>(std::move(promesse), std::move(sur_evenement)));
  return issue;
}

Issue<std::expected<void, ErreurPasserelle>> Passerelle::retour(
    const Identite& identite, std::string_view verdict, const std::optional<std::string>& raison,
    const std::function<void(const Envoi&)>& sur_description) const {
  Promesse<std::expected<void, ErreurPasserelle>> promesse;
  auto issue = promesse.issue();

  Demande demande;
  demande.methode = "POST";
  demande.adresse = adresse("/feedback");
  nlohmann::ordered_json corps = nlohmann::ordered_json::object();
  corps["verdict"] = std::string(verdict);
  // "reason" is present in every body, as null when no reason was given.
  corps["reason"] = raison ? nlohmann::ordered_json(*raison) : nlohmann::ordered_json(nullptr);
  try {
    demande.corps = corps.dump();
  } catch (const std::exception&) {  // text that is not UTF-8
    promesse.tenir(std::unexpected(ErreurPasserelle::Inattendue{}));
    return issue;
  }
  if (sur_description) sur_description(decrire("/feedback", demande.corps));

  // The visitor cookie goes with questions only.
  auto avec_identite = entetes(std::move(demande), Identite{std::nullopt, identite.jeton});
  if (!avec_identite) {
    promesse.tenir(std::unexpected(avec_identite.error()));
    return issue;
  }
  avec_identite->entetes.push_back(Entete{"content-type", "application/json", false});
  client_->lancer(std::move(*avec_identite), std::make_unique<RecepteurStatut>(std::move(promesse)));
  return issue;
}

Issue<std::expected<nlohmann::ordered_json, ErreurPasserelle>> Passerelle::source(std::string_view id) const {
  Promesse<std::expected<nlohmann::ordered_json, ErreurPasserelle>> promesse;
  auto issue = promesse.issue();
  // A malformed identifier is answered like an unknown source, with status 404, and no request is
  // sent.
  if (!identifiant_source_valide(id)) {
    promesse.tenir(std::unexpected(ErreurPasserelle::Http{404}));
    return issue;
  }
  Demande demande;
  demande.adresse = adresse("/sources/" + std::string(id) + "/content");
  client_->lancer(std::move(demande), std::make_unique<RecepteurJson>(std::move(promesse)));
  return issue;
}

}  // namespace vantrel_passerelle
