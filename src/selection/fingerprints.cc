#include "selection/fingerprints.h"

#include <algorithm>
#include <cstdint>
#include <limits>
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
// pair is charged as many visits as the samples hold 2 KiB, and one more,
// so that where the samples tell pairs apart by nothing, fewer pairs win.
constexpr std::size_t BYTES_PER_VISIT_OF_A_PAIR = 2048;

// A pair's cost is counted in sixteenths of a visit, so that pairs the
// samples hold equally often are told apart by how often their bytes occur
// in them, by less than a visit: of pairs that occur nowhere in the
// samples, one of two rare bytes is likelier to stay rare in the page than
// one of two common bytes. Ties otherwise fall to the lowest bytes, and
// these are the common ones in metric names ("_m" before "gp", "ds" before
// "fd").
constexpr std::uint64_t SIXTEENTHS = 16;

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
  index_.resize(256);
  std::vector<std::uint32_t> last_holder;  // per pair, the last needle holding it, plus one
  std::vector<std::uint32_t> holder_count;
  for (std::uint32_t n = 0; n < needles.size(); ++n) {
    const std::string_view needle = needles[n];
    for (std::size_t i = 0; i + 1 < needle.size(); ++i) {
      const std::uint16_t key = key_at(needle, i);
      std::uint16_t& block = blocks_[key >> 8];
      if (block == 0) {
        block = static_cast<std::uint16_t>(index_.size() / 256);
        index_.resize(index_.size() + 256);
      }
      std::uint32_t& found = index_[std::size_t{block} * 256 + (key & 0xFF)];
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
  pair_counts_.assign(keys_.size() + 1, 0);
}

/// Adds the sample of `text` to what the samples so far hold. Without a
/// branch a byte: the pairs no needle holds are counted too, in a count of
/// their own.
void FingerprintPlanner::count_in_sample(std::string_view text) {
  // Local views, so that a count stored is not taken to change the text
  // or the tables, and each byte is loaded once.
  std::uint64_t* const pairs = pair_counts_.data();
  std::uint64_t* const bytes = byte_counts_.data();
  const std::uint16_t* const blocks = blocks_.data();
  const std::uint32_t* const index = index_.data();
  const std::size_t stride = std::max(text.size() / SAMPLE_WINDOWS, SAMPLE_WINDOW);
  for (std::size_t at = 0; at + 1 < text.size(); at += stride) {
    const std::string_view window = text.substr(at, SAMPLE_WINDOW + 1);
    const auto* byte = reinterpret_cast<const unsigned char*>(window.data());
    const unsigned char* const last = byte + window.size() - 1;
    std::size_t first = *byte;
    while (byte != last) {
      const std::size_t second = *++byte;
      ++bytes[first];
      ++pairs[index[std::size_t{blocks[first]} * 256 + second]];
      first = second;
    }
    sampled_ += window.size() - 1;
  }
}

/// What each pair costs, in sixteenths of a visit, by the samples so far.
std::vector<std::uint64_t> FingerprintPlanner::costs() const {
  const std::uint64_t pair_cost = sampled_ / BYTES_PER_VISIT_OF_A_PAIR + 1;
  std::vector<std::uint64_t> costs(keys_.size());
  for (std::size_t k = 0; k < keys_.size(); ++k) {
    const std::uint64_t first = byte_counts_[keys_[k] >> 8];
    const std::uint64_t second = byte_counts_[keys_[k] & 0xFF];
    const std::uint64_t expected = first * second;  // times the bytes counted
    costs[k] = SIXTEENTHS * (pair_counts_[k + 1] + pair_cost) +
               (expected == 0 ? 0 : SIXTEENTHS * expected / (expected + sampled_));
  }
  return costs;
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
        work_left_(WORK_PER_PAIR * planner.pairs_.size() + WORK_AT_LEAST),
        marks_(planner.keys_.size()) {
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
  static constexpr std::size_t LOOKED_AT = 4 * scan::Fingerprints::MAX_PAIRS;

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

  /// False when the uncovered needles from `at` on in fewest_first_ need
  /// more pairs than are left, or pairs that cost more than the best set
  /// found so far leaves to spend: needles that share no pair need one
  /// pair each, at least the cheapest of their own. Such needles are
  /// gathered from the first uncovered ones, fewest pairs first, which are
  /// the likeliest to stand apart; a few dozen at most, for the bound holds
  /// for any of them. Without it, needles that share nothing (seven
  /// unrelated filters) are searched through every way of taking one pair
  /// each, since each way covers them all, until the work runs out: seven
  /// such filters on the 16 MiB standard snapshot, four choices, take
  /// 32.4 M instructions without it and 30.0 M with it; the thousand
  /// filters that share kv_cache_ pay 0.14 % for it, the defaults nothing.
  bool within_reach(std::size_t at, std::uint64_t cost) {
    const std::vector<std::uint32_t>& order = planner_.fewest_first_;
    const std::size_t left = scan::Fingerprints::MAX_PAIRS - chosen_.size();
    ++mark_;
    std::size_t apart = 0;
    std::size_t work = 0;
    std::uint64_t least = cost;
    for (std::size_t i = at; i < order.size() && i - at < LOOKED_AT; ++i) {
      const std::uint32_t needle = order[i];
      ++work;
      if (covered_[needle] != 0) continue;
      const std::uint32_t begin = planner_.pairs_begin_[needle];
      const std::uint32_t end = planner_.pairs_begin_[needle + 1];
      std::uint64_t cheapest = std::numeric_limits<std::uint64_t>::max();
      std::uint32_t p = begin;
      for (; p < end && marks_[planner_.pairs_[p]] != mark_; ++p)
        cheapest = std::min(cheapest, costs_[planner_.pairs_[p]]);
      work += p - begin;
      if (p != end) continue;  // shares a pair with one gathered before
      for (p = begin; p < end; ++p)
        marks_[planner_.pairs_[p]] = mark_;
      work += end - begin;
      least += cheapest;
      if (++apart > left || (best_ && least >= best_cost_)) {
        (void)spend(work);
        return false;
      }
    }
    return spend(work);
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
    if (!within_reach(at, cost)) return;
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
  std::vector<std::uint32_t> marks_;  // per pair, the last within_reach() that gathered it
  std::uint32_t mark_ = 0;
};

// A line can be selected only when a needle occurs in its name prefix, and
// then every pair of adjacent bytes of that needle occurs there too. So one
// pair from each needle, few pairs in all and each rare, finds every line
// that can be selected at the price of a few others. A pair costs the times
// it turns up in the samples, and a little more for the compares it adds to
// every block of the search.
//
// The samples add up over the choices: a new choice is made where the last
// one proved wasteful, on a piece of a stretch that one of its pairs fills,
// and judged on that piece alone it would take for rare the pairs this
// stretch lacks, though earlier ones held them often. Seven filters that
// share no pair (kv_block gpu_mem fds python http draft running) on the
// 16 MiB standard snapshot: with each choice judged on its own piece and
// ties to the lowest bytes, the choices took "ds" for fds and "_b" for
// kv_block, and the scan visited 139,565 of 153,027 lines (124.6 M
// instructions, callgrind, AVX2 kernel); with the samples added up and
// ties to the rarer bytes, 7,921 (30.0 M), either one alone 26,202 (added
// up) or 7,955 (the rarer bytes, but seven choices, and another seven
// filters then visit 123,173 instead of 32,643).
std::optional<scan::Fingerprints> FingerprintPlanner::choose(std::string_view sample) {
  if (!possible_) return std::nullopt;
  count_in_sample(sample);
  const std::optional<std::vector<std::uint32_t>> cover = Search(*this, costs()).run();
  if (!cover) return std::nullopt;
  scan::Fingerprints chosen;
  for (const std::uint32_t k : *cover) {
    (void)chosen.add(static_cast<unsigned char>(keys_[k] >> 8),
                     static_cast<unsigned char>(keys_[k] & 0xFF));
  }
  return chosen;
}

}  // namespace gaugelens
