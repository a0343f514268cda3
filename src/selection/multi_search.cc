#include "selection/multi_search.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace gaugelens {
namespace {

constexpr std::uint32_t ROOT = 0;

// Where a move lands once a pattern has been seen. The test stops there, so
// no state of a text that holds a pattern is ever needed.
constexpr std::uint32_t MATCH = std::numeric_limits<std::uint32_t>::max();

// Up to this many children are looked through in turn; a scan finds the
// byte faster than a binary search among few.
constexpr unsigned char SCANNED_EDGES = 16;

/// The patterns in ascending byte order. Sorting is most of the building
/// time; the first eight bytes of each, compared as one number, settle most
/// comparisons at once. (Padding with zero bytes keeps the order: two
/// patterns that differ only there tie, and the full comparison decides.)
/// A merge sort is never worse than n log n and quick on patterns given in
/// order, where the library's quicksort measured twice as slow.
std::vector<std::string_view> sorted_patterns(std::span<const std::string> patterns) {
  struct Keyed {
    std::uint64_t head;
    std::string_view pattern;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(patterns.size());
  for (const std::string& pattern : patterns) {
    std::uint64_t head = 0;
    for (std::size_t i = 0; i < 8; ++i)
      head = head << 8 | (i < pattern.size() ? static_cast<unsigned char>(pattern[i]) : 0U);
    keyed.push_back({head, pattern});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    return a.head != b.head ? a.head < b.head : a.pattern < b.pattern;
  });
  std::vector<std::string_view> sorted;
  sorted.reserve(keyed.size());
  for (const Keyed& k : keyed)
    sorted.push_back(k.pattern);
  return sorted;
}

/// The trie of the patterns. Nodes are numbered in the order the sorted
/// patterns create them, so the children of a node have rising numbers in
/// the order of their bytes.
struct Trie {
  std::vector<std::uint32_t> parent{ROOT};
  std::vector<unsigned char> byte{0};  // on the edge from the parent
  std::vector<bool> ends{false};       // a pattern ends here
};

// Only whether some pattern occurs matters, so a pattern that starts with
// another one (a duplicate included) adds nothing: the shorter one is found
// first. Sorted, such patterns directly follow the shorter one, and each
// kept pattern shares with the one kept before it exactly the nodes of
// their common prefix, so the trie is built without a single lookup.
Trie build_trie(std::span<const std::string_view> sorted) {
  Trie trie;
  std::vector<std::uint32_t> path{ROOT};  // the nodes of the last kept pattern
  const std::string_view* kept = nullptr;
  for (const std::string_view& pattern : sorted) {
    std::size_t shared = 0;
    if (kept != nullptr) {
      if (pattern.starts_with(*kept)) continue;
      shared = static_cast<std::size_t>(
          std::mismatch(pattern.begin(), pattern.end(), kept->begin(), kept->end()).first -
          pattern.begin());
    }
    path.resize(shared + 1);
    for (std::size_t depth = shared; depth < pattern.size(); ++depth) {
      path.push_back(static_cast<std::uint32_t>(trie.parent.size()));
      trie.parent.push_back(path[depth]);
      trie.byte.push_back(static_cast<unsigned char>(pattern[depth]));
      trie.ends.push_back(false);
    }
    trie.ends[path.back()] = true;
    kept = &pattern;
  }
  return trie;
}

}  // namespace

MultiSearch::MultiSearch(std::span<const std::string> patterns) {
  Trie trie = build_trie(sorted_patterns(patterns));
  matches_empty_ = trie.ends[ROOT];
  add_edges(trie.parent, trie.byte);
  link_failures(trie.parent, std::move(trie.ends));
}

// A node's first child is created right after it, by the same pattern, and
// has the least byte; the other children come later, in the order of their
// bytes, and are listed per node in the shared edge arrays.
void MultiSearch::add_edges(std::span<const std::uint32_t> parent,
                            std::span<const unsigned char> byte) {
  const std::size_t count = parent.size();
  first_byte_.assign(count, 0);
  first_matches_.assign(count, 0);
  fail_.assign(count, ROOT);
  more_count_.assign(count, 0);
  more_edges_.assign(count, 0);
  for (std::size_t node = 1; node < count; ++node) {
    if (parent[node] == node - 1) {
      first_byte_[node - 1] = byte[node];
    } else {
      ++more_count_[parent[node]];
    }
  }
  std::uint32_t edges = 0;
  for (std::size_t node = 0; node < count; ++node) {
    more_edges_[node] = edges;
    edges += std::exchange(more_count_[node], 0);
  }
  edge_bytes_.resize(edges);
  edge_targets_.resize(edges);
  for (std::size_t node = 1; node < count; ++node) {
    const std::uint32_t from = parent[node];
    if (from == node - 1) continue;
    const std::uint32_t edge = more_edges_[from] + more_count_[from]++;
    edge_bytes_[edge] = byte[node];
    edge_targets_[edge] = static_cast<std::uint32_t>(node);
  }
  root_next_.fill(ROOT);
  few_first_bytes_ = true;
  if (count > 1) {
    root_next_[first_byte_[ROOT]] = 1;
    few_first_bytes_ = first_bytes_.add(first_byte_[ROOT]);
  }
  for (std::uint32_t edge = 0; edge < more_count_[ROOT]; ++edge) {
    root_next_[edge_bytes_[edge]] = edge_targets_[edge];
    few_first_bytes_ = first_bytes_.add(edge_bytes_[edge]) && few_first_bytes_;
  }
}

// Failure links, shallow states first: a state's link follows from its
// parent's. A state is final when a pattern ends there or at its link; the
// test stops on entering one, so moves into it become MATCH and the states
// past it are left out.
void MultiSearch::link_failures(std::span<const std::uint32_t> parent,
                                std::vector<bool> final_state) {
  const auto has_first_child = [&](std::size_t node) {
    return node + 1 < parent.size() && parent[node + 1] == node;
  };
  std::vector<std::uint32_t> queue{ROOT};
  queue.reserve(parent.size());
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::uint32_t node = queue[head];
    if (final_state[node]) continue;
    const auto link = [&](std::uint32_t child, unsigned char byte) {
      const std::uint32_t fail = node == ROOT ? ROOT : next(fail_[node], byte);
      fail_[child] = fail;
      if (final_state[fail]) final_state[child] = true;
      queue.push_back(child);
    };
    if (has_first_child(node)) link(node + 1, first_byte_[node]);
    const std::uint32_t edges = more_edges_[node];
    for (std::uint32_t edge = edges; edge < edges + more_count_[node]; ++edge)
      link(edge_targets_[edge], edge_bytes_[edge]);
  }
  for (std::size_t node = 0; node < parent.size(); ++node)
    first_matches_[node] = has_first_child(node) && final_state[node + 1] ? 1 : 0;
  for (std::uint32_t& target : edge_targets_) {
    if (final_state[target]) target = MATCH;
  }
  for (std::uint32_t& target : root_next_) {
    if (final_state[target]) target = MATCH;
  }
}

// Every state but the root that a test can be in has a first child: a
// state without children is where a pattern ends.
inline std::uint32_t MultiSearch::next(std::uint32_t state, unsigned char byte) const noexcept {
  while (state != ROOT) {
    if (first_byte_[state] == byte) return first_matches_[state] != 0 ? MATCH : state + 1;
    if (const unsigned char count = more_count_[state]; count != 0) {
      const unsigned char* const begin = edge_bytes_.data() + more_edges_[state];
      const unsigned char* const end = begin + count;
      const unsigned char* edge = begin;
      if (count > SCANNED_EDGES) {
        edge = std::lower_bound(begin, end, byte);
      } else {
        while (edge != end && *edge < byte)
          ++edge;
      }
      if (edge != end && *edge == byte) {
        return edge_targets_[more_edges_[state] + static_cast<std::size_t>(edge - begin)];
      }
    }
    state = fail_[state];
  }
  return root_next_[byte];
}

// Most bytes of a text lead from the root back to it. When few bytes leave
// the root, the test jumps to the next of them, a block at a time. When
// many do, the jump would stop at nearly every byte, and each byte at the
// root costs one load instead.
template <bool Jump>
bool MultiSearch::search(std::string_view text) const noexcept {
  const char* p = text.data();
  const char* const end = p + text.size();
  std::uint32_t state = ROOT;
  for (; p != end; ++p) {
    if (state != ROOT) {
      state = next(state, static_cast<unsigned char>(*p));
    } else {
      if (Jump && (p = first_bytes_.find(p, end)) == end) return false;
      state = root_next_[static_cast<unsigned char>(*p)];
    }
    if (state == MATCH) return true;
  }
  return false;
}

bool MultiSearch::contains_any(std::string_view text) const noexcept {
  if (matches_empty_) return true;
  return few_first_bytes_ ? search<true>(text) : search<false>(text);
}

}  // namespace gaugelens
