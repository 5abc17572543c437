// The engine run of the bench: one document's text in, its protected text and replaced spans out.
#pragma once

#include <expected>
#include <string>

#include "merovan_core/ner_detector.hpp"
#include "score.hpp"

namespace quality {

// Protects `text` with the engine built from the shipped resource pack, without the named-entity
// model (the bench measures what the pack finds), and no prior correspondence. The spans are the
// findings whose status is "replaced", in code points of `text`.
std::expected<Protected, std::string> protect(const std::string& text);

// The same run with `model` as the named-entity model: the whole engine as the application runs it.
std::expected<Protected, std::string> protect(const std::string& text, merovan_core::NerDetector& model);

}  // namespace quality
