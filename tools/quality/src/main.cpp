// Protection-quality bench: runs the engine over the annotated corpus and prints, per label, the share
// of annotated values it protected and, per family, the share of its replacements that were personal
// data, then every annotated value still readable in the protected text.
//
//   quality [--modele DOSSIER] [DOSSIER_OU_FICHIER…]
//     default: the corpus of the source tree; a folder stands for its .jsonl files. Without --modele
//     the engine runs without the named-entity model (what the pack finds); with it, with the model
//     directory DOSSIER (model.onnx, tokenizer.json, config.json), as the application runs it.
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "engine.hpp"
#include "ostrevia_local/moteur.hpp"
#include "score.hpp"

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> args;
  std::optional<ostrevia_local::OnnxNer> model;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--modele") {
      args.emplace_back(argv[i]);
      continue;
    }
    if (i + 1 == argc) {
      fmt::print(stderr, "quality : --modele attend le dossier du modèle\n");
      return 2;
    }
    auto loaded = ostrevia_local::OnnxNer::charger(argv[++i], 0);
    if (!loaded) {
      fmt::print(stderr, "quality : chargement du modèle : {}\n", loaded.error().message());
      return 2;
    }
    model.emplace(std::move(*loaded));
  }
  if (args.empty()) args.emplace_back(QUALITY_CORPUS_DIR);
  std::vector<std::filesystem::path> files;
  for (const auto& arg : args) {
    if (!std::filesystem::is_directory(arg)) {
      files.push_back(arg);
      continue;
    }
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(arg, ec)) {
      if (e.path().extension() == ".jsonl") found.push_back(e.path());
    }
    if (ec || found.empty()) {
      fmt::print(stderr, "quality : aucun fichier .jsonl dans {}\n", arg.string());
      return 2;
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  quality::Score score;
  size_t documents = 0;
  for (const auto& file : files) {
    auto docs = quality::read_corpus(file);
    if (!docs) {
      fmt::print(stderr, "quality : {}\n", docs.error());
      return 2;
    }
    for (const auto& doc : *docs) {
      auto result = model ? quality::protect(doc.text, *model) : quality::protect(doc.text);
      if (!result) {
        fmt::print(stderr, "quality : {} : {}\n", doc.id, result.error());
        return 2;
      }
      quality::add(score, doc, *result);
      ++documents;
    }
  }
  fmt::print("{}", quality::report(score, documents));
  return 0;
}
