#include "selection/fingerprints.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gaugelens {
namespace {

const std::vector<std::string_view> DEFAULTS = {
    "kv_cache",      "prefix_cache",         "kv_block",           "kv_transfer",
    "cached_tokens", "prompt_tokens_cached", "prefill_kv_computed"};

bool holds_a_pair(std::string_view needle, const scan::Fingerprints& pairs) {
  for (std::size_t i = 0; i + 1 < needle.size(); ++i) {
    for (std::size_t k = 0; k < pairs.size(); ++k) {
      if (static_cast<unsigned char>(needle[i]) == pairs.first(k) &&
          static_cast<unsigned char>(needle[i + 1]) == pairs.second(k)) {
        return true;
      }
    }
  }
  return false;
}

/// The chosen pairs as text, "kv ca" for two, in the order of the needles
/// that hold them (each needle's first chosen pair, once).
std::string pairs_of(const scan::Fingerprints& pairs, std::span<const std::string_view> needles) {
  std::string text;
  std::vector<bool> named(pairs.size());
  for (const std::string_view needle : needles) {
    for (std::size_t i = 0; i + 1 < needle.size(); ++i) {
      std::size_t k = 0;
      while (k < pairs.size() && (static_cast<unsigned char>(needle[i]) != pairs.first(k) ||
                                  static_cast<unsigned char>(needle[i + 1]) != pairs.second(k)))
        ++k;
      if (k == pairs.size() || named[k]) continue;
      named[k] = true;
      if (!text.empty()) text += ' ';
      text += needle.substr(i, 2);
      break;
    }
  }
  return text;
}

// Whatever the sample, each needle holds a chosen pair: a needle left out
// would lose its lines without a trace.
TEST(ChooseFingerprints, EveryNeedleHoldsOne) {
  const std::vector<std::string> samples = {"", "kv", "server:kv_cache_usage{model=\"chat\"} 1\n",
                                            std::string(100000, 'c')};
  const std::vector<std::vector<std::string_view>> lists = {
      DEFAULTS,
      {"usage"},
      {"kv", "kv_cache", "kv"},
      {"\xC3\xA9t\xC3\xA9"},
      {"ab", "cd", "ef", "gh"},
  };
  for (const std::string& sample : samples) {
    for (const std::vector<std::string_view>& needles : lists) {
      const std::optional<scan::Fingerprints> pairs = FingerprintPlanner(needles).choose(sample);
      ASSERT_TRUE(pairs.has_value());
      EXPECT_LE(pairs->size(), scan::Fingerprints::MAX_PAIRS);
      for (const std::string_view needle : needles)
        EXPECT_TRUE(holds_a_pair(needle, *pairs)) << needle;
    }
  }
  // The defaults need only two, whatever the sample.
  EXPECT_EQ(FingerprintPlanner(DEFAULTS).choose("")->size(), 2U);
}

TEST(ChooseFingerprints, RarePairsAreChosen) {
  // "kv" fills the sample, "v_" never occurs in it.
  std::string sample;
  for (int i = 0; i < 3000; ++i)
    sample += "kvstore_bytes{kv=\"kv\"} 1\n";
  const std::vector<std::string_view> needles = {"kv_cache"};
  const std::optional<scan::Fingerprints> pairs = FingerprintPlanner(needles).choose(sample);
  ASSERT_TRUE(pairs.has_value());
  ASSERT_EQ(pairs->size(), 1U);
  EXPECT_FALSE(pairs->first(0) == 'k' && pairs->second(0) == 'v');
}

// Thousands of needles that share a prefix, on a page of names with that
// prefix: the cover is one pair of the prefix, which every needle holds,
// the rarest of them in the sample, though each needle's own pairs are
// rarer still (they occur nowhere) and four of them would cover hundreds.
TEST(ChooseFingerprints, NeedlesThatShareAPrefixShareOnePair) {
  std::mt19937 random(23);
  std::vector<std::string> owned;
  for (int i = 0; i < 5000; ++i) {
    std::string needle = "server:";
    for (int j = 0; j < 8; ++j)
      needle += static_cast<char>('a' + random() % 26);
    owned.push_back(needle);
  }
  const std::vector<std::string_view> needles(owned.begin(), owned.end());
  std::string sample;
  for (int i = 0; i < 2000; ++i)
    sample += "server:request_time_seconds_bucket{le=\"0.5\"} 3\ntimer:setup 1\n";
  const std::optional<scan::Fingerprints> pairs = FingerprintPlanner(needles).choose(sample);
  ASSERT_TRUE(pairs.has_value());
  ASSERT_EQ(pairs->size(), 1U);
  const std::string chosen{static_cast<char>(pairs->first(0)), static_cast<char>(pairs->second(0))};
  // "se", "er" and "r:" occur more often in the sample, "rv" and "ve" once
  // a name.
  EXPECT_TRUE(chosen == "rv" || chosen == "ve") << chosen;
}

// Of pairs that the sample never holds, the one of the rarest bytes in it
// is chosen: metric names repeat "_", "m", "e", "s", and a pair of them is
// likelier to turn up further on than one of "g" and "p". Seven needles
// that share no pair get one each, chosen so, in one search.
TEST(ChooseFingerprints, PairsTheSampleLacksGoToItsRarerBytes) {
  std::string sample;
  for (int i = 0; i < 20; ++i) {
    sample +=
        "process_cpu_seconds_total 12.5\n"
        "server:num_requests_waiting{engine=\"0\",model_name=\"chat\"} 3\n"
        "server:e2e_request_latency_seconds_bucket{le=\"0.5\"} 7\n";
  }
  struct Case {
    std::vector<std::string_view> needles;
    std::string_view pairs;  // as pairs_of() writes them, in the needles' order
  };
  const Case cases[] = {
      // "_m" is the lowest of the pairs the sample lacks, "em" is of two
      // common bytes, "me", "pu" and "u_" occur.
      {{"gpu_mem"}, "gp"},
      // "bl" is the lowest, then "kv"; "lo" and "v_" are of common bytes.
      {{"kv_block"}, "kv"},
      {{"python"}, "py"},
      {{"gpu_mem", "fds", "kv_block", "python", "http", "draft", "running"},
       "gp fd kv py ht af ni"},
  };
  for (const Case& c : cases) {
    const std::optional<scan::Fingerprints> pairs = FingerprintPlanner(c.needles).choose(sample);
    ASSERT_TRUE(pairs.has_value());
    EXPECT_EQ(pairs_of(*pairs, c.needles), c.pairs) << c.needles.front();
  }
}

// Each choice judges the pairs on its sample together with those of the
// choices before it: a pair that a later sample happens to lack is not
// taken for rare when an earlier one held it often.
TEST(ChooseFingerprints, LaterChoicesRememberEarlierSamples) {
  const std::vector<std::string_view> needles = {"fds"};
  FingerprintPlanner planner(needles);
  std::string seconds;
  for (int i = 0; i < 100; ++i)
    seconds += "server:request_time_seconds_sum 1.5\n";
  struct Step {
    std::string_view sample;
    std::string_view pair;
  };
  const Step steps[] = {{seconds, "fd"}, {"0123456789\n", "fd"}, {"", "fd"}};
  for (const Step& step : steps) {
    const std::optional<scan::Fingerprints> pairs = planner.choose(step.sample);
    ASSERT_TRUE(pairs.has_value());
    EXPECT_EQ(pairs_of(*pairs, needles), step.pair) << step.sample.substr(0, 20);
  }
  // A planner of its own, on the second sample alone, ties "ds" and "fd".
  EXPECT_EQ(pairs_of(*FingerprintPlanner(needles).choose("0123456789\n"), needles), "ds");
}

// On a sample that holds none of their bytes every pair costs the same:
// the choice falls to the lowest bytes, whatever order the needle gives
// them and however many there are (a sort that kept no order among ties
// would pick any of them).
TEST(ChooseFingerprints, TiesGoToTheLowestPair) {
  struct Case {
    std::string_view needle;
    std::string_view pair;
  };
  const Case cases[] = {
      {"kv_cache", "_c"},
      {"zyxwvutsrqponmlkjihgfedcba", "ba"},
      {"the_quick_brown_fox_jumps_over_the_lazy_dog_again", "_a"},
      {"\xC3\xA9t\xC3\xA9", "t\xC3"},
  };
  for (const Case& c : cases) {
    const std::optional<scan::Fingerprints> pairs =
        FingerprintPlanner(std::vector<std::string_view>{c.needle}).choose("0123456789\n");
    ASSERT_TRUE(pairs.has_value());
    ASSERT_EQ(pairs->size(), 1U);
    EXPECT_EQ(
        std::string({static_cast<char>(pairs->first(0)), static_cast<char>(pairs->second(0))}),
        c.pair)
        << c.needle;
  }
}

TEST(ChooseFingerprints, NoneWhenTheyWouldNotPay) {
  // A one-byte needle: nearly every line would be a candidate.
  EXPECT_FALSE(
      FingerprintPlanner(std::vector<std::string_view>{"kv_cache", "a"}).choose("").has_value());
  // More needles with nothing in common than the scan takes pairs; as many
  // as it takes get one each.
  std::vector<std::string> apart;
  for (std::size_t i = 0; i <= scan::Fingerprints::MAX_PAIRS; ++i)
    apart.push_back({static_cast<char>('a' + 2 * i), static_cast<char>('b' + 2 * i)});
  const std::vector<std::string_view> all(apart.begin(), apart.end());
  EXPECT_FALSE(FingerprintPlanner(all).choose("").has_value());
  const std::optional<scan::Fingerprints> one_each =
      FingerprintPlanner(std::span(all).first(scan::Fingerprints::MAX_PAIRS)).choose("");
  ASSERT_TRUE(one_each.has_value());
  EXPECT_EQ(one_each->size(), scan::Fingerprints::MAX_PAIRS);
  // No needles, no pairs: the scan then visits no line.
  EXPECT_EQ(FingerprintPlanner({}).choose("x")->size(), 0U);
}

}  // namespace
}  // namespace gaugelens
