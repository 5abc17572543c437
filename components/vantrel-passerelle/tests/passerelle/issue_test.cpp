#include "vantrel_passerelle/issue.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "fausse_passerelle.hpp"

namespace vantrel_passerelle {
namespace {

using namespace std::chrono_literals;

TEST(Issue, UneSeuleCompletionQuelQueSoitLOrdre) {
  {  // continuation registered first, run by the completing thread
    Promesse<int> p;
    auto issue = p.issue();
    int recu = 0;
    issue.alors([&](int v) { recu = v; });
    std::jthread([&] { p.tenir(7); }).join();
    p.tenir(8);
    EXPECT_EQ(recu, 7);
  }
  {  // already complete: the continuation runs at once
    Promesse<std::string> p;
    auto issue = p.issue();
    p.tenir("a");
    p.tenir("b");
    EXPECT_TRUE(issue.prete());
    std::string recu;
    issue.alors([&](std::string v) { recu = std::move(v); });
    EXPECT_EQ(recu, "a");
  }
  {  // blocking wait across threads
    Promesse<int> p;
    auto issue = p.issue();
    std::jthread producteur([&] {
      std::this_thread::sleep_for(20ms);
      p.tenir(3);
    });
    EXPECT_EQ(issue.attendre(), 3);
  }
}

// The last reference to the client may go from a continuation, on the client's own network thread.
TEST(Issue, ClientLacheDepuisSaPropreContinuation) {
  essai::FaussePasserelle g;
  auto p = std::make_shared<std::optional<Passerelle>>(essai::passerelle_essai(g.adresse()));
  Requete r;
  r.question = "q";
  auto issue = (*p)->interroger(r, {}, nullptr, nullptr);
  Promesse<bool> fini;
  auto attente = fini.issue();
  issue.alors([p, fini](auto resultat) mutable {
    p->reset();
    fini.tenir(resultat.has_value());
  });
  p.reset();
  EXPECT_TRUE(essai::attendre(std::move(attente), 20s));
}

}  // namespace
}  // namespace vantrel_passerelle
