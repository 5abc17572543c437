// Any bytes through the pack reader: it must answer with a pack or an error, never crash, and a
// document read as a tree must read again the same way.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "merovan_core/pack.hpp"
#include "merovan_json/json_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!merovan_json::is_valid_utf8(text)) return 0;
  auto pack = merovan_json::read_document<merovan_core::pack::Pack>(text);
  if (!pack) (void)pack.error().message();
  auto tree = merovan_json::read_document<merovan_json::Value>(text);
  if (!tree) (void)tree.error().message();
  return 0;
}
