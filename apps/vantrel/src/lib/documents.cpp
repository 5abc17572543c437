#include "lib/documents.hpp"

#include <fmt/core.h>

#include "lib/etat_moteur.hpp"
#include "ostrevia_local/documents.hpp"
#include "shell/application.hpp"
#include "shell/ecriture.hpp"

namespace vantrel_lib {

using Json = nlohmann::ordered_json;
using vantrel_shell::Appel;
using vantrel_shell::Tache;
using vantrel_shell::decoder;

Tache<void> pseudonymiser_texte(Appel& appel) {
  auto texte = decoder<std::string>(appel, "texte");
  if (!texte) co_return appel.reponse.echec(texte.error());
  auto moteur = moteur_pret(appel.application->etat<EtatMoteur>());
  if (!moteur) co_return appel.reponse.echec(moteur.error());
  // The worker borrows from this frame: g++ 12 destroys a coroutine argument's captured
  // temporaries twice, so the lambdas here capture by reference only.
  vantrel_shell::Issue issue = co_await appel.application->runtime().bloquant([&]() -> vantrel_shell::Issue {
    auto r = (*moteur)->pseudonymiser_avec(*texte);
    if (!r) return std::unexpected(r.error().message());
    return Json(*r);
  });
  appel.reponse.envoyer(std::move(issue));
}

Tache<void> pseudonymiser_fichier(Appel& appel) {
  auto chemin = decoder<std::string>(appel, "chemin");
  if (!chemin) co_return appel.reponse.echec(chemin.error());
  // Only a file the user chose or dropped is read, and only a regular one.
  auto permis = appel.application->autorisations().verifier_lecture(*chemin);
  if (!permis) co_return appel.reponse.echec(permis.error());
  auto moteur = moteur_pret(appel.application->etat<EtatMoteur>());
  if (!moteur) co_return appel.reponse.echec(moteur.error());
  vantrel_shell::Issue issue = co_await appel.application->runtime().bloquant([&]() -> vantrel_shell::Issue {
    auto r = (*moteur)->pseudonymiser_fichier(*permis);
    if (!r) return std::unexpected(r.error().message());
    Json j = Json::object();
    j["document"] = r->document;
    j["resultat"] = r->resultat;
    return j;
  });
  appel.reponse.envoyer(std::move(issue));
}

std::expected<std::vector<std::uint8_t>, std::string> octets_export(std::string_view texte, std::string_view chemin) {
  const auto ext = vantrel_shell::extension(chemin);
  if (ext == "txt") return std::vector<std::uint8_t>(texte.begin(), texte.end());
  if (ext == "docx") {
    auto word = ostrevia_local::documents::exporter_word(texte);
    if (!word) return std::unexpected(word.error().message());
    return std::move(*word);
  }
  return std::unexpected(std::string(kExportDocxOuTxt));
}

Tache<void> exporter(Appel& appel) {
  auto texte = decoder<std::string>(appel, "texte");
  if (!texte) co_return appel.reponse.echec(texte.error());
  auto chemin = decoder<std::string>(appel, "chemin");
  if (!chemin) co_return appel.reponse.echec(chemin.error());
  // The format is checked before anything else, so a refused name reveals nothing of the grants.
  if (const auto ext = vantrel_shell::extension(*chemin); ext != "txt" && ext != "docx")
    co_return appel.reponse.echec(std::string(kExportDocxOuTxt));
  // Only a path the user chose in the save dialog is written.
  if (auto permis = appel.application->autorisations().verifier_ecriture(*chemin); !permis)
    co_return appel.reponse.echec(permis.error());
  vantrel_shell::Issue issue = co_await appel.application->runtime().bloquant([&]() -> vantrel_shell::Issue {
    auto octets = octets_export(*texte, *chemin);
    if (!octets) return std::unexpected(std::move(octets.error()));
    if (auto ecrit = vantrel_shell::remplacer_fichier(*chemin, *octets); !ecrit)
      return std::unexpected(
          fmt::format("{} : {}", vantrel_shell::chemin_affiche(*chemin), vantrel_shell::texte_systeme(ecrit.error())));
    return Json(nullptr);
  });
  appel.reponse.envoyer(std::move(issue));
}

}  // namespace vantrel_lib
