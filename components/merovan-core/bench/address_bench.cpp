// The address stage built from the shipped French pack, over documents of 1 to 64 paragraphs with
// the findings a resolver would hand over: the time per paragraph should stay flat as the document
// grows.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "merovan_core/address.hpp"
#include "merovan_core/pack.hpp"
#include "merovan_unicode/unicode.hpp"

namespace {

using merovan_core::Entity;
using merovan_core::address::AddressPostprocessor;
using merovan_core::address::Entities;

// Loaded and built on the first call, then shared by the runs of every size. The function returns
// a reference and has no way to report a failure, so a pack that cannot be loaded or built ends
// the program.
const AddressPostprocessor& stage() {
  static const AddressPostprocessor pp = [] {
    auto pack = merovan_core::pack::Pack::load(VANTREL_RESOURCES_DIR "/artefacts/pack/pack.json");
    if (!pack) std::abort();
    auto built = AddressPostprocessor::create(pack->address);
    if (!built) std::abort();
    return std::move(*built);
  }();
  return pp;
}

struct Document {
  std::string text;
  std::vector<Entity> entities;
};

// `paragraphs` copies of one paragraph, each with its findings in character offsets.
Document document(int paragraphs) {
  const std::string paragraph =
      "Mme Hélène Lefèvre demeure au 12 bis rue de l'Église, 42000 Saint-Étienne, depuis 2019. "
      "Son fils habite 3 avenue Jean Jaurès à Lyon (tél. 06 12 34 56 78). Le rendez-vous au CCAS, "
      "8 boulevard Gambetta, est fixé au 3 avril.\n";
  // Each value must occur word for word in the paragraph, since the result of find is used
  // unchecked, and its first occurrence is the one taken.
  const std::pair<std::string, std::string> found[] = {
      {"Hélène Lefèvre", "PER"},
      {"rue de l'Église", "ADDR_STREET"},
      {"Saint-Étienne", "LOC_CITY"},
      {"Jean Jaurès", "PER"},
      {"Lyon", "LOC_CITY"},
      {"06 12 34 56 78", "PHONE"},
      {"CCAS", "ORG"},
      {"3 avril", "DATE"},
  };
  Document d;
  // Offsets count characters while find returns bytes, hence the conversion of the prefix. "rue de
  // l'Église" starts at byte 40 but at character 37, as three accented letters before it take two
  // bytes each. The base then moves on by the paragraph's length in characters.
  size_t base = 0;
  for (int i = 0; i < paragraphs; ++i) {
    for (const auto& [value, label] : found) {
      const size_t byte = paragraph.find(value);
      Entity e;
      e.text = value;
      e.label = label;
      e.set("source", "RULES");
      e.start = base + merovan_unicode::char_count(std::string_view(paragraph).substr(0, byte));
      e.end = e.start + merovan_unicode::char_count(value);
      d.entities.push_back(e);
    }
    d.text += paragraph;
    base += merovan_unicode::char_count(paragraph);
  }
  return d;
}

void bm_process(benchmark::State& state) {
  const auto& pp = stage();
  const Document d = document(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Built again in each pass so that process starts from the same findings every time; this
    // construction is part of the measured time.
    auto es = Entities::with_aliases(d.entities, {});
    pp.process(es, d.text);
    benchmark::DoNotOptimize(es);
  }
  // Passes times paragraphs, as a rate: a flat cost per paragraph shows as the same figure for 1,
  // 8 and 64.
  state.counters["paragraphs"] = benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(bm_process)->Arg(1)->Arg(8)->Arg(64);

}  // namespace
