// The page–native bridge, shared by the window and the headless driver: the JSON messages, and the
// routing of one page load's calls to the dispatcher with their channels and replies.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "shell/appel.hpp"

namespace vantrel_shell {

class Application;

// The dispatcher: takes the call and answers true when it handled it (it then owns the reply), or
// false, leaving the reply untouched.
using Repartiteur = std::function<bool(Appel&)>;

// The deepest nesting of arrays and objects a message may have; deeper values would overflow the
// stack when copied or written.
inline constexpr size_t kProfondeurMax = 256;

// The deepest nesting of `texte` read as JSON (strings skipped); stops counting past `plafond`.
size_t profondeur_json(std::string_view texte, size_t plafond = kProfondeurMax + 1);

struct Enveloppe {
  uint64_t id = 0;
  nlohmann::ordered_json arguments;  // null when the member is absent
  // Set when the arguments could not be kept (too deep): the call fails with this text.
  std::string refus;
};

// Reads a call's body {"id": N, "arguments": ...}: N a positive integer. Fails (the call gets status
// 400 and is not made) when the body is not one JSON object or has no such id.
std::expected<Enveloppe, std::string> lire_enveloppe(std::string_view corps);

// Percent-decoding of a command name taken from a URI path; none when an escape is malformed.
std::optional<std::string> decoder_pourcent(std::string_view texte);

// The compact messages of the bridge. Invalid UTF-8 in texts is replaced, never thrown on.
std::string message_reponse(uint64_t id, const Issue& issue);
std::string message_evenement(std::string_view evenement, const nlohmann::ordered_json& donnees);
std::string message_canal(uint64_t canal, const nlohmann::ordered_json& message);
std::string ecrire_json(const nlohmann::ordered_json& valeur);

// Where the bridge's messages go. Called from any thread; an implementation keeps them in one FIFO,
// so a call's channel messages reach the page before its reply.
class SortiePont {
 public:
  virtual ~SortiePont() = default;
  // An event or a channel message for page load `page` (0: whichever page is there).
  virtual void vers_page(uint64_t page, std::string message) = 0;
  // The reply to call `id` of page load `page`.
  virtual void reponse(uint64_t page, uint64_t id, std::string message) = 0;
};

class Pont {
 public:
  // Which names the page may call (by default the application's permission set for window "main").
  using Permission = std::function<bool(std::string_view)>;

  Pont(Application& application, Repartiteur repartiteur, SortiePont& sortie, Permission permise = {})
      : application_(application),
        repartiteur_(std::move(repartiteur)),
        sortie_(sortie),
        permise_(std::move(permise)) {}

  // One call of page load `page`, on the main thread. The channels named among its arguments stay
  // open until its reply. Names outside the permitted set, and names the dispatcher does not
  // handle, fail with "Command {} not found"; the reserved dialog kinds are served here.
  void appeler(uint64_t page, uint64_t id, std::string nom, nlohmann::ordered_json arguments,
               std::string refus = {});

  // Sends on an open channel of page load `page`; false when it is not open.
  bool envoyer_canal(uint64_t page, uint64_t canal, const nlohmann::ordered_json& message);
  void emettre(std::string_view evenement, const nlohmann::ordered_json& donnees);

  // The page load `page` has gone: its channels close; its late replies are dropped by the sortie.
  void page_partie(uint64_t page);

 private:
  void dialogue(Appel& appel);

  Application& application_;
  Repartiteur repartiteur_;
  SortiePont& sortie_;
  Permission permise_;
  std::mutex mutex_;
  std::set<std::pair<uint64_t, uint64_t>> canaux_;  // (page, channel) open
};

}  // namespace vantrel_shell
