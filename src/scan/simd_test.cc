/*
 * Compares the inline byte scans with slow, obvious answers worked out in each test. A driver
 * builds texts from a small alphabet and hands each one, with an offset, to the test's lambda. The
 * lambda finds the expected index by a plain loop or a std::string search, runs the scan on the
 * same range and compares the two as distances from the start of the text. The driver seeds its
 * own generator on each call, so the tests share no changing state and can run in any order.
 */
#include "scan/simd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>

namespace gaugelens::scan {
namespace {

// Each scan against the plain definition of its answer, on random texts of
// every length up to a few blocks, from every start offset, so block edges,
// the last short block and unaligned starts are all crossed. The bytes are
// drawn from a small alphabet holding every kind of byte the scans test.
constexpr char ALPHABET[] = {'a', 'b', 'k',    'v',    '_',    '{',    ' ', '\t', '\n', '\x1f',
                             '!', 'z', '\x7f', '\x80', '\xc2', '\xff', '"', '\'', '\\', '\x20'};

// Takes the generator by reference so that successive texts differ; a copy would repeat the same
// bytes for each text of one size.
std::string random_text(std::mt19937& random, std::size_t size) {
  // Both bounds are inclusive and the array has no terminator, so its 20 entries give indices 0 to
  // 19.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof ALPHABET - 1);
  std::string text(size, ' ');
  for (char& c : text)
    c = ALPHABET[pick(random)];
  return text;
}

// Calls `check(text, start)` for 20 texts of each size from 0 to 80, which makes 66420 calls. An
// ASSERT that fails inside `check` leaves only that call, so the remaining texts still run.
template <class Check>
void for_random_texts(Check check) {
  std::mt19937 random(20261214);
  for (std::size_t size = 0; size <= 80; ++size) {
    for (int round = 0; round < 20; ++round) {
      const std::string text = random_text(random, size);
      // `start` reaches `size` itself, so the empty range is tried on every text.
      for (std::size_t start = 0; start <= size; ++start)
        check(text, start);
    }
  }
}

TEST(Simd, SkipAsciiStopsAtTheFirstHighByte) {
  for_random_texts([](const std::string& text, std::size_t start) {
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t expected = start;
    while (expected < text.size() && begin[expected] < 0x80)
      ++expected;
    ASSERT_EQ(skip_ascii(begin + start, begin + text.size()) - begin,
              static_cast<std::ptrdiff_t>(expected));
  });
}

TEST(Simd, FindsBraceSpaceOrNonAscii) {
  for_random_texts([](const std::string& text, std::size_t start) {
    std::size_t expected = start;
    for (; expected < text.size(); ++expected) {
      const auto byte = static_cast<unsigned char>(text[expected]);
      if (byte == '{' || byte <= 0x20 || byte >= 0x80) break;
    }
    // The same text without the brace as a stop: for "a{ " from 0 the first answer is 1 and this
    // one 2.
    std::size_t without_brace = start;
    for (; without_brace < text.size(); ++without_brace) {
      const auto byte = static_cast<unsigned char>(text[without_brace]);
      if (byte <= 0x20 || byte >= 0x80) break;
    }
    const char* const begin = text.data();
    ASSERT_EQ(find_brace_space_or_non_ascii(begin + start, begin + text.size()) - begin,
              static_cast<std::ptrdiff_t>(expected));
    ASSERT_EQ(find_space_or_non_ascii(begin + start, begin + text.size()) - begin,
              static_cast<std::ptrdiff_t>(without_brace));
  });
}

TEST(Simd, FindsTheFirstByteNoMetricNameHolds) {
  const std::string name_bytes = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_:";
  for_random_texts([&](const std::string& text, std::size_t start) {
    // npos is the largest size_t, so the min turns "nothing found" into the end of the text, which
    // is what the scan returns.
    const std::size_t expected = std::min(text.find_first_not_of(name_bytes, start), text.size());
    const char* const begin = text.data();
    ASSERT_EQ(find_not_name_character(begin + start, begin + text.size()) - begin,
              static_cast<std::ptrdiff_t>(expected));
  });
  // Every byte once, at every place of a block.
  for (int byte = 0; byte < 256; ++byte) {
    // With 16-byte blocks, places 0 to 15 go through the block test and 16 to 19 through the byte
    // loop, so both must classify the byte alike.
    for (std::size_t at = 0; at < 20; ++at) {
      std::string text(20, 'a');
      text[at] = static_cast<char>(byte);
      // Searching a std::string keeps byte 0 out of the name bytes, as its terminator is not
      // searched.
      const bool held = name_bytes.find(static_cast<char>(byte)) != std::string::npos;
      ASSERT_EQ(find_not_name_character(text.data(), text.data() + text.size()) - text.data(),
                static_cast<std::ptrdiff_t>(held ? 20 : at))
          << byte;
    }
  }
}

TEST(Simd, FindsTheFirstOfSomeBytes) {
  for_random_texts([](const std::string& text, std::size_t start) {
    const std::size_t expected = std::min(text.find_first_of("{_\x80", start), text.size());
    const char* const begin = text.data();
    // The outer parentheses keep the commas between the template arguments from splitting the
    // macro's arguments.
    ASSERT_EQ((find_first_of<'{', '_', '\x80'>(begin + start, begin + text.size()) - begin),
              static_cast<std::ptrdiff_t>(expected));
  });
}

TEST(Simd, FindsTheLastOfAByte) {
  for_random_texts([](const std::string& text, std::size_t stop) {
    // The offset serves as the end here. rfind includes the position it is given, hence `stop -
    // 1`; at 0 that would wrap round and search the whole text.
    const std::size_t at = stop == 0 ? std::string::npos : text.rfind('\n', stop - 1);
    const char* const begin = text.data();
    const char* const found = find_last(begin, begin + stop, '\n');
    ASSERT_EQ(found == nullptr ? std::string::npos : static_cast<std::size_t>(found - begin), at);
  });
}

TEST(Simd, FindsTheFirstByteOfASet) {
  ByteSet bytes;
  ASSERT_TRUE(bytes.add('k'));
  ASSERT_TRUE(bytes.add(0x80));
  ASSERT_TRUE(bytes.add('\n'));
  ASSERT_TRUE(bytes.add('k'));  // kept once
  ASSERT_TRUE(bytes.add(0xFF));
  // The refused byte occurs in the random texts, so the searches below would stop at it had it
  // been stored.
  ASSERT_FALSE(bytes.add('a'));  // a fifth
  for_random_texts([&](const std::string& text, std::size_t start) {
    const std::size_t expected = std::min(text.find_first_of("k\x80\n\xff", start), text.size());
    const char* const begin = text.data();
    ASSERT_EQ(bytes.find(begin + start, begin + text.size()) - begin,
              static_cast<std::ptrdiff_t>(expected))
        << "start " << start << " in \"" << text << '"';
  });
}

TEST(Simd, FindsTheFirstPairThatEndsInside) {
  BytePairs<8> pairs;
  ASSERT_TRUE(pairs.add('k', 'v'));
  ASSERT_TRUE(pairs.add('v', '_'));
  ASSERT_TRUE(pairs.add(0xC2, 0x80));
  ASSERT_TRUE(pairs.add('k', 'v'));  // kept once
  for_random_texts([&](const std::string& text, std::size_t start) {
    std::size_t expected = text.size();
    // A pair needs both bytes inside, so a 'k' in the last place never counts.
    for (std::size_t i = start; i + 1 < text.size(); ++i) {
      const std::string_view here(text.data() + i, 2);
      if (here == "kv" || here == "v_" || here == "\xc2\x80") {
        expected = i;
        break;
      }
    }
    const char* const begin = text.data();
    // With blocks, size 20 and start 1 test places 1 to 16 first, then a block moved back to place
    // 3 reaches 18, the last place a pair fits.
    ASSERT_EQ(find_pair(pairs, begin + start, begin + text.size()) - begin,
              static_cast<std::ptrdiff_t>(expected))
        << "start " << start << " in \"" << text << '"';
  });
}

}  // namespace
}  // namespace gaugelens::scan
