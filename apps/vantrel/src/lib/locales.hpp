// Two local synchronous commands: opening a link and the store diagnosis.
#pragma once

#include <string_view>

#include "shell/appel.hpp"

namespace vantrel_lib {

inline constexpr std::string_view kLienRefuse = "lien refusé";

// Whether `url` may be handed to the system: 8 to 2048 bytes, beginning exactly with "https://"
// (lower case, nothing trimmed).
bool lien_accepte(std::string_view url);

// {"url": text} → null; "lien refusé" without handing anything over, or the link service's text.
void ouvrir_lien(vantrel_shell::Appel& appel);

// {} → "ok" once the store is open; "cle_invalide" when it cannot be read with this machine's key;
// any other opening failure's text, also as a success reply (a locked keyring is such a failure).
void base_etat(vantrel_shell::Appel& appel);

}  // namespace vantrel_lib
