// The conversation, journal, reset and export commands: each takes the store slot, runs a few
// store operations, shapes the outcome as JSON and releases the slot before it answers.
#include <fmt/core.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "assistant/base.hpp"
#include "assistant/commandes.hpp"
#include "assistant/conversations.hpp"
#include "ostrevia_local/envoi.hpp"
#include "shell/application.hpp"
#include "shell/ecriture.hpp"

namespace vantrel_assistant {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using ostrevia_local::stockage::ErreurStockage;

namespace {

EtatAssistant& etat(Appel& appel) { return appel.application->etat<EtatAssistant>(); }

// Gives the clear-to-pseudonym table as an array of two-element arrays, [clear, pseudo], in the
// table's own iteration order; an empty table gives an empty array, not null.
json paires(const merovan_core::store::Mapping& table) {
  json sortie = json::array();
  for (const auto& [clair, pseudo] : table.forward) sortie.push_back(json::array({clair, pseudo}));
  return sortie;
}

// Runs `corps` on the open store and answers its outcome once the slot is released.
template <class F>
void sur_la_base(Appel& appel, F corps) {
  // Declared outside the block so that the outcome outlives the lock: leaving the block destroys
  // `base`, which frees the slot, and only then is the reply sent.
  vantrel_shell::Issue issue;
  {
    auto base = etat(appel).base(*appel.application);
    if (!base) return appel.reponse.echec(base.error());
    // The first star unwraps the expected, the second goes through the lock holder to the store;
    // the reference must not be kept beyond this call.
    issue = corps(**base);
  }
  appel.reponse.envoyer(std::move(issue));
}

}  // namespace

void to_json(json& j, const ResumeAffiche& r) {
  j = json{{"id", r.id}, {"titre", r.titre}, {"modifie_le", r.modifie_le}, {"messages", r.messages}};
  if (r.endommagee) j["endommagee"] = true;
}

vantrel_shell::Issue lister_conversations(ostrevia_local::stockage::Base& base, std::FILE* journal) {
  auto resumes = base.conversations();
  if (!resumes) return std::unexpected(message(resumes.error()));
  json liste = json::array();
  for (const auto& r : *resumes) {
    // Each conversation is read in full, because its title can only be re-identified with its own
    // correspondence. A failure here marks one row, whereas a failure of the listing above fails
    // the whole command.
    auto c = base.conversation(r.id);
    // A conversation that cannot be read is still listed, with its stored title, so that it can
    // be deleted; it never hides the others.
    ResumeAffiche entree{.id = r.id,
                         .titre = c ? ostrevia_local::envoi::reconstituer(r.titre, c->correspondance) : r.titre,
                         .modifie_le = r.modifie_le,
                         .messages = r.nombre_messages,
                         .endommagee = !c};
    // The store's texts name the fault, never stored content: the line holds no title.
    if (!c) fmt::print(journal, "conversation {} illisible : {}\n", r.id, message(c.error()));
    liste.push_back(json(entree));
  }
  return liste;
}

vantrel_shell::Issue ouvrir_conversation(ostrevia_local::stockage::Base& base, const std::string& id) {
  auto c = base.conversation(id);
  if (!c) return std::unexpected(message(c.error()));
  json messages = json::array();
  for (const auto& m : c->messages) messages.push_back(m);
  return json{{"id", c->id},
              {"titre", ostrevia_local::envoi::reconstituer(c->titre, c->correspondance)},
              {"messages", std::move(messages)},
              {"correspondance", paires(c->correspondance)},
              {"etat", c->etat ? *c->etat : json(nullptr)}};
}

// Later facts move down after a removal: with three facts, index 1 removes the second and the
// former index 2 becomes 1, so an index held from before the call may name another fact. The state
// returned is the one to count from.
vantrel_shell::Issue oublier_fait(ostrevia_local::stockage::Base& base, const std::string& id, uint64_t index) {
  auto c = base.conversation(id);
  if (!c) return std::unexpected(message(c.error()));
  std::optional<json> etat_conv = std::move(c->etat);
  if (etat_conv && etat_conv->is_object()) {
    auto faits = etat_conv->find("faits");
    // The bound is tested on the 64-bit index before the cast, so an index past the end (3 for
    // three facts) leaves the list alone instead of reaching an erase that would throw.
    if (faits != etat_conv->end() && faits->is_array() && index < faits->size())
      faits->erase(static_cast<size_t>(index));
  }
  if (auto ecrit = base.definir_etat(id, etat_conv); !ecrit) return std::unexpected(message(ecrit.error()));
  return etat_conv ? *etat_conv : json(nullptr);
}

vantrel_shell::Issue lire_journal(ostrevia_local::stockage::Base& base) {
  auto lignes = base.journal(kLimiteJournal);
  if (!lignes) return std::unexpected(message(lignes.error()));
  json sortie = json::array();
  for (const auto& l : *lignes) sortie.push_back(l);
  return sortie;
}

// The order matters: close, delete, check, forget the key, reopen. Every failure returns with the
// slot empty, so the next command that asks for the store tries to open whatever is then on disk.
std::expected<void, std::string> reinitialiser(vantrel_shell::Application& application, EtatAssistant& etat) {
  // Held to the end, so that no other command can reopen the store between the deletion and the
  // new key.
  auto emplacement = etat.verrouiller_base();
  emplacement.base.reset();
  auto chemin = chemin_base(application);
  if (!chemin) return std::unexpected(chemin.error());
  const std::string fichier = chemin->string();
  // Results are ignored on purpose: a companion file may simply not exist. The loop below decides
  // by looking at what remains.
  for (const char* suffixe : {"", "-wal", "-shm"}) ::unlink((fichier + suffixe).c_str());
  // Forgetting the key of a file that is still there would make it unreadable for good: stop first.
  for (const char* suffixe : {"", "-wal", "-shm"}) {
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling link still counts as present. A
    // status that cannot be read is not `not_found` either, and stops the reset before the key is
    // touched.
    const auto type = fs::symlink_status(fichier + suffixe, ec).type();
    if (type != fs::file_type::not_found) {
      const std::string raison = ec ? message(ec) : fmt::format("{} n'a pas pu être supprimé", fichier + suffixe);
      return std::unexpected(message(ErreurStockage(ErreurStockage::Sqlite{raison})));
    }
  }
  if (auto oubli = ostrevia_local::stockage::oublier_cle_systeme(application.identifiant()); !oubli)
    return std::unexpected(message(oubli.error()));
  // Opened directly rather than through `etat.base`, which would lock the mutex this function
  // already holds. The slot is filled only once the opening has succeeded.
  auto nouvelle = ouvrir_base(application);
  if (!nouvelle) return std::unexpected(message(nouvelle.error()));
  emplacement.base.emplace(std::move(*nouvelle));
  return {};
}

std::expected<void, std::string> verifier_export(const std::string& chemin) {
  if (vantrel_shell::extension(chemin) != "pdf") return std::unexpected(std::string(kExportPdfSeulement));
  return {};
}

void conversations_lister(Appel& appel) {
  // The lambda passes the store alone so that the log keeps its default, stderr; a function handed
  // over directly would lose its default argument.
  sur_la_base(appel, [](auto& base) { return lister_conversations(base); });
}

void conversation_ouvrir(Appel& appel) {
  auto id = vantrel_shell::decoder<std::string>(appel, "id");
  if (!id) return appel.reponse.echec(id.error());
  sur_la_base(appel, [&](auto& base) { return ouvrir_conversation(base, *id); });
}

void conversation_supprimer(Appel& appel) {
  auto id = vantrel_shell::decoder<std::string>(appel, "id");
  if (!id) return appel.reponse.echec(id.error());
  sur_la_base(appel, [&](auto& base) -> vantrel_shell::Issue {
    if (auto fait = base.supprimer_conversation(*id); !fait) return std::unexpected(message(fait.error()));
    return json(nullptr);
  });
}

// Both arguments are decoded before the store is requested, so a malformed call neither waits for
// the slot nor opens the store.
void conversation_oublier_fait(Appel& appel) {
  auto id = vantrel_shell::decoder<std::string>(appel, "id");
  if (!id) return appel.reponse.echec(id.error());
  auto index = vantrel_shell::decoder<uint64_t>(appel, "index");
  if (!index) return appel.reponse.echec(index.error());
  sur_la_base(appel, [&](auto& base) { return oublier_fait(base, *id, *index); });
}

void journal_envois(Appel& appel) { sur_la_base(appel, lire_journal); }

// Does not go through `sur_la_base`, which would open the store and hold its lock while the reset
// needs that lock itself.
void base_reinitialiser(Appel& appel) {
  auto fait = reinitialiser(*appel.application, etat(appel));
  if (!fait) return appel.reponse.echec(fait.error());
  appel.reponse.succes(nullptr);
}

Tache<void> ecrire_export(Appel& appel) {
  auto chemin = vantrel_shell::decoder<std::string>(appel, "chemin");
  if (!chemin) co_return appel.reponse.echec(chemin.error());
  auto octets = vantrel_shell::decoder<std::vector<uint8_t>>(appel, "octets");
  if (!octets) co_return appel.reponse.echec(octets.error());
  if (auto ok = verifier_export(*chemin); !ok) co_return appel.reponse.echec(ok.error());
  // Only a path the user chose in the save dialog is written.
  if (auto permis = appel.application->autorisations().verifier_ecriture(*chemin); !permis)
    co_return appel.reponse.echec(permis.error());
  // The write runs as blocking work while this task is suspended; the lambda's references stay
  // valid because the path and bytes live in the coroutine's frame until it resumes.
  auto ecrit = co_await appel.application->runtime().bloquant(
      [&] { return vantrel_shell::remplacer_fichier(*chemin, *octets); });
  if (!ecrit) co_return appel.reponse.echec(message(ecrit.error()));
  appel.reponse.succes(nullptr);
}

}  // namespace vantrel_assistant
