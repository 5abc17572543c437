// Vantrel: the desktop application's executable. For now only its headless side exists.
#include <fmt/core.h>

#include <string_view>

int main(int argc, char** argv) {
  std::string_view cmd = argc > 1 ? argv[1] : "";
  if (cmd == "--version") {
    fmt::print("vantrel {}\n", VANTREL_VERSION);
    return 0;
  }
  fmt::print("vantrel {} : moteur non intégré dans cette version (aucun texte n'est protégé)\n",
             VANTREL_VERSION);
  return 0;
}
