// Opening a link with the desktop's default handler for its scheme (GIO's application lookup:
// mimeapps.list, then the desktop entries that declare the scheme).
#pragma once

#include <expected>
#include <string>

namespace vantrel_shell {

// Hands `url` to the default handler as one argument (never through a shell) and returns without
// waiting for it. The failure text is GIO's message as it stands, for instance when no application
// handles the scheme. A URL holding a NUL byte cannot be handed over whole and is refused.
std::expected<void, std::string> lancer_lien(const std::string& url);

}  // namespace vantrel_shell
