// Vantrel: the desktop application's executable. For now only its headless side exists.
#include <fmt/core.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "lib/protect.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::string_view commande = arguments.empty() ? std::string_view() : arguments.front();
  if (commande == "--version") {
    fmt::print("vantrel {}\n", VANTREL_VERSION);
    return 0;
  }
  if (commande != "protect") {
    fmt::print(stderr, "vantrel {} : seule la commande « protect » existe dans cette version\n{}\n",
               VANTREL_VERSION, vantrel_lib::kUsageProtect);
    return 2;
  }
  auto protect = vantrel_lib::analyser_protect(std::span(arguments).subspan(1));
  if (!protect) {
    fmt::print(stderr, "{}\n{}\n", protect.error(), vantrel_lib::kUsageProtect);
    return 2;
  }
  return vantrel_lib::executer_protect(*protect, stdout, stderr);
}
