// The headless command `vantrel protect [FICHIER] [--json]`: loads the engine as the application
// does, protects a file (.txt, .docx or .pdf, read as the application reads a dropped file) or the
// UTF-8 text of standard input when no file is given, and prints the protected text. With --json it
// prints the whole result instead; for a file, {"document": …, "resultat": …}.
#pragma once

#include <cstdio>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantrel_lib {

struct ArgumentsProtect {
  std::optional<std::filesystem::path> fichier;  // none: standard input
  bool json = false;
};

inline constexpr std::string_view kUsageProtect = "usage : vantrel protect [FICHIER] [--json]";

// The arguments after "protect". Fails, with a French sentence, on an unknown option or a second file.
std::expected<ArgumentsProtect, std::string> analyser_protect(std::span<const std::string_view> arguments);

// Runs the command: the result goes to `sortie`, the engine's ready line and every error to
// `erreurs`. A file format that is not accepted, a file that cannot be read, or standard input that
// is not UTF-8 or longer than the engine's bound on one text (documents::kTexteMax), is refused
// before the engine is loaded. Returns the process exit status: 0 on success, 1 when the input
// could not be read or protected or the engine could not be loaded.
int executer_protect(const ArgumentsProtect& arguments, std::FILE* sortie, std::FILE* erreurs);

}  // namespace vantrel_lib
