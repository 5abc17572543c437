// The system's secret store on Linux: the Secret Service (org.freedesktop.secrets) on the user's
// session bus, through libsecret, for one generic item per (service, account) in the default
// collection.
//
// Each `ouvrir` probes the bus on a connection of its own, with short time-outs, so that a session
// without a Secret Service answers at once instead of after the library's 25-second call time-out;
// then it makes a new service proxy (never the library's cached one, so a keyring that restarted is
// seen afresh), dropped with the `Service`.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ostrevia_local::stockage::secrets {

// A failure, with the text carried by `ErreurStockage::Trousseau`.
struct Echec {
  std::string texte;
};

class Service {
 public:
  // The Secret Service of the session bus; none when there is no session bus or nothing owns or can
  // activate the service name ("Couldn't access platform secure storage: …" when it is there but
  // cannot be reached or started).
  static std::expected<std::optional<Service>, Echec> ouvrir();

  Service(Service&&) noexcept;
  Service& operator=(Service&&) noexcept;
  ~Service();

  // The secret bytes of the item (service, account), or none when no item matches and the default
  // collection is unlocked. A locked matching item, or a locked default collection, is a failure:
  // a locked keyring answers as if empty, and a new key must never be made on that belief. Nothing
  // here ever asks for an unlock.
  std::expected<std::optional<std::string>, Echec> lire(std::string_view service, std::string_view account);

  // Stores `secret` as the item's data in the default collection, replacing the data of an existing
  // item.
  std::expected<void, Echec> ecrire(std::string_view service, std::string_view account, std::string_view secret);

  // Deletes every matching item; no item is success. A locked item is a failure.
  std::expected<void, Echec> supprimer(std::string_view service, std::string_view account);

 private:
  struct Etat;
  explicit Service(std::unique_ptr<Etat> etat);
  std::unique_ptr<Etat> etat_;
};

}  // namespace ostrevia_local::stockage::secrets
