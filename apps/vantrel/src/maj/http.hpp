// HTTPS GET for the updater over libcurl: https only (every redirect included), the system's
// trust store, the standard proxy variables, a size cap checked on the announced length and while
// receiving, and bounded waits.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantrel_maj {

struct ReglagesHttp {
  long delai_connexion_s = 30;   // to establish the connection
  long delai_inactivite_s = 60;  // a transfer slower than one byte a second this long is abandoned
  std::string ca_fichier;        // test builds only: the one CA trusted instead of the system's
  // The test driver only: plain http is also allowed to an address on a loopback host
  // (`vantrel_passerelle::adresse_http_boucle_locale`); redirects stay https only.
  bool http_boucle_locale = false;
};

struct ReponseHttp {
  long statut = 0;
  std::vector<uint8_t> corps;
};

// Called after every received chunk with its length and the final answer's announced
// "Content-Length" (none when absent or not an unsigned integer).
using SuiviReception = std::function<void(uint64_t longueur, std::optional<uint64_t> total)>;

// Whether `url` may be fetched with these settings: https, or plain http to a loopback host where
// the settings allow it.
bool adresse_permise(const std::string& url, const ReglagesHttp& reglages);

// GETs `url` keeping at most `plafond` body bytes. An address `adresse_permise` refuses, a redirect
// to a non-https one, a body
// (announced or received) over `plafond`, or a transport failure gives a French sentence.
std::expected<ReponseHttp, std::string> obtenir(const std::string& url, uint64_t plafond, const ReglagesHttp& reglages,
                                                const SuiviReception& suivi = {});

}  // namespace vantrel_maj
