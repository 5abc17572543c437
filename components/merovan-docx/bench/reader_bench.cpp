// The Word reader on packages with very many relationships: the merge by Id and the walk over the
// parts stay linear (hash-based), so a million relationships (just under the bound on the elements
// of one part) cost seconds, not hours.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "merovan_docx/reader.hpp"
#include "zip_writer.hpp"

namespace {

constexpr std::string_view kOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
constexpr std::string_view kStyles = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";

// A valid package whose package relationships hold `n` relationships with distinct Ids besides the
// main part's, half of them to one styles part (visited once), half external.
std::vector<std::uint8_t> package(std::int64_t n) {
  std::string rels =
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  rels += fmt::format(R"(<Relationship Id="main" Type="{}" Target="word/document.xml"/>)", kOfficeDocument);
  for (std::int64_t i = 0; i < n; ++i) {
    if (i % 2 == 0) {
      rels += fmt::format(R"(<Relationship Id="r{}" Type="{}" Target="word/styles.xml"/>)", i, kStyles);
    } else {
      rels += fmt::format(R"(<Relationship Id="r{}" Type="{}" Target="http://exemple.fr/{}" TargetMode="External"/>)",
                          i, kStyles, i);
    }
  }
  rels += "</Relationships>";
  merovan_docx::zip::Writer w;
  (void)w.add("[Content_Types].xml",
              R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
              R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
              R"(<Default Extension="xml" ContentType="application/xml"/>)"
              R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
              "</Types>");
  (void)w.add("_rels/.rels", rels);
  (void)w.add("word/styles.xml", "<styles/>");
  (void)w.add("word/document.xml",
              R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
              "<w:body><w:p><w:r><w:t>Bonjour</w:t></w:r></w:p></w:body></w:document>");
  return *w.finish();
}

void BM_Relationships(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = package(state.range(0));
  for (auto _ : state) {
    auto text = merovan_docx::extract_text(bytes);
    if (!text) state.SkipWithError(text.error().message().c_str());
    benchmark::DoNotOptimize(text);
  }
  state.counters["octets"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_Relationships)->Arg(10'000)->Arg(200'000)->Arg(999'000)->Unit(benchmark::kMillisecond);

}  // namespace
