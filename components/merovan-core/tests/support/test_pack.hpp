// Building pack files for tests: a minimal valid pack document to start from, and a scratch directory
// to write it (or any other bytes) to.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace merovan_core::testing {

// The least valid pack: format version 8, a small "store" section, and every other section in the
// least form its reader accepts. Tests change or remove members to build the case they need:
//   auto doc = minimal_pack(); doc.erase("store");
// Readers of the other sections extend their section here when they require keys.
nlohmann::ordered_json minimal_pack();

// A pattern that matches no text at all (compiled by the linear-time engine).
inline constexpr std::string_view kNeverMatches = "[^\\x00-\\x{10FFFF}]";

// The "address" section of `minimal_pack()`: empty word lists, no "prefix_word" pattern, and the 22
// named patterns the address stage requires, each set to `kNeverMatches`. Tests set what they need:
//   set_address_code(doc, "postcode", "\\b\\d{5}\\b");
nlohmann::ordered_json minimal_address();

// Sets the named pattern `name` of the pack's address section.
void set_address_code(nlohmann::ordered_json& pack, std::string_view name, std::string_view pattern);

// A pack pattern entry whose "exact" (and "python") text is `exact`.
nlohmann::ordered_json rule_variant(std::string_view exact);

// The "rules" section of `minimal_pack()`: no section, no structured identifier format, and the 15
// named patterns the rule detector requires, each set to `kNeverMatches`. Tests override what they
// need in the pack document:
//   set_rule_code(doc, "phone_separators", "[ .]");
//   add_rule_category(doc, "phone_regex", "PHONE", {"0\\d(?:[ .]?\\d\\d){4}"});
nlohmann::ordered_json minimal_rules();

// Sets the named pattern `name` of the pack's rules section.
void set_rule_code(nlohmann::ordered_json& pack, std::string_view name, std::string_view exact);

// Appends a category with these patterns to the last section named `section` of the pack's rules
// section, or to a new section of that name appended at the end when there is none.
void add_rule_category(nlohmann::ordered_json& pack, std::string_view section, std::string_view category,
                       std::initializer_list<std::string_view> patterns);

// The "resolver" section of `minimal_pack()`: no priority, empty word sets and pattern lists, no
// relabelling rule, and the 43 named patterns the resolver requires, each set to `kNeverMatches`.
nlohmann::ordered_json minimal_resolver();

// Sets the named pattern `name` of the pack's resolver section.
void set_resolver_code(nlohmann::ordered_json& pack, std::string_view name, std::string_view exact);

// A fresh temporary directory, removed with its content when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `content` byte for byte to `name` inside the directory; returns the file's path.
  std::filesystem::path write(std::string_view name, std::string_view content) const;
  // Writes `doc` as indented JSON to "pack.json" (or `name`); returns the file's path.
  std::filesystem::path write_pack(const nlohmann::ordered_json& doc,
                                   std::string_view name = "pack.json") const;

 private:
  std::filesystem::path path_;
};

}  // namespace merovan_core::testing
