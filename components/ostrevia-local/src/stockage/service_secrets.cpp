/*
 * Stores, reads and deletes a secret in the desktop's Secret Service through libsecret. ouvrir()
 * first probes the session bus, and returns no service when there is nothing to talk to or an
 * error when the bus or the service fails. The Service it returns keeps the connection and the
 * libsecret proxy that the other calls use. Items are found by a schema and two attributes, and
 * locked items are reported as errors instead of being unlocked.
 */
#include "stockage/service_secrets.hpp"

#include <fmt/core.h>
#include <libsecret/secret.h>

#include <utility>

namespace ostrevia_local::stockage::secrets {

namespace {

constexpr const char* kNomService = "org.freedesktop.secrets";
constexpr int kDelaiSondeMs = 2000;       // the bus answers at once when it is there
constexpr int kDelaiDemarrageMs = 10000;  // activation starts the keyring daemon

// Built once and kept for the life of the process. The zeroed entry after the two attributes ends
// the list. With SECRET_SCHEMA_NONE the schema name takes part in matching, so changing it would
// hide the items already stored.
const SecretSchema* schema() {
  static const SecretSchema kSchema = [] {
    SecretSchema s{};
    s.name = "fr.vantrel.CleBaseLocale";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &kSchema;
}

// Owns a GError filled through `&err.e`. GLib expects the pointer to be null before each call, so
// one object serves several calls only if the code returns at the first error.
struct Erreur {
  GError* e = nullptr;
  Erreur() = default;
  Erreur(const Erreur&) = delete;
  Erreur& operator=(const Erreur&) = delete;
  ~Erreur() {
    if (e != nullptr) g_error_free(e);
  }
  std::string texte() const {
    if (e == nullptr) return "unknown error";
    if (e->message == nullptr || *e->message == '\0') return fmt::format("error code {}", e->code);
    return e->message;
  }
};

// Covers failures to reach the bus or open the service; `defaillance` covers a failed read, write
// or deletion.
Echec inaccessible(const Erreur& e) { return {fmt::format("Couldn't access platform secure storage: {}", e.texte())}; }
Echec defaillance(const Erreur& e) { return {fmt::format("Platform secure storage failure: {}", e.texte())}; }
Echec verrouille(std::string_view quoi) {
  return {fmt::format("Platform secure storage failure: {} is locked", quoi)};
}

// Owns one GLib object and releases it with `liberer`.
template <class T, void (*liberer)(T*)>
struct Tenu {
  T* p = nullptr;
  explicit Tenu(T* v) : p(v) {}
  Tenu(const Tenu&) = delete;
  Tenu& operator=(const Tenu&) = delete;
  ~Tenu() {
    if (p != nullptr) liberer(p);
  }
};

void liberer_collection(SecretCollection* c) { g_object_unref(c); }
// Releases the list nodes and the reference held on each item. A null list is simply empty.
void liberer_liste(GList* l) { g_list_free_full(l, g_object_unref); }
using Variant = Tenu<GVariant, g_variant_unref>;
using Items = Tenu<GList, liberer_liste>;
using Collection = Tenu<SecretCollection, liberer_collection>;

struct Attributs {
  GHashTable* t;
  Attributs(std::string_view service, std::string_view account) {
    // The views need not end in a zero byte, which the C call requires. secret_attributes_build
    // copies the values, so these strings can end with the constructor.
    const std::string s(service);
    const std::string a(account);
    t = secret_attributes_build(schema(), "service", s.c_str(), "account", a.c_str(), nullptr);
  }
  Attributs(const Attributs&) = delete;
  Attributs& operator=(const Attributs&) = delete;
  ~Attributs() { g_hash_table_unref(t); }
};

// Calls a method of the bus itself. Returns null with `err` set on failure, on timeout or when the
// reply is not of `type`. The call consumes the floating `parametres`, so callers do not release
// them.
GVariant* appel_bus(GDBusConnection* c, const char* methode, GVariant* parametres, const char* type, int delai,
                    Erreur& err) {
  return g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     methode, parametres, G_VARIANT_TYPE(type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                     delai, nullptr, &err.e);
}

// Whether the service name is owned, or activatable and now started: true; nothing there: false.
std::expected<bool, Echec> sonder(GDBusConnection* c) {
  Erreur err;
  Variant possede(appel_bus(c, "NameHasOwner", g_variant_new("(s)", kNomService), "(b)", kDelaiSondeMs, err));
  if (possede.p == nullptr) return std::unexpected(inaccessible(err));
  // g_variant_get writes a gboolean, which is an int; a C++ bool would be too small.
  gboolean oui = FALSE;
  g_variant_get(possede.p, "(b)", &oui);
  if (oui) return true;

  Variant activables(appel_bus(c, "ListActivatableNames", nullptr, "(as)", kDelaiSondeMs, err));
  if (activables.p == nullptr) return std::unexpected(inaccessible(err));
  bool activable = false;
  GVariantIter* noms = nullptr;
  g_variant_get(activables.p, "(as)", &noms);
  // "&s" lends the string held by the variant, so `nom` is not freed. The loop runs to the end,
  // after which the iterator is freed.
  for (const gchar* nom = nullptr; g_variant_iter_next(noms, "&s", &nom);) {
    if (g_strcmp0(nom, kNomService) == 0) activable = true;
  }
  g_variant_iter_free(noms);
  // Checked before starting anything, so a desktop without a keyring gives false and not a start
  // error.
  if (!activable) return false;

  // The reply's code is not read: newly started and already running both count as success.
  Variant demarre(appel_bus(c, "StartServiceByName", g_variant_new("(su)", kNomService, 0U), "(u)",
                            kDelaiDemarrageMs, err));
  if (demarre.p == nullptr) return std::unexpected(inaccessible(err));
  return true;
}

}  // namespace

struct Service::Etat {
  GDBusConnection* connexion = nullptr;
  SecretService* service = nullptr;
  ~Etat() {
    // The proxy is released before the connection it works on.
    if (service != nullptr) g_object_unref(service);
    if (connexion != nullptr) g_object_unref(connexion);
  }
};

Service::Service(std::unique_ptr<Etat> etat) : etat_(std::move(etat)) {}
// Defaulted here, where Etat is complete, because unique_ptr needs the full type to delete it.
Service::Service(Service&&) noexcept = default;
Service& Service::operator=(Service&&) noexcept = default;
Service::~Service() = default;

// Three outcomes: a usable service, an empty optional when there is no bus or no such service, and
// an error when one is there but fails. Each failing GLib call returns at once, which keeps `err`
// null for the next one.
std::expected<std::optional<Service>, Echec> Service::ouvrir() {
  Erreur err;
  gchar* adresse = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err.e);
  if (adresse == nullptr) return std::nullopt;  // no session bus
  auto etat = std::make_unique<Etat>();
  etat->connexion = g_dbus_connection_new_for_address_sync(
      adresse,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &err.e);
  g_free(adresse);
  if (etat->connexion == nullptr) return std::nullopt;  // an address that leads nowhere

  auto present = sonder(etat->connexion);
  if (!present) return std::unexpected(present.error());
  if (!*present) return std::nullopt;

  // libsecret works on the process's shared session connection; the probe's own connection has
  // done its job. A bus that goes away must not end the process, as the shared one does by default.
  g_object_unref(etat->connexion);
  // Assigned straight after the release above. On failure the field becomes null, so the
  // destructor does not release the old connection twice.
  etat->connexion = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err.e);
  if (etat->connexion == nullptr) return std::unexpected(inaccessible(err));
  g_dbus_connection_set_exit_on_close(etat->connexion, FALSE);
  // Asks for the session at opening, so a failure to set it up shows here and not at the first
  // read.
  etat->service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &err.e);
  if (etat->service == nullptr) return std::unexpected(inaccessible(err));
  return Service(std::move(etat));
}

std::expected<std::optional<std::string>, Echec> Service::lire(std::string_view service, std::string_view account) {
  const Attributs attributs(service, account);
  Erreur err;
  // SECRET_SEARCH_ALL returns each match instead of one. No unlock flag is passed, so the search
  // does not prompt the user.
  Items items(secret_service_search_sync(etat_->service, schema(), attributs.t,
                                         static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                         nullptr, &err.e));
  // The error is tested and not the list, because a null list is also the normal result of finding
  // nothing.
  if (err.e != nullptr) return std::unexpected(defaillance(err));
  // One locked match fails the read, even when the first item is readable.
  for (GList* l = items.p; l != nullptr; l = l->next) {
    if (secret_item_get_locked(static_cast<SecretItem*>(l->data))) return std::unexpected(verrouille("the item"));
  }
  if (items.p != nullptr) {
    SecretValue* valeur = secret_item_get_secret(static_cast<SecretItem*>(items.p->data));
    if (valeur == nullptr) return std::unexpected(Echec{"Platform secure storage failure: the item has no secret"});
    gsize taille = 0;
    const gchar* octets = secret_value_get(valeur, &taille);
    // Copied with its length, so zero bytes are kept, and before the value that owns the bytes is
    // released.
    std::optional<std::string> secret(std::in_place, octets, taille);
    secret_value_unref(valeur);
    return secret;
  }

  // No item: believed only from an unlocked default collection.
  Collection defaut(
      secret_collection_for_alias_sync(etat_->service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &err.e));
  if (err.e != nullptr) return std::unexpected(defaillance(err));
  // A locked collection could hide the item, so it gives an error. Having no default collection
  // counts as having no item.
  if (defaut.p != nullptr && secret_collection_get_locked(defaut.p)) {
    return std::unexpected(verrouille("the default collection"));
  }
  return std::optional<std::string>();
}

// An item with the same attributes in the default collection is updated, not duplicated. The label
// is for display: "a" and "b" give "a (b)".
std::expected<void, Echec> Service::ecrire(std::string_view service, std::string_view account, std::string_view secret) {
  const Attributs attributs(service, account);
  const std::string libelle = fmt::format("{} ({})", service, account);
  SecretValue* valeur = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  Erreur err;
  const gboolean ok = secret_service_store_sync(etat_->service, schema(), attributs.t, SECRET_COLLECTION_DEFAULT,
                                                libelle.c_str(), valeur, nullptr, &err.e);
  // Released before the result is tested, so both outcomes free it.
  secret_value_unref(valeur);
  if (!ok) return std::unexpected(defaillance(err));
  return {};
}

// Deletes each matching item and succeeds when there is none. The locks are checked in a first
// pass, so a locked item found there stops the call before anything is deleted.
std::expected<void, Echec> Service::supprimer(std::string_view service, std::string_view account) {
  const Attributs attributs(service, account);
  Erreur err;
  Items items(secret_service_search_sync(etat_->service, schema(), attributs.t, SECRET_SEARCH_ALL, nullptr, &err.e));
  if (err.e != nullptr) return std::unexpected(defaillance(err));
  for (GList* l = items.p; l != nullptr; l = l->next) {
    if (secret_item_get_locked(static_cast<SecretItem*>(l->data))) return std::unexpected(verrouille("the item"));
  }
  // If one deletion fails, the loop stops and the items before it stay deleted.
  for (GList* l = items.p; l != nullptr; l = l->next) {
    if (!secret_item_delete_sync(static_cast<SecretItem*>(l->data), nullptr, &err.e)) {
      return std::unexpected(defaillance(err));
    }
  }
  return {};
}

}  // namespace ostrevia_local::stockage::secrets
