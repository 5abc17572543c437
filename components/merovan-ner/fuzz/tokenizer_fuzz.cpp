// Fuzzes both entry points of the tokenizer: the first input byte picks between reading the rest
// as a tokenizer.json document and encoding it with one of the test tokenizers. Neither may crash,
// and every encoding must keep its offsets inside the text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "merovan_ner/tokenizer.hpp"

namespace {

const std::vector<merovan_ner::Tokenizer>& tokenizers() {
  static const std::vector<merovan_ner::Tokenizer> all = [] {
    std::vector<merovan_ner::Tokenizer> out;
    for (const char* name : {"wordpiece-cased.json", "bpe-bytelevel.json", "unigram-metaspace.json",
                             "added-tokens.json", "bpe-handmade.json", "wordpiece-split.json"}) {
      auto t = merovan_ner::Tokenizer::from_file(std::string(VANTREL_TEST_DATA) + "/tokenizers/" + name);
      if (!t) std::abort();
      out.push_back(std::move(*t));
    }
    return out;
  }();
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] == 0xFF) {
    (void)merovan_ner::Tokenizer::from_json(rest);
    return 0;
  }
  const auto& t = tokenizers()[data[0] % tokenizers().size()];
  auto e = t.encode(rest, (data[0] & 0x80) != 0);
  if (!e) return 0;
  for (const auto& [start, end] : e->offsets) {
    if (start > end || end > rest.size()) std::abort();
  }
  return 0;
}
