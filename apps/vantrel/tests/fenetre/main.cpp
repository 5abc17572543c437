// The window tests: one GTK process for all of them, under a virtual X server, in a home of its own
// (private XDG folders, a session bus that leads nowhere): the in-process window's commands never
// reach the user's data, key file or keyring.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "processus.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::string modele = (std::filesystem::temp_directory_path() / "vantrel-fenetre-XXXXXX").string();
  if (::mkdtemp(modele.data()) == nullptr) return 1;
  const std::filesystem::path maison = modele;
  for (const auto& [cle, valeur] : vantrel_test::environnement_prive(maison.string()))
    ::setenv(cle.c_str(), valeur.c_str(), 1);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "aucun écran : ces tests se lancent sous xvfb-run -a\n");
    return 1;
  }
  const int r = RUN_ALL_TESTS();
  std::error_code ignore;
  std::filesystem::remove_all(maison, ignore);
  // Leave as the application does: GTK and WebKit keep their own objects alive to the end.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(r);
}
