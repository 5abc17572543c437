#include "documents/lecteur.hpp"

#include "documents/intake.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "merovan_docx/reader.hpp"
#include "merovan_pdf/extractor.hpp"

extern char** environ;

namespace ostrevia_local::documents {

namespace {

// g++ says so with __SANITIZE_ADDRESS__, clang with __has_feature.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSousAsan = true;
#elif defined(__has_feature)
constexpr bool kSousAsan = __has_feature(address_sanitizer);
#else
constexpr bool kSousAsan = false;
#endif

// The reader's reply on its standard output: one header line, then the text.
//   "texte {pages}\n{texte}"        the document's text (pages: 0 for Word)
//   "erreur {genre}\n{message}"     genre: docx, pdf, pdfium (the reader's errors) or memoire
constexpr std::string_view kTexte = "texte ";
constexpr std::string_view kErreur = "erreur ";

// What the reader may write: the longest text and a header line.
constexpr std::uint64_t kSortieMax = kTexteMax + 4096;

Erreur erreur_lecture(std::string texte) { return Erreur(Erreur::LectureDocument{std::move(texte)}); }

std::string trop_complexe(std::string_view limite) {
  return fmt::format("document trop complexe pour être lu : {}", limite);
}

std::string limite_memoire(const LimitesLecture& l) {
  return trop_complexe(fmt::format("limite de mémoire atteinte ({} Mo)", l.memoire >> 20));
}

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { fermer(); }
  void fermer() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

bool ecrire_tout(int fd, std::string_view octets) {
  while (!octets.empty()) {
    const ssize_t n = ::write(fd, octets.data(), octets.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    octets.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Resident memory of process `pid` in bytes, 0 when it cannot be read (the process is gone).
std::uint64_t memoire_residente(pid_t pid) {
  char chemin[64];
  std::snprintf(chemin, sizeof chemin, "/proc/%d/statm", static_cast<int>(pid));
  std::FILE* f = std::fopen(chemin, "re");
  if (!f) return 0;
  unsigned long long taille = 0, residente = 0;
  const int lus = std::fscanf(f, "%llu %llu", &taille, &residente);
  std::fclose(f);
  if (lus != 2) return 0;
  return residente * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

enum class Arret { Aucun, Memoire, Duree, Sortie };

}  // namespace

std::expected<TexteLu, Erreur> lire_par_lecteur(Format format, std::string_view octets, const Lecteur& lecteur) {
  const LimitesLecture& limites = lecteur.limites;
  const auto systeme = [](std::string_view quoi) {
    return std::unexpected(erreur_lecture(
        fmt::format("lecteur de documents : {} impossible ({})", quoi, erreur_systeme(errno))));
  };

  // The document reaches the reader as a file in memory on its standard input.
  Fd entree(::memfd_create("document", MFD_CLOEXEC));
  if (entree.fd < 0) return systeme("mémoire partagée");
  if (!ecrire_tout(entree.fd, octets) || ::lseek(entree.fd, 0, SEEK_SET) != 0) return systeme("copie du document");
  int tube[2];
  if (::pipe2(tube, O_CLOEXEC) != 0) return systeme("tube");
  Fd lecture(tube[0]);
  Fd ecriture(tube[1]);

  const std::string programme = lecteur.programme.string();
  const std::string pdfium = lecteur.pdfium.string();
  const std::string temps = std::to_string(std::max<long long>(1, limites.temps_calcul.count()));
  const std::string memoire = std::to_string(limites.memoire);
  std::vector<char*> argv = {const_cast<char*>(programme.c_str()),
                             const_cast<char*>(format == Format::Pdf ? "pdf" : "docx"),
                             const_cast<char*>(pdfium.c_str()),
                             const_cast<char*>(temps.c_str()),
                             const_cast<char*>(memoire.c_str()),
                             nullptr};
  // Under the address sanitizer an allocation it cannot serve must throw, as it does in a release
  // build, so that the reader reports it instead of aborting.
  std::vector<std::string> env_textes;
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) {
    if (kSousAsan && std::string_view(*e).starts_with("ASAN_OPTIONS=")) continue;
    envp.push_back(*e);
  }
  if (kSousAsan) {
    const char* options = std::getenv("ASAN_OPTIONS");
    env_textes.push_back(fmt::format("ASAN_OPTIONS={}{}allocator_may_return_null=1", options ? options : "",
                                     options && *options ? ":" : ""));
    envp.push_back(env_textes.back().data());
  }
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, entree.fd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, ecriture.fd, STDOUT_FILENO);
  // The reader writes nothing of its own on standard error; what a library might print there stays
  // out of the application's one line, except under the sanitizers, whose reports must be seen.
  if (!kSousAsan) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, programme.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    errno = rc;
    return systeme("démarrage de " + lecteur.programme.filename().string());
  }
  ecriture.fermer();
  entree.fermer();

  // Read the reply while watching the reader's memory and the deadline.
  const auto echeance = std::chrono::steady_clock::now() + limites.duree;
  std::string sortie;
  Arret arret = Arret::Aucun;
  std::uint64_t pic = 0;
  char tampon[65536];
  bool ouvert = true;
  int statut = 0;
  struct rusage usage {};
  bool fini = false;
  while (!fini) {
    if (ouvert) {
      pollfd p{lecture.fd, POLLIN, 0};
      const int pr = ::poll(&p, 1, 10);
      if (pr > 0) {
        const ssize_t n = ::read(lecture.fd, tampon, sizeof tampon);
        if (n > 0) {
          sortie.append(tampon, static_cast<size_t>(n));
          if (sortie.size() > kSortieMax) arret = Arret::Sortie;
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          ouvert = false;
        }
      }
    } else {
      ::usleep(2000);
    }
    if (arret == Arret::Aucun) {
      const std::uint64_t rss = memoire_residente(pid);
      pic = std::max(pic, rss);
      if (rss > limites.memoire) arret = Arret::Memoire;
      else if (std::chrono::steady_clock::now() > echeance) arret = Arret::Duree;
    }
    if (arret != Arret::Aucun) {
      ::kill(pid, SIGKILL);
      while (::wait4(pid, &statut, 0, &usage) < 0 && errno == EINTR) {
      }
      fini = true;
    } else if (!ouvert) {
      const pid_t w = ::wait4(pid, &statut, WNOHANG, &usage);
      fini = w == pid || (w < 0 && errno != EINTR);
    }
  }

  const std::uint64_t pic_final = std::max(pic, static_cast<std::uint64_t>(usage.ru_maxrss) * 1024);
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  switch (arret) {
    case Arret::Memoire:
      return std::unexpected(erreur_lecture(limite_memoire(limites)));
    case Arret::Duree:
      return std::unexpected(erreur_lecture(trop_complexe(fmt::format(
          "délai de lecture dépassé ({} s)",
          std::chrono::duration_cast<std::chrono::seconds>(limites.duree).count()))));
    case Arret::Sortie:
      return std::unexpected(erreur_lecture(
          trop_complexe(fmt::format("texte extrait trop long (plus de {} Mo)", kTexteMax >> 20))));
    case Arret::Aucun:
      break;
  }
  if (WIFSIGNALED(statut)) {
    const int sig = WTERMSIG(statut);
    if (sig == SIGXCPU || (sig == SIGKILL && cpu + 0.5 >= static_cast<double>(limites.temps_calcul.count()))) {
      return std::unexpected(erreur_lecture(trop_complexe(
          fmt::format("limite de temps de calcul atteinte ({} s)", limites.temps_calcul.count()))));
    }
    // A library that cannot get memory often ends its process itself.
    if (pic_final * 4 >= limites.memoire * 3) return std::unexpected(erreur_lecture(limite_memoire(limites)));
    return std::unexpected(
        erreur_lecture(fmt::format("lecteur de documents : arrêt inattendu (signal {})", sig)));
  }

  // The reply: the text, or the reader's error with its context.
  const size_t fin_ligne = sortie.find('\n');
  const std::string_view entete = std::string_view(sortie).substr(0, fin_ligne);
  if (WIFEXITED(statut) && WEXITSTATUS(statut) == 0 && fin_ligne != std::string::npos) {
    const std::string_view corps = std::string_view(sortie).substr(fin_ligne + 1);
    if (entete.starts_with(kTexte)) {
      std::uint64_t pages = 0;
      const std::string_view nombre = entete.substr(kTexte.size());
      if (std::from_chars(nombre.data(), nombre.data() + nombre.size(), pages).ec == std::errc{})
        return TexteLu{std::string(corps), pages};
    } else if (entete.starts_with(kErreur)) {
      const std::string_view genre = entete.substr(kErreur.size());
      if (genre == "memoire") return std::unexpected(erreur_lecture(limite_memoire(limites)));
      if (genre == "docx") return std::unexpected(erreur_lecture(fmt::format("docx invalide : {}", corps)));
      if (genre == "pdf") return std::unexpected(erreur_lecture(fmt::format("pdf invalide : {}", corps)));
      if (genre == "pdfium")
        return std::unexpected(erreur_lecture(fmt::format("bibliothèque PDFium : {}", corps)));
    }
  }
  return std::unexpected(erreur_lecture(
      WIFEXITED(statut) ? fmt::format("lecteur de documents : réponse invalide (code {})", WEXITSTATUS(statut))
                        : std::string("lecteur de documents : réponse invalide")));
}

namespace {

// Everything on standard input, at most `plafond` bytes (more is cut off: the parent never sends it).
std::string lire_entree(std::uint64_t plafond) {
  std::string octets;
  struct stat etat {};
  if (::fstat(STDIN_FILENO, &etat) == 0 && S_ISREG(etat.st_mode))
    octets.reserve(static_cast<size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(etat.st_size), plafond)));
  char tampon[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, tampon, sizeof tampon);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || octets.size() >= plafond) break;
    octets.append(tampon, static_cast<size_t>(n));
  }
  return octets;
}

int repondre(std::string_view entete, std::string_view corps) {
  std::string reponse(entete);
  reponse.push_back('\n');
  reponse.append(corps);
  return ecrire_tout(STDOUT_FILENO, reponse) ? 0 : 1;
}

int lire_document(std::string_view format, const char* pdfium) {
  const std::string octets = lire_entree(kTailleMaxFichier);
  if (format == "docx") {
    auto texte = merovan_docx::extract_text(
        std::span(reinterpret_cast<const std::uint8_t*>(octets.data()), octets.size()));
    if (!texte) return repondre("erreur docx", texte.error().message());
    return repondre("texte 0", *texte);
  }
  auto extracteur = merovan_pdf::Extractor::open(pdfium);
  if (!extracteur) return repondre("erreur pdfium", extracteur.error().message());
  auto pages = extracteur->extract_pages(octets);
  if (!pages) {
    return repondre(pages.error().kind == merovan_pdf::PdfError::Kind::Document ? "erreur pdf" : "erreur pdfium",
                    pages.error().message());
  }
  return repondre(fmt::format("texte {}", pages->size()), merovan_pdf::join_pages(*pages));
}

}  // namespace

int servir_lecteur(int argc, char** argv) {
  const auto nombre = [](std::string_view texte, rlim_t& valeur) {
    return std::from_chars(texte.data(), texte.data() + texte.size(), valeur).ec == std::errc{} && valeur > 0;
  };
  rlim_t secondes = 0;
  rlim_t memoire = 0;
  const std::string_view format = argc == 5 ? argv[1] : "";
  if ((format != "docx" && format != "pdf") || !nombre(argv[3], secondes) || !nombre(argv[4], memoire)) {
    std::fputs("usage : vantrel-lecteur docx|pdf PDFIUM SECONDES OCTETS (le document sur l'entrée standard)\n",
               stderr);
    return 2;
  }
  // The processor-time bound: the soft limit sends SIGXCPU, the hard one a second later SIGKILL.
  const struct rlimit cpu {secondes, secondes + 1};
  const struct rlimit core {0, 0};
  ::setrlimit(RLIMIT_CPU, &cpu);
  ::setrlimit(RLIMIT_CORE, &core);
  // The parent watches the resident memory; the address space gets the same bound plus room for the
  // libraries and what is reserved but never touched, so that a sudden allocation fails at once
  // instead of between two looks. The address sanitizer reserves terabytes of address space for
  // itself: there only the parent's watch holds.
  if (!kSousAsan) {
    const rlim_t espace = memoire + (rlim_t{256} << 20);
    const struct rlimit as {espace, espace};
    ::setrlimit(RLIMIT_AS, &as);
  }
  try {
    return lire_document(format, argv[2]);
  } catch (const std::bad_alloc&) {
    return repondre("erreur memoire", "");
  }
}

}  // namespace ostrevia_local::documents
