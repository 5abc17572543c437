/*
 * Measures the export of a generated note to a Word package at three text sizes.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "merovan_docx/export.hpp"

namespace {

// A protected note of about `lines` lines mixing every kind of paragraph.
std::string note(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    // Eight lines make one cycle: a heading, a bullet, a numbered line with a tab, a blank line
    // and four body paragraphs. With 10 lines, i = 8 and 9 add a second heading and bullet.
    switch (i % 8) {
      case 0:
        text += "## Situation de <PER_" + std::to_string(i) + ">\n";
        break;
      case 1:
        text += "- Rendez-vous le <DATE_1> avec <ORG_2>\n";
        break;
      case 2:
        text += "1. Appeler la famille\tavant vendredi\n";
        break;
      case 3:
        text += "\n";
        break;
      default:
        text +=
            "Madame <PER_1> a été reçue au service & a exprimé le souhait d'un accompagnement "
            "renforcé ; une visite à domicile est prévue.\n";
    }
  }
  return text;
}

void BM_ExportToWord(benchmark::State& state) {
  // Built outside the timed loop, so generating the note is not measured.
  const std::string text = note(static_cast<int>(state.range(0)));
  merovan_docx::Metadata metadata;
  metadata.creator = "Ostrevia";
  for (auto _ : state) {
    auto docx = merovan_docx::export_to_word(text, "Document pseudonymisé", metadata);
    benchmark::DoNotOptimize(docx);
  }
  // Throughput counts the bytes of input text, not those of the package produced.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ExportToWord)->Arg(10)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
