/*
 * Starts a program with pipes on its standard streams, exchanges lines with it and collects its
 * exit status, all under deadlines. While the parent waits for an output line or for the exit, it
 * also drains the child's standard error into a buffer, so a child that writes a lot there does
 * not block on a full pipe. The usual order is to write, close the input, read the output to its
 * end, then wait for the exit. Two free functions prepare a private environment and run a callback
 * in a forked child under a file size limit.
 */
#include "processus.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vantrel_test {

namespace {

using Horloge = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as an endless wait: a deadline missed by 5 ms
// gives 0, a poll that returns at once.
int reste_ms(Horloge::time_point fin) {
  const auto r = std::chrono::duration_cast<std::chrono::milliseconds>(fin - Horloge::now()).count();
  return r < 0 ? 0 : static_cast<int>(r);
}

}  // namespace

Processus::Processus(const std::string& programme, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& environnement) {
  int in[2], out[2], err[2];
  // Without O_CLOEXEC the child would inherit the write end of its own input and never see it end.
  // The copies that dup2 makes on 0, 1 and 2 do not carry the flag, so they survive the exec.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // The pointers in argv lead into these strings, so they are taken only once the vector has
  // stopped growing; envs and envp follow the same order.
  std::vector<std::string> args{programme};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Going through a map makes a given entry replace the inherited one instead of standing beside
  // it. The split is at the first '=', so "A=b=c" gives the value "b=c".
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string s(*e);
    const size_t egal = s.find('=');
    if (egal != std::string::npos) env[s.substr(0, egal)] = s.substr(egal + 1);
  }
  for (const auto& [k, v] : environnement) env[k] = v;
  std::vector<std::string> envs;
  for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int r = posix_spawn(&pid_, programme.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // As long as the parent held the child's write ends, reading the output would never reach its
  // end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  entree_ = in[1];
  sortie_ = out[0];
  err_ = err[0];
  // lire_erreurs reads until nothing is left, which would block on a blocking descriptor.
  fcntl(err_, F_SETFL, O_NONBLOCK);
  // Writing to a child that has exited then fails with an error, which ends ecrire, instead of
  // killing the test. The setting holds for the whole test process.
  signal(SIGPIPE, SIG_IGN);
  if (r != 0) throw std::runtime_error(std::string("posix_spawn : ") + std::strerror(r));
}

Processus::~Processus() {
  // A status already stored means attendre has reaped the child, and its pid may by now belong to
  // another process.
  if (!statut_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    int s = 0;
    waitpid(pid_, &s, 0);
  }
  for (int fd : {entree_, sortie_, err_})
    if (fd >= 0) close(fd);
}

void Processus::ecrire(const std::string& ligne) {
  const std::string s = ligne + "\n";
  size_t fait = 0;
  while (fait < s.size()) {
    const ssize_t n = write(entree_, s.data() + fait, s.size() - fait);
    if (n <= 0) return;
    fait += static_cast<size_t>(n);
  }
}

void Processus::fermer_entree() {
  if (entree_ >= 0) close(entree_);
  // With -1, a second call or the destructor cannot close a number that has since been given to
  // another descriptor.
  entree_ = -1;
}

void Processus::lire_erreurs(int attente_ms) {
  pollfd p{err_, POLLIN, 0};
  if (poll(&p, 1, attente_ms) <= 0) return;
  char b[65536];
  for (;;) {
    const ssize_t n = read(err_, b, sizeof b);
    if (n <= 0) return;
    erreurs_.append(b, static_cast<size_t>(n));
  }
}

std::optional<std::string> Processus::lire_ligne(std::chrono::milliseconds delai) {
  const auto fin = Horloge::now() + delai;
  for (;;) {
    // Lines already buffered go out before any poll: after one read of "a\nb\nc", two calls return
    // "a" and "b", and "c" waits for its line feed.
    if (const size_t nl = tampon_.find('\n'); nl != std::string::npos) {
      std::string ligne = tampon_.substr(0, nl);
      tampon_.erase(0, nl + 1);
      return ligne;
    }
    if (fin_sortie_) return std::nullopt;
    pollfd p[2] = {{sortie_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (poll(p, 2, reste_ms(fin)) <= 0) return std::nullopt;
    if (p[1].revents != 0) lire_erreurs(0);
    if (p[0].revents == 0) continue;
    char b[65536];
    const ssize_t n = read(sortie_, b, sizeof b);
    if (n <= 0) fin_sortie_ = true;
    else tampon_.append(b, static_cast<size_t>(n));
  }
}

std::vector<std::string> Processus::lire_tout(std::chrono::milliseconds delai) {
  std::vector<std::string> lignes;
  // One deadline covers all the lines: if the first takes 10 s of 60, the rest have 50 s.
  const auto fin = Horloge::now() + delai;
  while (auto l = lire_ligne(std::chrono::milliseconds(reste_ms(fin)))) lignes.push_back(std::move(*l));
  return lignes;
}

std::string Processus::erreurs() {
  lire_erreurs(0);
  return erreurs_;
}

std::optional<int> Processus::attendre(std::chrono::milliseconds delai) {
  const auto fin = Horloge::now() + delai;
  while (!statut_) {
    int s = 0;
    const pid_t r = waitpid(pid_, &s, WNOHANG);
    if (r == pid_) {
      // An exit with code 3 gives 3, an end by SIGKILL gives -9.
      statut_ = WIFEXITED(s) ? WEXITSTATUS(s) : -WTERMSIG(s);
      break;
    }
    if (Horloge::now() >= fin) return std::nullopt;
    lire_erreurs(20);
  }
  lire_erreurs(0);
  return statut_;
}

std::map<std::string, std::string> environnement_prive(const std::string& racine,
                                                       const std::optional<std::string>& bus) {
  return {{"HOME", racine},
          {"XDG_DATA_HOME", racine + "/donnees"},
          {"XDG_CONFIG_HOME", racine + "/config"},
          {"XDG_CACHE_HOME", racine + "/cache"},
          {"DBUS_SESSION_BUS_ADDRESS", bus ? *bus : "unix:path=" + racine + "/aucun-bus"}};
}

std::string dans_enfant_sous_limite(std::uint64_t octets, const std::function<std::string()>& corps) {
  int tube[2];
  if (::pipe(tube) != 0) return "pipe impossible";
  const pid_t enfant = ::fork();
  if (enfant < 0) return "fork impossible";
  if (enfant == 0) {
    ::close(tube[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    // The hard limit is lowered too, so an unprivileged `corps` cannot raise it again. The limit
    // concerns files, not the pipe that carries the text back.
    const rlimit limite{octets, octets};
    ::setrlimit(RLIMIT_FSIZE, &limite);
    const std::string texte = corps();
    (void)!::write(tube[1], texte.data(), texte.size());
    ::_exit(0);
  }
  ::close(tube[1]);
  std::string texte;
  char tampon[512];
  // Read to the end before waitpid: a text larger than the pipe's capacity would otherwise leave
  // the child blocked in write and the parent blocked waiting for it.
  for (ssize_t n; (n = ::read(tube[0], tampon, sizeof tampon)) > 0;) texte.append(tampon, static_cast<size_t>(n));
  ::close(tube[0]);
  int statut = 0;
  ::waitpid(enfant, &statut, 0);
  return texte;
}

}  // namespace vantrel_test
