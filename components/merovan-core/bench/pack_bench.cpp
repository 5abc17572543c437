// Reading a pack of realistic size: the large tables are city lists and gazetteer entries, read here
// through the typed readers (lists of string triples, string sets) and as a positioned tree.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "merovan_json/json_reader.hpp"

namespace {

namespace json = merovan_json;

using City = std::tuple<std::string, std::string, std::string>;

struct Tables {
  std::vector<City> cities;
  std::unordered_set<std::string> words;
};
// The tag parameter selects this overload by the type to read, which the return type alone could
// not do. The field names must match the keys that tables_text writes.
json::Result<Tables> read_json(json::Reader& in, json::Tag<Tables>) {
  return json::read_record<Tables>(in, "Tables", json::field("cities", &Tables::cities),
                                   json::field("words", &Tables::words));
}

std::string tables_text(size_t rows) {
  std::string out = "{\n  \"cities\": [\n";
  for (size_t i = 0; i < rows; ++i) {
    // JSON allows no comma after the last element: with two rows, row 0 gets one and row 1 does
    // not. With no rows both lists are empty and the text is still valid.
    out += fmt::format("    [\"saint-etienne-{0}\", \"Saint-\u00c9tienne-{0}\", \"LOC_CITY\"]{1}\n", i,
                       i + 1 < rows ? "," : "");
  }
  out += "  ],\n  \"words\": [";
  // Words repeat every 5000 rows: 40,000 rows hold 5000 distinct words eight times each, so most
  // insertions into the set meet a duplicate.
  for (size_t i = 0; i < rows; ++i) out += fmt::format("{}\"mot{}\"", i ? ", " : "", i % 5000);
  out += "]\n}\n";
  return out;
}

// The time covers parsing, filling the tables and freeing them at the end of each pass.
void BM_ReadTyped(benchmark::State& state) {
  const std::string text = tables_text(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto t = json::read_document<Tables>(text);
    benchmark::DoNotOptimize(t);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// Reads the same text as BM_ReadTyped, so the two throughputs compare directly.
void BM_ReadTree(benchmark::State& state) {
  const std::string text = tables_text(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto t = json::read_document<json::Value>(text);
    benchmark::DoNotOptimize(t);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// Scans the same text without building anything. Each city row holds a two-byte "É", so the check
// also meets multibyte sequences, while the word list is plain ASCII.
void BM_Utf8Check(benchmark::State& state) {
  const std::string text = tables_text(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(json::is_valid_utf8(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_ReadTyped)->Arg(40000);
BENCHMARK(BM_ReadTree)->Arg(40000);
BENCHMARK(BM_Utf8Check)->Arg(40000);

}  // namespace
