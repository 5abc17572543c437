/*
 * Drives the application without a window: each input line is a JSON object holding a call, a
 * dialog answer or a file drop, and output is written as one JSON object per line. Calls go
 * through the same Pont as the window's, with this object as both its application and its output.
 * Dialog answers are queued in advance and taken in order. mutex_ guards that queue, the count of
 * running calls and the output stream.
 */
#include "shell/sans_tete.hpp"

#include <fmt/core.h>

#include "lib/ressources.hpp"

namespace vantrel_shell {

using Json = nlohmann::ordered_json;

// The driver has one page for its whole life.
constexpr uint64_t kPage = 1;

// No permission function is passed, so Pont applies the permission set of window "main".
ApplicationSansTete::ApplicationSansTete(std::string identifiant, Repartiteur repartiteur, std::FILE* sortie)
    : Application(std::move(identifiant)), pont_(*this, std::move(repartiteur), *this), sortie_(sortie) {}

// Lines are sorted by member: "reponse_dialogue" first, then "depot", and otherwise a call. A line
// that fits none is reported on stderr and gets no reply.
void ApplicationSansTete::traiter_ligne(std::string_view ligne) {
  if (ligne.find_first_not_of(" \t\r") == std::string_view::npos) return;
  const auto ignorer = [&](std::string_view pourquoi) { fmt::print(stderr, "ligne ignorée : {}\n", pourquoi); };
  Json doc;
  // Measured first, because parsing such a line in full would build the deep value. A line this
  // deep is treated only as a call, even if it holds a dialog answer or a drop.
  if (profondeur_json(ligne) > kProfondeurMax) {
    // The call's own members are read; its arguments are refused as too deep.
    auto e = lire_enveloppe(ligne);
    Json racine;
    try {
      // A second parse is needed because lire_enveloppe does not return "commande".
      racine = Json::parse(ligne, [](int p, Json::parse_event_t, Json&) { return p <= 1; });
    } catch (const Json::exception& x) {
      return ignorer(x.what());
    }
    if (!e || !racine.is_object() || !racine.contains("commande") || !racine["commande"].is_string())
      return ignorer("message mal formé");
    {
      std::lock_guard v(mutex_);
      ++en_cours_;
    }
    // The null arguments name no channel, and the refusal text makes appeler reply with a failure
    // before it looks at the command.
    return pont_.appeler(kPage, e->id, racine["commande"].get<std::string>(), nullptr, e->refus);
  }
  try {
    doc = Json::parse(ligne);
  } catch (const Json::exception& x) {
    return ignorer(x.what());
  }
  if (!doc.is_object()) return ignorer("pas un objet");
  if (doc.contains("reponse_dialogue")) {
    std::lock_guard v(mutex_);
    // Must arrive before the call that opens the dialog, since the dialog does not wait for an
    // answer.
    reponses_dialogue_.push_back(doc["reponse_dialogue"]);
    return;
  }
  if (doc.contains("depot")) {
    const Json& chemins = doc["depot"];
    if (!chemins.is_array()) return ignorer("« depot » doit être un tableau de chemins");
    // The list is checked in full before the first deposer, so a bad entry leaves no drag half
    // done.
    std::vector<std::string> liste;
    for (const Json& c : chemins) {
      if (!c.is_string()) return ignorer("« depot » doit être un tableau de chemins");
      liste.push_back(c.get<std::string>());
    }
    // As the window reports a drag: it enters with the paths, then they are dropped (and granted).
    deposer("enter", liste);
    deposer("drop", liste);
    return;
  }
  const auto id = doc.find("id");
  const auto commande = doc.find("commande");
  if (id == doc.end() || !id->is_number_unsigned() || id->get<uint64_t>() == 0 || commande == doc.end() ||
      !commande->is_string())
    return ignorer("un appel a un « id » entier positif et une « commande » texte");
  Json arguments = doc.contains("arguments") ? std::move(doc["arguments"]) : Json(nullptr);
  {
    std::lock_guard v(mutex_);
    // Counted before the call is made, because the reply may come before appeler returns and
    // reponse subtracts one.
    ++en_cours_;
  }
  pont_.appeler(kPage, id->get<uint64_t>(), commande->get<std::string>(), std::move(arguments));
}

size_t ApplicationSansTete::appels_en_cours() const {
  std::lock_guard v(mutex_);
  return en_cours_;
}

std::expected<std::filesystem::path, std::string> ApplicationSansTete::dossier_ressources() {
  return vantrel_lib::dossier_ressources();
}

void ApplicationSansTete::emettre(std::string_view evenement, const Json& donnees) { pont_.emettre(evenement, donnees); }

bool ApplicationSansTete::envoyer_canal(uint64_t page, uint64_t canal, const Json& message) {
  return pont_.envoyer_canal(page, canal, message);
}

// Writes the link to the output instead of opening it, and reports success.
std::expected<void, std::string> ApplicationSansTete::ouvrir_lien(const std::string& url) {
  Json m = Json::object();
  m["lien"] = url;
  ecrire(ecrire_json(m));
  return {};
}

// Takes one answer per dialog, oldest first; none when the queue is empty.
std::optional<Json> ApplicationSansTete::prochaine_reponse_dialogue() {
  std::lock_guard v(mutex_);
  if (reponses_dialogue_.empty()) return std::nullopt;
  Json r = std::move(reponses_dialogue_.front());
  reponses_dialogue_.pop_front();
  return r;
}

std::optional<std::string> ApplicationSansTete::dialogue_message(const std::optional<std::string>&,
                                                                 const std::string&, GenreDialogue,
                                                                 const std::vector<std::string>&) {
  auto r = prochaine_reponse_dialogue();
  // A non-string answer such as null is still consumed, so a script can use it to stand for a
  // dismissed dialog.
  if (!r || !r->is_string()) return std::nullopt;
  return r->get<std::string>();
}

std::optional<std::filesystem::path> ApplicationSansTete::dialogue_ouvrir(const std::optional<std::string>& t,
                                                                          const std::vector<FiltreFichiers>& f) {
  // Shares the message dialog's queue, so answers must be listed in the order the dialogs open,
  // whatever their kind. The text is taken as a path without checking that it exists.
  auto r = dialogue_message(t, "", GenreDialogue::Info, {});
  if (!r) return std::nullopt;
  (void)f;
  return std::filesystem::path(*r);
}

std::optional<std::filesystem::path> ApplicationSansTete::dialogue_enregistrer(const std::optional<std::string>& t,
                                                                               const std::optional<std::string>&,
                                                                               const std::vector<FiltreFichiers>& f) {
  return dialogue_ouvrir(t, f);
}

// Only announces the restart as {"redemarrage":true}; the process goes on.
void ApplicationSansTete::redemarrer() {
  Json m = Json::object();
  m["redemarrage"] = true;
  ecrire(ecrire_json(m));
}

void ApplicationSansTete::vers_page(uint64_t, std::string message) { ecrire(message); }

void ApplicationSansTete::reponse(uint64_t, uint64_t, std::string message) {
  // The reply is written before the count drops, so a count of zero means that the replies are
  // already out. ecrire locks mutex_ itself and must be called without it held.
  ecrire(message);
  std::lock_guard v(mutex_);
  --en_cours_;
}

void ApplicationSansTete::ecrire(const std::string& ligne) {
  // Text and newline are written under one lock, so messages from different threads do not mix.
  // The flush lets a reader on a pipe see each line at once.
  std::lock_guard v(mutex_);
  std::fwrite(ligne.data(), 1, ligne.size(), sortie_);
  std::fputc('\n', sortie_);
  std::fflush(sortie_);
}

}  // namespace vantrel_shell
