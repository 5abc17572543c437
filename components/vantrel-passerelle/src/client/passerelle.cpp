#include "vantrel_passerelle/passerelle.hpp"

#include <algorithm>

#include "client/client.hpp"

namespace vantrel_passerelle {

void to_json(nlohmann::ordered_json& j, const ReponseCompte& r) {
  j = nlohmann::ordered_json::object();
  j["statut"] = r.statut;
  j["corps"] = r.corps;
}

bool valeur_entete_valide(std::string_view valeur) {
  return std::ranges::all_of(valeur, [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 32 && u <= 126);
  });
}

std::optional<std::string> cookie_visiteur(const std::vector<std::pair<std::string, std::string>>& entetes) {
  static constexpr std::string_view kNom = "vtl_vid";
  for (const auto& [nom, valeur] : entetes) {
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
    if (paire.substr(0, egal) != kNom || egal + 1 == paire.size()) continue;
    return std::string(paire.substr(egal + 1));
  }
  return std::nullopt;
}

Passerelle::Passerelle(std::string base, std::shared_ptr<detail::Client> client)
    : base_(std::move(base)), client_(std::move(client)) {
  while (!base_.empty() && base_.back() == '/') base_.pop_back();
}

std::expected<Passerelle, ErreurPasserelle> Passerelle::nouvelle(std::string_view base,
                                                                 std::string_view version) {
  detail::OptionsClient options;
  options.agent = "VANTREL-Desktop/" + std::string(version);
  auto client = detail::Client::creer(std::move(options));
  if (!client) return std::unexpected(client.error());
  return Passerelle(std::string(base), std::move(*client));
}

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

  std::optional<ErreurPasserelle> tete(const Tete& tete) override {
    reponse_.tete = tete;
    return std::nullopt;
  }
  std::optional<ErreurPasserelle> piece(std::string_view piece) override {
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

class RecepteurQuestion final : public detail::Recepteur {
 public:
  using Resultat = std::expected<std::optional<std::string>, ErreurPasserelle>;

  RecepteurQuestion(Promesse<Resultat> promesse, std::function<void(const Evenement&)> sur_evenement)
      : promesse_(std::move(promesse)), sur_evenement_(std::move(sur_evenement)) {}

  std::optional<ErreurPasserelle> tete(const Tete& tete) override {
    // Looked for whatever the status; only a successful exchange hands it on.
    cookie_ = cookie_visiteur(tete.entetes);
    if (!statut_reussi(tete.statut)) return ErreurPasserelle::Http{tete.statut};
    return std::nullopt;
  }
  std::optional<ErreurPasserelle> piece(std::string_view piece) override {
    for (const Evenement& e : analyseur_.pousser(piece)) livrer(e);
    return analyseur_.erreur();
  }
  void fin(std::optional<ErreurPasserelle> erreur) override {
    if (erreur) {
      promesse_.tenir(std::unexpected(std::move(*erreur)));
      return;
    }
    if (auto dernier = analyseur_.terminer()) livrer(*dernier);
    promesse_.tenir(std::move(cookie_));
  }

 private:
  // The callback cannot stop or change the exchange: the stream is read to its end regardless.
  void livrer(const Evenement& e) {
    if (!sur_evenement_) return;
    try {
      sur_evenement_(e);
    } catch (...) {
    }
  }

  Promesse<Resultat> promesse_;
  std::function<void(const Evenement&)> sur_evenement_;
  Analyseur analyseur_;
  std::optional<std::string> cookie_;
};

}  // namespace

Issue<std::expected<Reponse, ErreurPasserelle>> Passerelle::executer(Demande demande) const {
  Promesse<std::expected<Reponse, ErreurPasserelle>> promesse;
  auto issue = promesse.issue();
  client_->lancer(std::move(demande), std::make_unique<RecepteurCorps>(std::move(promesse)));
  return issue;
}

Issue<std::expected<std::optional<std::string>, ErreurPasserelle>> Passerelle::interroger(
    const Requete& requete, const Identite& identite,
    const std::function<void(const Envoi&)>& sur_description,
    std::function<void(const Evenement&)> sur_evenement) const {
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

}  // namespace vantrel_passerelle
