/*
 * Builds small model directories on disk and checks what InfoModele::lire reports about them: the
 * name, the size and SHA-256 of model.onnx, and the optional fields taken from manifest.json. The
 * manifest is read first and the model after it, so a malformed manifest hides any trouble with
 * the model file. A manifest that is absent, unreadable or of an unexpected shape only leaves the
 * optional fields empty, while bad JSON or an unreadable model makes the whole call fail. The last
 * test applies the same reading to the shipped model.
 */
#include "ostrevia_local/modele.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "test_pack.hpp"

namespace ostrevia_local::modele {
namespace {

using merovan_core::testing::ScratchDir;

// Digests expected for a model file holding the three bytes "abc" and for an empty one.
constexpr char kSha256Abc[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr char kSha256Vide[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// A model directory named "ner7l_fp32" inside a scratch directory, with "model.onnx" holding "abc"
// and the given manifest (none when absent).
struct Dossier {
  // Has to stay declared before chemin, since members are initialised in declaration order and the
  // constructor derives chemin from scratch.path().
  ScratchDir scratch;
  std::filesystem::path chemin;

  explicit Dossier(std::optional<std::string> manifeste) : chemin(scratch.path() / "ner7l_fp32") {
    std::filesystem::create_directory(chemin);
    scratch.write("ner7l_fp32/model.onnx", "abc");
    // An empty string is not the same as nullopt here: it writes an empty manifest file, which
    // lire rejects as bad JSON, while nullopt leaves no file at all.
    if (manifeste) scratch.write("ner7l_fp32/manifest.json", *manifeste);
  }
};

TEST(InfoModele, WithoutManifestOnlyTheFileFieldsAreSet) {
  Dossier d(std::nullopt);
  auto info = InfoModele::lire(d.chemin);
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(*info, (InfoModele{.nom = "ner7l_fp32",
                               .couches = std::nullopt,
                               .cree_le = std::nullopt,
                               .empreinte = kSha256Abc,
                               .empreinte_attendue = std::nullopt,
                               .taille = 3}));
}

TEST(InfoModele, ManifestOfAnotherShapeLeavesTheOptionalFieldsAbsent) {
  // Each of these is valid JSON, so the shape alone is at fault: a root that is not an object,
  // missing keys, or a number and an array where objects are expected. None of them may turn into
  // an error.
  for (const char* manifeste :
       {"{}", "[]", "null", " \"texte\" \n", "{\"architecture\": 4, \"fichiers\": []}"}) {
    Dossier d{std::string(manifeste)};
    auto info = InfoModele::lire(d.chemin);
    ASSERT_TRUE(info) << manifeste << " : " << info.error().message();
    EXPECT_FALSE(info->couches) << manifeste;
    EXPECT_FALSE(info->cree_le) << manifeste;
    EXPECT_FALSE(info->empreinte_attendue) << manifeste;
    EXPECT_EQ(info->empreinte, kSha256Abc);
  }
}

TEST(InfoModele, ManifestFieldsAreTakenOnlyWithTheirExactJsonType) {
  struct Cas {
    std::string manifeste;
    std::optional<uint64_t> couches;
    std::optional<std::string> cree_le;
    std::optional<std::string> empreinte_attendue;
  };
  // The layer count is accepted only when written as a non-negative integer: 12.0 and 1e1 are
  // floating-point in JSON, -1 is negative and "12" is a string, so all four leave it absent,
  // while 0 is kept as a present value. The expected digest is copied as it stands, keeping its
  // upper case and its surrounding spaces.
  const std::vector<Cas> cas = {
      {R"({"architecture": {"num_hidden_layers": 12}, "cree_le": "2026-12-15",
           "fichiers": {"model.onnx": "ABC123"}})",
       12, "2026-12-15", "ABC123"},
      {R"({"architecture": {"num_hidden_layers": 12.0}})", std::nullopt, std::nullopt, std::nullopt},
      {R"({"architecture": {"num_hidden_layers": -1}})", std::nullopt, std::nullopt, std::nullopt},
      {R"({"architecture": {"num_hidden_layers": 1e1}})", std::nullopt, std::nullopt, std::nullopt},
      {R"({"architecture": {"num_hidden_layers": "12"}})", std::nullopt, std::nullopt, std::nullopt},
      {R"({"architecture": {"num_hidden_layers": 0}})", 0, std::nullopt, std::nullopt},
      {R"({"num_hidden_layers": 12, "cree_le": 20261215, "fichiers": {"model.onnx": null}})", std::nullopt,
       std::nullopt, std::nullopt},
      {R"({"fichiers": {"model.onnx": " 4531d3ee "}})", std::nullopt, std::nullopt, " 4531d3ee "},
  };
  for (const Cas& c : cas) {
    Dossier d(c.manifeste);
    auto info = InfoModele::lire(d.chemin);
    ASSERT_TRUE(info) << c.manifeste << " : " << info.error().message();
    EXPECT_EQ(info->couches, c.couches) << c.manifeste;
    EXPECT_EQ(info->cree_le, c.cree_le) << c.manifeste;
    EXPECT_EQ(info->empreinte_attendue, c.empreinte_attendue) << c.manifeste;
  }
}

TEST(InfoModele, InvalidManifestFailsWithTheReadersTextAndPosition) {
  struct Cas {
    std::string manifeste;
    std::string texte;
  };
  const std::vector<Cas> cas = {
      {"{} x", "chargement du moteur : trailing characters at line 1 column 4"},
      {"{\"a\": 1,\n \"b\" 2}", "chargement du moteur : expected `:` at line 2 column 6"},
      {"", "chargement du moteur : EOF while parsing a value at line 1 column 0"},
      {"{\"cree_le\": \"d\xE9\"}", "chargement du moteur : invalid unicode code point at line 1 column 15"},
      {"{}\n\xFF", "chargement du moteur : trailing characters at line 2 column 1"},
  };
  for (const Cas& c : cas) {
    Dossier d(c.manifeste);
    auto info = InfoModele::lire(d.chemin);
    ASSERT_FALSE(info) << c.manifeste;
    EXPECT_TRUE(info.error().est<Erreur::Chargement>());
    EXPECT_EQ(info.error().message(), c.texte) << c.manifeste;
  }
}

TEST(InfoModele, InvalidManifestFailsBeforeTheModelIsOpened) {
  Dossier d(std::string("[1,"));
  // With both files unusable, the text of the error tells which one was looked at first: it must
  // be the parser's, not a missing file's.
  std::filesystem::remove(d.chemin / "model.onnx");
  auto info = InfoModele::lire(d.chemin);
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().message(), "chargement du moteur : EOF while parsing a value at line 1 column 3");
}

TEST(InfoModele, UnreadableManifestCountsAsNoManifest) {
  Dossier d(std::nullopt);
  // A directory under the manifest's name exists but cannot be read as a file. That is treated
  // like no manifest, unlike a readable but empty file, which is an error.
  std::filesystem::create_directory(d.chemin / "manifest.json");
  auto info = InfoModele::lire(d.chemin);
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_FALSE(info->couches);
  EXPECT_EQ(info->empreinte, kSha256Abc);
}

TEST(InfoModele, DigestAndSizeOfEmptyAndMultiMebibyteModels) {
  Dossier d(std::nullopt);
  d.scratch.write("ner7l_fp32/model.onnx", "");
  auto vide = InfoModele::lire(d.chemin);
  ASSERT_TRUE(vide) << vide.error().message();
  EXPECT_EQ(vide->empreinte, kSha256Vide);
  EXPECT_EQ(vide->taille, 0u);

  // Three full reads and a short one; digest computed independently of this code.
  std::string gros(3 * (1 << 20) + 17, '\0');
  // The period of 251 does not divide the 1 MiB block: the second block starts at value 149
  // instead of 0. Blocks therefore differ, and a read that is repeated, lost or out of order
  // changes the digest.
  for (size_t i = 0; i < gros.size(); ++i) gros[i] = static_cast<char>(i % 251);
  d.scratch.write("ner7l_fp32/model.onnx", gros);
  auto info = InfoModele::lire(d.chemin);
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(info->empreinte, "fe2aaf82bfa2ffec207a0c6fa7ce7d4af268d67e2672fdaec675f3f9b65d0854");
  EXPECT_EQ(info->taille, gros.size());
}

TEST(InfoModele, UnreadableModelFailsWithItsPathAndTheSystemText) {
  Dossier d(std::nullopt);
  std::filesystem::remove(d.chemin / "model.onnx");
  const std::string chemin = (d.chemin / "model.onnx").string();
  auto absent = InfoModele::lire(d.chemin);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().message(), "chargement du moteur : " + chemin + " : No such file or directory");

  // The same path now exists but is a directory, so the failure must carry a different system text
  // after the same prefix and path.
  std::filesystem::create_directory(d.chemin / "model.onnx");
  auto dossier = InfoModele::lire(d.chemin);
  ASSERT_FALSE(dossier);
  EXPECT_EQ(dossier.error().message(), "chargement du moteur : " + chemin + " : Is a directory");
}

TEST(InfoModele, NameIsTheLastNormalComponent) {
  Dossier d(std::nullopt);
  struct Cas {
    std::filesystem::path chemin;
    std::string nom;
  };
  // A trailing slash is ignored, but a path ending in "." or ".." has no name of its own and gives
  // an empty string. The path is not resolved to find one, although the last row does lead back to
  // ner7l_fp32.
  const std::vector<Cas> cas = {
      {d.chemin, "ner7l_fp32"},
      {d.chemin.string() + "/", "ner7l_fp32"},
      {d.chemin / ".", ""},
      {d.chemin / "sous" / "..", ""},
  };
  // The system can follow "sous/.." only if "sous" exists, so without this the last row could not
  // reach model.onnx.
  std::filesystem::create_directory(d.chemin / "sous");
  for (const Cas& c : cas) {
    auto info = InfoModele::lire(c.chemin);
    ASSERT_TRUE(info) << c.chemin << " : " << info.error().message();
    EXPECT_EQ(info->nom, c.nom) << c.chemin;
  }
}

TEST(InfoModele, ShippedModelIsTheAnnouncedOne) {
  const std::filesystem::path dossier =
      std::filesystem::path(VANTREL_RESOURCES_DIR) / "artefacts" / "ner7l_fp32";
  auto info = InfoModele::lire(dossier);
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(info->nom, "ner7l_fp32");
  EXPECT_EQ(info->couches, 4u);
  EXPECT_EQ(info->cree_le, "2026-12-18");
  ASSERT_TRUE(info->empreinte_attendue);
  // One digest is computed from the file and the other read from the manifest, so this ties the
  // two shipped files together. The assertion above keeps the dereference valid.
  EXPECT_EQ(info->empreinte, *info->empreinte_attendue);
  EXPECT_EQ(info->taille, std::filesystem::file_size(dossier / "model.onnx"));
}

}  // namespace
}  // namespace ostrevia_local::modele
