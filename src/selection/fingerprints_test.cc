#include "selection/fingerprints.h"

#include <gtest/gtest.h>

#include <optional>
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
      const std::optional<scan::Fingerprints> pairs = choose_fingerprints(needles, sample);
      ASSERT_TRUE(pairs.has_value());
      EXPECT_LE(pairs->size(), scan::Fingerprints::MAX_PAIRS);
      for (const std::string_view needle : needles)
        EXPECT_TRUE(holds_a_pair(needle, *pairs)) << needle;
    }
  }
  // The defaults need only two, whatever the sample.
  EXPECT_EQ(choose_fingerprints(DEFAULTS, "")->size(), 2U);
}

TEST(ChooseFingerprints, RarePairsAreChosen) {
  // "kv" fills the sample, "v_" never occurs in it.
  std::string sample;
  for (int i = 0; i < 3000; ++i)
    sample += "kvstore_bytes{kv=\"kv\"} 1\n";
  const std::vector<std::string_view> needles = {"kv_cache"};
  const std::optional<scan::Fingerprints> pairs = choose_fingerprints(needles, sample);
  ASSERT_TRUE(pairs.has_value());
  ASSERT_EQ(pairs->size(), 1U);
  EXPECT_FALSE(pairs->first(0) == 'k' && pairs->second(0) == 'v');
}

TEST(ChooseFingerprints, NoneWhenTheyWouldNotPay) {
  // A one-byte needle: nearly every line would be a candidate.
  EXPECT_FALSE(choose_fingerprints(std::vector<std::string_view>{"kv_cache", "a"}, "").has_value());
  // More needles with nothing in common than the scan takes.
  EXPECT_FALSE(choose_fingerprints(std::vector<std::string_view>{"ab", "cd", "ef", "gh", "ij"}, "")
                   .has_value());
  // No needles, no pairs: the scan then visits no line.
  EXPECT_EQ(choose_fingerprints({}, "x")->size(), 0U);
}

}  // namespace
}  // namespace gaugelens
