// Normalisation of typical engine inputs: plain ASCII, accented French (precomposed) and French
// written with combining accents.
#include <benchmark/benchmark.h>

#include <string>

#include "merovan_core/normalize.hpp"

namespace {

// The piece must not be empty, or the loop would never end. Whole copies are added, so no accented
// character is split and the text may be longer than asked.
std::string repeat(std::string_view piece, size_t bytes) {
  std::string out;
  while (out.size() < bytes) out.append(piece);
  return out;
}

constexpr std::string_view kAscii =
    "Monsieur DUPONT Jean, ne le 12/03/1975, demeurant 14 rue des Lilas 59000 Lille,\n"
    "  suivi par le SAVS depuis mars.   Rendez-vous  le 4 avril.\n";
// The literal is broken before "ducatrice" because 'd' is a hexadecimal digit and would be read as
// part of the escape \xA9. The same break is needed in the decomposed text.
constexpr std::string_view kFrench =
    "Mme H\xC3\xA9l\xC3\xA8ne LEF\xC3\x88VRE, \xC3\xA9"
    "ducatrice \xC3\xA0 l\xE2\x80\x99\xC3\x89TABLISSEMENT "
    "\xC2\xAB Les Ch\xC3\xA2taigniers \xC2\xBB, a re\xC3\xA7u M. Fran\xC3\xA7ois C\xC3\x94T\xC3\x89.\n";
// Each accent is a mark of its own after the base letter, so "é" takes three bytes here against
// two in the precomposed text.
constexpr std::string_view kDecomposed =
    "Mme He\xCC\x81le\xCC\x80ne LEFE\xCC\x80VRE, e\xCC\x81"
    "ducatrice a\xCC\x80 l'E\xCC\x81TABLISSEMENT "
    "\"Les Cha\xCC\x82taigniers\", a rec\xCC\xA7u M. Franc\xCC\xA7ois CO\xCC\x82TE\xCC\x81.\n";

// The text is built once, outside the timing, and the throughput counts input bytes, combining
// marks included.
void run(benchmark::State& state, std::string_view piece) {
  const std::string text = repeat(piece, static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto n = merovan_core::normalize::normalize(text);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_NormalizeAscii(benchmark::State& state) { run(state, kAscii); }
void BM_NormalizeFrench(benchmark::State& state) { run(state, kFrench); }
void BM_NormalizeDecomposed(benchmark::State& state) { run(state, kDecomposed); }

BENCHMARK(BM_NormalizeAscii)->Arg(256)->Arg(4 << 10)->Arg(16 << 10)->Arg(64 << 10);
BENCHMARK(BM_NormalizeFrench)->Arg(256)->Arg(64 << 10);
BENCHMARK(BM_NormalizeDecomposed)->Arg(256)->Arg(64 << 10);

}  // namespace
