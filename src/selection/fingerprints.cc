#include "selection/fingerprints.h"

#include <algorithm>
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

/// The pair of bytes at `i` in `text`.
std::uint16_t key_at(std::string_view text, std::size_t i) noexcept {
  return pair_key(static_cast<unsigned char>(text[i]), static_cast<unsigned char>(text[i + 1]));
}

constexpr std::size_t KEY_WORDS = (std::size_t{1} << 16) / 64;  // a bit for every possible pair

bool has_bit(const std::vector<std::uint64_t>& bits, std::uint16_t key) noexcept {
  return (bits[key / 64] >> (key % 64) & 1) != 0;
}

// What the fingerprints are judged on: a few windows spread over the sample,
// for a page opens with process metrics unlike the rest. Instructions of
// whole runs on the standard snapshots (callgrind), 8 windows of 1 KiB
// against the others: one window of 1 KiB judges on the page's opening
// alone, +48 % at 16 MiB (40.3 M against 27.3 M) and +67 % with 1,000
// filters of kv_cache_ and six letters; 32 windows, or windows of 4 KiB,
// count more than the choice gains, +1.5 % at 16 MiB and +23 % at 1 MiB
// (2.48 M against 2.01 M). Two windows, or eight of 256 bytes, measured
// 0.4 % fewer at 16 MiB and 6 % fewer at 1 MiB on these pages, which repeat
// themselves; they judge on a quarter of the bytes.
constexpr std::size_t SAMPLE_WINDOWS = 8;
constexpr std::size_t SAMPLE_WINDOW = 1024;

// Each pair the scan looks for costs it about 10 instructions a 64-byte
// block, and a line visited for nothing about 350 (callgrind, AVX2 kernel,
// the 1 MiB standard snapshot): one wasted visit per 2 KiB scanned. So a
// pair is charged as many visits as the sample holds 2 KiB, and one more,
// so that where the sample tells pairs apart by nothing, fewer pairs win.
constexpr std::size_t BYTES_PER_VISIT_OF_A_PAIR = 2048;

/// False when more needles than a cover may hold pairs have no pair in
/// common: each of those needs one of its own. One pass, so that thousands
/// of unrelated needles are turned down at once rather than by the search.
bool few_enough(std::span<const std::string_view> needles) {
  std::vector<std::uint64_t> taken(KEY_WORDS);
  std::size_t apart = 0;
  for (const std::string_view needle : needles) {
    if (needle.size() < 2) return false;
    bool shares = false;
    for (std::size_t i = 0; i + 1 < needle.size() && !shares; ++i)
      shares = has_bit(taken, key_at(needle, i));
    if (shares) continue;
    if (++apart > scan::Fingerprints::MAX_PAIRS) return false;
    for (std::size_t i = 0; i + 1 < needle.size(); ++i) {
      const std::uint16_t key = key_at(needle, i);
      taken[key / 64] |= std::uint64_t{1} << (key % 64);
    }
  }
  return true;
}

}  // namespace

// The needles are taken apart once: their distinct pairs, each needle's
// pairs and each pair's needles, in arrays as long as the needles' pairs
// together, found in one pass without sorting: a hundred thousand needles
// that share their bytes cost that pass and no more. A pair's index is
// looked up in a block of 256 per first byte that occurs, not in a table
// of every possible pair, which would cost its memory on every run.
FingerprintPlanner::FingerprintPlanner(std::span<const std::string_view> needles) {
  if (!few_enough(needles)) return;
  possible_ = true;
  std::size_t total = 0;
  for (const std::string_view needle : needles)
    total += needle.size() - 1;
  pairs_.reserve(total);
  pairs_begin_.reserve(needles.size() + 1);
  pairs_begin_.push_back(0);
  std::vector<std::uint32_t> last_holder;  // per pair, the last needle holding it, plus one
  std::vector<std::uint32_t> holder_count;
  for (std::uint32_t n = 0; n < needles.size(); ++n) {
    const std::string_view needle = needles[n];
    for (std::size_t i = 0; i + 1 < needle.size(); ++i) {
      const std::uint16_t key = key_at(needle, i);
      std::uint16_t& block = blocks_[key >> 8];
      if (block == 0) {
        index_.resize(index_.size() + 256);
        block = static_cast<std::uint16_t>(index_.size() / 256);
      }
      std::uint32_t& found = index_[(block - std::size_t{1}) * 256 + (key & 0xFF)];
      if (found == 0) {
        keys_.push_back(key);
        last_holder.push_back(0);
        holder_count.push_back(0);
        found = static_cast<std::uint32_t>(keys_.size());
      }
      const std::uint32_t k = found - 1;
      if (last_holder[k] == n + 1) continue;
      last_holder[k] = n + 1;
      pairs_.push_back(k);
      ++holder_count[k];
    }
    pairs_begin_.push_back(static_cast<std::uint32_t>(pairs_.size()));
  }

  holders_begin_.resize(keys_.size() + 1);
  for (std::size_t k = 0; k < keys_.size(); ++k)
    holders_begin_[k + 1] = holders_begin_[k] + holder_count[k];
  holders_.resize(pairs_.size());
  std::vector<std::uint32_t>& filled = holder_count;  // reused: where the next holder goes
  std::copy(holders_begin_.begin(), holders_begin_.end() - 1, filled.begin());
  for (std::uint32_t n = 0; n < needles.size(); ++n) {
    for (std::uint32_t k = pairs_begin_[n]; k < pairs_begin_[n + 1]; ++k)
      holders_[filled[pairs_[k]]++] = n;
  }

  // The needles by their number of pairs, fewest first, ties in their order.
  const auto count = [&](std::uint32_t n) { return pairs_begin_[n + 1] - pairs_begin_[n]; };
  std::size_t most = 0;
  for (std::uint32_t n = 0; n < needles.size(); ++n)
    most = std::max<std::size_t>(most, count(n));
  std::vector<std::uint32_t> starts(most + 2);
  for (std::uint32_t n = 0; n < needles.size(); ++n)
    ++starts[count(n) + 1];
  for (std::size_t c = 1; c < starts.size(); ++c)
    starts[c] += starts[c - 1];
  fewest_first_.resize(needles.size());
  for (std::uint32_t n = 0; n < needles.size(); ++n)
    fewest_first_[starts[count(n)]++] = n;
}

/// How often each of the keys occurs in the sample of `text`.
std::vector<std::uint64_t> FingerprintPlanner::count_in_sample(std::string_view text) const {
  std::vector<std::uint64_t> counts(keys_.size());
  const std::size_t stride = std::max(text.size() / SAMPLE_WINDOWS, SAMPLE_WINDOW);
  for (std::size_t at = 0; at < text.size(); at += stride) {
    const std::string_view window = text.substr(at, SAMPLE_WINDOW + 1);
    for (std::size_t i = 0; i + 1 < window.size(); ++i) {
      if (const std::uint32_t found = find(key_at(window, i)); found != 0) ++counts[found - 1];
    }
  }
  return counts;
}

/// The cheapest set of at most MAX_PAIRS pairs that covers every needle: a
/// weighted set cover, searched depth first with the cheapest choices
/// first, and cut off where it cannot beat the best set found so far.
///
/// Its cost is bounded by the work it does, counted in needles and pairs
/// looked at, not by the places it branches: a node that chooses a pair
/// held by thousands of needles costs as much as they do. When the work
/// runs out, the best set found so far stands.
class FingerprintPlanner::Search {
 public:
  Search(const FingerprintPlanner& planner, std::vector<std::uint64_t> costs)
      : planner_(planner),
        costs_(std::move(costs)),
        covered_(planner.fewest_first_.size()),
        uncovered_(planner.fewest_first_.size()),
        work_left_(WORK_PER_PAIR * planner.pairs_.size() + WORK_AT_LEAST) {
    // For the bound: the pairs by cost, and the most needles any one of
    // the cheapest i + 1 holds.
    std::vector<std::uint32_t> by_cost(costs_.size());
    for (std::uint32_t k = 0; k < by_cost.size(); ++k)
      by_cost[k] = k;
    std::sort(by_cost.begin(), by_cost.end(),
              [&](std::uint32_t x, std::uint32_t y) { return costs_[x] < costs_[y]; });
    ascending_costs_.reserve(by_cost.size());
    widest_.reserve(by_cost.size());
    std::uint32_t widest = 0;
    for (const std::uint32_t k : by_cost) {
      widest = std::max(widest, holders(k));
      ascending_costs_.push_back(costs_[k]);
      widest_.push_back(widest);
    }
  }

  /// The chosen pairs (indices into the keys), or nothing.
  std::optional<std::vector<std::uint32_t>> run() {
    search(0, 0);
    return best_;
  }

 private:
  // The work a search may do, in needles and pairs looked at: sixteen for
  // each pair of each needle, room for the search to look at each a few
  // times over (choosing a pair looks at its needles twice), and at least
  // 65,536, forty times what the seven defaults take on any page we tried,
  // for few needles that could branch for long.
  static constexpr std::size_t WORK_PER_PAIR = 16;
  static constexpr std::size_t WORK_AT_LEAST = std::size_t{1} << 16;

  [[nodiscard]] std::uint32_t holders(std::uint32_t k) const noexcept {
    return planner_.holders_begin_[k + 1] - planner_.holders_begin_[k];
  }

  /// Takes `work` from what is left; false when it is used up.
  bool spend(std::size_t work) noexcept {
    if (work_left_ < work) {
      work_left_ = 0;
      return false;
    }
    work_left_ -= work;
    return true;
  }

  /// True when the pairs that would still make the set cheaper than the
  /// best, each holding at most as many needles as the widest of them,
  /// cannot cover what is left.
  [[nodiscard]] bool hopeless(std::uint64_t cost) const noexcept {
    const auto affordable = static_cast<std::size_t>(
        std::lower_bound(ascending_costs_.begin(), ascending_costs_.end(), best_cost_ - cost) -
        ascending_costs_.begin());
    if (affordable == 0) return true;
    const std::size_t left = scan::Fingerprints::MAX_PAIRS - chosen_.size();
    return left * widest_[affordable - 1] < uncovered_;
  }

  void choose(std::uint32_t k) {
    chosen_.push_back(k);
    for (std::uint32_t h = planner_.holders_begin_[k]; h < planner_.holders_begin_[k + 1]; ++h) {
      if (covered_[planner_.holders_[h]]++ == 0) --uncovered_;
    }
  }

  void unchoose(std::uint32_t k) {
    for (std::uint32_t h = planner_.holders_begin_[k]; h < planner_.holders_begin_[k + 1]; ++h) {
      if (--covered_[planner_.holders_[h]] == 0) ++uncovered_;
    }
    chosen_.pop_back();
  }

  // `from`: every needle before it in fewest_first_ is covered.
  void search(std::size_t from, std::uint64_t cost) {
    if (uncovered_ == 0) {
      best_ = chosen_;
      best_cost_ = cost;
      return;
    }
    if (chosen_.size() == scan::Fingerprints::MAX_PAIRS) return;
    if (best_ && hopeless(cost)) return;
    // Branch on the first uncovered needle with the fewest pairs: one of
    // them must be chosen.
    const std::vector<std::uint32_t>& order = planner_.fewest_first_;
    std::size_t at = from;
    while (covered_[order[at]] != 0)
      ++at;
    const std::uint32_t needle = order[at];
    const std::span<const std::uint32_t> own(
        planner_.pairs_.data() + planner_.pairs_begin_[needle],
        planner_.pairs_.data() + planner_.pairs_begin_[needle + 1]);
    if (!spend(at - from + 1 + own.size())) return;
    // Its cheapest pairs first; among pairs of one cost, the lower bytes,
    // so that the choice depends on nothing but the needles and the sample.
    std::vector<std::uint32_t> pairs(own.begin(), own.end());
    std::sort(pairs.begin(), pairs.end(), [&](std::uint32_t x, std::uint32_t y) {
      return std::pair(costs_[x], planner_.keys_[x]) < std::pair(costs_[y], planner_.keys_[y]);
    });
    for (const std::uint32_t k : pairs) {
      if (best_ && cost + costs_[k] >= best_cost_) break;  // the rest cost more still
      if (holders(k) == covered_.size()) {
        // Every needle holds it: the set is complete, at no cost in work,
        // and the rest cost more still. Needles that share a prefix share
        // such pairs.
        best_ = chosen_;
        best_->push_back(k);
        best_cost_ = cost + costs_[k];
        return;
      }
      if (!spend(std::size_t{2} * holders(k))) return;
      choose(k);
      search(at + 1, cost + costs_[k]);
      unchoose(k);
      if (work_left_ == 0) return;
    }
  }

  const FingerprintPlanner& planner_;
  std::vector<std::uint64_t> costs_;            // per pair
  std::vector<std::uint64_t> ascending_costs_;  // every pair's cost, ascending
  std::vector<std::uint32_t> widest_;           // per place in ascending_costs_, see above
  std::vector<std::uint8_t> covered_;           // per needle, chosen pairs it holds
  std::size_t uncovered_;                       // needles holding no chosen pair
  std::vector<std::uint32_t> chosen_;
  std::optional<std::vector<std::uint32_t>> best_;
  std::uint64_t best_cost_ = 0;
  std::size_t work_left_;
};

// A line can be selected only when a needle occurs in its name prefix, and
// then every pair of adjacent bytes of that needle occurs there too. So one
// pair from each needle, few pairs in all and each rare, finds every line
// that can be selected at the price of a few others. A pair costs the times
// it turns up in the sample, and a little more for the compares it adds to
// every block of the search.
std::optional<scan::Fingerprints> FingerprintPlanner::choose(std::string_view sample) const {
  if (!possible_) return std::nullopt;
  std::vector<std::uint64_t> costs = count_in_sample(sample);
  const std::uint64_t pair_cost =
      std::min(sample.size(), SAMPLE_WINDOWS * SAMPLE_WINDOW) / BYTES_PER_VISIT_OF_A_PAIR + 1;
  for (std::uint64_t& cost : costs)
    cost += pair_cost;
  const std::optional<std::vector<std::uint32_t>> cover = Search(*this, std::move(costs)).run();
  if (!cover) return std::nullopt;
  scan::Fingerprints chosen;
  for (const std::uint32_t k : *cover) {
    (void)chosen.add(static_cast<unsigned char>(keys_[k] >> 8),
                     static_cast<unsigned char>(keys_[k] & 0xFF));
  }
  return chosen;
}

}  // namespace gaugelens
