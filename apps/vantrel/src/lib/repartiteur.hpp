// The command dispatcher: the single function the shell hands every page call to.
#pragma once

#include <expected>
#include <string>

#include "lib/commandes.hpp"
#include "shell/appel.hpp"
#include "shell/runtime.hpp"

namespace vantrel_lib {

// The failure of a command whose body this build does not have yet.
inline constexpr std::string_view kPasDisponible = "Cette fonction n'est pas encore disponible dans cette version.";

// Recognises the call's name among the 27 commands (exact bytes, no allocation). Not one of them:
// false, the call untouched. Synchronous commands decode and run here, on the calling (main) thread;
// asynchronous ones move the whole call into a task of the application's runtime, which decodes,
// runs and replies. Either way exactly one reply is sent, and true is returned.
bool repartir(vantrel_shell::Appel& appel);

// Decodes every argument of `commande` in table order, as its body would; the first failure's text.
std::expected<void, std::string> decoder_arguments(const vantrel_shell::Appel& appel, const Commande& commande);

// Runs `corps` as a task owning `appel`; an exception escaping it becomes the failure reply.
void lancer_tache(vantrel_shell::Appel appel, vantrel_shell::Tache<void> (*corps)(vantrel_shell::Appel&));

// A body whose subject is not built yet: decodes the arguments, then answers `kPasDisponible`.
void pas_disponible(vantrel_shell::Appel& appel);
vantrel_shell::Tache<void> pas_disponible_tache(vantrel_shell::Appel& appel);

}  // namespace vantrel_lib
