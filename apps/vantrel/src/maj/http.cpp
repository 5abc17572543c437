/*
 * Performs one blocking GET through libcurl and returns the status and body, or a French sentence.
 * `obtenir` checks the address, sets up the handle and runs the transfer; meanwhile libcurl calls
 * `en_tete` for the header lines and `reception` for the body chunks. Both callbacks work on the
 * same `Transfert`, where the first leaves the announced length and the second applies the cap,
 * stores the bytes and reports progress. `obtenir` then reads the outcome from it and from
 * libcurl's code.
 */
#include "maj/http.hpp"

#include <curl/curl.h>
#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <string_view>

#include "config/construction.hpp"
#include "vantrel_passerelle/passerelle.hpp"

namespace vantrel_maj {

namespace {

// Lives on `obtenir`'s stack for one transfer; `trop_grand` tells it that the callback stopped on
// the cap and not for another reason.
struct Transfert {
  uint64_t plafond = 0;
  std::optional<uint64_t> annonce;
  bool trop_grand = false;
  const SuiviReception* suivi = nullptr;
  std::vector<uint8_t> corps;
};

std::optional<uint64_t> entier_non_signe(std::string_view v) {
  // Nineteen digits at most reach 9999999999999999999, below 2^64, so the sum cannot overflow;
  // longer values count as no length.
  if (v.empty() || v.size() > 19 || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  uint64_t n = 0;
  for (char c : v) n = n * 10 + static_cast<uint64_t>(c - '0');
  return n;
}

// Must return the full line length, even for lines it ignores, or libcurl aborts the transfer.
size_t en_tete(char* donnees, size_t taille, size_t nombre, void* p) {
  auto& t = *static_cast<Transfert*>(p);
  std::string_view ligne(donnees, taille * nombre);
  // Each answer (a redirect's, then the final one's) starts with its status line.
  if (ligne.starts_with("HTTP/")) {
    // Forgets a redirect's length, which says nothing about the final body.
    t.annonce.reset();
    return ligne.size();
  }
  constexpr std::string_view kNom = "content-length:";
  if (ligne.size() < kNom.size()) return ligne.size();
  for (size_t i = 0; i < kNom.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(ligne[i])) != kNom[i]) return ligne.size();
  std::string_view valeur = ligne.substr(kNom.size());
  while (!valeur.empty() && (valeur.front() == ' ' || valeur.front() == '\t')) valeur.remove_prefix(1);
  while (!valeur.empty() && (valeur.back() == '\r' || valeur.back() == '\n' || valeur.back() == ' ' ||
                             valeur.back() == '\t'))
    valeur.remove_suffix(1);
  t.annonce = entier_non_signe(valeur);
  return ligne.size();
}

size_t reception(char* donnees, size_t taille, size_t nombre, void* p) {
  auto& t = *static_cast<Transfert*>(p);
  const size_t n = taille * nombre;
  // Tested before storing, so `corps` never exceeds the cap; a body of exactly `plafond` bytes
  // passes. A too large announced length stops the first chunk.
  if ((t.annonce && *t.annonce > t.plafond) || t.corps.size() + n > t.plafond) {
    t.trop_grand = true;
    return CURL_WRITEFUNC_ERROR;
  }
  t.corps.insert(t.corps.end(), donnees, donnees + n);
  // The default `suivi` is an empty function, and calling it would throw.
  if (t.suivi != nullptr && *t.suivi) (*t.suivi)(n, t.annonce);
  return n;
}

std::string cause(CURLcode code, const char* detail) {
  std::string_view texte;
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL: texte = "seules les adresses https sont acceptées"; break;
    case CURLE_OPERATION_TIMEDOUT: texte = "le serveur ne répond plus (délai dépassé)"; break;
    case CURLE_COULDNT_RESOLVE_HOST: texte = "nom du serveur introuvable"; break;
    case CURLE_COULDNT_RESOLVE_PROXY: texte = "nom du mandataire introuvable"; break;
    case CURLE_COULDNT_CONNECT: texte = "connexion au serveur impossible"; break;
    case CURLE_PEER_FAILED_VERIFICATION: texte = "certificat du serveur refusé"; break;
    case CURLE_SSL_CONNECT_ERROR: texte = "échec de la connexion sécurisée"; break;
    case CURLE_TOO_MANY_REDIRECTS: texte = "trop de redirections"; break;
    case CURLE_URL_MALFORMAT: texte = "adresse mal formée"; break;
    default: texte = "échec de l'échange avec le serveur"; break;
  }
  // libcurl's own detail is more precise than its generic text, which serves when the buffer
  // stayed empty.
  if (detail != nullptr && detail[0] != '\0') return fmt::format("{} ({})", texte, detail);
  return fmt::format("{} ({})", texte, curl_easy_strerror(code));
}

bool https(const std::string& url) {
  return url.size() >= 8 && std::equal(url.begin(), url.begin() + 8, "https://", [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

}  // namespace

bool adresse_permise(const std::string& url, const ReglagesHttp& reglages) {
  return https(url) || (reglages.http_boucle_locale && vantrel_passerelle::adresse_http_boucle_locale(url));
}

std::expected<ReponseHttp, std::string> obtenir(const std::string& url, uint64_t plafond, const ReglagesHttp& reglages,
                                                const SuiviReception& suivi) {
  static std::once_flag init;
  // libcurl's global set-up must run once before any handle is made, even with calls from several
  // threads.
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  const auto echec = [&](std::string_view pourquoi) {
    return std::unexpected(fmt::format("téléchargement de {} impossible : {}", url, pourquoi));
  };
  // The scheme is checked here too, so that no other protocol is ever tried.
  if (!adresse_permise(url, reglages)) return echec("seules les adresses https sont acceptées");
  // After the check above, an address that is not https can only be the permitted loopback one.
  const bool http_local = !https(url);
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return echec("libcurl ne s'initialise pas");
  Transfert t;
  t.plafond = plafond;
  t.suivi = &suivi;
  char detail[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Only the scheme of this address is enabled. Redirects have their own list, so even a local
  // http address can lead only to https.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, http_local ? "http" : "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // Keeps libcurl from using signals for its timeouts, which does not suit a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, reglages.delai_connexion_s);
  // Together with the next option this bounds a stall, not the whole duration: a slow download may
  // go on as long as bytes keep coming.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, reglages.delai_inactivite_s);
  // Lets libcurl give up as soon as a too large length is announced; `reception` covers bodies
  // without one.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(plafond));
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Vantrel/" VANTREL_VERSION);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, en_tete);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, reception);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
#ifdef VANTREL_MAJ_CA_TEST
  if (!reglages.ca_fichier.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, reglages.ca_fichier.c_str());
#endif
  const CURLcode r = curl_easy_perform(c);
  // Tested before the general failure, because a stop by `reception` would otherwise show as a
  // mere write error.
  if (t.trop_grand || r == CURLE_FILESIZE_EXCEEDED)
    return echec(fmt::format("la réponse dépasse la taille permise ({} octets)", plafond));
  if (r != CURLE_OK) return echec(cause(r, detail));
  ReponseHttp reponse;
  // An HTTP error is no failure here: a 404 comes back with its page as the body, so the caller
  // must look at `statut`.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reponse.statut);
  reponse.corps = std::move(t.corps);
  return reponse;
}

}  // namespace vantrel_maj
