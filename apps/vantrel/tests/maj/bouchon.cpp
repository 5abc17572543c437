// A stand-in program for the install-and-restart test. At each start it removes the folder left by
// the last update, then appends "<version> fds=<descriptors above 2>" to $VANTREL_BOUCHON_SORTIE,
// its version being the text of the file "version" beside it. With "installer <package> <version>"
// and an older version of its own, it installs the package over its folder and restarts.
#include <dirent.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "maj/installation.hpp"

int main(int argc, char** argv) {
  auto installation = vantrel_maj::installation_courante();
  if (!installation) return 2;
  vantrel_maj::nettoyer_ancienne(*installation);
  std::string version;
  std::ifstream(installation->dossier / "version") >> version;
  int descripteurs = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.' && std::atoi(e->d_name) > 2 && std::atoi(e->d_name) != ::dirfd(d)) ++descripteurs;
    ::closedir(d);
  }
  if (const char* sortie = std::getenv("VANTREL_BOUCHON_SORTIE")) {
    std::ofstream f(sortie, std::ios::app);
    f << version << " fds=" << descripteurs << "\n";
  }
  if (argc < 4 || std::string(argv[1]) != "installer" || version == argv[3]) return 0;
  std::ifstream f(argv[2], std::ios::binary);
  const std::vector<uint8_t> paquet((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // Left open without close-on-exec: the restart must not hand it to the new program.
  if (::open("/dev/null", O_RDONLY) < 0) return 2;
  if (auto r = vantrel_maj::installer_paquet(*installation, paquet, {}); !r) {
    fmt::print(stderr, "{}\n", r.error());
    return 3;
  }
  fmt::print(stderr, "{}\n", vantrel_maj::relancer(*installation));
  return 4;
}
