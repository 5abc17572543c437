// Any text read as a vault gives either a `Json` error or a table, and a table read writes back to
// a text that reads to the same table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ostrevia_local/stockage/correspondance.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ostrevia_local::stockage;
  const std::string_view texte(reinterpret_cast<const char*>(data), size);
  auto table = correspondance_depuis_json(texte);
  if (!table) {
    if (!table.error().est<ErreurStockage::Json>()) std::abort();
    return 0;
  }
  auto ecrit = correspondance_vers_json(*table);
  if (!ecrit) std::abort();  // what was read is valid UTF-8
  auto relue = correspondance_depuis_json(*ecrit);
  if (!relue || relue->forward != table->forward || relue->counters != table->counters) std::abort();
  return 0;
}
