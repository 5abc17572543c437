// A command call as the shell delivers it to the dispatcher: the name, the JSON arguments, the
// reply handle, the application handle; and the decoding of one argument by key.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel_shell {

class Application;

// The outcome of a command: its JSON value, or its French failure text.
using Issue = std::expected<nlohmann::ordered_json, std::string>;

// The handle through which exactly one reply is sent. Move-only; a handle dropped without a reply
// sends the failure "la commande s'est terminée sans réponse", so the page never waits for nothing.
class Reponse {
 public:
  using Envoi = std::function<void(Issue)>;
  Reponse() = default;
  explicit Reponse(Envoi envoi) : envoi_(std::move(envoi)) {}
  Reponse(Reponse&& o) noexcept : envoi_(std::exchange(o.envoi_, nullptr)) {}
  Reponse& operator=(Reponse&& o) noexcept {
    if (this != &o) {
      abandon();
      envoi_ = std::exchange(o.envoi_, nullptr);
    }
    return *this;
  }
  ~Reponse() { abandon(); }

  void envoyer(Issue issue) {
    if (auto e = std::exchange(envoi_, nullptr)) e(std::move(issue));
  }
  void succes(nlohmann::ordered_json valeur) { envoyer(std::move(valeur)); }
  void echec(std::string texte) { envoyer(std::unexpected(std::move(texte))); }
  bool envoyee() const { return !envoi_; }

 private:
  void abandon() {
    if (envoi_) echec("la commande s'est terminée sans réponse");
  }
  Envoi envoi_;
};

// A channel the page opened for one call, named in its arguments as {"__canal": C}.
class Canal {
 public:
  Canal() = default;
  Canal(Application* application, uint64_t page, uint64_t id) : application_(application), page_(page), id_(id) {}
  uint64_t id() const { return id_; }
  // Sends `message` to the page's channel; false when the channel is no longer open (its call has
  // replied or its page has gone).
  bool envoyer(const nlohmann::ordered_json& message) const;

 private:
  Application* application_ = nullptr;
  uint64_t page_ = 0;
  uint64_t id_ = 0;
};

struct Appel {
  std::string nom;
  nlohmann::ordered_json arguments;
  Reponse reponse;
  Application* application = nullptr;
  // The page load the call came from; channel messages go only to that load.
  uint64_t page = 0;
};

// The page's channel handle, as it appears among the arguments.
std::optional<uint64_t> id_canal(const nlohmann::ordered_json& valeur);

// Decoding one argument by key. Every failure is the full reply text
// "invalid args `{key}` for command `{command}`: {description}", where the description is
// "command {command} missing required key {key}" for an absent required key or arguments that are
// not an object, else a French account of the mismatch.
template <class T>
struct Decodeur;

template <class T>
std::expected<T, std::string> decoder(const Appel& appel, std::string_view cle) {
  return Decodeur<T>::decoder(appel, cle);
}

namespace detail {
std::string erreur_argument(const Appel& appel, std::string_view cle, std::string_view description);
// The member `cle`, or null when the arguments are not an object or lack it.
const nlohmann::ordered_json* membre(const Appel& appel, std::string_view cle);
std::expected<std::string, std::string> texte(const Appel&, std::string_view, const nlohmann::ordered_json&);
std::expected<uint64_t, std::string> entier(const Appel&, std::string_view, const nlohmann::ordered_json&);
std::expected<bool, std::string> booleen(const Appel&, std::string_view, const nlohmann::ordered_json&);
std::expected<std::vector<uint8_t>, std::string> octets(const Appel&, std::string_view,
                                                        const nlohmann::ordered_json&);
std::expected<std::vector<std::filesystem::path>, std::string> chemins(const Appel&, std::string_view,
                                                                       const nlohmann::ordered_json&);
std::expected<Canal, std::string> canal(const Appel&, std::string_view, const nlohmann::ordered_json&);
std::string manquante(const Appel& appel, std::string_view cle);

template <class T, auto F>
struct Requis {
  static std::expected<T, std::string> decoder(const Appel& a, std::string_view cle) {
    const auto* v = membre(a, cle);
    if (v == nullptr) return std::unexpected(manquante(a, cle));
    return F(a, cle, *v);
  }
};
}  // namespace detail

template <>
struct Decodeur<std::string> : detail::Requis<std::string, detail::texte> {};
template <>
struct Decodeur<uint64_t> : detail::Requis<uint64_t, detail::entier> {};
template <>
struct Decodeur<bool> : detail::Requis<bool, detail::booleen> {};
template <>
struct Decodeur<std::vector<uint8_t>> : detail::Requis<std::vector<uint8_t>, detail::octets> {};
template <>
struct Decodeur<std::vector<std::filesystem::path>>
    : detail::Requis<std::vector<std::filesystem::path>, detail::chemins> {};
template <>
struct Decodeur<Canal> : detail::Requis<Canal, detail::canal> {};
template <>
struct Decodeur<std::filesystem::path> {
  static std::expected<std::filesystem::path, std::string> decoder(const Appel& a, std::string_view cle) {
    auto t = Decodeur<std::string>::decoder(a, cle);
    if (!t) return std::unexpected(t.error());
    return std::filesystem::path(std::move(*t));
  }
};
template <>
struct Decodeur<std::optional<std::string>> {
  static std::expected<std::optional<std::string>, std::string> decoder(const Appel& a, std::string_view cle) {
    const auto* v = detail::membre(a, cle);
    if (v == nullptr || v->is_null()) return std::optional<std::string>();
    auto t = detail::texte(a, cle, *v);
    if (!t) return std::unexpected(t.error());
    return std::optional<std::string>(std::move(*t));
  }
};
template <>
struct Decodeur<std::optional<nlohmann::ordered_json>> {
  static std::expected<std::optional<nlohmann::ordered_json>, std::string> decoder(const Appel& a,
                                                                                    std::string_view cle) {
    const auto* v = detail::membre(a, cle);
    if (v == nullptr || v->is_null()) return std::optional<nlohmann::ordered_json>();
    return std::optional<nlohmann::ordered_json>(*v);
  }
};

}  // namespace vantrel_shell
