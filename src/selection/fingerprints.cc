#include "selection/fingerprints.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace gaugelens {
namespace {

constexpr std::uint16_t pair_key(unsigned char first, unsigned char second) noexcept {
  return static_cast<std::uint16_t>(first << 8 | second);
}

// What the fingerprints are judged on: a few windows spread over the sample,
// small enough to cost little even when the whole input is a few lines.
constexpr std::size_t SAMPLE_WINDOWS = 8;
constexpr std::size_t SAMPLE_WINDOW = 1024;

/// How often each of `keys` (sorted, distinct) occurs in the sample of `text`.
std::vector<std::uint64_t> count_in_sample(const std::vector<std::uint16_t>& keys,
                                           std::string_view text) {
  // Sorted keys with one first byte are neighbours: [from, to) per byte.
  std::array<std::uint32_t, 256> from{};
  std::array<std::uint32_t, 256> to{};
  for (std::size_t k = keys.size(); k-- != 0;) {
    const std::size_t first = keys[k] >> 8;
    if (to[first] == 0) to[first] = static_cast<std::uint32_t>(k + 1);
    from[first] = static_cast<std::uint32_t>(k);
  }
  // A bit per possible pair settles most places with one test: the
  // filters' bytes are common letters, so the first byte alone would not.
  std::array<std::uint64_t, 65536 / 64> is_key{};
  for (const std::uint16_t key : keys)
    is_key[key / 64] |= std::uint64_t{1} << (key % 64);
  std::vector<std::uint64_t> counts(keys.size());
  const std::size_t stride = std::max(text.size() / SAMPLE_WINDOWS, SAMPLE_WINDOW);
  for (std::size_t at = 0; at < text.size(); at += stride) {
    const std::string_view window = text.substr(at, SAMPLE_WINDOW + 1);
    for (std::size_t i = 0; i + 1 < window.size(); ++i) {
      const auto first = static_cast<unsigned char>(window[i]);
      const auto second = static_cast<unsigned char>(window[i + 1]);
      const std::uint16_t key = pair_key(first, second);
      if ((is_key[key / 64] >> (key % 64) & 1) == 0) continue;
      for (std::uint32_t k = from[first]; k < to[first]; ++k) {
        if ((keys[k] & 0xFF) == second) ++counts[k];
      }
    }
  }
  return counts;
}

/// The cheapest set of at most MAX_PAIRS pairs that covers every filter: a
/// weighted set cover, searched depth first with the cheapest choices
/// first, and cut off where it cannot beat the best set found so far.
class CoverSearch {
 public:
  CoverSearch(std::vector<std::vector<std::size_t>> filter_pairs, std::vector<std::uint64_t> costs)
      : filter_pairs_(std::move(filter_pairs)),
        costs_(std::move(costs)),
        covers_(costs_.size()),
        covered_(filter_pairs_.size()) {
    for (std::size_t f = 0; f < filter_pairs_.size(); ++f) {
      for (const std::size_t k : filter_pairs_[f])
        covers_[k].push_back(f);
      // A filter's cheapest pairs are tried first.
      std::sort(filter_pairs_[f].begin(), filter_pairs_[f].end(),
                [&](std::size_t x, std::size_t y) { return costs_[x] < costs_[y]; });
    }
  }

  /// The chosen pairs (indices into the costs), or nothing.
  std::optional<std::vector<std::size_t>> run() {
    search(0);
    return best_;
  }

 private:
  // Enough for any set of filters a person types; a search that needs more
  // has no small cover to find anyway.
  static constexpr std::size_t NODE_BUDGET = 50000;

  void search(std::uint64_t cost) {
    if (++nodes_ > NODE_BUDGET) return;
    // Branch on the uncovered filter with the fewest pairs: one of them
    // must be chosen.
    std::size_t branch = filter_pairs_.size();
    for (std::size_t f = 0; f < filter_pairs_.size(); ++f) {
      if (covered_[f] == 0 && (branch == filter_pairs_.size() ||
                               filter_pairs_[f].size() < filter_pairs_[branch].size())) {
        branch = f;
      }
    }
    if (branch == filter_pairs_.size()) {
      best_ = chosen_;
      best_cost_ = cost;
      return;
    }
    if (chosen_.size() == scan::Fingerprints::MAX_PAIRS) return;
    for (const std::size_t k : filter_pairs_[branch]) {
      if (best_ && cost + costs_[k] >= best_cost_) break;  // the rest cost more still
      chosen_.push_back(k);
      for (const std::size_t f : covers_[k])
        ++covered_[f];
      search(cost + costs_[k]);
      for (const std::size_t f : covers_[k])
        --covered_[f];
      chosen_.pop_back();
    }
  }

  std::vector<std::vector<std::size_t>> filter_pairs_;  // each filter's pairs
  std::vector<std::uint64_t> costs_;                    // per pair
  std::vector<std::vector<std::size_t>> covers_;        // per pair, the filters holding it
  std::vector<std::size_t> covered_;                    // per filter, chosen pairs it holds
  std::vector<std::size_t> chosen_;
  std::optional<std::vector<std::size_t>> best_;
  std::uint64_t best_cost_ = 0;
  std::size_t nodes_ = 0;
};

/// False when more needles than a cover may hold pairs have no pair in
/// common: each of those needs one of its own. One pass, so that thousands
/// of unrelated needles are turned down at once rather than by the search.
bool few_enough(std::span<const std::string_view> needles) {
  std::vector<bool> taken(std::size_t{1} << 16);
  std::size_t apart = 0;
  for (const std::string_view needle : needles) {
    if (needle.size() < 2) return false;
    bool shares = false;
    for (std::size_t i = 0; i + 1 < needle.size() && !shares; ++i) {
      shares = taken[pair_key(static_cast<unsigned char>(needle[i]),
                              static_cast<unsigned char>(needle[i + 1]))];
    }
    if (shares) continue;
    if (++apart > scan::Fingerprints::MAX_PAIRS) return false;
    for (std::size_t i = 0; i + 1 < needle.size(); ++i) {
      taken[pair_key(static_cast<unsigned char>(needle[i]),
                     static_cast<unsigned char>(needle[i + 1]))] = true;
    }
  }
  return true;
}

}  // namespace

// A line can be selected only when a filter occurs in its name prefix, and
// then every pair of adjacent bytes of that filter occurs there too. So one
// pair from each filter, few pairs in all and each rare, finds every line
// that can be selected at the price of a few others. A pair costs the times
// it turns up in the sample, and a little more for the compares it adds to
// every block of the search.
std::optional<scan::Fingerprints> choose_fingerprints(std::span<const std::string_view> needles,
                                                      std::string_view sample) {
  if (!few_enough(needles)) return std::nullopt;
  std::vector<std::vector<std::uint16_t>> filter_keys;
  std::vector<std::uint16_t> keys;
  for (const std::string_view filter : needles) {
    if (filter.size() < 2) return std::nullopt;
    std::vector<std::uint16_t> pairs;
    for (std::size_t i = 0; i + 1 < filter.size(); ++i) {
      pairs.push_back(pair_key(static_cast<unsigned char>(filter[i]),
                               static_cast<unsigned char>(filter[i + 1])));
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    keys.insert(keys.end(), pairs.begin(), pairs.end());
    filter_keys.push_back(std::move(pairs));
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

  std::vector<std::uint64_t> costs = count_in_sample(keys, sample);
  const std::uint64_t pair_cost =
      std::min(sample.size(), SAMPLE_WINDOWS * SAMPLE_WINDOW) / 2048 + 1;
  for (std::uint64_t& cost : costs)
    cost += pair_cost;
  std::vector<std::vector<std::size_t>> filter_pairs;
  filter_pairs.reserve(filter_keys.size());
  for (const std::vector<std::uint16_t>& own : filter_keys) {
    std::vector<std::size_t> indices;
    indices.reserve(own.size());
    for (const std::uint16_t key : own) {
      indices.push_back(
          static_cast<std::size_t>(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin()));
    }
    filter_pairs.push_back(std::move(indices));
  }

  const std::optional<std::vector<std::size_t>> cover =
      CoverSearch(std::move(filter_pairs), std::move(costs)).run();
  if (!cover) return std::nullopt;
  scan::Fingerprints chosen;
  for (const std::size_t k : *cover) {
    (void)chosen.add(static_cast<unsigned char>(keys[k] >> 8),
                     static_cast<unsigned char>(keys[k] & 0xFF));
  }
  return chosen;
}

}  // namespace gaugelens
