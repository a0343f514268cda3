#include "selection/name_filters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gaugelens {
namespace {

TEST(ActiveNameFilters, DefaultsWhenNoMatchGiven) {
  const std::vector<std::string> expected = {
      "kv_cache",      "prefix_cache",         "kv_block",           "kv_transfer",
      "cached_tokens", "prompt_tokens_cached", "prefill_kv_computed"};
  EXPECT_EQ(active_name_filters(Options{}), expected);
}

TEST(ActiveNameFilters, MatchesReplaceDefaultsKeepingOrderAndDuplicates) {
  Options options;
  options.matches = {"usage", "a", "usage", "-x {"};
  EXPECT_EQ(active_name_filters(options), options.matches);
}

TEST(MatchesNameFilters, Cases) {
  const std::vector<std::string> defaults = active_name_filters(Options{});
  const std::vector<std::string> usage = {"usage"};
  const std::vector<std::string> a_or_b = {"a", "b"};
  const std::vector<std::string> upper = {"KV_CACHE"};
  const std::vector<std::string> brace_and_space = {"{", "kv cache"};
  const std::vector<std::string> longer = {"kv_blocks"};
  struct Case {
    std::string_view prefix;
    const std::vector<std::string>& filters;
    bool selected;
  };
  const Case cases[] = {
      {"server:kv_cache_usage_perc", defaults, true},
      {"engine_prefix_cache_hits_total", defaults, true},
      {"kv_block", defaults, true},  // equal to a substring
      {"x_prefill_kv_computed_tokens", defaults, true},
      {"request_count", defaults, false},
      {"", defaults, false},
      {"server:kv_cache_usage_perc", usage, true},
      {"engine_prefix_cache_hits_total", usage, false},
      {"xbx", a_or_b, true},
      {"zzz", a_or_b, false},
      {"server:kv_cache_usage_perc", upper, false},
      {"kv_cache", brace_and_space, false},
      {"kv_block", longer, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matches_name_filters(c.prefix, c.filters), c.selected) << c.prefix;
  }
}

}  // namespace
}  // namespace gaugelens
