// The gateway client's one error. It leaves the client only as its French display text
// (`message()`), which the commands hand to the page unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vantrel_passerelle {

class ErreurPasserelle {
 public:
  // Building the client, connecting, TLS, proxy, name resolution, a time-out, or a failure while
  // sending or receiving: the HTTP client's own description of the failure.
  struct Reseau {
    std::string texte;
  };
  // A reply with a status outside 200 to 299, or a request refused locally with that shape.
  struct Http {
    std::uint16_t statut = 0;
  };
  // A reply body the route needs could not be read or decoded, or a request body could not be
  // written.
  struct Inattendue {};

  using Variante = std::variant<Reseau, Http, Inattendue>;

  template <class V>
  requires std::is_constructible_v<Variante, V&&> ErreurPasserelle(V&& v)
      : v_(std::forward<V>(v)) {}  // NOLINT(google-explicit-constructor)

  const Variante& variante() const { return v_; }
  template <class V>
  bool est() const {
    return std::holds_alternative<V>(v_);
  }
  template <class V>
  const V* si() const {
    return std::get_if<V>(&v_);
  }

  // "réseau : {}", "réponse HTTP {} de la passerelle" (status in decimal), "réponse inattendue de la
  // passerelle".
  std::string message() const;

 private:
  Variante v_;
};

}  // namespace vantrel_passerelle
