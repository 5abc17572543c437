// The city index: trigram postings, approximate lookup and the outcome cache.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "merovan_core/gazetteer.hpp"
#include "merovan_unicode/unicode.hpp"

namespace merovan_core::gazetteer {
namespace mu = merovan_unicode;

namespace {

constexpr double kMinSimilarity = 0.4;
constexpr size_t kMaxCandidates = 15;
constexpr size_t kMaxLengthGap = 3;
constexpr double kMaxRatio = 0.12;
constexpr size_t kMinFuzzyLength = 6;

constexpr uint64_t key_of(char32_t a, char32_t b, char32_t c) {
  return (uint64_t{a} << 42) | (uint64_t{b} << 21) | uint64_t{c};
}

// Edit distance (insertion, deletion, substitution at cost 1) over code points, in two rows.
size_t levenshtein(std::u32string_view a, std::u32string_view b) {
  if (a == b) return 0;
  if (a.size() < b.size()) std::swap(a, b);
  std::vector<size_t> prev(b.size() + 1);
  std::vector<size_t> cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t substitution = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, substitution});
    }
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

size_t gap(size_t a, size_t b) { return a > b ? a - b : b - a; }

}  // namespace

std::vector<uint64_t> trigrams(std::span<const char32_t> chars) {
  const size_t n = chars.size();
  if (n <= 2) {
    constexpr uint64_t kShort = uint64_t{1} << 63;
    if (n == 0) return {kShort | key_of(0, U'^', U'$')};
    if (n == 1) return {kShort | key_of(U'^', chars[0], U'$')};
    return {kShort | key_of(chars[0], chars[1], U'$')};
  }
  std::vector<uint64_t> keys;
  keys.reserve(n);
  auto at = [&](size_t i) { return i == 0 ? U'^' : i == n + 1 ? U'$' : chars[i - 1]; };
  for (size_t i = 0; i < n; ++i) keys.push_back(key_of(at(i), at(i + 1), at(i + 2)));
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// Outcomes by lookup key; an empty optional records a key that matched no city. Once an operation
// failed while the lock was held, the map may be inconsistent and is not used again.
struct CityIndex::Cache {
  std::mutex mu;
  std::unordered_map<std::u32string, std::optional<CityMatch>> outcomes;
  bool unusable = false;
};

CityIndex::CityIndex(std::span<const pack::CityRecord> cities) : cache_(std::make_unique<Cache>()) {
  names_.reserve(cities.size());
  details_.reserve(cities.size());
  trigram_counts_.reserve(cities.size());
  for (size_t i = 0; i < cities.size(); ++i) {
    std::u32string name;
    for (size_t pos = 0; pos < cities[i].name.size();) name.push_back(mu::decode_at(cities[i].name, pos));
    const std::vector<uint64_t> keys = trigrams(name);
    trigram_counts_.push_back(static_cast<uint32_t>(keys.size()));
    max_trigram_count_ = std::max(max_trigram_count_, trigram_counts_.back());
    for (uint64_t k : keys) postings_[k].push_back(static_cast<uint32_t>(i));
    names_.push_back(std::move(name));
    details_.emplace_back(cities[i].official_name, cities[i].sub_label);
  }
}

CityIndex::CityIndex(CityIndex&&) noexcept = default;
CityIndex& CityIndex::operator=(CityIndex&&) noexcept = default;
CityIndex::~CityIndex() = default;

namespace {

struct Scored {
  uint32_t city;
  double similarity;
};

// The cities sharing at least one trigram key with the query whose Jaccard index reaches the
// threshold, in ascending city number. `Count` holds a city's number of shared keys; it must be able
// to count up to the largest trigram count of any name.
template <class Count>
std::vector<Scored> similar_cities(std::span<const uint64_t> qk,
                                   const std::unordered_map<uint64_t, std::vector<uint32_t>>& postings,
                                   std::span<const uint32_t> trigram_counts) {
  // The counters are kept from call to call on each thread and put back to zero after use, so that
  // a lookup costs the cities it meets, not the whole list.
  thread_local std::vector<Count> shared;
  if (shared.size() != trigram_counts.size()) shared.assign(trigram_counts.size(), 0);
  std::vector<uint32_t> seen;
  // Put back to zero on every way out, a failed allocation included.
  struct Reset {
    std::vector<Count>& shared;
    const std::vector<uint32_t>& seen;
    ~Reset() {
      for (uint32_t c : seen) shared[c] = 0;
    }
  } reset{shared, seen};
  for (uint64_t k : qk) {
    auto it = postings.find(k);
    if (it == postings.end()) continue;
    for (uint32_t c : it->second) {
      if (shared[c] == 0) seen.push_back(c);
      ++shared[c];
    }
  }
  // Scored before ordering: only the few cities above the threshold need to be put in order.
  std::vector<Scored> scored;
  for (uint32_t c : seen) {
    const double similarity =
        static_cast<double>(shared[c]) / static_cast<double>(qk.size() + trigram_counts[c] - shared[c]);
    if (similarity >= kMinSimilarity) scored.push_back({c, similarity});
  }
  std::sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.city < b.city; });
  return scored;
}

}  // namespace

std::optional<CityMatch> CityIndex::match_normalized(std::u32string_view key) const {
  const std::vector<uint64_t> qk = trigrams(std::span<const char32_t>(key.data(), key.size()));
  // Shared keys never exceed a name's own trigram count: 16-bit counters when every name allows it
  // (the pack's names are short), which keeps the per-lookup table small.
  std::vector<Scored> scored = max_trigram_count_ <= UINT16_MAX
                                   ? similar_cities<uint16_t>(qk, postings_, trigram_counts_)
                                   : similar_cities<uint32_t>(qk, postings_, trigram_counts_);
  if (scored.size() >= 2) {
    std::stable_sort(scored.begin(), scored.end(), [&](const Scored& a, const Scored& b) {
      if (a.similarity != b.similarity) return a.similarity > b.similarity;
      return names_[a.city] < names_[b.city];
    });
  }
  if (scored.size() > kMaxCandidates) scored.resize(kMaxCandidates);

  std::optional<CityMatch> best;
  for (const Scored& s : scored) {
    const std::u32string& name = names_[s.city];
    if (gap(name.size(), key.size()) > kMaxLengthGap) continue;
    const size_t m = std::max(name.size(), key.size());
    const double ratio = m == 0 ? 0.0 : static_cast<double>(levenshtein(key, name)) / static_cast<double>(m);
    if (!best || ratio < best->ratio) best = CityMatch{s.city, ratio};
  }
  if (!best || best->ratio > kMaxRatio) return std::nullopt;
  if (best->ratio != 0 && key.size() < kMinFuzzyLength) return std::nullopt;
  return best;
}

std::optional<CityMatch> CityIndex::lookup(std::u32string_view key) const {
  Cache& cache = *cache_;
  bool usable = false;
  {
    std::lock_guard lock(cache.mu);
    usable = !cache.unusable;
    if (usable) {
      try {
        auto it = cache.outcomes.find(std::u32string(key));
        if (it != cache.outcomes.end()) return it->second;
      } catch (...) {
        cache.unusable = true;
        usable = false;
      }
    }
  }
  const std::optional<CityMatch> outcome = match_normalized(key);
  if (!usable) return outcome;
  std::lock_guard lock(cache.mu);
  if (cache.unusable) return outcome;
  try {
    if (cache.outcomes.size() >= kCityCacheCapacity) cache.outcomes.clear();
    cache.outcomes.insert_or_assign(std::u32string(key), outcome);
  } catch (...) {
    cache.unusable = true;
  }
  return outcome;
}

size_t CityIndex::cache_size() const {
  std::lock_guard lock(cache_->mu);
  return cache_->outcomes.size();
}

}  // namespace merovan_core::gazetteer
