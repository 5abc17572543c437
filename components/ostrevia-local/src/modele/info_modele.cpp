/*
 * Describes a model folder: its name, the size and SHA-256 of model.onnx, and what an optional
 * manifest.json declares. The manifest is parsed first, so a malformed one ends the reading before
 * the model is hashed, while one that is absent or unreadable only leaves its fields at their
 * defaults. The model file itself must be readable, and is hashed block by block so that its size
 * does not set the memory used. The expected digest is recorded beside the computed one, without
 * comparing them.
 */
#include <fcntl.h>
#include <fmt/core.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "merovan_json/json_reader.hpp"
#include "ostrevia_local/modele.hpp"

namespace ostrevia_local::modele {

namespace json = merovan_json;

namespace {

constexpr size_t kTailleLecture = 1 << 20;

// Closes a POSIX descriptor on every path.
class Descripteur {
 public:
  explicit Descripteur(int fd) : fd_(fd) {}
  // Two owners would close the same descriptor twice, the second time perhaps after the system had
  // given its number to another file.
  Descripteur(const Descripteur&) = delete;
  Descripteur& operator=(const Descripteur&) = delete;
  ~Descripteur() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string texte_systeme(int err) { return std::error_code(err, std::system_category()).message(); }

// The whole file, or nothing when it cannot be opened or read for any reason.
std::optional<std::string> lire_si_possible(const std::filesystem::path& chemin) {
  Descripteur fd(::open(chemin.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  std::string contenu;
  char tampon[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), tampon, sizeof tampon);
    if (n < 0) {
      if (errno == EINTR) continue;
      // What was already read is dropped: a manifest cut short would otherwise be reported as
      // malformed.
      return std::nullopt;
    }
    if (n == 0) break;
    contenu.append(tampon, static_cast<size_t>(n));
  }
  return contenu;
}

// Offset of the first byte that does not start a well-formed UTF-8 sequence, or npos.
size_t premier_octet_invalide(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t longueur = 0;
    unsigned char min2 = 0x80, max2 = 0xBF;  // allowed range of the second byte
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      longueur = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      longueur = 3;
      if (b == 0xE0) min2 = 0xA0;  // no overlong form
      if (b == 0xED) max2 = 0x9F;  // no surrogate
    } else if (b >= 0xF0 && b <= 0xF4) {
      longueur = 4;
      // A lower second byte would be an overlong form: F0 8F BF BF would decode to U+FFFF, which
      // fits in three bytes.
      if (b == 0xF0) min2 = 0x90;
      if (b == 0xF4) max2 = 0x8F;  // nothing above U+10FFFF
    } else {
      return i;
    }
    for (size_t k = 1; k < longueur; ++k) {
      // A sequence that is cut short or broken is reported at its first byte, not at the faulty
      // one: for "a" then E2 28, the result is 1.
      if (i + k >= s.size()) return i;
      const auto c = static_cast<unsigned char>(s[i + k]);
      const unsigned char lo = k == 1 ? min2 : 0x80, hi = k == 1 ? max2 : 0xBF;
      if (c < lo || c > hi) return i;
    }
    i += longueur;
  }
  return std::string_view::npos;
}

// `index` must not exceed the size of `s`. Columns count bytes from 1, so "é" takes two: with a
// newline at offset 2, offset 5 is column 3.
json::Position position_de(std::string_view s, size_t index) {
  json::Position p;
  size_t debut_ligne = 0;
  for (size_t i = 0; i < index; ++i) {
    if (s[i] == '\n') {
      ++p.line;
      debut_ligne = i + 1;
    }
  }
  p.column = index - debut_ligne + 1;
  return p;
}

// Parses the manifest as exactly one JSON value. Bytes that are not UTF-8 are reported where they
// stand: inside the value as an invalid code point, after a complete value as trailing text.
json::Result<json::Value> analyser_manifeste(std::string_view texte) {
  const size_t invalide = premier_octet_invalide(texte);
  if (invalide == std::string_view::npos) return json::read_document<json::Value>(texte);
  // Only the valid part before the bad byte is parsed, and the way that parse ends decides which
  // error is given.
  const std::string_view avant = texte.substr(0, invalide);
  json::Reader lecteur(avant);
  auto valeur = lecteur.read_value();
  if (!valeur) {
    // Running out of text means that the cut fell inside the value, so the bad byte is the cause.
    // Any other syntax error stands earlier and is returned as it is. The test relies on the
    // wording of the reader's message.
    if (!valeur.error().detail().starts_with("EOF while")) return valeur;
    return std::unexpected(json::Error("invalid unicode code point", position_de(texte, invalide)));
  }
  // The value was complete before the bad byte; if other text stands between them, its error comes
  // first.
  if (auto fin = lecteur.finish(); !fin) return std::unexpected(fin.error());
  return std::unexpected(json::Error("trailing characters", position_de(texte, invalide)));
}

// The pointer leads into `objet` and lasts no longer than it. A value that is not an object counts
// as having no members, so a manifest section of the wrong type is ignored.
const json::Value* membre(const json::Value& objet, std::string_view cle) {
  if (objet.kind() != json::Kind::kObject) return nullptr;
  // A repeated key keeps its last value, as every other JSON reader of the program does.
  const json::Value* trouve = nullptr;
  for (const auto& m : objet.members()) {
    if (m.key == cle) trouve = &m.value;
  }
  return trouve;
}

// Takes the null that `membre` returns, so a missing key and a value of another type both give no
// value.
std::optional<std::string> chaine(const json::Value* v) {
  if (v == nullptr || v->kind() != json::Kind::kString) return std::nullopt;
  return v->as_string();
}

std::string nom_du_dossier(const std::filesystem::path& dossier) {
  std::string dernier;
  for (const auto& composant : dossier) {
    // A trailing separator shows as an empty last component: the name is the one before it.
    if (!composant.empty()) dernier = composant.string();
  }
  // These components do not name a folder, and the path is not resolved to find one: "." gives an
  // empty name.
  if (dernier.empty() || dernier == "." || dernier == ".." || dernier == "/") return {};
  // POSIX file names may hold bytes that are not UTF-8; such a name is left empty rather than
  // failing the load.
  if (!json::is_valid_utf8(dernier)) return {};
  return dernier;
}

struct LibereContexte {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

std::expected<InfoModele, Erreur> echec(std::string texte) {
  return std::unexpected(Erreur(Erreur::Chargement{std::move(texte)}));
}

}  // namespace

std::expected<InfoModele, Erreur> InfoModele::lire(const std::filesystem::path& dossier) {
  InfoModele info;

  std::optional<json::Value> manifeste;
  if (auto texte = lire_si_possible(dossier / "manifest.json")) {
    auto valeur = analyser_manifeste(*texte);
    if (!valeur) return echec(valeur.error().message());
    manifeste = std::move(*valeur);
  }

  const std::filesystem::path chemin_modele = dossier / "model.onnx";
  Descripteur fd(::open(chemin_modele.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return echec(fmt::format("{} : {}", chemin_modele.string(), texte_systeme(errno)));
  std::unique_ptr<EVP_MD_CTX, LibereContexte> contexte(EVP_MD_CTX_new());
  if (!contexte || EVP_DigestInit_ex(contexte.get(), EVP_sha256(), nullptr) != 1) {
    return echec(fmt::format("{} : SHA-256 indisponible", chemin_modele.string()));
  }
  std::vector<unsigned char> tampon(kTailleLecture);
  for (;;) {
    const ssize_t n = ::read(fd.get(), tampon.data(), tampon.size());
    if (n < 0) {
      // A signal can interrupt a read before any byte arrives; the read is tried again, with
      // nothing lost from the digest.
      if (errno == EINTR) continue;
      return echec(fmt::format("{} : {}", chemin_modele.string(), texte_systeme(errno)));
    }
    if (n == 0) break;
    EVP_DigestUpdate(contexte.get(), tampon.data(), static_cast<size_t>(n));
    // The size is summed from the bytes hashed, not asked of the file system, so that it describes
    // the same content as the digest.
    info.taille += static_cast<uint64_t>(n);
  }
  unsigned char condensat[EVP_MAX_MD_SIZE];
  unsigned int longueur = 0;
  EVP_DigestFinal_ex(contexte.get(), condensat, &longueur);
  static constexpr char kHex[] = "0123456789abcdef";
  // Two lowercase digits per byte, high half first: 0x3F gives "3f", and the 32 bytes of SHA-256
  // give 64 characters.
  info.empreinte.reserve(2 * longueur);
  for (unsigned int i = 0; i < longueur; ++i) {
    info.empreinte += kHex[condensat[i] >> 4];
    info.empreinte += kHex[condensat[i] & 15];
  }

  info.nom = nom_du_dossier(dossier);

  if (manifeste && manifeste->kind() == json::Kind::kObject) {
    if (const json::Value* architecture = membre(*manifeste, "architecture")) {
      const json::Value* couches = membre(*architecture, "num_hidden_layers");
      // Only a plain non-negative integer: 12.0, 1e1 and -1 are read as other kinds of number.
      if (couches != nullptr && couches->kind() == json::Kind::kNumber) {
        const json::Number& n = couches->as_number();
        if (n.type == json::Number::Type::kUnsigned) info.couches = n.u;
        if (n.type == json::Number::Type::kSigned && n.i == 0) info.couches = 0;  // "-0"
      }
    }
    info.cree_le = chaine(membre(*manifeste, "cree_le"));
    if (const json::Value* fichiers = membre(*manifeste, "fichiers")) {
      // The key is the whole file name, dot included, not a path through nested objects.
      info.empreinte_attendue = chaine(membre(*fichiers, "model.onnx"));
    }
  }
  return info;
}

}  // namespace ostrevia_local::modele
