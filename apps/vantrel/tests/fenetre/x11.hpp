// Talking to the X server directly, as a window manager would.
#pragma once

namespace vantrel_test {

// Asks the top-level window titled `titre` to close (WM_DELETE_WINDOW); false when there is none.
bool fermer_fenetre(const char* titre);

}  // namespace vantrel_test
