/*
 * Turns the JSON arguments of a command call into C++ values, or into the full error text to reply
 * with. The Decodeur templates look a key up with membre, answer manquante when it is absent, and
 * otherwise pass the value to one of the typed functions here. Those convert nothing implicitly: a
 * value of the wrong JSON type is refused, and its description is wrapped by erreur_argument.
 * Channels are decoded the same way, then send their messages through the application.
 */
#include "shell/appel.hpp"

#include <fmt/core.h>

#include <cmath>

#include "shell/application.hpp"

namespace vantrel_shell {

using Json = nlohmann::ordered_json;

bool Canal::envoyer(const Json& message) const {
  // A default-constructed channel has no application and reports false, as a closed one does.
  return application_ != nullptr && application_->envoyer_canal(page_, id_, message);
}

std::optional<uint64_t> id_canal(const Json& valeur) {
  // Exactly one member is required, so an ordinary object that happens to hold "__canal" among
  // other keys is not taken for a channel. {"__canal": 7} gives 7; 0, -7 and 7.0 give none.
  if (!valeur.is_object() || valeur.size() != 1) return std::nullopt;
  const auto it = valeur.find("__canal");
  if (it == valeur.end() || !it->is_number_unsigned()) return std::nullopt;
  const uint64_t id = it->get<uint64_t>();
  if (id == 0) return std::nullopt;
  return id;
}

namespace detail {

namespace {

// How a JSON value is named in a mismatch description.
std::string decrire(const Json& v) {
  // Numbers and booleans are quoted in the message; texts, arrays and objects are only named,
  // which keeps long content out of it.
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("booléen `{}`", v.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("entier `{}`", v.get<int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("entier `{}`", v.get<uint64_t>());
    case Json::value_t::number_float:
      // dump keeps the fraction of 2.0, so the message shows why the number was not taken as an
      // integer.
      return fmt::format("nombre à virgule `{}`", v.dump());
    case Json::value_t::string:
      return "texte";
    case Json::value_t::array:
      return "tableau";
    case Json::value_t::object:
      return "objet";
    default:
      return "valeur";
  }
}

std::string mauvais_type(const Json& v, std::string_view attendu) {
  return fmt::format("type invalide : {}, attendu {}", decrire(v), attendu);
}

}  // namespace

std::string erreur_argument(const Appel& appel, std::string_view cle, std::string_view description) {
  return fmt::format("invalid args `{}` for command `{}`: {}", cle, appel.nom, description);
}

// For key "id" of command "lire": "invalid args `id` for command `lire`: command lire missing
// required key id".
std::string manquante(const Appel& appel, std::string_view cle) {
  return erreur_argument(appel, cle, fmt::format("command {} missing required key {}", appel.nom, cle));
}

// The pointer refers into the call's arguments and holds only while they are left unchanged. A key
// present with the value null gives a non-null pointer, which lets optional decoders treat the two
// cases themselves.
const Json* membre(const Appel& appel, std::string_view cle) {
  if (!appel.arguments.is_object()) return nullptr;
  const auto it = appel.arguments.find(cle);
  return it == appel.arguments.end() ? nullptr : &*it;
}

std::expected<std::string, std::string> texte(const Appel& a, std::string_view cle, const Json& v) {
  if (!v.is_string()) return std::unexpected(erreur_argument(a, cle, mauvais_type(v, "un texte")));
  return v.get<std::string>();
}

// nlohmann keeps a non-negative integer as unsigned and a negative one as signed; 2^64 and above, and
// every number written with a fraction or exponent, arrive as floats, which are all refused.
std::expected<uint64_t, std::string> entier(const Appel& a, std::string_view cle, const Json& v) {
  // Must come first: is_number_integer is also true for unsigned values, and reading 2^63 or more
  // as int64_t would make it negative.
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer() && v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
  // A negative such as -3 is reported as a bad value, while a float or a text falls through to the
  // wrong-type message.
  if (v.is_number_integer())
    return std::unexpected(erreur_argument(
        a, cle, fmt::format("valeur invalide : entier `{}`, attendu un entier positif ou nul", v.get<int64_t>())));
  return std::unexpected(erreur_argument(a, cle, mauvais_type(v, "un entier positif ou nul")));
}

// 0, 1 and "true" are not accepted as booleans.
std::expected<bool, std::string> booleen(const Appel& a, std::string_view cle, const Json& v) {
  if (!v.is_boolean()) return std::unexpected(erreur_argument(a, cle, mauvais_type(v, "un booléen")));
  return v.get<bool>();
}

std::expected<std::vector<uint8_t>, std::string> octets(const Appel& a, std::string_view cle, const Json& v) {
  if (!v.is_array()) return std::unexpected(erreur_argument(a, cle, mauvais_type(v, "un tableau d'octets")));
  std::vector<uint8_t> sortie;
  sortie.reserve(v.size());
  size_t i = 0;
  for (const Json& e : v) {
    // The range is tested at full width before the cast to a byte, so 256 is refused and does not
    // wrap to 0. The second half admits integers stored as signed.
    const bool ok = (e.is_number_unsigned() && e.get<uint64_t>() <= 255) ||
                    (e.is_number_integer() && e.get<int64_t>() >= 0 && e.get<int64_t>() <= 255);
    // The first bad element refuses the whole array, with its index counted from 0: [1, 256] names
    // element 1.
    if (!ok)
      return std::unexpected(erreur_argument(
          a, cle, fmt::format("élément {} invalide : {}, attendu un octet de 0 à 255", i, decrire(e))));
    sortie.push_back(static_cast<uint8_t>(e.get<uint64_t>()));
    ++i;
  }
  return sortie;
}

std::expected<std::vector<std::filesystem::path>, std::string> chemins(const Appel& a, std::string_view cle,
                                                                       const Json& v) {
  if (!v.is_array())
    return std::unexpected(erreur_argument(a, cle, mauvais_type(v, "un tableau de chemins")));
  std::vector<std::filesystem::path> sortie;
  size_t i = 0;
  for (const Json& e : v) {
    if (!e.is_string())
      return std::unexpected(
          erreur_argument(a, cle, fmt::format("élément {} invalide : {}, attendu un texte", i, decrire(e))));
    // The path is built from the text alone; whether it exists is not checked. An empty array
    // gives an empty list.
    sortie.emplace_back(e.get<std::string>());
    ++i;
  }
  return sortie;
}

std::expected<Canal, std::string> canal(const Appel& a, std::string_view cle, const Json& v) {
  const auto id = id_canal(v);
  if (!id) return std::unexpected(erreur_argument(a, cle, mauvais_type(v, "un canal {\"__canal\": N}")));
  // The channel is tied to the page load of this call, so its messages cannot reach a later load
  // that reuses the same number.
  return Canal(a.application, a.page, *id);
}

}  // namespace detail

}  // namespace vantrel_shell
