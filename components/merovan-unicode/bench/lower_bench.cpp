// Lower-casing of typical engine inputs: plain ASCII and accented French.
#include <benchmark/benchmark.h>

#include <string>

#include "merovan_unicode/unicode.hpp"

namespace {

// About `bytes` bytes of `piece` repeated, cut on a character boundary.
std::string repeat(std::string_view piece, size_t bytes) {
  std::string out;
  while (out.size() < bytes) out.append(piece);
  // Steps back over UTF-8 continuation bytes so no character is split. Cutting the French text at
  // 6 would fall inside the two-byte é, so the result is the 5 bytes before it. If the length
  // already matches, out[cut] is the string's terminating zero and the loop stops at once.
  size_t cut = bytes;
  while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
  out.resize(cut);
  return out;
}

constexpr std::string_view kAscii =
    "Monsieur DUPONT Jean, ne le 12/03/1975, demeurant 14 rue des Lilas 59000 Lille, "
    "suivi par le SAVS depuis mars. ";
constexpr std::string_view kFrench =
    "Mme Hélène LEFÈVRE, éducatrice à l'ÉTABLISSEMENT « Les Châtaigniers », a reçu "
    "M. François CÔTÉ le 3 février ; prochaine réunion prévue à Besançon. ";

void run(benchmark::State& state, std::string_view piece) {
  // Built outside the timed loop, so only lower and its result string are measured.
  const std::string text = repeat(piece, static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::string out = merovan_unicode::lower(text);
    // Keeps the compiler from dropping a result nobody reads.
    benchmark::DoNotOptimize(out);
  }
  // Uses the real text size, which can be slightly below the requested one.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_LowerAscii(benchmark::State& state) { run(state, kAscii); }
void BM_LowerFrench(benchmark::State& state) { run(state, kFrench); }

// The arguments are input sizes in bytes; the last is 65536.
BENCHMARK(BM_LowerAscii)->Arg(16)->Arg(256)->Arg(64 << 10);
BENCHMARK(BM_LowerFrench)->Arg(16)->Arg(256)->Arg(64 << 10);

}  // namespace
