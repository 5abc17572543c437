// An in-process HTTPS gateway on 127.0.0.1 for the client's tests: a free port, a certificate of the
// test CA (or one the client must refuse), a script per request that writes raw bytes, pauses,
// waits for the test, or cuts the connection, and a record of every request received with its
// headers in arrival order and its exact body.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "vantrel_passerelle/passerelle.hpp"

namespace vantrel_passerelle::essai {

using Entetes = std::vector<std::pair<std::string, std::string>>;

// The folder the certificates are made in (by the test fixture, or on first use).
std::string dossier_certificats();

// `Aucun`: plain HTTP, for the test-only loopback exception.
enum class Certificat { Serveur, AutreCa, AutreNom, Expire, Aucun };

struct RequeteRecue {
  std::string methode;
  std::string cible;
  Entetes entetes;  // names as received, in order
  std::string corps;

  // Value of the first header of that name (any case).
  std::optional<std::string> entete(std::string_view nom) const;
  std::size_t nombre(std::string_view nom) const;
};

class Script {
 public:
  struct Etape {
    enum class Genre { Ecrire, Pause, Attendre, Couper } genre;
    std::string octets;
    std::chrono::milliseconds duree{0};
  };

  Script& brut(std::string octets);
  // A reply head; chunked (with "Connection: close") unless the status carries no body.
  Script& tete(int statut, const Entetes& entetes = {});
  Script& morceau(std::string_view octets);  // one chunk
  Script& fin();                             // the last, empty chunk
  Script& pause(std::chrono::milliseconds duree);
  Script& attendre();  // until the test calls `FaussePasserelle::liberer`
  Script& couper();    // closes the connection at once, without TLS close_notify

  // A whole reply: head, body as one chunk (if any), end.
  static Script reponse(int statut, std::string_view corps = {}, const Entetes& entetes = {});

  const std::vector<Etape>& etapes() const { return etapes_; }

 private:
  std::vector<Etape> etapes_;
  bool sans_corps_ = false;
};

class FaussePasserelle {
 public:
  explicit FaussePasserelle(Certificat certificat = Certificat::Serveur);
  ~FaussePasserelle();
  FaussePasserelle(const FaussePasserelle&) = delete;
  FaussePasserelle& operator=(const FaussePasserelle&) = delete;

  std::string adresse() const;  // "https://127.0.0.1:{port}" ("http://" without TLS)

  // The script played for every following request (by default an empty 200).
  void repondre(Script script);
  void repondre(std::function<Script(const RequeteRecue&)> scenario);

  std::vector<RequeteRecue> recues() const;
  // Lets one waiting `attendre()` go on.
  void liberer();

  struct Interne;

 private:
  std::shared_ptr<Interne> interne_;
};

// One part of a multipart/form-data body, as a server reads it.
struct PartieRecue {
  Entetes entetes;  // the part's header lines, names as received
  std::string corps;
};
// The parts of a request whose content type is multipart/form-data with a boundary; none when the
// request is not one, or its body does not follow the boundary's framing exactly.
std::optional<std::vector<PartieRecue>> lire_multipart(const RequeteRecue& requete);
// A parameter of a header value such as `form-data; name="file"; filename="a.txt"`, unquoted.
std::optional<std::string> parametre(std::string_view valeur, std::string_view nom);

// A client that trusts only the test CA, with the idle deadline given; `http_boucle_locale` also lets
// it speak plain HTTP to 127.0.0.1.
Passerelle passerelle_essai(std::string_view base,
                            std::chrono::milliseconds delai_lecture = std::chrono::seconds(180),
                            std::string_view version = "0.1.1", bool http_boucle_locale = false);

// Waits for the outcome with a bound, so that a broken exchange fails the test instead of hanging it.
template <class T>
T attendre(Issue<T> issue, std::chrono::seconds limite = std::chrono::seconds(30)) {
  auto etat = std::make_shared<std::pair<std::mutex, std::optional<T>>>();
  auto pret = std::make_shared<std::condition_variable>();
  issue.alors([etat, pret](T valeur) {
    {
      std::lock_guard garde(etat->first);
      etat->second.emplace(std::move(valeur));
    }
    pret->notify_all();
  });
  std::unique_lock verrou(etat->first);
  if (!pret->wait_for(verrou, limite, [&] { return etat->second.has_value(); })) {
    throw std::runtime_error("l'échange ne s'est pas terminé à temps");
  }
  return std::move(*etat->second);
}

}  // namespace vantrel_passerelle::essai
