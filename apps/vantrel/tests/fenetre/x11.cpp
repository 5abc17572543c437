/*
 * Finds a window's X id for GTK, and asks a window to close by its exact title, searching the
 * root's direct children over an X connection opened just for that call.
 */
#include "x11.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <string_view>

namespace vantrel_test {

bool fermer_fenetre(const char* titre) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return false;
  bool fait = false;
  Window racine = DefaultRootWindow(d), parent = 0, *enfants = nullptr;
  unsigned n = 0;
  if (XQueryTree(d, racine, &racine, &parent, &enfants, &n) != 0) {
    // The search goes on after a match, so each child bearing the title gets the message.
    for (unsigned i = 0; i < n; ++i) {  // GTK's hidden client leader bears the title too
      char* nom = nullptr;
      if (XFetchName(d, enfants[i], &nom) != 0 && nom != nullptr) {
        if (std::string_view(nom) == titre) {
          XEvent e{};
          e.xclient.type = ClientMessage;
          e.xclient.window = enfants[i];
          e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
          // Format 32 means the data is read as longs: the protocol atom, then the time.
          e.xclient.format = 32;
          e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
          e.xclient.data.l[1] = CurrentTime;
          XSendEvent(d, enfants[i], False, NoEventMask, &e);
          XFlush(d);
          fait = true;
        }
        XFree(nom);
      }
    }
    if (enfants != nullptr) XFree(enfants);
  }
  XCloseDisplay(d);
  return fait;
}

unsigned long id_x11(GtkWidget* fenetre) { return GDK_WINDOW_XID(gtk_widget_get_window(fenetre)); }

}  // namespace vantrel_test
