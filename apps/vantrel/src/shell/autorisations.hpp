// The files the user chose. A path the page names is read or written only when the user picked it
// in the open or save dialog or dropped it on the window, for the life of the process: a page that
// was made to misbehave can then reach no other file of the user's.
#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace vantrel_shell {

class Autorisations {
 public:
  // The open dialog and a drop grant reading, the save dialog grants writing; the exact path.
  void accorder_lecture(const std::filesystem::path& chemin);
  void accorder_ecriture(const std::filesystem::path& chemin);

  // The path as given, when it was granted for reading and names a regular file (links followed);
  // otherwise a French sentence naming the path, and nothing was opened.
  std::expected<std::filesystem::path, std::string> verifier_lecture(std::string_view chemin) const;
  // The path as given, when it was granted for writing; otherwise a French sentence naming the path.
  std::expected<std::filesystem::path, std::string> verifier_ecriture(std::string_view chemin) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> lecture_;
  std::set<std::string> ecriture_;
};

// The path for display: its bytes, each invalid UTF-8 sequence written as U+FFFD.
std::string chemin_affiche(std::string_view chemin);

}  // namespace vantrel_shell
