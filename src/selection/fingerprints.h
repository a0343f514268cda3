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
/// choice judges the pairs on a sample of the text to come.
class FingerprintPlanner {
 public:
  /// Keeps no view of `needles`. Costs time and memory linear in their
  /// total length.
  explicit FingerprintPlanner(std::span<const std::string_view> needles);

  /// Pairs chosen to be rare in `sample`. Nothing when no such set exists:
  /// a needle of one byte (almost every line would hold it), or needles
  /// with too little in common. No needles, no pairs. Costs at most a
  /// fixed amount of work more than the needles' total length and the
  /// sample's first few KiB, however the needles share their bytes.
  [[nodiscard]] std::optional<scan::Fingerprints> choose(std::string_view sample) const;

 private:
  class Search;

  /// The index of `key` among keys_ plus one, or 0 when no needle holds it.
  [[nodiscard]] std::uint32_t find(std::uint16_t key) const noexcept {
    const std::uint16_t block = blocks_[key >> 8];
    return block == 0 ? 0 : index_[(block - std::size_t{1}) * 256 + (key & 0xFF)];
  }
  [[nodiscard]] std::vector<std::uint64_t> count_in_sample(std::string_view text) const;

  bool possible_ = false;                     // some cover may exist; false rules out every sample
  std::vector<std::uint16_t> keys_;           // the needles' distinct pairs, as they first occur
  std::array<std::uint16_t, 256> blocks_{};   // per first byte, its block in index_ plus one
  std::vector<std::uint32_t> index_;          // 256 a block: per second byte, find()'s answer
  std::vector<std::uint32_t> pairs_begin_;    // per needle, where its pairs start in pairs_
  std::vector<std::uint32_t> pairs_;          // a needle's distinct pairs, as indices into keys_
  std::vector<std::uint32_t> holders_begin_;  // per pair, where its needles start in holders_
  std::vector<std::uint32_t> holders_;        // the needles holding a pair
  std::vector<std::uint32_t> fewest_first_;   // the needles, fewest pairs first, else in order
};

}  // namespace gaugelens
