// The table of front-end files the executable carries inside itself.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vantrel_config {

struct FichierEmbarque {
  std::string_view chemin;        // from the site root, beginning with "/": "/index.html"
  std::string_view type_contenu;  // the Content-Type the window is given for it
  std::span<const uint8_t> brotli;  // the file's bytes as one Brotli stream
};

// A read-only table looked up by exact path.
class TableFichiers {
 public:
  constexpr TableFichiers() = default;
  explicit TableFichiers(std::span<const FichierEmbarque> entrees) : entrees_(entrees) {}

  // The entry whose path is byte-for-byte `chemin`, else none. Compares only: never touches a file.
  const FichierEmbarque* trouver(std::string_view chemin) const {
    for (const auto& e : entrees_)
      if (e.chemin == chemin) return &e;
    return nullptr;
  }
  std::span<const FichierEmbarque> entrees() const { return entrees_; }

 private:
  std::span<const FichierEmbarque> entrees_;
};

}  // namespace vantrel_config
