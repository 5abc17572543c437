/*
 * Carries a page's calls to native code and the answers back as JSON text. A body goes through
 * lire_enveloppe, which measures its nesting before parsing it; Pont::appeler then opens the
 * call's channels, checks its name and hands it to dialogue or to the dispatcher. The reply goes
 * through one callback, which closes those channels before passing the message to sortie_. mutex_
 * guards the set of open channels and is released before sortie_ is called.
 */
#include "shell/pont.hpp"

#include <fmt/core.h>

#include "config/configuration.hpp"
#include "shell/application.hpp"

namespace vantrel_shell {

using Json = nlohmann::ordered_json;

// Counts brackets in one pass without recursion, so a text can be measured before anything is
// built from it. Bracket kinds are not matched: malformed text still gets a depth, and the parser
// rejects it later. For {"a":[1,"["]} the result is 2, because the bracket inside the string is
// skipped.
size_t profondeur_json(std::string_view texte, size_t plafond) {
  size_t profondeur = 0;
  size_t max = 0;
  bool chaine = false;
  for (size_t i = 0; i < texte.size(); ++i) {
    const char c = texte[i];
    if (chaine) {
      // Skips the escaped character, so that \" does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') chaine = false;
      continue;
    }
    if (c == '"') {
      chaine = true;
    } else if (c == '[' || c == '{') {
      // With the default limit the scan stops at 257, which is enough for the caller to know that
      // 256 was exceeded.
      if (++profondeur > max && (max = profondeur) >= plafond) return max;
    } else if ((c == ']' || c == '}') && profondeur > 0) {
      --profondeur;
    }
  }
  return max;
}

std::expected<Enveloppe, std::string> lire_enveloppe(std::string_view corps) {
  Enveloppe e;
  Json doc;
  const bool trop_profond = profondeur_json(corps) > kProfondeurMax;
  try {
    // Values inside nested containers have depth 2 or more and are dropped during parsing, so the
    // resulting tree stays shallow.
    if (trop_profond) {
      // Keep only the envelope's own members; the arguments are refused below.
      doc = Json::parse(corps, [](int profondeur, Json::parse_event_t, Json&) { return profondeur <= 1; });
    } else {
      doc = Json::parse(corps);
    }
  } catch (const Json::exception& x) {
    return std::unexpected(fmt::format("message illisible : {}", x.what()));
  }
  if (!doc.is_object()) return std::unexpected(std::string("message illisible : pas un objet"));
  const auto id = doc.find("id");
  // The parser marks non-negative integers as unsigned, so -1, 1.5 and "3" are refused here, as is
  // 0.
  if (id == doc.end() || !id->is_number_unsigned() || id->get<uint64_t>() == 0)
    return std::unexpected(std::string("message illisible : « id » doit être un entier positif"));
  e.id = id->get<uint64_t>();
  // The id is known by now, so the refusal can be sent as the reply to that call instead of
  // rejecting the whole body.
  if (trop_profond) {
    e.refus = fmt::format("arguments trop imbriqués (plus de {} niveaux)", kProfondeurMax);
    return e;
  }
  if (auto a = doc.find("arguments"); a != doc.end()) e.arguments = std::move(*a);
  return e;
}

std::optional<std::string> decoder_pourcent(std::string_view texte) {
  std::string sortie;
  sortie.reserve(texte.size());
  const auto chiffre = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < texte.size(); ++i) {
    if (texte[i] != '%') {
      sortie.push_back(texte[i]);
      continue;
    }
    // Both digits must be present: for "%4", i is 0 and 2 >= 2, so the result is none.
    if (i + 2 >= texte.size()) return std::nullopt;
    const int h = chiffre(texte[i + 1]);
    const int l = chiffre(texte[i + 2]);
    if (h < 0 || l < 0) return std::nullopt;
    // Yields one raw byte: "%C3" gives 12 * 16 + 3 = 195. Multi-byte UTF-8 characters come
    // together byte by byte, and the result is not checked as UTF-8.
    sortie.push_back(static_cast<char>(h * 16 + l));
    i += 2;
  }
  return sortie;
}

// An indent of -1 keeps the output on one line, which the headless driver needs for its one
// message per line.
std::string ecrire_json(const Json& valeur) { return valeur.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A success carries "ok", even when its value is null, and a failure carries "erreur", so the
// member present tells them apart.
std::string message_reponse(uint64_t id, const Issue& issue) {
  Json m = Json::object();
  m["id"] = id;
  if (issue) m["ok"] = *issue;
  else m["erreur"] = issue.error();
  return ecrire_json(m);
}

std::string message_evenement(std::string_view evenement, const Json& donnees) {
  Json m = Json::object();
  m["evenement"] = evenement;
  m["donnees"] = donnees;
  return ecrire_json(m);
}

std::string message_canal(uint64_t canal, const Json& message) {
  Json m = Json::object();
  m["canal"] = canal;
  m["message"] = message;
  return ecrire_json(m);
}

// Only direct members of an arguments object are searched for channels; one nested deeper is not
// opened.
void Pont::appeler(uint64_t page, uint64_t id, std::string nom, Json arguments, std::string refus) {
  std::vector<uint64_t> canaux;
  if (arguments.is_object())
    for (const auto& [cle, valeur] : arguments.items())
      if (auto c = id_canal(valeur)) canaux.push_back(*c);
  {
    // Channels open before dispatch, because the handler may send on them at once, before this
    // method returns.
    std::lock_guard v(mutex_);
    for (uint64_t c : canaux) canaux_.emplace(page, c);
  }
  Appel appel;
  appel.nom = std::move(nom);
  appel.arguments = std::move(arguments);
  appel.application = &application_;
  appel.page = page;
  // May run after appeler has returned, hence the copies of page, id and canaux; the Pont itself
  // must still exist. Refused calls also end here, so their channels close too.
  appel.reponse = Reponse([this, page, id, canaux](Issue issue) {
    {
      std::lock_guard v(mutex_);
      for (uint64_t c : canaux) canaux_.erase({page, c});
    }
    sortie_.reponse(page, id, message_reponse(id, issue));
  });
  // Comes after the reply is set up, so a refused call is still answered.
  if (!refus.empty()) {
    appel.reponse.echec(std::move(refus));
    return;
  }
  const bool permise = permise_ ? permise_(appel.nom) : vantrel_config::commande_permise("main", appel.nom);
  if (!permise) {
    appel.reponse.echec(fmt::format("Command {} not found", appel.nom));
    return;
  }
  // Dialog names are tested after the permission check, so they need permission like other
  // commands, and they never reach the dispatcher.
  if (appel.nom.starts_with("_dialogue_")) {
    dialogue(appel);
    return;
  }
  // A dispatcher that answers false has left the reply unused, so the failure sent here is the
  // first.
  if (!repartiteur_ || !repartiteur_(appel)) appel.reponse.echec(fmt::format("Command {} not found", appel.nom));
}

bool Pont::envoyer_canal(uint64_t page, uint64_t canal, const Json& message) {
  {
    std::lock_guard v(mutex_);
    // The key includes the page load, so a channel number reused by a later page does not match an
    // earlier page's channel.
    if (!canaux_.contains({page, canal})) return false;
  }
  sortie_.vers_page(page, message_canal(canal, message));
  return true;
}

void Pont::emettre(std::string_view evenement, const Json& donnees) {
  sortie_.vers_page(0, message_evenement(evenement, donnees));
}

void Pont::page_partie(uint64_t page) {
  std::lock_guard v(mutex_);
  // A reply that comes later erases its channels again, which does nothing once they are gone.
  std::erase_if(canaux_, [page](const auto& c) { return c.first == page; });
}

namespace {

// An absent or null member gives an empty list, while one malformed entry refuses the whole list.
std::expected<std::vector<FiltreFichiers>, std::string> filtres(const Appel& appel) {
  std::vector<FiltreFichiers> sortie;
  const Json* f = detail::membre(appel, "filtres");
  if (f == nullptr || f->is_null()) return sortie;
  const auto invalide = [&] {
    return std::unexpected(detail::erreur_argument(appel, "filtres", "attendu [{\"nom\": texte, \"extensions\": [texte]}]"));
  };
  if (!f->is_array()) return invalide();
  for (const Json& e : *f) {
    if (!e.is_object() || !e.contains("nom") || !e["nom"].is_string() || !e.contains("extensions") ||
        !e["extensions"].is_array())
      return invalide();
    FiltreFichiers filtre{e["nom"].get<std::string>(), {}};
    for (const Json& x : e["extensions"]) {
      if (!x.is_string()) return invalide();
      filtre.extensions.push_back(x.get<std::string>());
    }
    sortie.push_back(std::move(filtre));
  }
  return sortie;
}

}  // namespace

// Decodes and checks the arguments before opening a dialog, so a bad one fails the call without
// showing anything. The reply is sent once the dialog method returns.
void Pont::dialogue(Appel& appel) {
  auto titre = decoder<std::optional<std::string>>(appel, "titre");
  if (!titre) return appel.reponse.echec(titre.error());
  const auto chemin = [](const std::optional<std::filesystem::path>& p) {
    return p ? Json(p->string()) : Json(nullptr);
  };
  if (appel.nom == "_dialogue_message") {
    auto message = decoder<std::string>(appel, "message");
    if (!message) return appel.reponse.echec(message.error());
    auto genre_texte = decoder<std::optional<std::string>>(appel, "genre");
    if (!genre_texte) return appel.reponse.echec(genre_texte.error());
    // A missing genre counts as "info"; an unknown text is an error rather than falling back to
    // it.
    GenreDialogue genre = GenreDialogue::Info;
    if (genre_texte->value_or("info") == "avertissement") genre = GenreDialogue::Avertissement;
    else if (genre_texte->value_or("info") == "erreur") genre = GenreDialogue::Erreur;
    else if (genre_texte->value_or("info") != "info")
      return appel.reponse.echec(detail::erreur_argument(appel, "genre", "attendu « info », « avertissement » ou « erreur »"));
    std::vector<std::string> boutons;
    if (const Json* b = detail::membre(appel, "boutons"); b != nullptr && !b->is_null()) {
      if (!b->is_array() || b->size() > 3)
        return appel.reponse.echec(detail::erreur_argument(appel, "boutons", "attendu un à trois libellés"));
      for (const Json& x : *b) {
        if (!x.is_string()) return appel.reponse.echec(detail::erreur_argument(appel, "boutons", "attendu des textes"));
        boutons.push_back(x.get<std::string>());
      }
    }
    // Covers an absent, null or empty list, so the dialog gets at least one button.
    if (boutons.empty()) boutons.push_back("OK");
    auto r = application_.dialogue_message(*titre, *message, genre, boutons);
    // Null tells the page that the dialog gave no answer.
    return appel.reponse.succes(r ? Json(*r) : Json(nullptr));
  }
  auto f = filtres(appel);
  if (!f) return appel.reponse.echec(f.error());
  if (appel.nom == "_dialogue_ouvrir") return appel.reponse.succes(chemin(application_.choisir_ouvrir(*titre, *f)));
  auto defaut = decoder<std::optional<std::string>>(appel, "chemin_defaut");
  if (!defaut) return appel.reponse.echec(defaut.error());
  appel.reponse.succes(chemin(application_.choisir_enregistrer(*titre, *defaut, *f)));
}

}  // namespace vantrel_shell
