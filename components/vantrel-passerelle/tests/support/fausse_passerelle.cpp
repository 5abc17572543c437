/*
 * Runs a small HTTP/1.1 server on the loopback interface, with or without TLS, that records
 * requests and plays back scripted replies. One thread accepts connections and gives each its own
 * thread, which reads a single request, stores it, asks the current scenario for a script and
 * carries out its steps. The mutex guards the scenario, the recorded requests and the release
 * count, and a condition variable wakes scripted waits. Destruction raises the stop flag, wakes
 * the sleepers and joins the threads. Helpers create the certificates, parse multipart bodies and
 * build a client for this server.
 */
#include "fausse_passerelle.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "client/client.hpp"

namespace vantrel_passerelle::essai {
namespace {

bool egal_sans_casse(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

std::string dossier_certificats() {
  const std::string dossier = VANTREL_PASSERELLE_CERTS;
  // ca.pem stands for the whole set: when it exists the script is not run.
  if (!std::filesystem::exists(dossier + "/ca.pem")) {
    static std::mutex une_fois;
    std::lock_guard garde(une_fois);
    // Looked up again under the lock, because another thread may have run the script while this
    // one waited.
    if (!std::filesystem::exists(dossier + "/ca.pem")) {
      const std::string commande = fmt::format("sh '{}' '{}'", VANTREL_PASSERELLE_SCRIPT_CERTS, dossier);
      if (std::system(commande.c_str()) != 0)
        throw std::runtime_error("certificats d'essai impossibles à créer");
    }
  }
  return dossier;
}

// Returns the first match, ignoring case; nombre below tells whether the header was repeated.
std::optional<std::string> RequeteRecue::entete(std::string_view nom) const {
  for (const auto& [n, v] : entetes) {
    if (egal_sans_casse(n, nom)) return v;
  }
  return std::nullopt;
}

std::size_t RequeteRecue::nombre(std::string_view nom) const {
  return static_cast<std::size_t>(
      std::ranges::count_if(entetes, [&](const auto& e) { return egal_sans_casse(e.first, nom); }));
}

// Finds one parameter of a header value: for name "boundary", form-data; boundary="a;b" gives a;b.
// A missing name gives nullopt.
std::optional<std::string> parametre(std::string_view valeur, std::string_view nom) {
  std::size_t i = valeur.find(';');
  while (i != std::string_view::npos) {
    ++i;
    while (i < valeur.size() && valeur[i] == ' ') ++i;
    const auto egal = valeur.find('=', i);
    if (egal == std::string_view::npos) return std::nullopt;
    const bool trouve = egal_sans_casse(valeur.substr(i, egal - i), nom);
    std::string v;
    std::size_t j = egal + 1;
    if (j < valeur.size() && valeur[j] == '"') {
      for (++j; j < valeur.size() && valeur[j] != '"'; ++j) {
        // Drops the backslash of a quoted pair and keeps the character after it, so \" does not
        // end the value.
        if (valeur[j] == '\\' && j + 1 < valeur.size()) ++j;
        v += valeur[j];
      }
      ++j;
    } else {
      for (; j < valeur.size() && valeur[j] != ';'; ++j) v += valeur[j];
    }
    // Tested only after the value has been read, so that a semicolon inside another parameter's
    // quotes is not taken for a separator.
    if (trouve) return v;
    // With an unclosed quote j is one past the size; find then returns npos and the loop ends.
    i = valeur.find(';', j);
  }
  return std::nullopt;
}

std::optional<std::vector<PartieRecue>> lire_multipart(const RequeteRecue& requete) {
  const auto type = requete.entete("content-type");
  if (!type || !type->starts_with("multipart/form-data")) return std::nullopt;
  const auto frontiere = parametre(*type, "boundary");
  if (!frontiere || frontiere->empty()) return std::nullopt;
  const std::string separateur = "--" + *frontiere;
  std::string_view corps = requete.corps;
  // The first delimiter must open the body; text before it is refused.
  if (!corps.starts_with(separateur)) return std::nullopt;
  corps.remove_prefix(separateur.size());
  std::vector<PartieRecue> parties;
  // Later delimiters include the CRLF before them, which is therefore not part content. In --X, A:
  // b, a blank line, hi, --X--, the part body is "hi" with no line ending.
  const std::string suivant = "\r\n" + separateur;
  for (;;) {
    // Two dashes after a delimiter close the body, and only one CRLF may follow them.
    if (corps.starts_with("--")) return corps.substr(2) == "\r\n" || corps.size() == 2
                                            ? std::optional(std::move(parties))
                                            : std::nullopt;
    if (!corps.starts_with("\r\n")) return std::nullopt;
    corps.remove_prefix(2);
    const auto fin_tete = corps.find("\r\n\r\n");
    const auto fin = corps.find(suivant);
    if (fin_tete == std::string_view::npos || fin == std::string_view::npos || fin < fin_tete)
      return std::nullopt;
    PartieRecue p;
    std::string_view tete = corps.substr(0, fin_tete);
    while (!tete.empty()) {
      const auto ligne = tete.substr(0, tete.find("\r\n"));
      const auto deux_points = ligne.find(':');
      if (deux_points == std::string_view::npos) return std::nullopt;
      std::string_view v = ligne.substr(deux_points + 1);
      while (v.starts_with(' ')) v.remove_prefix(1);
      p.entetes.emplace_back(std::string(ligne.substr(0, deux_points)), std::string(v));
      // The last header line has no CRLF left in tete, so adding 2 would run past the end; min
      // stops there.
      tete.remove_prefix(std::min(tete.size(), ligne.size() + 2));
    }
    p.corps = std::string(corps.substr(fin_tete + 4, fin - fin_tete - 4));
    parties.push_back(std::move(p));
    // Leaves corps just after the delimiter, where the next round expects either dashes or a CRLF.
    corps.remove_prefix(fin + suivant.size());
  }
}

// Queues bytes exactly as given. The head, chunk and closing-chunk steps go through here, and a
// test can use it to write its own framing.
Script& Script::brut(std::string octets) {
  etapes_.push_back({Etape::Genre::Ecrire, std::move(octets), {}});
  return *this;
}

Script& Script::tete(int statut, const Entetes& entetes) {
  // HTTP gives these statuses no body, so no chunked header is announced and fin adds nothing.
  sans_corps_ = statut < 200 || statut == 204 || statut == 304;
  std::string t = fmt::format("HTTP/1.1 {} Essai\r\n", statut);
  for (const auto& [n, v] : entetes) t += n + ": " + v + "\r\n";
  if (!sans_corps_) t += "Transfer-Encoding: chunked\r\n";
  // servir answers one request per connection, so the client is told not to reuse it.
  t += "Connection: close\r\n\r\n";
  return brut(std::move(t));
}

Script& Script::morceau(std::string_view octets) {
  if (octets.empty()) return *this;  // an empty chunk would end the body
  // The chunk size is in hexadecimal: 26 bytes are announced as 1a.
  return brut(fmt::format("{:x}\r\n{}\r\n", octets.size(), octets));
}

Script& Script::fin() { return sans_corps_ ? *this : brut("0\r\n\r\n"); }

Script& Script::pause(std::chrono::milliseconds duree) {
  etapes_.push_back({Etape::Genre::Pause, {}, duree});
  return *this;
}

Script& Script::attendre() {
  etapes_.push_back({Etape::Genre::Attendre, {}, {}});
  return *this;
}

// Ends the script at this step. Over TLS the connection then closes without the closing alert, as
// a dropped link would.
Script& Script::couper() {
  etapes_.push_back({Etape::Genre::Couper, {}, {}});
  return *this;
}

Script Script::reponse(int statut, std::string_view corps, const Entetes& entetes) {
  Script s;
  s.tete(statut, entetes);
  // A status without a body ignores corps, since chunk bytes after such a head would be stray
  // data.
  if (!s.sans_corps_) s.morceau(corps);
  s.fin();
  return s;
}

struct FaussePasserelle::Interne {
  SSL_CTX* ctx = nullptr;
  bool tls = true;
  int ecoute = -1;
  std::uint16_t port = 0;
  // Atomic because the accept and serving loops read it without the lock.
  std::atomic<bool> arret{false};
  std::thread accepteur;

  mutable std::mutex verrou;
  std::condition_variable reveil;
  std::vector<std::thread> connexions;  // guarded by `verrou`
  std::vector<RequeteRecue> recues;     // guarded by `verrou`
  // Until repondre is called, requests get an empty 200.
  std::function<Script(const RequeteRecue&)> scenario = [](const RequeteRecue&) {
    return Script::reponse(200);
  };
  // A count and not a flag, so a release made before the script reaches its wait is not lost.
  int liberations = 0;  // guarded by `verrou`

  // Also runs when the gateway's constructor throws, hence the tests for a socket or context that
  // was never made.
  ~Interne() {
    if (ecoute >= 0) ::close(ecoute);
    if (ctx != nullptr) SSL_CTX_free(ctx);
  }

  void accepter();
  void servir(int fd);
  // Sleeps, waking early when the server stops.
  void dormir(std::chrono::milliseconds duree) {
    std::unique_lock v(verrou);
    reveil.wait_for(v, duree, [&] { return arret.load(); });
  }
};

void FaussePasserelle::Interne::accepter() {
  while (!arret) {
    pollfd p{ecoute, POLLIN, 0};
    // The 50 ms limit lets the loop see the stop flag even if no client ever connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept(ecoute, nullptr, nullptr);
    if (fd < 0) continue;
    std::lock_guard garde(verrou);
    connexions.emplace_back([this, fd] { servir(fd); });
  }
}

void FaussePasserelle::Interne::servir(int fd) {
  // Bounds a read that blocks after the first bytes came in, such as a TLS record that stays
  // incomplete.
  timeval delai{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &delai, sizeof delai);
  const int sans_delai = 1;  // each scripted write leaves at once, as a streaming server's would
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &sans_delai, sizeof sans_delai);
  // Without a TLS context the gateway speaks plain HTTP on the socket.
  SSL* ssl = ctx != nullptr ? SSL_new(ctx) : nullptr;
  if (ssl != nullptr) SSL_set_fd(ssl, fd);
  // Waits for bytes in slices, so that a connection the client opened and left idle (a browser's
  // spare one) does not hold the server's shutdown for the whole read time-out.
  auto pret = [&] {
    // Bytes already decrypted sit inside the SSL object, where poll cannot see them; without this
    // test the code would wait on a quiet socket.
    if (ssl != nullptr && SSL_pending(ssl) > 0) return true;
    // 100 slices of 50 ms give 5 seconds at most.
    for (int i = 0; i < 100 && !arret; ++i) {
      pollfd p{fd, POLLIN, 0};
      // An error counts as ready too, so that the read that follows reports it.
      if (::poll(&p, 1, 50) != 0) return true;
    }
    return false;
  };
  auto lire = [&](char* tampon, int taille) {
    if (!pret()) return -1;
    return ssl != nullptr ? SSL_read(ssl, tampon, taille) : static_cast<int>(::read(fd, tampon, taille));
  };
  auto ecrire = [&](const std::string& octets) {
    const int taille = static_cast<int>(octets.size());
    return ssl != nullptr ? SSL_write(ssl, octets.data(), taille)
                          : static_cast<int>(::send(fd, octets.data(), octets.size(), MSG_NOSIGNAL));
  };
  bool coupe = false;
  auto lire_tout = [&] {
    std::string lu;
    char tampon[16384];
    // The head, then a body of the announced length.
    std::size_t fin_tete = std::string::npos;
    // Searches the whole buffer again after each read, so a blank line split between two reads is
    // found.
    while ((fin_tete = lu.find("\r\n\r\n")) == std::string::npos) {
      const int n = lire(tampon, sizeof tampon);
      if (n <= 0 || lu.size() > (1u << 20)) return std::optional<RequeteRecue>{};
      lu.append(tampon, static_cast<std::size_t>(n));
    }
    RequeteRecue r;
    // A view into lu, which must not change while the head is parsed; later body reads go to
    // r.corps.
    std::string_view tete(lu.data(), fin_tete);
    auto ligne_suivante = [&] {
      const auto crlf = tete.find("\r\n");
      std::string_view l = tete.substr(0, crlf);
      tete = crlf == std::string_view::npos ? std::string_view{} : tete.substr(crlf + 2);
      return l;
    };
    const std::string_view premiere = ligne_suivante();
    const auto e1 = premiere.find(' ');
    const auto e2 = premiere.find(' ', e1 + 1);
    r.methode = std::string(premiere.substr(0, e1));
    // For "POST /ask/stream HTTP/1.1" the spaces are at 4 and 16, so the target is the 11
    // characters from 5.
    r.cible = std::string(premiere.substr(e1 + 1, e2 - e1 - 1));
    while (!tete.empty()) {
      const std::string_view l = ligne_suivante();
      const auto deux = l.find(':');
      if (deux == std::string_view::npos) continue;
      std::string_view v = l.substr(deux + 1);
      while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
      r.entetes.emplace_back(std::string(l.substr(0, deux)), std::string(v));
    }
    const std::size_t longueur = std::stoul(r.entete("content-length").value_or("0"));
    // The read that completed the head may have brought the start of the body with it; the loop
    // below fetches only the rest.
    r.corps = lu.substr(fin_tete + 4);
    while (r.corps.size() < longueur) {
      const int n = lire(tampon, sizeof tampon);
      if (n <= 0) return std::optional<RequeteRecue>{};
      r.corps.append(tampon, static_cast<std::size_t>(n));
    }
    return std::optional<RequeteRecue>(std::move(r));
  };

  // Waits for the first bytes before the handshake, so that an idle connection does not block
  // inside SSL_accept.
  if (pret() && (ssl == nullptr || SSL_accept(ssl) == 1)) {
    if (auto requete = lire_tout()) {
      std::function<Script(const RequeteRecue&)> scenario;
      {
        std::lock_guard garde(verrou);
        // Stored before the reply begins, so a test that has its answer finds the request in
        // recues().
        recues.push_back(*requete);
        // Copied so that it runs without the lock, and a scenario may itself call recues() or
        // repondre().
        scenario = this->scenario;
      }
      const Script script = scenario(*requete);
      for (const auto& etape : script.etapes()) {
        if (arret) break;
        using G = Script::Etape::Genre;
        if (etape.genre == G::Ecrire) {
          // A failed write means the client has gone, so the remaining steps are pointless.
          if (ecrire(etape.octets) <= 0) break;
        } else if (etape.genre == G::Pause) {
          dormir(etape.duree);
        } else if (etape.genre == G::Attendre) {
          std::unique_lock v(verrou);
          reveil.wait_for(v, std::chrono::seconds(20), [&] { return liberations > 0 || arret.load(); });
          // Uses up one release, so two waits need two calls to liberer; a wait that timed out
          // uses none.
          if (liberations > 0) --liberations;
        } else {
          coupe = true;
          break;
        }
      }
    }
  }
  if (ssl != nullptr) {
    // Sends the TLS closing alert, which a cut leaves out.
    if (!coupe) SSL_shutdown(ssl);
    // Freeing the SSL object does not close a descriptor set with SSL_set_fd, hence the separate
    // close.
    SSL_free(ssl);
  }
  ::close(fd);
}

FaussePasserelle::FaussePasserelle(Certificat certificat) : interne_(std::make_shared<Interne>()) {
  std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not kill the test
  const std::string dossier = dossier_certificats();
  const char* fichier = certificat == Certificat::Serveur    ? "serveur.pem"
                        : certificat == Certificat::AutreCa  ? "autre_ca_serveur.pem"
                        : certificat == Certificat::AutreNom ? "autre_nom.pem"
                                                             : "expire.pem";
  auto& i = *interne_;
  // Without TLS the context stays null, which is what servir tests to choose plain sockets.
  i.tls = certificat != Certificat::Aucun;
  if (i.tls) i.ctx = SSL_CTX_new(TLS_server_method());
  if (i.tls &&
      (i.ctx == nullptr ||
       SSL_CTX_use_certificate_file(i.ctx, (dossier + "/" + fichier).c_str(), SSL_FILETYPE_PEM) != 1 ||
       SSL_CTX_use_PrivateKey_file(i.ctx, (dossier + "/serveur.key").c_str(), SSL_FILETYPE_PEM) != 1)) {
    throw std::runtime_error("fausse passerelle : certificat illisible");
  }
  i.ecoute = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the system for a free port; getsockname reads back which one it gave.
  a.sin_port = 0;
  socklen_t taille = sizeof a;
  if (i.ecoute < 0 || ::bind(i.ecoute, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(i.ecoute, 16) != 0 || ::getsockname(i.ecoute, reinterpret_cast<sockaddr*>(&a), &taille) != 0) {
    throw std::runtime_error("fausse passerelle : écoute impossible");
  }
  i.port = ntohs(a.sin_port);
  // Started last: a throw after this point would destroy a running std::thread and end the
  // process.
  i.accepteur = std::thread([&i] { i.accepter(); });
}

FaussePasserelle::~FaussePasserelle() {
  auto& i = *interne_;
  {
    // Set under the lock so that a waiter which has just tested the flag cannot miss the
    // notification.
    std::lock_guard garde(i.verrou);
    i.arret = true;
  }
  i.reveil.notify_all();
  // Joined before the connections are collected, so that no new one can be added afterwards.
  i.accepteur.join();
  std::vector<std::thread> connexions;
  {
    std::lock_guard garde(i.verrou);
    // Taken out so that they are joined without the lock, which the serving threads may need in
    // order to finish.
    connexions.swap(i.connexions);
  }
  for (auto& c : connexions) c.join();
}

std::string FaussePasserelle::adresse() const {
  return fmt::format("{}://127.0.0.1:{}", interne_->tls ? "https" : "http", interne_->port);
}

void FaussePasserelle::repondre(Script script) {
  // The lambda keeps the script and returns a copy per request, so one call serves many requests.
  repondre([script = std::move(script)](const RequeteRecue&) { return script; });
}

void FaussePasserelle::repondre(std::function<Script(const RequeteRecue&)> scenario) {
  std::lock_guard garde(interne_->verrou);
  // Takes effect for requests that have not yet copied the scenario; a script already playing goes
  // on.
  interne_->scenario = std::move(scenario);
}

std::vector<RequeteRecue> FaussePasserelle::recues() const {
  std::lock_guard garde(interne_->verrou);
  return interne_->recues;
}

void FaussePasserelle::liberer() {
  {
    std::lock_guard garde(interne_->verrou);
    ++interne_->liberations;
  }
  // Wakes all the waiters, but only as many go on as there are releases to take.
  interne_->reveil.notify_all();
}

Passerelle passerelle_essai(std::string_view base, std::chrono::milliseconds delai_lecture,
                            std::string_view version, bool http_boucle_locale) {
  detail::OptionsClient options;
  options.http_boucle_locale = http_boucle_locale;
  options.agent = "VANTREL-Desktop/" + std::string(version);
  options.delai_lecture = delai_lecture;
  // The client checks the gateway against the test authority, so a certificate from another
  // authority can be told apart.
  options.fichier_ca = dossier_certificats() + "/ca.pem";
  auto client = detail::Client::creer(std::move(options));
  if (!client) throw std::runtime_error(client.error().message());
  return Passerelle(std::string(base), std::move(*client));
}

}  // namespace vantrel_passerelle::essai
