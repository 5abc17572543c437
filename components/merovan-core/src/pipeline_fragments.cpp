/*
 * Gives the rules the labels that the model and the gazetteer find in a fragment, caching and
 * timing the model's answers alone.
 */
#include "merovan_core/pipeline.hpp"

namespace merovan_core::pipeline {

std::vector<std::string> Fragments::ner_labels(std::string_view fragment) {
  if (const auto found = cache_.find(fragment); found != cache_.end()) return found->second;
  const auto start = Clock::now();
  auto found = ner_.detect_entities(fragment);
  ner_time_ += elapsed(start, Clock::now());
  if (!found) {
    // Only the first failure is kept, for the caller to check afterwards; the empty answer is not
    // cached, so asking again calls the model again.
    if (!error_) error_ = std::move(found.error());
    return {};
  }
  std::vector<std::string> labels;
  labels.reserve(found->size());
  for (auto& e : *found) labels.push_back(std::move(e.label));
  cache_.emplace(std::string(fragment), labels);
  return labels;
}

std::vector<std::string> Fragments::gazetteer_labels(std::string_view fragment) {
  std::vector<std::string> labels;
  for (auto& e : gazetteer_.detect(fragment)) labels.push_back(std::move(e.label));
  return labels;
}

}  // namespace merovan_core::pipeline
