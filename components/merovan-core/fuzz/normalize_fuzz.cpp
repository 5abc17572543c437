// Any bytes through normalisation: it never fails, and a present offset map has one entry per
// character of the text, in input order, each inside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "merovan_core/normalize.hpp"
#include "merovan_unicode/unicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto n = merovan_core::normalize::normalize(input);
  if (!n.offsets) return 0;
  if (n.offsets->size() != merovan_unicode::char_count(n.text)) std::abort();
  for (size_t i = 0; i < n.offsets->size(); ++i) {
    if ((*n.offsets)[i] >= size) std::abort();
    if (i > 0 && (*n.offsets)[i] < (*n.offsets)[i - 1]) std::abort();
  }
  return 0;
}
