/*
 * Runs HTTP exchanges on a single network thread. `lancer` puts a `Transfert` in a queue guarded
 * by a mutex, and `boucle` takes it out, has `preparer` configure its easy handle and drives the
 * active handles through one multi handle. The header and body callbacks recover their `Transfert`
 * from the user pointer, pass what arrives to the receiver and record the error that stops the
 * exchange. `terminer` turns that error, or libcurl's result code, into the receiver's final
 * `fin`. Destroying the client sets the stop flag and wakes the loop, which then ends what is left
 * with an error.
 */
#include "client/client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace vantrel_passerelle::detail {
namespace {

using Horloge = std::chrono::steady_clock;

// Folds only A to Z by hand, so the result does not depend on the locale: "Content-Type" equals
// "content-type", and bytes outside ASCII must match exactly.
bool egal_sans_casse(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto bas = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return bas(x) == bas(y);
  });
}

// A header name is an HTTP token: visible ASCII without separators.
bool nom_entete_valide(std::string_view nom) {
  if (nom.empty()) return false;
  static constexpr std::string_view kSeparateurs = "()<>@,;:\\\"/[]?={} \t";
  return std::ranges::all_of(nom, [](char c) {
    // The cast puts bytes from 0x80 up at 128 to 255 whatever the sign of `char`, so the upper
    // bound rejects them together with DEL.
    const auto u = static_cast<unsigned char>(c);
    return u > 32 && u < 127 && kSeparateurs.find(c) == std::string_view::npos;
  });
}

// Proxies come from the environment as libcurl reads them, but loopback is always reached directly.
std::string sans_proxy() {
  const char* env = std::getenv("no_proxy");
  // An empty lower-case variable counts as unset and gives way to the upper-case one.
  if (env == nullptr || *env == '\0') env = std::getenv("NO_PROXY");
  std::string liste = env != nullptr ? env : "";
  // libcurl takes "*" as "every host" only when it is the whole value; with more entries appended
  // it would lose that meaning.
  if (liste == "*") return liste;
  if (!liste.empty()) liste += ",";
  return liste + "127.0.0.1,localhost,::1";
}

// One exchange from queue to completion, owning its libcurl objects. libcurl holds its address as
// callback data, so it stays in one place on the heap and only the `unique_ptr` to it moves.
struct Transfert {
  Client::Interne* client = nullptr;
  CURL* easy = nullptr;
  curl_slist* entetes = nullptr;
  curl_mime* mime = nullptr;
  Demande demande;
  std::unique_ptr<Recepteur> recepteur;
  Tete tete;
  bool tete_finie = false;
  // Header bytes received so far; interim heads and trailers count too, as it is never reset.
  std::size_t taille_tete = 0;
  std::optional<ErreurPasserelle> erreur;
  Horloge::time_point echeance;
  // libcurl writes here while the easy handle lives, so the buffer must last as long as the
  // handle. It starts empty, which `terminer` reads as "no detailed message".
  char tampon_erreur[CURL_ERROR_SIZE] = {};

  Transfert() = default;
  Transfert(const Transfert&) = delete;
  Transfert& operator=(const Transfert&) = delete;
  ~Transfert() {
    // The easy handle goes first because it still refers to the form and the header list freed
    // after it.
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (mime != nullptr) curl_mime_free(mime);
    if (entetes != nullptr) curl_slist_free_all(entetes);
  }

  // Runs one of the receiver's steps from a libcurl callback: `n` lets the transfer go on, 0 ends it
  // with the step's error (or `Inattendue` if the step threw).
  template <class F>
  std::size_t consulter(std::size_t n, F&& etape) {
    // The callers are libcurl's C frames, which an exception must not cross.
    try {
      if (auto e = etape()) {
        erreur = std::move(e);
        return 0;
      }
    } catch (...) {
      erreur = ErreurPasserelle::Inattendue{};
      return 0;
    }
    return n;
  }

  // Has no guard against a second call: `fin` runs once because each path gives up the transfer
  // right after calling this.
  void finir(std::optional<ErreurPasserelle> issue) {
    try {
      recepteur->fin(std::move(issue));
    } catch (...) {
      // A receiver's failure cannot be reported anywhere further; the transfer is over either way.
    }
  }
};

}  // namespace

struct Client::Interne {
  OptionsClient options;
  std::string proxy_exclu = sans_proxy();
  CURLM* multi = nullptr;

  std::mutex verrou;
  std::vector<std::unique_ptr<Transfert>> file;  // guarded by `verrou`
  bool arret = false;                            // guarded by `verrou`

  // Keyed by easy handle, since that is what libcurl's completion messages carry.
  std::unordered_map<CURL*, std::unique_ptr<Transfert>> actifs;  // network thread only

  ~Interne() {
    if (multi != nullptr) curl_multi_cleanup(multi);
  }

  void boucle();
  std::optional<ErreurPasserelle> preparer(Transfert& t);
  void terminer(CURL* easy, CURLcode code);
  // Grants a full new read delay from now. With the default 180 s, a piece received at second 100
  // moves the deadline to second 280.
  void rearmer(Transfert& t) const { t.echeance = Horloge::now() + options.delai_lecture; }

  static std::size_t sur_entete(char* donnees, std::size_t taille, std::size_t nombre, void* utilisateur);
  static std::size_t sur_corps(char* donnees, std::size_t taille, std::size_t nombre, void* utilisateur);
};

// Receives one header line per call and works as a small state machine: a status line starts a
// head afresh, field lines fill it, and the empty line closes it. Returning 0 makes libcurl abort
// the transfer.
std::size_t Client::Interne::sur_entete(char* donnees, std::size_t taille, std::size_t nombre,
                                        void* utilisateur) {
  auto& t = *static_cast<Transfert*>(utilisateur);
  const std::size_t n = taille * nombre;
  t.client->rearmer(t);
  t.taille_tete += n;
  if (t.taille_tete > kTeteMax) {
    t.erreur = ErreurPasserelle::Reseau{"en-tête de réponse trop long"};
    return 0;
  }
  if (t.tete_finie) return n;  // trailers after a chunked body
  std::string_view ligne(donnees, n);
  while (!ligne.empty() && (ligne.back() == '\n' || ligne.back() == '\r')) ligne.remove_suffix(1);

  if (ligne.starts_with("HTTP/")) {
    // A new head begins: the last status line wins, so a 1xx head before it counts for nothing.
    const auto espace = ligne.find(' ');
    // "HTTP/1.1 204 No Content" yields "204". A line without a space, or with fewer than three
    // characters after it, fails the length check below.
    const std::string_view code =
        espace == std::string_view::npos ? std::string_view{} : ligne.substr(espace + 1, 3);
    if (code.size() != 3 || !std::ranges::all_of(code, [](char c) { return c >= '0' && c <= '9'; })) {
      t.erreur = ErreurPasserelle::Reseau{"ligne d'état illisible"};
      return 0;
    }
    t.tete.statut =
        static_cast<std::uint16_t>((code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0'));
    t.tete.entetes.clear();
    return n;
  }
  if (ligne.empty()) {
    if (t.tete.statut < 200) {  // interim head
      t.tete = Tete{};
      return n;
    }
    // Set before the receiver is consulted; from here on header lines are only counted, no longer
    // parsed.
    t.tete_finie = true;
    return t.consulter(n, [&] { return t.recepteur->tete(t.tete); });
  }
  const auto deux_points = ligne.find(':');
  // A line without a colon is skipped rather than failing the exchange.
  if (deux_points == std::string_view::npos) return n;
  std::string_view valeur = ligne.substr(deux_points + 1);
  while (!valeur.empty() && (valeur.front() == ' ' || valeur.front() == '\t')) valeur.remove_prefix(1);
  while (!valeur.empty() && (valeur.back() == ' ' || valeur.back() == '\t')) valeur.remove_suffix(1);
  t.tete.entetes.emplace_back(std::string(ligne.substr(0, deux_points)), std::string(valeur));
  return n;
}

std::size_t Client::Interne::sur_corps(char* donnees, std::size_t taille, std::size_t nombre,
                                       void* utilisateur) {
  auto& t = *static_cast<Transfert*>(utilisateur);
  const std::size_t n = taille * nombre;
  t.client->rearmer(t);
  // The view points into libcurl's buffer and is valid only during this call; a receiver that
  // needs the bytes later must copy them.
  return t.consulter(n, [&] { return t.recepteur->piece(std::string_view(donnees, n)); });
}

// Builds the easy handle from the request. On an early return, what is already stored in `t` is
// released by its destructor, so the error paths free nothing themselves.
std::optional<ErreurPasserelle> Client::Interne::preparer(Transfert& t) {
  const Demande& d = t.demande;
  bool accept = false;
  bool type = false;
  for (const Entete& e : d.entetes) {
    // Last line of defence: nothing that could split a header line ever reaches the wire.
    if (!nom_entete_valide(e.nom) || !valeur_entete_valide(e.valeur)) return ErreurPasserelle::Inattendue{};
    accept = accept || egal_sans_casse(e.nom, "accept");
    type = type || egal_sans_casse(e.nom, "content-type");
  }
  if (!accept) t.entetes = curl_slist_append(t.entetes, "accept: */*");
  // A request without a body carries no content type (libcurl would announce a form).
  if (!type && !d.partie && d.corps.empty()) t.entetes = curl_slist_append(t.entetes, "Content-Type:");
  for (const Entete& e : d.entetes) {
    // "name;" is libcurl's way of sending a header with an empty value ("name:" would remove it).
    const std::string ligne = e.valeur.empty() ? e.nom + ";" : e.nom + ": " + e.valeur;
    // Appending returns null on failure and leaves the old list intact, so the result is checked
    // before it replaces `t.entetes`; otherwise the list would leak.
    curl_slist* suite = curl_slist_append(t.entetes, ligne.c_str());
    if (suite == nullptr) return ErreurPasserelle::Reseau{"mémoire insuffisante"};
    t.entetes = suite;
  }
  // libcurl would otherwise ask for "100-continue" before a large body.
  curl_slist* suite = curl_slist_append(t.entetes, "Expect:");
  if (suite == nullptr) return ErreurPasserelle::Reseau{"mémoire insuffisante"};
  t.entetes = suite;

  t.easy = curl_easy_init();
  if (t.easy == nullptr) return ErreurPasserelle::Reseau{"initialisation de la requête impossible"};
  CURL* h = t.easy;
  CURLcode c = CURLE_OK;
  // The first failure sticks and later options are skipped, so one check at the end covers them
  // all. `curl_easy_setopt` is variadic: each value must already have the exact type libcurl
  // expects, hence the casts to `long` and `curl_off_t`.
  auto regler = [&](CURLoption option, auto valeur) {
    if (c == CURLE_OK) c = curl_easy_setopt(h, option, valeur);
  };
  regler(CURLOPT_PRIVATE, static_cast<void*>(&t));
  regler(CURLOPT_ERRORBUFFER, t.tampon_erreur);
  // Keeps libcurl from using signals for its time-outs, which would disturb a process with several
  // threads.
  regler(CURLOPT_NOSIGNAL, 1L);
  regler(CURLOPT_URL, d.adresse.c_str());
  // Plain HTTP needs both the option and a loopback address; with either missing the handle
  // accepts HTTPS alone.
  const bool http_local = options.http_boucle_locale && adresse_http_boucle_locale(d.adresse);
  regler(CURLOPT_PROTOCOLS_STR, http_local ? "http" : "https");
  regler(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // A redirect is delivered to the receiver like other replies, so the request and its headers are
  // not sent on to another host.
  regler(CURLOPT_FOLLOWLOCATION, 0L);
  regler(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // This is the lowest version accepted; TLS 1.3 can still be negotiated.
  regler(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  regler(CURLOPT_SSL_VERIFYPEER, 1L);
  regler(CURLOPT_SSL_VERIFYHOST, 2L);
  regler(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.delai_connexion.count()));
  regler(CURLOPT_USERAGENT, options.agent.c_str());
  regler(CURLOPT_NOPROXY, proxy_exclu.c_str());
  // Without this, a proxy's own "200" answer to CONNECT would pass through `sur_entete` and be
  // taken for the final head.
  regler(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  regler(CURLOPT_HEADERFUNCTION, &Interne::sur_entete);
  regler(CURLOPT_HEADERDATA, static_cast<void*>(&t));
  regler(CURLOPT_WRITEFUNCTION, &Interne::sur_corps);
  regler(CURLOPT_WRITEDATA, static_cast<void*>(&t));
  regler(CURLOPT_HTTPHEADER, t.entetes);
  if (options.fichier_ca) {
    regler(CURLOPT_CAINFO, options.fichier_ca->c_str());
    // Clears the default certificate directory, so that only the given file is trusted.
    regler(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  if (d.partie) {
    // libcurl percent-encodes '"', CR and LF in the file name, so it cannot break the part's headers.
    t.mime = curl_mime_init(h);
    curl_mimepart* partie = t.mime == nullptr ? nullptr : curl_mime_addpart(t.mime);
    if (partie == nullptr) return ErreurPasserelle::Reseau{"mémoire insuffisante"};
    const Partie& p = *d.partie;
    if (c == CURLE_OK) c = curl_mime_name(partie, p.nom.c_str());
    if (c == CURLE_OK) c = curl_mime_filename(partie, p.fichier.c_str());
    if (c == CURLE_OK) c = curl_mime_type(partie, p.type.c_str());
    if (c == CURLE_OK) c = curl_mime_data(partie, p.octets.data(), p.octets.size());
    // The form already implies POST; this option only replaces the verb on the request line.
    if (d.methode != "POST") regler(CURLOPT_CUSTOMREQUEST, d.methode.c_str());
    regler(CURLOPT_MIMEPOST, t.mime);
  } else if (d.methode == "GET" && d.corps.empty()) {
    regler(CURLOPT_HTTPGET, 1L);
  } else {
    if (d.methode != "POST") regler(CURLOPT_CUSTOMREQUEST, d.methode.c_str());
    // The explicit size lets the body contain zero bytes, and an empty body gives size 0.
    regler(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(d.corps.size()));
    // libcurl does not copy this buffer: `t.demande.corps` must stay unchanged until the handle is
    // cleaned up.
    regler(CURLOPT_POSTFIELDS, d.corps.data());
  }
  if (c != CURLE_OK) return ErreurPasserelle::Reseau{curl_easy_strerror(c)};
  return std::nullopt;
}

// Ends one active transfer, whether libcurl finished it or its idle deadline passed. A handle no
// longer in `actifs` is ignored.
void Client::Interne::terminer(CURL* easy, CURLcode code) {
  auto it = actifs.find(easy);
  if (it == actifs.end()) return;
  std::unique_ptr<Transfert> t = std::move(it->second);
  actifs.erase(it);
  // The handle must leave the multi handle before `t` goes out of scope and cleans it up.
  curl_multi_remove_handle(multi, easy);
  std::optional<ErreurPasserelle> issue;
  // The recorded error comes first: when a callback refuses data, libcurl reports only a generic
  // write error.
  if (t->erreur) {
    issue = std::move(t->erreur);
  } else if (code != CURLE_OK) {
    issue = ErreurPasserelle::Reseau{t->tampon_erreur[0] != '\0' ? std::string(t->tampon_erreur)
                                                                 : std::string(curl_easy_strerror(code))};
  } else if (!t->tete_finie) {
    issue = ErreurPasserelle::Reseau{"réponse sans en-tête"};
  }
  t->finir(std::move(issue));
}

// Each pass adds the queued requests, lets libcurl work, completes what has finished or expired,
// then sleeps until the next event.
void Client::Interne::boucle() {
  for (;;) {
    std::vector<std::unique_ptr<Transfert>> nouveaux;
    {
      std::lock_guard garde(verrou);
      if (arret) break;
      // Swapping keeps the lock short. Receivers are called without it, so one may call `lancer`
      // from a callback without deadlock.
      nouveaux.swap(file);
    }
    for (auto& t : nouveaux) {
      if (auto e = preparer(*t)) {
        t->finir(std::move(e));
        continue;
      }
      rearmer(*t);
      if (const CURLMcode m = curl_multi_add_handle(multi, t->easy); m != CURLM_OK) {
        t->finir(ErreurPasserelle::Reseau{curl_multi_strerror(m)});
        continue;
      }
      CURL* cle = t->easy;
      actifs.emplace(cle, std::move(t));
    }

    int en_cours = 0;
    curl_multi_perform(multi, &en_cours);
    // Completions are collected first because `terminer` removes handles from the multi handle,
    // after which a message's pointer is no longer valid.
    std::vector<std::pair<CURL*, CURLcode>> finis;
    int restants = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &restants)) {
      if (m->msg == CURLMSG_DONE) finis.emplace_back(m->easy_handle, m->data.result);
    }
    for (auto [easy, code] : finis) terminer(easy, code);

    // Our own idle deadline: libcurl's low-speed limit counts whole seconds and its time-out is total.
    const auto maintenant = Horloge::now();
    auto prochaine = maintenant + std::chrono::seconds(1);
    std::vector<CURL*> echus;
    for (auto& [easy, t] : actifs) {
      if (t->echeance <= maintenant) {
        t->erreur = ErreurPasserelle::Reseau{
            fmt::format("aucune donnée reçue pendant {} ms", options.delai_lecture.count())};
        // Only noted here: `terminer` erases from `actifs`, which would invalidate this loop's
        // iterator.
        echus.push_back(easy);
      } else {
        prochaine = std::min(prochaine, t->echeance);
      }
    }
    for (CURL* easy : echus) terminer(easy, CURLE_OPERATION_TIMEDOUT);

    // The cast truncates, so 1 ms is added: with 0.4 ms left the wait is 1 ms instead of a run of
    // zero waits. A deadline already passed is clamped to 0.
    const auto attente = std::chrono::duration_cast<std::chrono::milliseconds>(prochaine - Horloge::now());
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<std::int64_t>(attente.count() + 1, 0)),
                    nullptr);
  }

  // Stopped: whatever is still running or queued ends now, each with its one completion.
  std::vector<std::unique_ptr<Transfert>> restes;
  {
    std::lock_guard garde(verrou);
    // The stop flag is never cleared and `lancer` checks it under this lock, so nothing can join
    // the queue after this swap.
    restes.swap(file);
  }
  for (auto& [easy, t] : actifs) {
    curl_multi_remove_handle(multi, easy);
    restes.push_back(std::move(t));
  }
  actifs.clear();
  for (auto& t : restes) t->finir(ErreurPasserelle::Reseau{"client arrêté"});
}

Client::Client(std::shared_ptr<Interne> interne, std::thread fil)
    : interne_(std::move(interne)), fil_(std::move(fil)) {}

Client::~Client() {
  {
    std::lock_guard garde(interne_->verrou);
    interne_->arret = true;
  }
  curl_multi_wakeup(interne_->multi);
  // A thread cannot join itself. Once detached, it keeps `Interne` alive through the pointer
  // captured in `creer` until `boucle` returns.
  if (fil_.get_id() == std::this_thread::get_id()) {
    fil_.detach();  // dropped from a continuation on the network thread: it winds down by itself
  } else {
    fil_.join();
  }
}

std::expected<std::shared_ptr<Client>, ErreurPasserelle> Client::creer(OptionsClient options) {
  static std::once_flag init;
  static CURLcode init_code = CURLE_OK;
  // Global initialisation runs once per process; its result is kept, so a failure is reported to
  // later callers too.
  std::call_once(init, [] { init_code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (init_code != CURLE_OK) return std::unexpected(ErreurPasserelle::Reseau{curl_easy_strerror(init_code)});
  if (!valeur_entete_valide(options.agent)) {
    return std::unexpected(ErreurPasserelle::Reseau{"agent utilisateur invalide (octet de contrôle)"});
  }
  auto interne = std::make_shared<Interne>();
  interne->options = std::move(options);
  interne->multi = curl_multi_init();
  if (interne->multi == nullptr) {
    return std::unexpected(ErreurPasserelle::Reseau{"initialisation du client HTTP impossible"});
  }
  std::thread fil;
  try {
    // The options and the multi handle are set before the thread starts, which is why the loop
    // reads them without the lock.
    fil = std::thread([interne] { interne->boucle(); });
  } catch (const std::system_error& e) {
    return std::unexpected(ErreurPasserelle::Reseau{e.what()});
  }
  return std::shared_ptr<Client>(new Client(std::move(interne), std::move(fil)));
}

void Client::lancer(Demande demande, std::unique_ptr<Recepteur> recepteur) {
  auto t = std::make_unique<Transfert>();
  t->client = interne_.get();
  t->demande = std::move(demande);
  t->recepteur = std::move(recepteur);
  {
    std::lock_guard garde(interne_->verrou);
    // `t` is moved only if the queue accepts it; a pointer still set after the block means the
    // client has stopped.
    if (!interne_->arret) {
      interne_->file.push_back(std::move(t));
    }
  }
  if (t) {
    t->finir(ErreurPasserelle::Reseau{"client arrêté"});
    return;
  }
  // Interrupts the poll, which could otherwise sleep for up to a second before seeing the request.
  curl_multi_wakeup(interne_->multi);
}

}  // namespace vantrel_passerelle::detail
