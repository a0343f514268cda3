#include "selection/name_filters.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "scan/lines.h"

namespace gaugelens {
namespace {

TEST(ActiveNameFilters, DefaultsWhenNoMatchGiven) {
  const std::vector<std::string> expected = {
      "kv_cache",      "prefix_cache",         "kv_block",           "kv_transfer",
      "cached_tokens", "prompt_tokens_cached", "prefill_kv_computed"};
  EXPECT_EQ(active_name_filters({}), expected);
}

TEST(ActiveNameFilters, MatchesReplaceDefaultsKeepingOrderAndDuplicates) {
  const std::vector<std::string> matches = {"usage", "a", "usage", "-x {"};
  EXPECT_EQ(active_name_filters(matches), matches);
}

TEST(MatchesNameFilters, Cases) {
  const std::vector<std::string> defaults = active_name_filters({});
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

// The prepared matcher must select exactly what the plain test selects. Names
// of every length up to 80 with a filter planted at every place cover the
// block edges of its fast path; random names over a small alphabet make the
// near misses ("kv_cach", "prefix_cachf") that only a full compare rejects.
// Each name is tested in a buffer of its exact size, so that the sanitizer
// build catches a read past its end.
TEST(NameFilters, SelectsExactlyWhatThePlainTestSelects) {
  const auto agree = [](const NameFilters& prepared, const std::vector<std::string>& filters,
                        const std::string& name) {
    const std::vector<char> exact(name.begin(), name.end());
    const std::string_view view(exact.data(), exact.size());
    return prepared.matches(view) == matches_name_filters(view, filters);
  };
  // Defaults; one filter; a one-byte filter; more heads than the fast path
  // takes; a filter longer than a block; duplicates and overlaps; non-ASCII.
  const std::vector<std::vector<std::string>> lists = {
      active_name_filters({}),
      {"usage"},
      {"a", "kv_cache"},
      {"ab", "ac", "ad", "ae", "af", "ag", "ah", "ai", "aj"},
      {"prompt_tokens_cached_and_more_than_seventeen"},
      {"kv", "kv_cache", "kv"},
      {"\xC3\xA9t\xC3\xA9", "x{y"},
      // Heads taken from inside the filters: the pair that repeats least.
      {"cacache", "v_v_kv", "aaaap"},
  };
  std::mt19937 random(7);
  const std::string alphabet = "kv_cachepfixrt:\xC3\xA9{ ";
  for (const std::vector<std::string>& filters : lists) {
    const NameFilters prepared(filters);
    for (std::size_t length = 0; length <= 80; ++length) {
      for (const std::string& filter : filters) {
        for (std::size_t at = 0; at + filter.size() <= length; ++at) {
          std::string name(length, 'z');
          name.replace(at, filter.size(), filter);
          ASSERT_TRUE(prepared.matches(name)) << name;
          ASSERT_TRUE(agree(prepared, filters, name)) << name;
          name[at + filter.size() - 1] ^= 1;  // a near miss, unless another filter fits
          ASSERT_TRUE(agree(prepared, filters, name)) << name;
        }
      }
      for (int round = 0; round < 50; ++round) {
        std::string name;
        for (std::size_t i = 0; i < length; ++i)
          name += alphabet[random() % alphabet.size()];
        ASSERT_TRUE(agree(prepared, filters, name)) << name;
      }
    }
  }
}

// Where the heads crowd in a name, the compares at each of them would cost
// name length times filter length; past a budget the prepared matcher hands
// the name to its automaton, and must still select exactly the same. Long
// names over two bytes put a head at nearly every place, and decide some
// names before the budget runs out and others after it.
TEST(NameFilters, CrowdedHeadsSelectWhatThePlainTestSelects) {
  const std::string run(300, 'a');
  std::vector<std::string> shared_head;  // a compare with each at every place
  for (int i = 0; i < 100; ++i)
    shared_head.push_back("ab" + std::to_string(i));
  const std::vector<std::vector<std::string>> lists = {
      {run + "b"},
      {run + "b", "ba" + run},
      {"aab", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab"},
      shared_head,
  };
  std::mt19937 random(11);
  for (const std::vector<std::string>& filters : lists) {
    const NameFilters prepared(filters);
    for (std::size_t round = 0; round < 200; ++round) {
      // Mostly "a", so that long runs of it hold a filter's head many times.
      std::string name;
      const std::size_t length = random() % 2000;
      for (std::size_t i = 0; i < length; ++i)
        name += random() % 50 == 0 ? 'b' : 'a';
      if (round % 3 == 0 && !name.empty()) {
        const std::string& filter = filters[random() % filters.size()];
        name.insert(random() % name.size(), filter.substr(0, filter.size() - round % 2));
      }
      const std::vector<char> exact(name.begin(), name.end());
      const std::string_view view(exact.data(), exact.size());
      ASSERT_EQ(prepared.matches(view), matches_name_filters(view, filters))
          << name.size() << " bytes, round " << round;
    }
  }
}

TEST(SelectableFilters, LeavesOutWhatNoNamePrefixHolds) {
  const std::vector<std::string> filters = {"{", " ", "a\tb", "kv_cache", "x{y", "a b", "\xC3\xA9"};
  EXPECT_EQ(selectable_filters(filters), (std::vector<std::string_view>{"kv_cache", "\xC3\xA9"}));
}

}  // namespace
}  // namespace gaugelens
