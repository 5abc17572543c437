/*
 * Turns a set of byte strings into an Aho-Corasick automaton and runs text through it. Building
 * makes a sorted trie, renumbers it breadth first, packs it into flat arrays, then derives failure
 * links, dictionary links and dense rows in that order, since each stage reads earlier ones. A
 * step takes a dense row where the state has one, and otherwise searches the sorted edges and
 * follows failure links.
 */
#include "merovan_core/aho_corasick.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

namespace merovan_core::aho_corasick {
namespace {

constexpr uint32_t kNoState = UINT32_MAX;
// Transitions kept in full rows, at most (4 MiB).
constexpr size_t kDenseEntries = size_t{1} << 20;
// Numbers up to this bound are usable; UINT32_MAX itself marks "none".
constexpr size_t kMaxCount = UINT32_MAX - 1;

// Trie node while building: children sorted by byte, patterns ending here ascending.
struct TrieNode {
  std::vector<std::pair<unsigned char, uint32_t>> children;
  std::vector<uint32_t> patterns;
};

uint32_t child_of(const TrieNode& node, unsigned char byte) {
  auto it = std::lower_bound(node.children.begin(), node.children.end(), byte,
                             [](const auto& edge, unsigned char b) { return edge.first < b; });
  return it != node.children.end() && it->first == byte ? it->second : kNoState;
}

}  // namespace

std::expected<Matcher, BuildError> Matcher::build(std::span<const std::string> patterns) {
  if (patterns.size() > kMaxCount) {
    return std::unexpected(BuildError{
        fmt::format("automate Aho-Corasick : trop de motifs ({}, au plus {})", patterns.size(), kMaxCount)});
  }
  std::vector<TrieNode> trie(1);
  for (size_t p = 0; p < patterns.size(); ++p) {
    // An empty pattern gets no state but keeps its number and its zero length, so the other
    // patterns still match the caller's indices.
    if (patterns[p].empty()) continue;
    uint32_t node = 0;
    for (char c : patterns[p]) {
      const auto byte = static_cast<unsigned char>(c);
      uint32_t next = child_of(trie[node], byte);
      if (next == kNoState) {
        // Checked before the number is given out, so no state can be numbered kNoState.
        if (trie.size() > kMaxCount) {
          return std::unexpected(
              BuildError{fmt::format("automate Aho-Corasick : trop d'états (au plus {})", kMaxCount)});
        }
        next = static_cast<uint32_t>(trie.size());
        auto& kids = trie[node].children;
        // Keeps the children sorted for child_of's binary search. It must come before
        // emplace_back, which may move the nodes and leave kids dangling.
        kids.insert(std::lower_bound(kids.begin(), kids.end(), byte,
                                     [](const auto& edge, unsigned char b) { return edge.first < b; }),
                    {byte, next});
        trie.emplace_back();
      }
      node = next;
    }
    // Duplicate patterns end in the same node, and each keeps its own number.
    trie[node].patterns.push_back(static_cast<uint32_t>(p));
  }

  // Breadth-first numbering, so that a state's failure target is always numbered before it.
  std::vector<uint32_t> order{0};
  std::vector<uint32_t> renumber(trie.size(), kNoState);
  renumber[0] = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    for (const auto& [byte, kid] : trie[order[i]].children) {
      renumber[kid] = static_cast<uint32_t>(order.size());
      order.push_back(kid);
    }
  }

  Matcher m;
  const size_t n = order.size();
  // State s owns the entries from begin[s] up to begin[s + 1], hence one extra closing offset. For
  // "a" and "ab", edge_begin_ is 0, 1, 2, 2 and out_begin_ is 0, 0, 1, 2.
  m.edge_begin_.reserve(n + 1);
  m.out_begin_.reserve(n + 1);
  for (uint32_t old : order) {
    m.edge_begin_.push_back(static_cast<uint32_t>(m.edge_bytes_.size()));
    for (const auto& [byte, kid] : trie[old].children) {
      m.edge_bytes_.push_back(byte);
      m.edge_targets_.push_back(renumber[kid]);
    }
    m.out_begin_.push_back(static_cast<uint32_t>(m.out_patterns_.size()));
    m.out_patterns_.insert(m.out_patterns_.end(), trie[old].patterns.begin(), trie[old].patterns.end());
  }
  m.edge_begin_.push_back(static_cast<uint32_t>(m.edge_bytes_.size()));
  m.out_begin_.push_back(static_cast<uint32_t>(m.out_patterns_.size()));
  trie = {};

  for (uint32_t e = m.edge_begin_[0]; e < m.edge_begin_[1]; ++e)
    m.root_[m.edge_bytes_[e]] = m.edge_targets_[e];

  m.fail_.assign(n, 0);
  m.dict_.assign(n, kNone);
  for (uint32_t s = 0; s < n; ++s) {
    for (uint32_t e = m.edge_begin_[s]; e < m.edge_begin_[s + 1]; ++e) {
      const uint32_t t = m.edge_targets_[e];
      // Children of the root keep failure 0; stepping from the root would give the child itself, a
      // loop. With "she" and "he", the state for "sh" fails to "h", so "she" fails to "he".
      if (s != 0) m.fail_[t] = m.step(m.fail_[s], m.edge_bytes_[e]);
      const uint32_t f = m.fail_[t];
      // The nearest proper suffix state that ends a pattern, or kNone. Breadth-first order
      // guarantees that dict_[f] is already final.
      m.dict_[t] = m.out_begin_[f] < m.out_begin_[f + 1] ? f : m.dict_[f];
    }
  }

  // The shallowest states (numbered first) get a full row of transitions, failures followed
  // beforehand: the text's bytes mostly keep the automaton near the root.
  std::array<bool, 256> used{};
  for (const unsigned char b : m.edge_bytes_) used[b] = true;
  std::vector<unsigned char> representative{0};  // class 0: the bytes no pattern holds
  for (size_t b = 0; b < 256; ++b) {
    if (!used[b]) continue;
    // All 256 bytes may be used, which with class 0 makes 257 classes, too many for an 8-bit
    // number.
    m.byte_class_[b] = static_cast<uint16_t>(representative.size());
    representative.push_back(static_cast<unsigned char>(b));
  }
  m.class_count_ = representative.size();
  // Three classes allow 1048576 / 3 = 349525 full rows; deeper states stay on sorted edges.
  m.dense_states_ = static_cast<uint32_t>(std::min(n, kDenseEntries / m.class_count_));
  m.dense_.assign(size_t{m.dense_states_} * m.class_count_, 0);
  for (uint32_t s = 0; s < m.dense_states_; ++s) {
    uint32_t* row = m.dense_.data() + size_t{s} * m.class_count_;
    if (s == 0) {
      for (size_t c = 1; c < m.class_count_; ++c) row[c] = m.root_[representative[c]];
      continue;
    }
    // The failure state is shallower, so its row is already complete.
    const uint32_t* fallback = m.dense_.data() + size_t{m.fail_[s]} * m.class_count_;
    std::copy(fallback, fallback + m.class_count_, row);
    for (uint32_t e = m.edge_begin_[s]; e < m.edge_begin_[s + 1]; ++e)
      row[m.byte_class_[m.edge_bytes_[e]]] = m.edge_targets_[e];
  }
  m.report_.resize(n);
  // First state to report from on reaching s: s itself if it ends a pattern, else its dictionary
  // link, possibly kNone.
  for (uint32_t s = 0; s < n; ++s) m.report_[s] = m.out_begin_[s] < m.out_begin_[s + 1] ? s : m.dict_[s];

  m.pattern_lengths_.reserve(patterns.size());
  for (const auto& p : patterns) m.pattern_lengths_.push_back(p.size());
  return m;
}

uint32_t Matcher::step(uint32_t state, unsigned char byte) const {
  while (state != 0) {
    if (state < dense_states_) return dense_[size_t{state} * class_count_ + byte_class_[byte]];
    const auto first = edge_bytes_.begin() + edge_begin_[state];
    const auto last = edge_bytes_.begin() + edge_begin_[state + 1];
    const auto it = std::lower_bound(first, last, byte);
    if (it != last && *it == byte) return edge_targets_[static_cast<size_t>(it - edge_bytes_.begin())];
    // Failure links lead to shallower states, so the loop ends at a dense row, a matching edge or
    // the root.
    state = fail_[state];
  }
  return root_[byte];
}

std::vector<Match> Matcher::find_overlapping(std::string_view text) const {
  std::vector<Match> out;
  for_each_overlapping(text, [&](const Match& m) { out.push_back(m); });
  return out;
}

}  // namespace merovan_core::aho_corasick
