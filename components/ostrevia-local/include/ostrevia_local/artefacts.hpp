// Where the engine's files live under its resource root (the folder "artefacts").
#pragma once

#include <filesystem>

namespace ostrevia_local {

struct Artefacts {
  std::filesystem::path modele;  // the named-entity model directory: root / "ner7l_fp32"
  std::filesystem::path pack;    // the resource pack: root / "pack" / "pack.json"
  std::filesystem::path pdfium;  // the PDFium library: root / "pdfium" / "libpdfium.so"
  std::filesystem::path lecteur;  // the document reader program: root / "lecteur" / "vantrel-lecteur"

  // Path joining only: touches no file and cannot fail. A caller that keeps PDFium or the reader
  // elsewhere replaces `pdfium` or `lecteur` before loading the engine.
  static Artefacts depuis_racine(const std::filesystem::path& racine);
};

}  // namespace ostrevia_local
