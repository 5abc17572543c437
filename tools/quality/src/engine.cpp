#include "engine.hpp"

namespace quality {

// The engine's pipeline (normalisation, detectors, resolver, address passes, propagation and
// placeholders) is not part of the code base yet: until it is, the bench can read and score its
// corpus but has nothing to run.
std::expected<Protected, std::string> protect(const std::string&) {
  return std::unexpected(std::string("le pipeline du moteur n'est pas encore disponible : rien à mesurer"));
}

}  // namespace quality
