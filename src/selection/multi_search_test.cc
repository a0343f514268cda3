#include "selection/multi_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace gaugelens {
namespace {

/// The answer by definition: one search per pattern.
bool naive_contains_any(std::string_view text, const std::vector<std::string>& patterns) {
  for (const std::string& pattern : patterns) {
    if (text.find(pattern) != std::string_view::npos) return true;
  }
  return false;
}

/// `text` in a buffer of its exact size, so that the sanitizer build
/// catches a read past its end.
bool contains_any(const MultiSearch& search, const std::string& text) {
  const std::vector<char> exact(text.begin(), text.end());
  return search.contains_any({exact.data(), exact.size()});
}

TEST(MultiSearch, Cases) {
  using namespace std::string_literals;
  const std::string run(300, 'a');
  struct Case {
    std::vector<std::string> patterns;
    std::string text;
    bool found;
  };
  const Case cases[] = {
      {{}, "", false},
      {{}, "abc", false},
      {{""}, "", true},  // the empty pattern is in every text
      {{"", "zz"}, "abc", true},
      {{"a"}, "", false},
      {{"abc"}, "ab", false},  // longer than the text
      {{"abc"}, "abc", true},
      {{"abcd", "bc"}, "abce", true},   // ends inside a longer pattern's prefix
      {{"abcd", "bcx"}, "abcx", true},  // only through a failure link
      {{"abcd", "cde"}, "abcde", true},
      {{"aab"}, "aaab", true},
      {{"abab"}, "abaabab", true},
      {{"ab", "ab", "abc"}, "xab", true},  // a duplicate and a longer one
      {{"abc", "ab"}, "xa", false},
      {{"\xFF\0"s, "\x80"}, "x\xFF\0y"s, true},  // bytes above 0x7F and NUL
      {{"\xFF\0"s, "\x80"}, "\xFF\x7F", false},
      {{run + "b"}, std::string(2000, 'a') + "b", true},  // a long periodic pattern
      {{run + "b"}, std::string(2000, 'a'), false},
      {{run + "b", run.substr(1) + "c"}, std::string(2000, 'a') + "c", true},
  };
  for (const Case& c : cases) {
    const MultiSearch search(c.patterns);
    EXPECT_EQ(contains_any(search, c.text), c.found)
        << c.text.size() << " bytes, " << c.patterns.size() << " patterns";
  }
}

// Random sets over small alphabets make every overlap the failure links must
// get right: patterns that are prefixes, suffixes and duplicates of one
// another, patterns longer than the text, texts that almost hold one. Many
// patterns over a wide alphabet give states more children than are looked
// through one by one.
TEST(MultiSearch, AgreesWithOneSearchPerPattern) {
  using namespace std::string_literals;
  struct Shape {
    std::string alphabet;
    std::size_t rounds;
    std::size_t most_patterns;
    std::size_t shortest;
    std::size_t longest;  // or 24 in every tenth round
    std::size_t longest_text;
  };
  const Shape shapes[] = {
      {"ab", 3000, 8, 1, 8, 40},
      {"abc", 3000, 8, 1, 8, 40},
      {"a\xFF\0"s, 3000, 8, 1, 8, 40},
      {"abcdefghijklmnopqrstuvwxyz", 100, 1000, 3, 3, 20},
  };
  std::mt19937 random(17);
  const auto draw = [&](const std::string& alphabet, std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
      text += alphabet[random() % alphabet.size()];
    return text;
  };
  for (const Shape& shape : shapes) {
    for (std::size_t round = 0; round < shape.rounds; ++round) {
      const std::size_t longest = round % 10 == 0 ? 24 : shape.longest;
      std::vector<std::string> patterns(1 + random() % shape.most_patterns);
      for (std::string& pattern : patterns)
        pattern = draw(shape.alphabet, shape.shortest + random() % (longest - shape.shortest + 1));
      const MultiSearch search(patterns);
      for (int t = 0; t < 8; ++t) {
        const std::string text = draw(shape.alphabet, random() % (shape.longest_text + 1));
        ASSERT_EQ(contains_any(search, text), naive_contains_any(text, patterns))
            << '"' << text << "\" against " << patterns.size() << " patterns";
      }
    }
  }
}

}  // namespace
}  // namespace gaugelens
