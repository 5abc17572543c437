// The HTTP engine under `Passerelle`: one libcurl multi handle driven by one network thread. Callers
// hand it a request and a receiver; every callback of the receiver runs on the network thread, and
// `fin` is called exactly once per request, even when the client is destroyed first.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "vantrel_passerelle/passerelle.hpp"

namespace vantrel_passerelle::detail {

struct OptionsClient {
  std::string agent;  // user agent, checked as a header value
  std::chrono::milliseconds delai_connexion{15'000};
  // Silence allowed before the reply's head and then between two header lines or body pieces.
  std::chrono::milliseconds delai_lecture{180'000};
  // Test builds only: trust this CA file alone instead of the system's store.
  std::optional<std::string> fichier_ca;
  // Test builds only: plain HTTP is also allowed, to 127.0.0.1 and nowhere else.
  bool http_boucle_locale = false;
};

class Recepteur {
 public:
  virtual ~Recepteur() = default;
  // The final head (interim 1xx heads are skipped). An error ends the exchange with it, unread.
  virtual std::optional<ErreurPasserelle> tete(const Tete&) { return std::nullopt; }
  // One body piece as the network delivers it. An error ends the exchange with it.
  virtual std::optional<ErreurPasserelle> piece(std::string_view) { return std::nullopt; }
  // Once: nothing at a clean end of the body, otherwise the error that ended the exchange.
  virtual void fin(std::optional<ErreurPasserelle> erreur) = 0;
};

// Largest reply head accepted (all its lines together).
inline constexpr std::size_t kTeteMax = std::size_t{256} << 10;

class Client {
 public:
  static std::expected<std::shared_ptr<Client>, ErreurPasserelle> creer(OptionsClient options);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Queues the request; the network thread adds it at once.
  void lancer(Demande demande, std::unique_ptr<Recepteur> recepteur);

  struct Interne;

 private:
  Client(std::shared_ptr<Interne> interne, std::thread fil);
  // Shared with the network thread, which outlives the client when the last reference to the client
  // is dropped on that very thread (from a continuation).
  std::shared_ptr<Interne> interne_;
  std::thread fil_;
};

}  // namespace vantrel_passerelle::detail
