// The database key: 32 random bytes kept in the system's secret store, under the item (service =
// the application identifier, account "base-locale"), as 64 lower-case hexadecimal digits.
//
// On Linux the secret store is the Secret Service of the session bus (gnome-keyring, KWallet…).
// Where a session has none at all, the key is kept instead in a file that only the user can read,
// "$XDG_CONFIG_HOME/<service>/trousseau/base-locale" (folder 0700, file 0600); once that file
// exists it is the key store, whatever runs later. The functions keep no state; callers serialise
// them (the store slot's mutex).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ostrevia_local/stockage/erreur.hpp"

namespace ostrevia_local::stockage {

// The 32 key bytes; wiped when destroyed.
struct Cle {
  std::array<std::uint8_t, 32> octets{};

  Cle() = default;
  Cle(const Cle&) = default;
  Cle& operator=(const Cle&) = default;
  ~Cle();

  friend bool operator==(const Cle&, const Cle&) = default;
};

// Two lower-case hexadecimal digits per byte, in order: {0x00, 0x0F, 0xA0} gives "000fa0".
std::string encoder(std::span<const std::uint8_t> octets);

// The key of the database of `service`. An item (or key file) of exactly 64 hexadecimal digits, in
// either case, gives its bytes; any other value is `CleIllisible` and is never rewritten. With no
// key anywhere: `CleIllisible` when the database exists (its key is lost; nothing is written),
// otherwise a new key from the system's random source, stored before it is returned. Every failure
// of the secret store, a locked keyring included, is `Trousseau`: a locked keyring looks empty and
// must never lead to a new key. Without any Secret Service, a database present and no key file is
// `Trousseau` too (its key is likely in a keyring that is not running).
std::expected<Cle, ErreurStockage> cle_systeme(std::string_view service, bool base_existe);

// The key file of `service`: "$XDG_CONFIG_HOME/<service>/trousseau/base-locale", with
// "~/.config" when XDG_CONFIG_HOME is not an absolute folder; none when neither gives one, or when
// `service` is not a single path component. Writing the file creates its missing folders, 0700.
std::optional<std::filesystem::path> chemin_fichier_cle(std::string_view service);

// Whether that key file exists as a regular file (checked without reading it or following a link).
bool fichier_cle_present(std::string_view service);

// Deletes the item and the key file of `service`; an absent one is no error.
std::expected<void, ErreurStockage> oublier_cle_systeme(std::string_view service);

}  // namespace ostrevia_local::stockage
