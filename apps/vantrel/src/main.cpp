// Vantrel: without arguments, the desktop application; `protect` protects a file headless.
#include <fmt/core.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "config/configuration.hpp"
#include "lib/demarrage.hpp"
#include "lib/protect.hpp"

int main(int argc, char** argv) {
  // The guard keeps the range valid when argc is 0, which gives an empty list.
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  // This call must not return, because front() below needs a non-empty list.
  if (arguments.empty()) vantrel_lib::run(argc, argv);
  const std::string_view commande = arguments.front();
  if (commande == "--version") {
    fmt::print("vantrel {}\n", vantrel_config::kVersion);
    return 0;
  }
  if (commande != "protect") {
    fmt::print(stderr, "vantrel {} : commande inconnue « {} »\nUsage : vantrel (la fenêtre), ou\n{}\n",
               vantrel_config::kVersion, commande, vantrel_lib::kUsageProtect);
    // Status 2 marks a wrong command line, while a failed run of protect gives 1.
    return 2;
  }
  // subspan(1) drops the word "protect" itself.
  auto protect = vantrel_lib::analyser_protect(std::span(arguments).subspan(1));
  if (!protect) {
    fmt::print(stderr, "{}\n{}\n", protect.error(), vantrel_lib::kUsageProtect);
    return 2;
  }
  return vantrel_lib::executer_protect(*protect, stdout, stderr);
}
