// Internals of OrtBackend shared with its tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace merovan_ner::backend::detail {

// ONNX Runtime's GraphOptimizationLevel value for a level index: 0 -> 0 (disable all), 1 -> 1 (basic),
// 2 -> 3 (layout); nothing for any other index.
std::optional<int> runtime_optimization_level(uint8_t level);

// "[1, 12, 7]".
std::string format_dims(const std::vector<int64_t>& dims);

}  // namespace merovan_ner::backend::detail
