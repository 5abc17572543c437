// libFuzzer entry for the XML layer alone (decode, then parse with and without a target
// namespace): reaches markup that rarely survives inside a compressed package.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../src/xml/xml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string storage;
  auto text = merovan_docx::xml::decode(bytes, storage);
  if (!text) return 0;
  (void)merovan_docx::xml::parse(*text, "");
  (void)merovan_docx::xml::parse(*text, "http://schemas.openxmlformats.org/wordprocessingml/2006/main");
  return 0;
}
