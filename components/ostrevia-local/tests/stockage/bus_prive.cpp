/*
 * Runs a dbus-daemon and, on demand, a gnome-keyring-daemon as child processes, and points HOME,
 * the XDG variables and the session bus address of the test process at them. The folders and
 * variables are set before a daemon is spawned, because the child inherits the environment as it
 * stands at that moment. Pipes carry the bus address out of the first daemon and the password into
 * the second. The helpers at the end go through libsecret directly, so that tests can lock the
 * collection or count items without the library under test.
 */
#include "stockage/bus_prive.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "stockage/service_secrets.hpp"

extern char** environ;

namespace ostrevia_local::stockage::test {

namespace {

namespace fs = std::filesystem;

// A negative descriptor stands for /dev/null, and stderr goes there in all cases. The parent's
// descriptors are close-on-exec, but adddup2 makes copies at 0, 1 and 2 that survive the exec, so
// the child holds no stray pipe end. Returns -1 when the program cannot be spawned.
pid_t lancer(std::vector<std::string> arguments, int entree, int sortie) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int nul = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  posix_spawn_file_actions_adddup2(&actions, entree >= 0 ? entree : nul, 0);
  posix_spawn_file_actions_adddup2(&actions, sortie >= 0 ? sortie : nul, 1);
  posix_spawn_file_actions_adddup2(&actions, nul, 2);
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(nul);
  return rc == 0 ? pid : -1;
}

void arreter(pid_t& pid) {
  // kill() with -1 would signal every process the user may signal, so an unset pid must stop here.
  // The reset to -1 below makes a second call harmless.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int statut = 0;
  ::waitpid(pid, &statut, 0);
  pid = -1;
}

// A libsecret proxy of its own on the session bus.
struct Proxy {
  SecretService* service = nullptr;
  // Errors are dropped (null GError), so a null service is the sole sign of failure and callers
  // test for it.
  Proxy() { service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr); }
  ~Proxy() {
    if (service != nullptr) g_object_unref(service);
  }
};

}  // namespace

BusPrive::BusPrive() { lancer_bus(); }

// Kept out of the constructor because the ASSERT macros expand to a `return` with a value-like
// expression, which a constructor does not accept.
void BusPrive::lancer_bus() {
  std::string modele = (fs::temp_directory_path() / "vantrel-bus-XXXXXX").string();
  racine_ = ::mkdtemp(modele.data());
  for (const char* d : {"home", "donnees", "config", "execution"}) fs::create_directories(racine_ / d);
  fs::permissions(racine_ / "execution", fs::perms::owner_all);
  ::setenv("HOME", (racine_ / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (racine_ / "donnees").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (racine_ / "config").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (racine_ / "execution").c_str(), 1);

  int tube[2];
  ASSERT_EQ(::pipe2(tube, O_CLOEXEC), 0);
  bus_ = lancer({"dbus-daemon", "--config-file=" VANTREL_TEST_DATA "/bus-session.conf",
                 "--address=unix:path=" + (racine_ / "bus").string(), "--nofork", "--print-address=1"},
                -1, tube[1]);
  ::close(tube[1]);
  ASSERT_GT(bus_, 0) << "dbus-daemon introuvable";
  // The parent has just closed its write end, so a daemon that dies early gives end of file here
  // and an empty address instead of a read that blocks for good. The wait for the newline also
  // serves as the wait for startup.
  char c = 0;
  while (::read(tube[0], &c, 1) == 1 && c != '\n') adresse_.push_back(c);
  ::close(tube[0]);
  ASSERT_FALSE(adresse_.empty()) << "dbus-daemon n'a pas démarré";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", adresse_.c_str(), 1);
}

namespace {

BusPrive* g_commun = nullptr;

class FinDuBus : public ::testing::Environment {
 public:
  void TearDown() override {
    delete g_commun;
    g_commun = nullptr;
  }
};

}  // namespace

BusPrive& BusPrive::commun() {
  if (g_commun == nullptr) {
    g_commun = new BusPrive();
    ::testing::AddGlobalTestEnvironment(new FinDuBus);
  }
  return *g_commun;
}

// The runtime folder and the bus socket stay, since the bus goes on running. Of the environment,
// just the bus address is put back: a test that changes HOME or XDG_CONFIG_HOME must restore it
// itself.
void BusPrive::reinitialiser() {
  arreter_trousseau();
  for (const char* d : {"home", "donnees", "config"}) {
    std::error_code ignore;
    fs::remove_all(racine_ / d, ignore);
    fs::create_directories(racine_ / d);
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", adresse_.c_str(), 1);
}

BusPrive::~BusPrive() {
  arreter(trousseau_);
  arreter(bus_);
  std::error_code ignore;
  fs::remove_all(racine_, ignore);
}

void BusPrive::demarrer_trousseau() {
  int tube[2];
  ASSERT_EQ(::pipe2(tube, O_CLOEXEC), 0);
  trousseau_ = lancer({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, tube[0], -1);
  ::close(tube[0]);
  ASSERT_GT(trousseau_, 0) << "gnome-keyring-daemon introuvable";
  const char mot_de_passe[] = "mot de passe des essais";
  // The password goes without its final NUL or a newline, and closing the pipe afterwards marks
  // its end for the daemon.
  ASSERT_EQ(::write(tube[1], mot_de_passe, sizeof(mot_de_passe) - 1), static_cast<ssize_t>(sizeof(mot_de_passe) - 1));
  ::close(tube[1]);
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < limite) {
    auto s = secrets::Service::ouvrir();
    // A successful result holding nothing means that no service answers yet, so both levels are
    // tested before the wait ends.
    if (s && *s) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  FAIL() << "gnome-keyring-daemon ne répond pas sur le bus";
}

void BusPrive::arreter_trousseau() { arreter(trousseau_); }

void BusPrive::verrouiller_collection() {
  Proxy p;
  ASSERT_NE(p.service, nullptr);
  SecretCollection* defaut =
      secret_collection_for_alias_sync(p.service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
  ASSERT_NE(defaut, nullptr);
  GList* objets = g_list_append(nullptr, defaut);
  // Returns how many objects were locked, 1 for the single collection in the list. The list and
  // the collection are released before the assertion so that a failure leaks neither.
  const gint n = secret_service_lock_sync(p.service, objets, nullptr, nullptr, nullptr);
  g_list_free(objets);
  g_object_unref(defaut);
  ASSERT_EQ(n, 1);
}

// Returns -1 when no service can be opened, which keeps that case apart from a count of 0.
int BusPrive::nombre_items(const std::string& service) {
  Proxy p;
  if (p.service == nullptr) return -1;
  // The table has no destroy functions and borrows its strings, so `service` has to live until the
  // search returns.
  GHashTable* attributs = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributs, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(attributs, const_cast<char*>("account"), const_cast<char*>("base-locale"));
  // SECRET_SEARCH_ALL asks for all matches instead of the first one, and without the unlock flag
  // locked items are counted as they are.
  GList* items = secret_service_search_sync(p.service, nullptr, attributs, SECRET_SEARCH_ALL, nullptr, nullptr);
  g_hash_table_unref(attributs);
  const int n = static_cast<int>(g_list_length(items));
  g_list_free_full(items, g_object_unref);
  return n;
}

}  // namespace ostrevia_local::stockage::test
