#pragma once

// The test "does this text hold any of these substrings" in one pass over
// the text, whatever the substrings are: how many, how long, how alike.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scan/simd.h"

namespace gaugelens {

/// A set of substrings ("patterns"), prepared once for testing many texts:
/// an Aho-Corasick automaton. A test reads each byte of the text once and
/// follows at most as many failure links as it has read bytes, so it costs
/// O(text) for any patterns, a single long one included. The automaton has
/// at most one state per pattern byte, each with a failure link; a state's
/// first edge leads to the state numbered after it and the others are kept
/// sorted in shared arrays. So memory grows with the total length of the
/// patterns (11 bytes a state, 5 an extra edge), never with 256 times it,
/// and building costs a sort of the patterns and a pass over their bytes.
class MultiSearch {
 public:
  /// Prepares `patterns`; they need not outlive the object. The state
  /// numbers are 32 bits wide, so their total length must stay below 2^32.
  explicit MultiSearch(std::span<const std::string> patterns);

  /// True when `text` contains one of the patterns (exact bytes). An empty
  /// pattern is contained in every text; no pattern at all in none.
  [[nodiscard]] bool contains_any(std::string_view text) const noexcept;

 private:
  void add_edges(std::span<const std::uint32_t> parent, std::span<const unsigned char> byte);
  void link_failures(std::span<const std::uint32_t> parent, std::vector<bool> final_state);
  [[nodiscard]] std::uint32_t next(std::uint32_t state, unsigned char byte) const noexcept;
  template <bool Jump>
  [[nodiscard]] bool search(std::string_view text) const noexcept;

  // Per state. The first child of a state is the state numbered after it,
  // so its edge needs no entry of its own: chains of one edge each, most of
  // a large automaton, are followed without a lookup. One array per field:
  // a run of failures reads little more than `first_byte_` and `fail_`, and
  // measured twice as fast as with the fields together in one struct.
  std::vector<unsigned char> first_byte_;     // the byte to the first child
  std::vector<unsigned char> first_matches_;  // the first child completes a pattern
  std::vector<std::uint32_t> fail_;           // the state of the longest proper suffix
  std::vector<unsigned char> more_count_;     // the other children...
  std::vector<std::uint32_t> more_edges_;     // ... from here in edge_bytes_ and edge_targets_

  std::vector<unsigned char> edge_bytes_;  // per state, ascending
  std::vector<std::uint32_t> edge_targets_;
  std::array<std::uint32_t, 256> root_next_{};  // every byte's move from the root
  scan::ByteSet first_bytes_;                   // the bytes that leave the root, when few
  bool few_first_bytes_ = false;
  bool matches_empty_ = false;
};

}  // namespace gaugelens
