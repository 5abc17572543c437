// libFuzzer entry for the Word reader: any byte buffer must give a text or an error, never a
// crash, a leak or undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <span>

#include "merovan_docx/reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto result = merovan_docx::extract_text(std::span<const std::uint8_t>(data, size));
  (void)result;
  return 0;
}
