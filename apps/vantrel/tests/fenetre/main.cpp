// The window tests: one GTK process for all of them, under a virtual X server.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "aucun écran : ces tests se lancent sous xvfb-run -a\n");
    return 1;
  }
  const int r = RUN_ALL_TESTS();
  // Leave as the application does: GTK and WebKit keep their own objects alive to the end.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(r);
}
