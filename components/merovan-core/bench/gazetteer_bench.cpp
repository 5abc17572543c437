// Gazetteer detection over French prose with a full-size commune list: the shipped pack's gazetteer,
// and a synthetic section of 35,000 communes (about as many as France has).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "merovan_core/gazetteer.hpp"
#include "merovan_core/pack.hpp"
#include "merovan_json/json_reader.hpp"
#include "merovan_unicode/unicode.hpp"

namespace {

namespace gz = merovan_core::gazetteer;
namespace pack = merovan_core::pack;

// Holds exact commune names, a misspelt one ("Marseile"), a region and two pathologies, all of
// which have a matching entry in the synthetic section.
constexpr std::string_view kProse =
    "Madame Martin, née le 3 mai 1981 à Saint-Étienne, vit à Boulogne-sur-Mer avec ses deux enfants. "
    "Elle est suivie par le service d'accompagnement de Montpellier depuis janvier ; son fils Camille "
    "est scolarisé à Villeneuve-d'Ascq et sa fille à Aix-en-Provence. Le Département du Nord a été "
    "saisi. Elle souffre d'asthme et d'une dépression, suivie au CMP de Lille. Rendez-vous pris à "
    "Marseile (sic) puis à Bordeaux, en Nouvelle-Aquitaine, avec Monsieur Durand.\n";

// A synthetic section in the pack's forms: communes with names built from French pieces.
pack::GazetteerResources synthetic_section(size_t communes) {
  const std::vector<std::string> first = {"Saint",      "Sainte", "Le",      "La",       "Les",        "Mont",
                                          "Villeneuve", "Bourg",  "Château", "Fontaine", "Notre-Dame", "Val"};
  const std::vector<std::string> middle = {"", "-sur-", "-en-", "-lès-", "-de-", "-du-", "-sous-", "-la-"};
  const std::vector<std::string> last = {"Loire", "Mer",    "Marne",  "Seine", "Rhône",  "Aube",
                                         "Bois",  "Vallée", "Plaine", "Forêt", "Roches", "Prés"};
  // The seed is fixed and the standard defines this generator's sequence. Picking with % rather
  // than with a library distribution, whose results vary between implementations, gives the same
  // communes on every platform.
  std::mt19937 rng(13);
  pack::GazetteerResources s;
  s.cities_candidate_first = {"A-Z", "\u00C0-\u0178"};
  s.cities_candidate_pattern = R"((?<![\p{L}\p{N}_])[A-ZÀ-Ÿ][\p{L}']*(?:[ -][A-ZÀ-Ÿ][\p{L}']*)*)";
  s.cities_candidate_anchored = "^.*$";
  s.cities_candidate_dfa =
      R"(^(?:(?:Le|La|Les) |L')?\p{Lu}\p{L}*(?:-(?:(?:sur|sous|lès|les|le|la|en|de|du|des|aux|au|et)-)*(?:d'|l')?\p{Lu}\p{L}*|'\p{Lu}\p{L}*| (?:sur|sous|lès|en) \p{Lu}\p{L}*)*)";
  for (size_t i = 0; i < communes; ++i) {
    std::string official = first[rng() % first.size()];
    const std::string& m = middle[rng() % middle.size()];
    // An empty middle part gives the first part followed by i, as in "Saint100". Otherwise the
    // number is i % 97, so with i = 100 a name can be "Saint-sur-Loire3", and such names may
    // repeat in the list.
    official += m.empty() ? fmt::format("{}", i) : m + last[rng() % last.size()] + fmt::format("{}", i % 97);
    std::string key;
    // The lookup key is a sequence of code points, while this table holds UTF-8, so the key is
    // encoded one character at a time.
    for (char32_t c : gz::lookup_key(official)) merovan_unicode::append_utf8(c, key);
    s.cities.push_back({key, official, "LOC_CITY"});
    s.cities_normalized.push_back({gz::city_test_key(official), {official, "00000"}});
  }
  // The generated names all end in a number, so without these entries the communes of the prose
  // would not be in the synthetic list. They serve as both key and official name.
  for (const char* c : {"saint etienne", "boulogne sur mer", "montpellier", "villeneuve d ascq",
                        "aix en provence", "lille", "marseille", "bordeaux"}) {
    s.cities.push_back({c, c, "LOC_CITY"});
  }
  s.ahocorasick.push_back(
      {"pathologies", {{"asthme", "", "PATHOLOGY"}, {"dépression", "", "PATHOLOGY"}}, false});
  s.regex.push_back({"regions", {{"Nouvelle-Aquitaine", "LOC_REGION", "LOC"}}});
  s.regex_boundary_folded = {"'", "-", "_", "a", "e"};
  return s;
}

// A gazetteer built once for every benchmark of the process: the shipped pack's (skipped when the
// pack is absent), or a synthetic one of 35,000 communes that runs everywhere.
struct Fixture {
  // Kept after the gazetteer is built because BM_Create builds from it again.
  pack::GazetteerResources section;
  std::string origin;
  // Stays null when creation fails, which ready turns into a skipped benchmark.
  std::unique_ptr<gz::Gazetteer> gazetteer;

  explicit Fixture(pack::GazetteerResources s, std::string o) : section(std::move(s)), origin(std::move(o)) {
    // Reads the member, not the parameter, which has already been moved from.
    auto g = gz::Gazetteer::create(section);
    if (g) gazetteer = std::make_unique<gz::Gazetteer>(std::move(*g));
  }
};

enum class Source { kShipped, kSynthetic };

// The first call builds both fixtures, whichever source it asks for. Callers go through ready
// before their timed loop, so this cost stays out of the measurements, and the references stay
// valid until the process ends.
const Fixture& fixture(Source source) {
  static const Fixture shipped = [] {
    const std::filesystem::path path = VANTREL_RESOURCES_DIR "/artefacts/pack/pack.json";
    if (std::filesystem::exists(path)) {
      if (auto p = pack::Pack::load(path)) return Fixture(std::move(p->gazetteer), "shipped pack");
    }
    // Reached when the pack is absent and also when it exists but fails to load.
    return Fixture(pack::GazetteerResources{}, "no shipped pack");
  }();
  static const Fixture synthetic(synthetic_section(35'000), "synthetic communes");
  return source == Source::kShipped ? shipped : synthetic;
}

// Adds whole copies of the prose, so a multibyte character is never cut. The result can exceed the
// size asked for by up to one copy less a byte, which is why the throughput is computed from the
// text's real size.
std::string prose(size_t bytes) {
  std::string out;
  while (out.size() < bytes) out.append(kProse);
  return out;
}

// On null the benchmark is already marked as skipped, and the caller must return without entering
// its loop.
const gz::Gazetteer* ready(benchmark::State& state, Source source) {
  const Fixture& f = fixture(source);
  if (!f.gazetteer)
    state.SkipWithError(fmt::format("{} : the gazetteer could not be built", f.origin).c_str());
  return f.gazetteer.get();
}

// Steady state: after the first pass every capitalised word group is answered by the cache.
void BM_DetectProse(benchmark::State& state, Source source) {
  const gz::Gazetteer* g = ready(state, source);
  if (!g) return;
  const std::string text = prose(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(g->detect(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.SetLabel(fmt::format("{}, {} cities", fixture(source).origin, g->city_index().size()));
}
BENCHMARK_CAPTURE(BM_DetectProse, shipped, Source::kShipped)->Arg(1 << 10)->Arg(1 << 14)->Arg(1 << 17);
BENCHMARK_CAPTURE(BM_DetectProse, synthetic, Source::kSynthetic)->Arg(1 << 10)->Arg(1 << 14)->Arg(1 << 17);

// Every capitalised group new to the cache: the cost of the exact and approximate lookups.
void BM_DetectUncachedCities(benchmark::State& state, Source source) {
  const gz::Gazetteer* g = ready(state, source);
  if (!g) return;
  // Kept across the passes so that each one draws a new tag.
  size_t round = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Letters, not digits: a digit would end the candidate and repeat the key.
    std::string tag;
    // Writes the round in base 26, lowest digit first, always as four letters: 0 gives "aaaa", 1
    // gives "baaa", 26 gives "abaa". Tags start to repeat after 456,976 rounds.
    for (size_t r = round++; tag.size() < 4; r /= 26) tag += static_cast<char>('a' + r % 26);
    std::string text;
    for (int i = 0; i < 64; ++i) {
      const char c = static_cast<char>('a' + i % 26);
      // The letter comes before the tag in the first name and after it in the second: with 'c' and
      // "baaa" they are "Montpellicbaaa" and "Saint-Étienebaaac".
      text += fmt::format("à Montpelli{}{} et Saint-Étiene{}{}, ", c, tag, tag, c);
    }
    bytes += text.size();
    state.ResumeTiming();
    benchmark::DoNotOptimize(g->detect(text));
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  // 64 turns of two names make 128 items a pass, so the item rate is per name and not per text.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 128);
}
BENCHMARK_CAPTURE(BM_DetectUncachedCities, shipped, Source::kShipped);
BENCHMARK_CAPTURE(BM_DetectUncachedCities, synthetic, Source::kSynthetic);

// One approximate lookup among all the cities, without the cache.
void BM_MatchNormalized(benchmark::State& state, Source source) {
  const gz::Gazetteer* g = ready(state, source);
  if (!g) return;
  const gz::CityIndex& index = g->city_index();
  // The keys are computed before the loop so that only the lookup is timed. Two are misspelt, one
  // is spelt without its hyphens and one is an ordinary word; the loop takes them in turn, so the
  // result is an average over the four.
  const std::vector<std::u32string> keys = {gz::lookup_key("Montpelier"), gz::lookup_key("Saint-Etiene"),
                                            gz::lookup_key("Boulogne sur Mer"), gz::lookup_key("Madame")};
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(index.match_normalized(keys[i++ % keys.size()]));
}
BENCHMARK_CAPTURE(BM_MatchNormalized, shipped, Source::kShipped);
BENCHMARK_CAPTURE(BM_MatchNormalized, synthetic, Source::kSynthetic);

// Takes names as written, where BM_MatchNormalized passes ready-made keys, and again averages over
// a rotation of four.
void BM_IsCity(benchmark::State& state, Source source) {
  const gz::Gazetteer* g = ready(state, source);
  if (!g) return;
  const std::vector<std::string> names = {"Saint-Étienne", "Le Mans", "Madame Martin", "Aix-en-Provence"};
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(g->is_city(names[i++ % names.size()]));
}
BENCHMARK_CAPTURE(BM_IsCity, shipped, Source::kShipped);

// Construction from the section (matchers, patterns, trigram postings, tables).
void BM_Create(benchmark::State& state, Source source) {
  // Called only for its check: the shared gazetteer is not used, but a section that cannot be
  // built is skipped instead of timing failures.
  if (!ready(state, source)) return;
  // The result is a temporary, so the time includes destroying each gazetteer as well as building
  // it.
  for (auto _ : state) benchmark::DoNotOptimize(gz::Gazetteer::create(fixture(source).section));
}
BENCHMARK_CAPTURE(BM_Create, shipped, Source::kShipped)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Create, synthetic, Source::kSynthetic)->Unit(benchmark::kMillisecond);

}  // namespace
