#include <fmt/format.h>

#include "sse/utf8.hpp"
#include "vantrel_passerelle/json.hpp"
#include "vantrel_passerelle/sse.hpp"

namespace vantrel_passerelle {

void to_json(nlohmann::ordered_json& j, const Evenement& e) {
  j = nlohmann::ordered_json::object();
  j["nom"] = e.nom;
  j["donnees"] = e.donnees;
}

std::optional<Evenement> bloc_vers_evenement(std::string_view bloc) {
  std::string nom = "message";
  std::string donnees;
  bool des_donnees = false;
  while (true) {
    const auto lf = bloc.find('\n');
    const std::string_view ligne = bloc.substr(0, lf);
    if (ligne.starts_with("event:")) {
      nom = std::string(sse::rogner(ligne.substr(6)));
    } else if (ligne.starts_with("data:")) {
      if (des_donnees) donnees.push_back('\n');
      donnees.append(sse::rogner(ligne.substr(5)));
      des_donnees = true;
    }
    if (lf == std::string_view::npos) break;
    bloc.remove_prefix(lf + 1);
  }
  if (!des_donnees) return std::nullopt;
  auto valeur = lire_json(donnees);
  return Evenement{std::move(nom), valeur ? std::move(*valeur) : nlohmann::ordered_json(std::move(donnees))};
}

void Analyseur::normaliser(std::string& texte, bool fin) {
  if (texte.find('\r') == std::string::npos) return;
  const bool garde = !fin && texte.back() == '\r';
  if (garde) texte.pop_back();
  std::string sortie;
  sortie.reserve(texte.size() + 1);
  for (std::size_t i = 0; i < texte.size(); ++i) {
    if (texte[i] != '\r') {
      sortie.push_back(texte[i]);
      continue;
    }
    sortie.push_back('\n');
    if (i + 1 < texte.size() && texte[i + 1] == '\n') ++i;
  }
  if (garde) sortie.push_back('\r');
  texte = std::move(sortie);
}

std::vector<Evenement> Analyseur::pousser(std::string_view piece) {
  if (erreur_) return {};
  // Only the new text is decoded and normalised; the text already held is normalised except for a
  // CR it may end with, which joins the new text so that a CR LF split over two pieces stays one.
  std::string nouveau;
  if (!texte_.empty() && texte_.back() == '\r') {
    texte_.pop_back();
    nouveau.push_back('\r');
  }
  if (en_attente_.empty()) {
    const std::size_t lus = sse::decoder(piece, false, nouveau);
    en_attente_.assign(piece.substr(lus));
  } else {
    std::string octets = std::move(en_attente_);
    octets.append(piece);
    const std::size_t lus = sse::decoder(octets, false, nouveau);
    en_attente_.assign(std::string_view(octets).substr(lus));
  }
  normaliser(nouveau, false);

  // A blank line may straddle the old text and the new one: search from the old text's last LF.
  std::size_t depuis = texte_.empty() ? 0 : texte_.size() - 1;
  texte_.append(nouveau);

  std::vector<Evenement> evenements;
  std::size_t debut = 0;  // start of the first block not yet cut
  while (true) {
    const auto paire = texte_.find("\n\n", std::max(depuis, debut));
    if (paire == std::string::npos) break;
    if (auto e = bloc_vers_evenement(std::string_view(texte_).substr(debut, paire - debut))) {
      evenements.push_back(std::move(*e));
    }
    debut = paire + 2;
  }
  texte_.erase(0, debut);
  if (octets_retenus() > kBlocMax) {
    texte_.clear();
    texte_.shrink_to_fit();
    en_attente_.clear();
    erreur_ = ErreurPasserelle::Reseau{
        fmt::format("bloc d'événement trop long (plus de {} Mio sans ligne vide)", kBlocMax >> 20)};
  }
  return evenements;
}

std::optional<Evenement> Analyseur::terminer() {
  if (erreur_) return std::nullopt;
  if (!en_attente_.empty()) {
    sse::decoder(en_attente_, true, texte_);
    en_attente_.clear();
  }
  normaliser(texte_, true);
  std::string texte = std::move(texte_);
  texte_.clear();
  while (!texte.empty() && texte.back() == '\n') texte.pop_back();
  return bloc_vers_evenement(texte);
}

}  // namespace vantrel_passerelle
