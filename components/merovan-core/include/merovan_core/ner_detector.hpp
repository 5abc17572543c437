// How the engine reaches the named-entity model: the one operation the pipeline calls, implemented
// outside the engine (the façade adapts the model to it).
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "merovan_core/entity.hpp"

namespace merovan_core::pipeline {

class NerDetector {
 public:
  virtual ~NerDetector() = default;

  // The model's findings in `text`, or an error text, which the pipeline passes on unchanged.
  // Contract the pipeline relies on: every entity has start <= end <= text.size(), both on character
  // boundaries, as byte offsets into exactly `text`, and `text` equal to that slice; its attributes
  // are "source", "score" and "chunk". The pipeline borrows the detector for a whole run and may
  // call this many times in one run (the whole text, then fragments the rule detector asks about),
  // hence non-const: an implementation may keep state of its own.
  virtual std::expected<std::vector<Entity>, std::string> detect_entities(std::string_view text) = 0;
};

}  // namespace merovan_core::pipeline

namespace merovan_core {
using pipeline::NerDetector;
}  // namespace merovan_core
