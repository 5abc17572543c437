// Build-time tool: turns a folder of built front-end files into the sources of the library that
// carries them inside the executable. Run at build time, after the front end is built, so that the
// table always lists the folder as it is now (new hashed names, removed files).
//
// Usage: embarquer DOSSIER TRAVAIL PRÉFIXE SYMBOLE
//   TRAVAIL/fichiers.S  one `.incbin` per file of DOSSIER (sorted by path), each file compressed as
//                       one Brotli stream (best quality) into TRAVAIL/br/<SHA-256 of the file>.br
//   TRAVAIL/table.cpp   `extern const vantrel_config::TableFichiers SYMBOLE`, one entry per file: its
//                       path from the site root ("/index.html"), its content type, its Brotli bytes.
// A file whose content was already compressed is not compressed again; outputs whose text would not
// change are left untouched, so that nothing downstream is rebuilt for nothing.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::optional<std::string> lire(const fs::path& chemin) {
  std::ifstream in(chemin, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool ecrire(const fs::path& chemin, std::string_view contenu) {
  const fs::path provisoire = chemin.string() + ".tmp";
  {
    std::ofstream out(provisoire, std::ios::binary | std::ios::trunc);
    out.write(contenu.data(), static_cast<std::streamsize>(contenu.size()));
    if (!out) return false;
  }
  std::error_code e;
  fs::rename(provisoire, chemin, e);
  return !e;
}

// Writes `contenu` unless the file already holds exactly it.
bool ecrire_si_change(const fs::path& chemin, std::string_view contenu) {
  if (auto actuel = lire(chemin); actuel && *actuel == contenu) return true;
  return ecrire(chemin, contenu);
}

std::optional<std::string> sha256_hex(std::string_view donnees) {
  unsigned char empreinte[EVP_MAX_MD_SIZE];
  unsigned int longueur = 0;
  if (EVP_Digest(donnees.data(), donnees.size(), empreinte, &longueur, EVP_sha256(), nullptr) != 1)
    return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < longueur; ++i) {
    hex.push_back(kHex[empreinte[i] >> 4]);
    hex.push_back(kHex[empreinte[i] & 15]);
  }
  return hex;
}

std::optional<std::string> compresser(std::string_view donnees) {
  size_t taille = BrotliEncoderMaxCompressedSize(donnees.size());
  if (taille == 0) taille = 16;
  std::string sortie(taille, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, donnees.size(),
                             reinterpret_cast<const uint8_t*>(donnees.data()), &taille,
                             reinterpret_cast<uint8_t*>(sortie.data())))
    return std::nullopt;
  sortie.resize(taille);
  return sortie;
}

// The Content-Type the window is given for a file, from its extension; text types carry their
// character set.
std::string type_contenu(const fs::path& fichier) {
  std::string ext = fichier.extension().string();
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  struct Type {
    std::string_view ext, type;
    bool texte;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html", true},         {".js", "text/javascript", true},   {".mjs", "text/javascript", true},
      {".css", "text/css", true},           {".txt", "text/plain", true},       {".json", "application/json", false},
      {".map", "application/json", false},  {".svg", "image/svg+xml", false},   {".png", "image/png", false},
      {".jpg", "image/jpeg", false},        {".jpeg", "image/jpeg", false},     {".gif", "image/gif", false},
      {".webp", "image/webp", false},       {".ico", "image/x-icon", false},    {".woff2", "font/woff2", false},
      {".woff", "font/woff", false},        {".ttf", "font/ttf", false},        {".otf", "font/otf", false},
      {".wasm", "application/wasm", false},
  };
  for (const Type& t : kTypes)
    if (t.ext == ext) return t.texte ? std::string(t.type) + "; charset=utf-8" : std::string(t.type);
  return "application/octet-stream";
}

// `texte` as the inside of a double-quoted C++ or assembler string.
std::string entre_guillemets(std::string_view texte) {
  std::string r;
  for (const char c : texte) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      r.push_back('\\');
      r.push_back(c);
    } else if (u < 0x20 || u == 0x7f) {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", u);
      r += octal;
    } else {
      r.push_back(c);
    }
  }
  return r;
}

bool symbole_valide(std::string_view s) {
  return !s.empty() && !std::isdigit(static_cast<unsigned char>(s[0])) &&
         std::ranges::all_of(s, [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || !symbole_valide(argv[3]) || !symbole_valide(argv[4])) {
    std::fprintf(stderr, "usage : embarquer DOSSIER TRAVAIL PRÉFIXE SYMBOLE\n");
    return 2;
  }
  const fs::path dossier = argv[1];
  const fs::path travail = argv[2];
  const std::string prefixe = argv[3];
  const std::string symbole = argv[4];

  std::error_code e;
  std::vector<fs::path> fichiers;
  for (fs::recursive_directory_iterator it(dossier, e), fin; !e && it != fin; it.increment(e))
    if (it->is_regular_file()) fichiers.push_back(it->path());
  if (e) {
    std::fprintf(stderr, "embarquer : lecture du dossier %s impossible : %s\n", dossier.c_str(), e.message().c_str());
    return 1;
  }
  std::vector<std::pair<std::string, fs::path>> par_chemin;
  for (const fs::path& f : fichiers) par_chemin.emplace_back("/" + f.lexically_relative(dossier).generic_string(), f);
  std::ranges::sort(par_chemin);
  if (par_chemin.empty()) {
    std::fprintf(stderr, "embarquer : aucun fichier à embarquer dans %s\n", dossier.c_str());
    return 1;
  }

  const fs::path dossier_br = travail / "br";
  fs::create_directories(dossier_br, e);
  if (e) {
    std::fprintf(stderr, "embarquer : création de %s impossible : %s\n", dossier_br.c_str(), e.message().c_str());
    return 1;
  }

  std::string asm_texte = "\t.section .rodata\n";
  std::string declarations;
  std::string entrees;
  std::set<std::string> utilises;
  for (size_t i = 0; i < par_chemin.size(); ++i) {
    const auto& [chemin, source] = par_chemin[i];
    auto contenu = lire(source);
    if (!contenu) {
      std::fprintf(stderr, "embarquer : lecture impossible : %s\n", source.c_str());
      return 1;
    }
    auto empreinte = sha256_hex(*contenu);
    if (!empreinte) {
      std::fprintf(stderr, "embarquer : empreinte impossible : %s\n", source.c_str());
      return 1;
    }
    const std::string nom_br = *empreinte + ".br";
    const fs::path br = dossier_br / nom_br;
    utilises.insert(nom_br);
    if (!fs::exists(br)) {
      auto compresse = compresser(*contenu);
      if (!compresse || !ecrire(br, *compresse)) {
        std::fprintf(stderr, "embarquer : compression impossible : %s\n", source.c_str());
        return 1;
      }
    }
    const std::string debut = prefixe + "_f" + std::to_string(i) + "_debut";
    const std::string fin = prefixe + "_f" + std::to_string(i) + "_fin";
    asm_texte += "\t.balign 16\n\t.globl " + debut + "\n" + debut + ":\n\t.incbin \"" +
                 entre_guillemets(fs::absolute(br).string()) + "\"\n\t.globl " + fin + "\n" + fin + ":\n";
    declarations += "extern \"C\" const unsigned char " + debut + "[];\nextern \"C\" const unsigned char " + fin + "[];\n";
    entrees += "  {\"" + entre_guillemets(chemin) + "\", \"" + type_contenu(source) + "\", {" + debut + ", " + fin +
               "}},\n";
  }
  asm_texte += "\t.section .note.GNU-stack,\"\",@progbits\n";

  // Compressed files of earlier builds that no file needs any more.
  for (const auto& entree : fs::directory_iterator(dossier_br, e))
    if (!utilises.contains(entree.path().filename().string())) fs::remove(entree.path(), e);

  const std::string cpp = "// Generated at build time by embarquer from " + dossier.string() +
                          ".\n#include \"config/fichiers.hpp\"\n\n" + declarations +
                          "\nnamespace {\nconst vantrel_config::FichierEmbarque kEntrees[] = {\n" + entrees +
                          "};\n}  // namespace\n\nextern const vantrel_config::TableFichiers " + symbole +
                          "{kEntrees};\n";
  if (!ecrire_si_change(travail / "fichiers.S", asm_texte) || !ecrire_si_change(travail / "table.cpp", cpp)) {
    std::fprintf(stderr, "embarquer : écriture impossible dans %s\n", travail.c_str());
    return 1;
  }
  return 0;
}
