// The window tests: one GTK process for all of them, under a virtual X server, with private home
// and XDG folders (the real dispatcher's store, GIO's default applications).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  char modele[] = "/tmp/vantrel-fenetre-XXXXXX";
  if (mkdtemp(modele) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string maison = modele;
  setenv("HOME", maison.c_str(), 1);
  setenv("XDG_DATA_HOME", (maison + "/donnees").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (maison + "/config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (maison + "/cache").c_str(), 1);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "aucun écran : ces tests se lancent sous xvfb-run -a\n");
    return 1;
  }
  const int r = RUN_ALL_TESTS();
  std::error_code e;
  std::filesystem::remove_all(maison, e);
  // Leave as the application does: GTK and WebKit keep their own objects alive to the end.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(r);
}
