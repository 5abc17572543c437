// Measured only: listing 500 conversations of 40 messages each, every one read in full under one
// hold of the store, as the conversation list does.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "assistant/conversations.hpp"

namespace {

void BM_ListerConversations(benchmark::State& state) {
  namespace fs = std::filesystem;
  std::string modele = (fs::temp_directory_path() / "vantrel-bench-XXXXXX").string();
  const fs::path dossier = ::mkdtemp(modele.data());
  ostrevia_local::stockage::Cle cle;
  cle.octets.fill(0x5a);
  // The store is opened and filled before the timed loop, so neither counts in the result.
  auto base = ostrevia_local::stockage::Base::ouvrir((dossier / "vantrel.db").string(), cle);
  if (!base) {
    state.SkipWithError(base.error().message().c_str());
    return;
  }
  // The counters match the entries: one person and one place, each numbered 1. Every recorded turn
  // passes this same table.
  const merovan_core::store::Mapping table{{{"Jean Dupont", "<PER_1>"}, {"Nantes", "<LOC_1>"}}, {{"PER", 1}, {"LOC", 1}}};
  for (int c = 0; c < 500; ++c) {
    const auto id = base->creer_conversation("Suivi de <PER_1> à <LOC_1>").value();
    // Each exchange holds a question and an answer, so 20 of them make the 40 messages of a
    // conversation, and the 500 conversations hold 10,000 exchanges.
    for (int t = 0; t < 20; ++t) {
      const ostrevia_local::stockage::Echange e{"Que faire pour <PER_1> ?", std::string(400, 'r'), std::nullopt,
                                                nlohmann::ordered_json{{"sources", nlohmann::ordered_json::array()}}};
      (void)base->enregistrer_tour(id, e, std::nullopt, table);
    }
  }
  // DoNotOptimize keeps the compiler from dropping a call whose result is not used.
  for (auto _ : state) benchmark::DoNotOptimize(vantrel_assistant::lister_conversations(*base));
  fs::remove_all(dossier);
}
BENCHMARK(BM_ListerConversations)->Unit(benchmark::kMillisecond);

}  // namespace
