#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "scan/lines.h"

namespace gaugelens {

/// Chooses fingerprints for a set of needles: a few two-byte sequences, at
/// most scan::Fingerprints::MAX_PAIRS, such that every text holding one of
/// the needles holds one of them. A scan for them finds every line that
/// holds a needle, and few others. Prepared once from the needles; each
/// choice judges the pairs on a sample of the text to come, together with
/// the samples of the choices before it.
class FingerprintPlanner {
 public:
  /// Keeps no view of `needles`. Costs time and memory linear in their
  /// total length.
  explicit FingerprintPlanner(std::span<const std::string_view> needles);

  /// Pairs chosen to be rare in `sample` and in the samples of the choices
  /// before it. Nothing when no such set exists: a needle of one byte
  /// (almost every line would hold it), or needles with too little in
  /// common. No needles, no pairs. Costs at most a fixed amount of work
  /// more than the needles' total length and the sample's first few KiB,
  /// however the needles share their bytes.
  [[nodiscard]] std::optional<scan::Fingerprints> choose(std::string_view sample);

 private:
  class Search;

  void count_in_sample(std::string_view text);
  [[nodiscard]] std::vector<std::uint64_t> costs() const;

  bool possible_ = false;            // some cover may exist; false rules out every sample
  std::vector<std::uint16_t> keys_;  // the needles' distinct pairs, as they first occur
  // A pair's index among keys_ plus one, or 0 when no needle holds it, is
  // index_[256 * blocks_[first byte] + second byte]; the first block, for
  // the first bytes of no pair, holds only zeros.
  std::array<std::uint16_t, 256> blocks_{};
  std::vector<std::uint32_t> index_;
  std::vector<std::uint32_t> pairs_begin_;    // per needle, where its pairs start in pairs_
  std::vector<std::uint32_t> pairs_;          // a needle's distinct pairs, as indices into keys_
  std::vector<std::uint32_t> holders_begin_;  // per pair, where its needles start in holders_
  std::vector<std::uint32_t> holders_;        // the needles holding a pair
  std::vector<std::uint32_t> fewest_first_;   // the needles, fewest pairs first, else in order
  // What the samples so far hold: per key, its occurrences (after a first
  // count of the pairs no needle holds); per byte value, its occurrences;
  // and the bytes counted.
  std::vector<std::uint64_t> pair_counts_;
  std::array<std::uint64_t, 256> byte_counts_{};
  std::uint64_t sampled_ = 0;
};

}  // namespace gaugelens
