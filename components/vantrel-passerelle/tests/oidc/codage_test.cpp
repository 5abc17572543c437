/*
 * Checks the encoders, the random strings, the sign-in and sign-out URLs, the configuration and
 * the address filter, without contacting a provider. Most tests walk a table of inputs and
 * expected results and print the failing input. The PKCE challenge is recomputed through OpenSSL's
 * own Base64, so an error in base64url cannot hide by appearing on both sides of the comparison.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "faux_fournisseur.hpp"
#include "vantrel_passerelle/oidc.hpp"

namespace vantrel_passerelle::oidc {
namespace {

// The NUL case needs its explicit length of 2: a view built from the bare literal would end at the
// first byte and test an empty string instead.
TEST(Encoder, Table) {
  struct {
    std::string_view valeur, attendu;
  } const cas[] = {{"", ""},
                   {"AZaz09-._~", "AZaz09-._~"},
                   {"a b", "a%20b"},
                   {"é", "%C3%A9"},
                   {"/", "%2F"},
                   {"+&=?#%", "%2B%26%3D%3F%23%25"},
                   {std::string_view("\x00\xff", 2), "%00%FF"},
                   {"http://127.0.0.1:47823/callback", "http%3A%2F%2F127.0.0.1%3A47823%2Fcallback"},
                   {"openid offline_access email profile", "openid%20offline_access%20email%20profile"}};
  for (const auto& c : cas) EXPECT_EQ(encoder(c.valeur), c.attendu) << c.valeur;
}

// "-_8" is 62, 63, 60, or 111110 111111 111100 in bits: two bytes, FB and FF, then two zero bits.
// "YR" differs from "YQ" only in its unused bits; accepting both would give the byte "a" two
// spellings. "YQ==" has an acceptable length and fails on its '='.
TEST(Base64url, DecodageStrict) {
  struct {
    std::string_view texte;
    std::optional<std::string> attendu;
  } const cas[] = {{"", ""},
                   {"YQ", "a"},
                   {"YWI", "ab"},
                   {"YWJj", "abc"},
                   {"-_8", "\xfb\xff"},
                   {"YR", std::nullopt},     // unused bits set
                   {"YWJ", std::nullopt},    // unused bits set
                   {"Y", std::nullopt},      // one character over
                   {"YWJjZ", std::nullopt},  // one character over
                   {"YQ==", std::nullopt},   // padding is not part of the alphabet
                   {"+/8", std::nullopt},    // standard alphabet
                   {"YW Jj", std::nullopt}};
  for (const auto& c : cas) EXPECT_EQ(decoder_base64url(c.texte), c.attendu) << c.texte;
}

// The input grows from 1 to 256 bytes, so every remainder modulo 3 is met many times and the last
// rounds contain every byte value.
TEST(Base64url, AllerRetour) {
  std::vector<std::uint8_t> octets;
  for (int i = 0; i < 256; ++i) {
    octets.push_back(static_cast<std::uint8_t>(i));
    const std::string code = base64url(octets);
    EXPECT_EQ(code.find_first_of("+/="), std::string::npos);
    EXPECT_EQ(decoder_base64url(code), std::string(octets.begin(), octets.end()));
  }
}

// The expected length is 4n/3 rounded up: 1000 bytes are 333 groups of three plus one byte, so
// 1332 + 2 = 1334 characters. The sizes 300 and 1000 exceed the 256 bytes asked of the system at a
// time, so they also exercise the filling loop.
TEST(Aleatoire, LongueursEtDifference) {
  struct {
    std::size_t n, longueur;
  } const cas[] = {{0, 0}, {24, 32}, {48, 64}, {300, 400}, {1000, 1334}};
  for (const auto& c : cas) {
    const auto a = aleatoire(c.n);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->size(), c.longueur);
    EXPECT_EQ(decoder_base64url(*a)->size(), c.n);
  }
  // Two draws of 384 random bits are equal with negligible probability, so a failure here means
  // that the bytes are not random.
  EXPECT_NE(*aleatoire(48), *aleatoire(48));
  EXPECT_EQ(ErreurAlea{}.message(), "aléa du système");
}

// The challenge as any provider computes it, with OpenSSL's own Base64.
std::string defi_independant(std::string_view verificateur) {
  unsigned char empreinte[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verificateur.data()), verificateur.size(), empreinte);
  unsigned char b64[64] = {};
  // 32 bytes become 44 characters and a terminating NUL, which fits in the 64-byte buffer and lets
  // the string constructor below find the end.
  EVP_EncodeBlock(b64, empreinte, SHA256_DIGEST_LENGTH);
  std::string s(reinterpret_cast<char*>(b64));
  // Standard Base64 differs from the URL form in two characters and in its padding; once the
  // single '=' is dropped, 43 characters remain.
  for (char& c : s) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (!s.empty() && s.back() == '=') s.pop_back();
  return s;
}

TEST(Demande, DixPairesDansLOrdre) {
  const Config config{"https://id.example", "abcdefghij0123456789k", "https://compte.example/api"};
  const Client client(config, nullptr);
  const Decouverte d{"https://id.example/oidc/auth?x=1", "https://id.example/oidc/token", std::nullopt};
  const auto demande = client.demande(d, "reset password");
  ASSERT_TRUE(demande.has_value());
  const std::string prefixe = d.authorization_endpoint + "?";
  ASSERT_TRUE(demande->url.starts_with(prefixe));
  const auto paires = essai::lire_formulaire(std::string_view(demande->url).substr(prefixe.size()));
  ASSERT_EQ(paires.size(), 10u);
  // 64 and 32 characters are what base64url gives for 48 and 24 bytes.
  EXPECT_EQ(demande->verificateur.size(), 64u);
  EXPECT_EQ(demande->etat.size(), 32u);
  const std::vector<std::pair<std::string, std::string>> attendues = {
      {"client_id", "abcdefghij0123456789k"},
      {"redirect_uri", "http://127.0.0.1:47823/callback"},
      {"response_type", "code"},
      {"scope", "openid offline_access email profile"},
      {"resource", "https://compte.example/api"},
      {"code_challenge", defi_independant(demande->verificateur)},
      {"code_challenge_method", "S256"},
      {"state", demande->etat},
      {"prompt", "consent"},
      {"first_screen", "reset password"}};
  // Vectors compare position by position, so this fixes the order of the pairs as well as their
  // values. The challenge must stay at index 5, where the next check and the code exchange test of
  // the provider tests read it.
  EXPECT_EQ(paires, attendues);
  EXPECT_EQ(paires[5].second.size(), 43u);
  // Values travel encoded: a space as %20, never "+".
  EXPECT_NE(demande->url.find("&scope=openid%20offline_access%20email%20profile&"), std::string::npos);
  EXPECT_TRUE(demande->url.ends_with("&first_screen=reset%20password"));

  // Same discovery result, new sign-in: both secrets must be drawn again, or two attempts could
  // not be told apart.
  const auto autre = client.demande(d, "sign_in");
  EXPECT_NE(autre->verificateur, demande->verificateur);
  EXPECT_NE(autre->etat, demande->etat);
}

TEST(FinDeSession, PairesEtAbsence) {
  const Client client(Config{"https://id.example", "client id", "https://c.example"}, nullptr);
  Decouverte d{"https://a", "https://t", std::nullopt};
  // Without an end-of-session endpoint there is no URL to build, even when a token is given.
  EXPECT_EQ(client.url_fin_session(d, "jeton"), std::nullopt);
  d.end_session_endpoint = "https://id.example/oidc/session/end";
  EXPECT_EQ(client.url_fin_session(d, std::nullopt), "https://id.example/oidc/session/end?client_id=client%20id");
  // The dot is unreserved and stays, while '+' must become %2B, since a form parser would read it
  // as a space.
  EXPECT_EQ(client.url_fin_session(d, "a.b+c"),
            "https://id.example/oidc/session/end?client_id=client%20id&id_token_hint=a.b%2Bc");
}

TEST(Config, ValeursEtBarresFinales) {
  EXPECT_EQ(Config::depuis("https://id.example///", "c", "https://compte.example/")->emetteur, "https://id.example");
  EXPECT_EQ(Config::depuis("https://id.example", "c", "https://compte.example/")->ressource,
            "https://compte.example");
  EXPECT_EQ(Config::depuis("", "c", "https://r"), std::nullopt);
  EXPECT_EQ(Config::depuis("https://i", "", "https://r"), std::nullopt);
  EXPECT_EQ(Config::depuis("https://i", "c", ""), std::nullopt);
  // Slashes are stripped before the emptiness check, so an issuer made only of slashes is refused
  // like an empty one.
  EXPECT_EQ(Config::depuis("///", "c", "https://r"), std::nullopt);
}

TEST(Adresse, Acceptable) {
  struct {
    std::string_view adresse;
    bool local, attendu;
  } const cas[] = {{"https://id.example/oidc/token", false, true},
                   {"https://id.example:8443/t", false, true},
                   {"https://id.example?x", false, true},
                   {"https://[::1]:8443/t", false, true},
                   {"http://id.example/t", false, false},
                   {"ftp://id.example/t", false, false},
                   {"HTTPS://id.example/t", false, false},
                   {"https:///t", false, false},
                   {"https://:443/t", false, false},
                   {"https://user@evil.example/t", false, false},
                   {"https://id.example:x/t", false, false},
                   {"https://id.example/a b", false, false},
                   {"https://id.example/\r\nx", false, false},
                   {"/oidc/token", false, false},
                   {"http://127.0.0.1:4000/t", false, false},
                   {"http://127.0.0.1:4000/t", true, true},
                   {"http://127.0.0.1/t", true, true},
                   {"http://127.0.0.1.evil.example/t", true, false},
                   {"http://localhost:4000/t", true, false}};
  for (const auto& c : cas) EXPECT_EQ(adresse_acceptable(c.adresse, c.local), c.attendu) << c.adresse;
}

}  // namespace
}  // namespace vantrel_passerelle::oidc
