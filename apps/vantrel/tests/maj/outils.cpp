/*
 * Builds what the updater tests work with: signed archives, certificates, a running HTTPS server
 * and dispatched commands. Archive entries pass through tar and gzip, and the resulting bytes can
 * be signed with a key pair held in memory. The server is a python3 child that exchanges files
 * with the test through its own temporary folder, where its port and its journal are read. Folders
 * and the child belong to objects whose destructors remove them, while one set of certificates
 * serves the whole process.
 */
#include "outils.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "lib/repartiteur.hpp"

extern char** environ;

namespace maj_test {

DossierTemporaire::DossierTemporaire() {
  std::string modele = (fs::temp_directory_path() / "vantrel-maj-XXXXXX").string();
  if (::mkdtemp(modele.data()) == nullptr) throw std::runtime_error("mkdtemp");
  chemin = modele;
}

DossierTemporaire::~DossierTemporaire() {
  // The error_code overload keeps a failed removal from throwing out of the destructor, which
  // would end the test process.
  std::error_code e;
  fs::remove_all(chemin, e);
}

std::vector<uint8_t> lire(const fs::path& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void ecrire(const fs::path& chemin, std::string_view contenu) {
  std::ofstream f(chemin, std::ios::binary | std::ios::trunc);
  f.write(contenu.data(), static_cast<std::streamsize>(contenu.size()));
}

std::string base64(std::string_view octets) {
  // The macro counts the final NUL: 3 bytes give 4 characters and a length of 5. The resize to
  // strlen below drops that NUL from the result.
  std::string sortie(sodium_base64_ENCODED_LEN(octets.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(sortie.data(), sortie.size(), reinterpret_cast<const unsigned char*>(octets.data()), octets.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  sortie.resize(std::strlen(sortie.c_str()));
  return sortie;
}

int executer(const std::string& commande, std::string* sortie) {
  FILE* p = ::popen(commande.c_str(), "r");
  if (p == nullptr) return -1;
  std::string texte;
  char tampon[4096];
  // The pipe is drained before pclose, since a command still writing would otherwise meet a closed
  // pipe.
  for (size_t n; (n = std::fread(tampon, 1, sizeof tampon, p)) > 0;) texte.append(tampon, n);
  const int statut = ::pclose(p);
  if (sortie != nullptr) *sortie = std::move(texte);
  return WIFEXITED(statut) ? WEXITSTATUS(statut) : -1;
}

// sodium_init must precede the other libsodium calls. It returns 1 when already initialised, so
// only a negative value is an error and one process can make several keys.
CleTest::CleTest() : publique(crypto_sign_PUBLICKEYBYTES), secrete(crypto_sign_SECRETKEYBYTES) {
  if (sodium_init() < 0) throw std::runtime_error("sodium_init");
  crypto_sign_keypair(publique.data(), secrete.data());
  randombytes_buf(&id, sizeof id);
}

namespace {
// Little-endian: the id 0x0102 becomes the bytes 02 01, then six zeros.
std::string octets_id(uint64_t id) {
  std::string s(8, '\0');
  for (size_t i = 0; i < 8; ++i) s[i] = static_cast<char>((id >> (8 * i)) & 0xff);
  return s;
}
}  // namespace

std::string CleTest::fichier_public() const {
  const std::string cle = "Ed" + octets_id(id) + std::string(publique.begin(), publique.end());
  return fmt::format("untrusted comment: minisign public key {:016X}\n{}\n", id, base64(cle));
}

// Signs twice with the same secret key: first the data or its 64-byte BLAKE2b hash, then that
// signature followed by the trusted comment, so altering the comment breaks the second signature.
// id_signe changes the id written in the file, not the key that signs.
std::string CleTest::signer(const std::vector<uint8_t>& donnees, bool prehache, const std::string& commentaire,
                            std::optional<uint64_t> id_signe) const {
  std::vector<uint8_t> message = donnees;
  if (prehache) {
    message.assign(crypto_generichash_BYTES_MAX, 0);
    crypto_generichash(message.data(), message.size(), donnees.data(), donnees.size(), nullptr, 0);
  }
  unsigned char sig[64];
  crypto_sign_detached(sig, nullptr, message.data(), message.size(), secrete.data());
  std::string ligne = std::string(prehache ? "ED" : "Ed") + octets_id(id_signe.value_or(id)) +
                      std::string(reinterpret_cast<char*>(sig), 64);
  std::vector<uint8_t> lie(sig, sig + 64);
  lie.insert(lie.end(), commentaire.begin(), commentaire.end());
  unsigned char globale[64];
  crypto_sign_detached(globale, nullptr, lie.data(), lie.size(), secrete.data());
  return fmt::format("untrusted comment: signature from minisign secret key\n{}\ntrusted comment: {}\n{}\n",
                     base64(ligne), commentaire, base64(std::string(reinterpret_cast<char*>(globale), 64)));
}

std::vector<uint8_t> tar(const std::vector<Entree>& entrees) {
  std::vector<uint8_t> sortie;
  for (const Entree& e : entrees) {
    std::array<char, 512> h{};
    std::string nom = e.nom, prefixe;
    if (nom.size() > 100) {
      // ustar stores a long name in two fields that a reader joins with a slash. Searching back
      // from index 155 keeps the prefix within its 155 bytes, and the slash itself goes in neither
      // field.
      const size_t coupe = nom.rfind('/', 155);
      prefixe = nom.substr(0, coupe);
      nom = nom.substr(coupe + 1);
    }
    std::memcpy(h.data(), nom.data(), std::min<size_t>(nom.size(), 100));
    std::snprintf(h.data() + 100, 8, "%07o", e.mode);
    std::snprintf(h.data() + 108, 8, "%07o", 0);
    std::snprintf(h.data() + 116, 8, "%07o", 0);
    std::snprintf(h.data() + 124, 12, "%011llo", static_cast<unsigned long long>(e.taille.value_or(e.contenu.size())));
    std::snprintf(h.data() + 136, 12, "%011o", 0);
    h[156] = e.type;
    std::memcpy(h.data() + 257, "ustar", 6);
    std::memcpy(h.data() + 263, "00", 2);
    std::memcpy(h.data() + 345, prefixe.data(), std::min<size_t>(prefixe.size(), 155));
    // The checksum is computed with its own field read as eight spaces and after all other fields
    // are set. The last snprintf then writes six octal digits and a NUL, leaving the eighth byte a
    // space.
    std::memset(h.data() + 148, ' ', 8);
    unsigned somme = 0;
    for (char c : h) somme += static_cast<unsigned char>(c);
    std::snprintf(h.data() + 148, 8, "%06o", somme);
    sortie.insert(sortie.end(), h.begin(), h.end());
    sortie.insert(sortie.end(), e.contenu.begin(), e.contenu.end());
    // Rounds up to whole blocks: one header and 5 bytes of content make 517, which becomes 1024.
    // The padding follows the real content, even when the header claims another size.
    sortie.resize((sortie.size() + 511) / 512 * 512, 0);
  }
  // Two blocks of zeros mark the end of the archive.
  sortie.resize(sortie.size() + 1024, 0);
  return sortie;
}

std::vector<uint8_t> gzip(const std::vector<uint8_t>& donnees) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // Room for the worst case lets a single deflate call with Z_FINISH write the whole stream. The
  // 16 added to the window bits above selects the gzip wrapper.
  std::vector<uint8_t> sortie(deflateBound(&z, donnees.size()) + 64);
  z.next_in = const_cast<Bytef*>(donnees.data());
  z.avail_in = static_cast<uInt>(donnees.size());
  z.next_out = sortie.data();
  z.avail_out = static_cast<uInt>(sortie.size());
  deflate(&z, Z_FINISH);
  sortie.resize(z.total_out);
  deflateEnd(&z);
  return sortie;
}

std::vector<uint8_t> tgz(const std::vector<Entree>& entrees) { return gzip(tar(entrees)); }

// Relative names let snapshots of different folders be compared. The trailing slash tells a folder
// from an empty file, and the sorted map hides the order of the walk.
std::map<std::string, std::string> instantane(const fs::path& racine) {
  std::map<std::string, std::string> arbre;
  for (const auto& e : fs::recursive_directory_iterator(racine)) {
    const std::string nom = fs::relative(e.path(), racine).string();
    if (e.is_directory()) {
      arbre[nom + "/"] = "";
    } else {
      const auto o = lire(e.path());
      arbre[nom] = std::string(o.begin(), o.end());
    }
  }
  return arbre;
}

Certificats::Certificats() {
  const fs::path d = dossier_.chemin;
  ca = d / "ca.pem";
  cert = d / "serveur.pem";
  cle = d / "serveur.key";
  cert_autre_nom = d / "autre.pem";
  cert_expire = d / "expire.pem";
  const auto ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  const std::string q = fmt::format("cd '{}' && ", d.string());
  // The order matters: the signing commands need the CA, the request and the extension files made
  // before them. One request serves all three server certificates, so they share a key and differ
  // in name or end date; -days -1 puts that date in the past.
  const std::string commandes[] = {
      fmt::format("openssl req -x509 {} -keyout ca.key -out ca.pem -days 2 -subj /CN=vantrel-test-ca", ec),
      fmt::format("openssl req {} -keyout serveur.key -out serveur.csr -subj /CN=127.0.0.1", ec),
      "printf 'subjectAltName=IP:127.0.0.1\\n' > ip.ext && printf 'subjectAltName=DNS:autre.invalid\\n' > autre.ext",
      "openssl x509 -req -in serveur.csr -CA ca.pem -CAkey ca.key -out serveur.pem -days 2 -extfile ip.ext",
      "openssl x509 -req -in serveur.csr -CA ca.pem -CAkey ca.key -out autre.pem -days 2 -extfile autre.ext",
      "openssl x509 -req -in serveur.csr -CA ca.pem -CAkey ca.key -out expire.pem -days -1 -extfile ip.ext",
  };
  for (const auto& c : commandes)
    if (executer(q + c + " 2>/dev/null") != 0) throw std::runtime_error("openssl : " + c);
}

const Certificats& Certificats::communs() {
  static Certificats c;
  return c;
}

ServeurHttps::ServeurHttps(const fs::path& certificat) {
  racine_ = dossier_.chemin / "racine";
  fs::create_directories(racine_);
  const fs::path port = dossier_.chemin / "port";
  const std::string script = VANTREL_MAJ_SERVEUR;
  std::vector<std::string> arguments = {"/usr/bin/python3", script,
                                        "--racine", racine_.string(),
                                        "--journal", (dossier_.chemin / "journal").string(),
                                        "--port", port.string(),
                                        "--cert", certificat.string(),
                                        "--cle", Certificats::communs().cle.string()};
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("python3 ne démarre pas");
  // The port file is the sign that the server is up; 200 tries 25 ms apart allow it about 5
  // seconds.
  for (int i = 0; i < 200 && !fs::exists(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  std::ifstream f(port);
  if (!(f >> port_)) throw std::runtime_error("le serveur de test n'a pas donné son port");
}

// Waiting for the child reaps it and ensures it has ended before dossier_, destroyed after this
// body, deletes its folder.
ServeurHttps::~ServeurHttps() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string ServeurHttps::adresse(const std::string& chemin) const {
  return fmt::format("https://127.0.0.1:{}/{}", port_, chemin);
}

std::vector<std::string> ServeurHttps::journal() const {
  std::ifstream f(dossier_.chemin / "journal");
  std::vector<std::string> lignes;
  for (std::string l; std::getline(f, l);) lignes.push_back(l);
  return lignes;
}

vantrel_shell::Issue appeler(vantrel_shell::Application& application, const std::string& nom,
                             nlohmann::ordered_json arguments, int delai_s) {
  // Shared ownership keeps the promise alive after a timeout, so a late reply can still be stored
  // once this function has returned.
  auto promesse = std::make_shared<std::promise<vantrel_shell::Issue>>();
  auto futur = promesse->get_future();
  vantrel_shell::Appel appel;
  appel.nom = nom;
  appel.arguments = std::move(arguments);
  appel.application = &application;
  appel.page = 1;
  appel.reponse = vantrel_shell::Reponse([promesse](vantrel_shell::Issue i) { promesse->set_value(std::move(i)); });
  if (!vantrel_lib::repartir(appel)) return std::unexpected("commande inconnue");
  if (futur.wait_for(std::chrono::seconds(delai_s)) != std::future_status::ready)
    return std::unexpected("pas de réponse");
  return futur.get();
}

}  // namespace maj_test
