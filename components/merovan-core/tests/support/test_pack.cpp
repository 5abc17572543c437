#include "test_pack.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <system_error>

namespace merovan_core::testing {

nlohmann::ordered_json minimal_pack() {
  using nlohmann::ordered_json;
  ordered_json doc = ordered_json::object();
  doc["format_version"] = 8;
  doc["store"] = {{"stopwords", {"le", "la", "madame"}}, {"narrative_verbs", {"explique", "indique"}}};
  doc["gazetteer"] = ordered_json::object();
  doc["rules"] = ordered_json::object();
  doc["resolver"] = ordered_json::object();
  doc["address"] = ordered_json::object();
  return doc;
}

ScratchDir::ScratchDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "merovan-test-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed for " << tmpl;
  path_ = tmpl;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path ScratchDir::write(std::string_view name, std::string_view content) const {
  const auto file = path_ / name;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) ADD_FAILURE() << "could not write " << file;
  return file;
}

std::filesystem::path ScratchDir::write_pack(const nlohmann::ordered_json& doc, std::string_view name) const {
  return write(name, doc.dump(2));
}

}  // namespace merovan_core::testing
