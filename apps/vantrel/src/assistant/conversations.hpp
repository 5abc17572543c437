// The bodies of the conversation, journal and reset commands over an open store, apart from the
// shell's call, so that each can be run on a store the caller holds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <string>
#include <string_view>

#include "assistant/etats.hpp"
#include "shell/appel.hpp"

namespace vantrel_assistant {

inline constexpr std::int64_t kLimiteJournal = 200;
inline constexpr std::string_view kExportPdfSeulement = "Export possible en .pdf seulement.";

// One row of the conversation list as the page receives it: {"id","titre","modifie_le","messages"},
// then "endommagee": true only for a conversation that cannot be read.
struct ResumeAffiche {
  std::string id;
  std::string titre;  // re-identified; as stored (protected) when the conversation cannot be read
  std::int64_t modifie_le = 0;
  std::int64_t messages = 0;
  bool endommagee = false;
};
void to_json(nlohmann::ordered_json& j, const ResumeAffiche& r);

// [ResumeAffiche], newest first; an entry whose
// conversation cannot be read keeps its stored (protected) title and carries "endommagee": true,
// and `journal` gets one line with its identifier and the store's error text.
vantrel_shell::Issue lister_conversations(ostrevia_local::stockage::Base& base, std::FILE* journal = stderr);
// {"id","titre","messages","correspondance","etat"}.
vantrel_shell::Issue ouvrir_conversation(ostrevia_local::stockage::Base& base, const std::string& id);
// Removes fact `index` of the state's "faits" when there is one, writes the state back in every
// case, and gives it (null without one).
vantrel_shell::Issue oublier_fait(ostrevia_local::stockage::Base& base, const std::string& id, uint64_t index);
// The newest journal rows, at most kLimiteJournal, newest first.
vantrel_shell::Issue lire_journal(ostrevia_local::stockage::Base& base);
// Closes the store, deletes its file and companions, forgets its key and opens a new empty store,
// all under the slot's lock. Stops before forgetting the key while any of the files remains.
std::expected<void, std::string> reinitialiser(vantrel_shell::Application& application, EtatAssistant& etat);
// "Export possible en .pdf seulement." unless the path's extension is "pdf" in any case.
std::expected<void, std::string> verifier_export(const std::string& chemin);

}  // namespace vantrel_assistant
