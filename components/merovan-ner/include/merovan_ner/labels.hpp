// The label list of the named-entity model, read from the "id2label" member of the model
// directory's "config.json".
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "merovan_ner/error.hpp"

namespace merovan_ner {

// Reads "config.json" in `model_dir` and returns its labels by class index: entry i is the label of
// the model's output class i ("O", "B-PER", "I-PER", ...).
//
// The file must be UTF-8 text holding one JSON object (white space around it allowed) with exactly
// one member "id2label", an object whose values are all strings; other members are skipped whatever
// their value, and a key repeated inside "id2label" keeps its last value. Each key is an unsigned
// decimal integer (ASCII digits, optionally one leading '+', at most 64 bits) and the indexes must be
// exactly 0 to n-1. An empty "id2label" gives an empty list (every model run then fails its shape
// check).
//
// Errors: NerError::Io with the system error when the file cannot be read or is not UTF-8;
// NerError::Model with the JSON reader's message (ending "at line L column C") for a malformed
// document, "id2label: {key}" for the first refused key in byte order of the keys, and
// "id2label non contigu" when the indexes are not 0 to n-1.
std::expected<std::vector<std::string>, NerError> load_labels(const std::filesystem::path& model_dir);

}  // namespace merovan_ner
