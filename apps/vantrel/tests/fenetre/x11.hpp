// Talking to the X server directly, as a window manager would.
#pragma once

typedef struct _GtkWidget GtkWidget;

namespace vantrel_test {

// The X window id of a realised top-level GTK window.
unsigned long id_x11(GtkWidget* fenetre);

// Asks the top-level window titled `titre` to close (WM_DELETE_WINDOW); false when there is none.
bool fermer_fenetre(const char* titre);

}  // namespace vantrel_test
