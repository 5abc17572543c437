/*
 * Divides the cores into a Share with both numbers at least 1: a request of 3 on 8 cores gives {3,
 * 2}.
 */
#include <algorithm>

#include "merovan_ner/parallel.hpp"

namespace merovan_ner::parallel {

Share share_for(uint32_t requested_intra, uint32_t cores) {
  cores = std::max<uint32_t>(cores, 1);
  if (requested_intra == 0) return Share{1, cores};
  return Share{requested_intra, std::max<uint32_t>(cores / requested_intra, 1)};
}

}  // namespace merovan_ner::parallel
