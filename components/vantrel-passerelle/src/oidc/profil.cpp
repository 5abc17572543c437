/*
 * Writes a user profile as JSON, reads it back, and builds one from the payload of an ID token.
 * Absent optional fields are written as null, which lire_profil reads as absent again. The two
 * readers differ in strictness: lire_profil refuses the whole text when a known field has the
 * wrong type, while profil_depuis_jeton drops such an optional claim. Both require a textual
 * "sub".
 */
#include "vantrel_passerelle/json.hpp"
#include "vantrel_passerelle/oidc.hpp"

namespace vantrel_passerelle::oidc {
namespace {

using Json = nlohmann::ordered_json;

template <class T>
Json ou_null(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

// The pointer refers into `objet`, so that document must outlive it and stay unchanged.
const Json* membre(const Json& objet, std::string_view cle) {
  const auto it = objet.find(cle);
  return it == objet.end() ? nullptr : &*it;
}

std::optional<std::string> texte_si(const Json& objet, std::string_view cle) {
  const Json* v = membre(objet, cle);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// "aud" may be one string or an array: ["x", client_id] matches at its second element, and
// elements that are not text are skipped.
bool audience_admise(const Json* aud, std::string_view client_id) {
  if (aud == nullptr) return false;
  if (aud->is_string()) return aud->get_ref<const std::string&>() == client_id;
  if (!aud->is_array()) return false;
  for (const Json& element : *aud) {
    if (element.is_string() && element.get_ref<const std::string&>() == client_id) return true;
  }
  return false;
}

}  // namespace

void to_json(Json& j, const Profil& p) {
  j = Json::object();
  j["sub"] = p.sub;
  j["email"] = ou_null(p.email);
  j["emailVerified"] = ou_null(p.email_verified);
  j["name"] = ou_null(p.name);
  j["picture"] = ou_null(p.picture);
}

std::string ecrire_profil(const Profil& p) { return Json(p).dump(); }

std::optional<Profil> lire_profil(std::string_view texte) {
  auto json = lire_json(texte, OptionsJson{.refuser_doublons = true});
  if (!json || !json->is_object()) return std::nullopt;
  Profil p;
  const Json* sub = membre(*json, "sub");
  if (sub == nullptr || !sub->is_string()) return std::nullopt;
  p.sub = sub->get<std::string>();

  bool lisible = true;
  // The lambda cannot return from lire_profil itself, so it records a wrong type in `lisible`:
  // {"sub":"u","name":1} is refused, {"sub":"u","name":null} is not.
  auto lire = [&]<class T>(std::string_view cle, std::optional<T>& champ, auto est_du_type) {
    const Json* v = membre(*json, cle);
    if (v == nullptr || v->is_null()) return;
    if (!est_du_type(*v)) {
      lisible = false;
      return;
    }
    champ = v->get<T>();
  };
  const auto est_texte = [](const Json& v) { return v.is_string(); };
  lire("email", p.email, est_texte);
  lire("emailVerified", p.email_verified, [](const Json& v) { return v.is_boolean(); });
  lire("name", p.name, est_texte);
  lire("picture", p.picture, est_texte);
  if (!lisible) return std::nullopt;
  return p;
}

std::optional<Profil> profil_depuis_jeton(std::string_view jeton, const Config& config) {
  const auto point = jeton.find('.');
  if (point == std::string_view::npos) return std::nullopt;
  std::string_view charge = jeton.substr(point + 1);
  // With no second dot, find gives npos and substr keeps the rest, so "h.p" and "h.p.s" both yield
  // "p".
  charge = charge.substr(0, charge.find('.'));
  while (!charge.empty() && charge.back() == '=') charge.remove_suffix(1);
  // Trailing '=' had to go first, because the decoder refuses it.
  const auto octets = decoder_base64url(charge);
  if (!octets) return std::nullopt;
  const auto json = lire_json(*octets);
  if (!json || !json->is_object()) return std::nullopt;

  const Json* sub = membre(*json, "sub");
  if (sub == nullptr || !sub->is_string()) return std::nullopt;
  // A token made for another client, or by another provider, must not show as the user.
  if (texte_si(*json, "iss") != config.emetteur_attendu()) return std::nullopt;
  if (!audience_admise(membre(*json, "aud"), config.client_id)) return std::nullopt;

  Profil p;
  p.sub = sub->get<std::string>();
  p.email = texte_si(*json, "email");
  if (const Json* v = membre(*json, "email_verified"); v != nullptr && v->is_boolean()) p.email_verified = v->get<bool>();
  p.name = texte_si(*json, "name");
  // Only a missing or non-text "name" falls back to "username"; an empty string is kept.
  if (!p.name) p.name = texte_si(*json, "username");
  p.picture = texte_si(*json, "picture");
  return p;
}

}  // namespace vantrel_passerelle::oidc
