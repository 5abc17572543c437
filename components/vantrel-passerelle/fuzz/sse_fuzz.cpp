// Feeds a stream to the event parser whole and cut at points taken from the input itself; the
// events (and whether the block cap was hit) must be the same whatever the cuts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "vantrel_passerelle/sse.hpp"

namespace {

using vantrel_passerelle::Analyseur;
using vantrel_passerelle::Evenement;

std::vector<Evenement> lire(std::string_view flux, const std::vector<std::size_t>& coupes) {
  Analyseur a;
  std::vector<Evenement> tous;
  std::size_t debut = 0;
  for (std::size_t c : coupes) {
    for (auto& e : a.pousser(flux.substr(debut, c - debut))) tous.push_back(std::move(e));
    debut = c;
  }
  for (auto& e : a.pousser(flux.substr(debut))) tous.push_back(std::move(e));
  if (auto e = a.terminer()) tous.push_back(std::move(*e));
  return tous;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  if (taille < 2) return 0;
  // The first two bytes seed the cuts; the rest is the stream.
  const unsigned graine = donnees[0] | (donnees[1] << 8);
  const std::string_view flux(reinterpret_cast<const char*>(donnees + 2), taille - 2);
  const auto entier = lire(flux, {});

  std::vector<std::size_t> coupes;
  unsigned x = graine * 2654435761u + 1;
  for (std::size_t pos = 0; pos < flux.size();) {
    x = x * 1103515245u + 12345u;
    pos += 1 + (x >> 16) % 7;
    if (pos < flux.size()) coupes.push_back(pos);
  }
  if (lire(flux, coupes) != entier) std::abort();

  std::vector<std::size_t> octets;
  for (std::size_t i = 1; i < flux.size(); ++i) octets.push_back(i);
  if (lire(flux, octets) != entier) std::abort();
  return 0;
}
