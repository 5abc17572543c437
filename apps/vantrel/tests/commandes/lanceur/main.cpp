// Opens its one argument with the desktop's default handler, as the window does, and writes "ok"
// or the failure text on standard output. The link tests run it with folders of their own.
#include <cstdio>
#include <string>

#include "shell/lien.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const auto ouvert = vantrel_shell::lancer_lien(argv[1]);
  std::printf("%s\n", ouvert ? "ok" : ouvert.error().c_str());
  return 0;
}
