#include "scan/pair_search.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace gaugelens::scan {
namespace {

using Pair = std::pair<unsigned char, unsigned char>;

// Sets of every size the search takes, with bytes on both sides of 0x80
// (a signed compare would get those wrong), a pair of two equal bytes, pairs
// sharing a first or a second byte, and the line feed.
const std::vector<std::vector<Pair>> PAIR_SETS = {
    {{'v', '_'}},
    {{'v', '_'}, {'c', 'a'}},
    {{'a', 'a'}, {0xC3, 0xA9}, {'k', 'v'}},
    {{'k', 'v'}, {'k', '_'}, {'_', 'v'}, {0xFF, '\n'}},
};

constexpr char ALPHABET[] = {'a', 'c', 'k', 'v', '_', '\n', 'x', '\xC3', '\xA9', '\xFF', '\x7F'};

/// The answer by definition: the first place in [begin + from, end - 1)
/// where a pair of `pairs` starts.
std::size_t first_pair(const char* begin, std::size_t from, std::size_t size,
                       const std::vector<Pair>& pairs) {
  for (std::size_t i = from; i + 1 < size; ++i) {
    for (const Pair& pair : pairs) {
      if (static_cast<unsigned char>(begin[i]) == pair.first &&
          static_cast<unsigned char>(begin[i + 1]) == pair.second) {
        return i;
      }
    }
  }
  return size;
}

PairSearch search_for(const std::vector<Pair>& pairs, PairKernel kernel) {
  PairSearch search(kernel);
  for (const Pair& pair : pairs)
    EXPECT_TRUE(search.add(pair.first, pair.second));
  return search;
}

/// Runs `check(kernel)` once per kernel this machine runs, each named in
/// the failure messages.
template <class Check>
void for_each_kernel(Check check) {
  for (const PairKernel kernel : available_pair_kernels()) {
    SCOPED_TRACE(kernel_name(kernel));
    check(kernel);
  }
}

TEST(PairSearch, PortableComesFirstAndTheChoiceIsAvailable) {
  const auto available = available_pair_kernels();
  ASSERT_FALSE(available.empty());
  EXPECT_EQ(available.front(), PairKernel::portable);
  EXPECT_EQ(chosen_pair_kernel(), available.back());
  for (const PairKernel kernel : available) {
    use_pair_kernel(kernel);
    EXPECT_EQ(chosen_pair_kernel(), kernel);
  }
}

// Random texts of every length up to a few 64-byte rounds, searched from
// every start, so every alignment, every block edge and every length of the
// last short block is met. Each text sits in a buffer of exactly its size:
// the sanitizer build catches a read past its end.
TEST(PairSearch, EveryKernelAgreesWithTheDefinition) {
  std::mt19937 random(20261215);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof ALPHABET - 1);
  for (const std::vector<Pair>& pairs : PAIR_SETS) {
    for (std::size_t size = 0; size <= 200; ++size) {
      for (int round = 0; round < 4; ++round) {
        std::vector<char> text(size);
        for (char& c : text)
          c = ALPHABET[pick(random)];
        for_each_kernel([&](PairKernel kernel) {
          const PairSearch search = search_for(pairs, kernel);
          for (std::size_t start = 0; start <= size; ++start) {
            const char* const begin = text.data();
            ASSERT_EQ(search.find(begin + start, begin + size) - begin,
                      static_cast<std::ptrdiff_t>(first_pair(begin, start, size, pairs)))
                << "size " << size << ", start " << start;
          }
        });
      }
    }
  }
}

// One pair alone in a text that holds none, at every place relative to the
// block edges, the last place included; and one straddling the end, which
// does not count.
TEST(PairSearch, FindsALonePairAtEveryPlace) {
  const std::vector<Pair> pairs = {{'v', '_'}, {0xC3, 0xA9}};
  for (std::size_t size = 2; size <= 160; ++size) {
    for (const Pair& pair : pairs) {
      for (std::size_t at = 0; at + 1 < size; ++at) {
        std::vector<char> text(size, 'x');
        text[at] = static_cast<char>(pair.first);
        text[at + 1] = static_cast<char>(pair.second);
        for_each_kernel([&](PairKernel kernel) {
          const PairSearch search = search_for(pairs, kernel);
          const char* const begin = text.data();
          ASSERT_EQ(search.find(begin, begin + size), begin + at) << "size " << size;
          ASSERT_EQ(search.find(begin + at + 1, begin + size), begin + size);
          // Cut after the first byte: the pair is no longer inside.
          ASSERT_EQ(search.find(begin, begin + at + 1), begin + at + 1);
        });
      }
    }
  }
}

// A text that ends at the last byte before an inaccessible page, and one
// that starts right after one: a kernel reading a byte outside its range
// ends the test with a fault, in any build.
TEST(PairSearch, ReadsNothingOutsideItsRange) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* const map =
      mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  char* const first_guard = static_cast<char*>(map);
  char* const body = first_guard + page;
  char* const last_guard = body + page;
  std::memset(body, 'x', page);
  ASSERT_EQ(mprotect(first_guard, page, PROT_NONE), 0);
  ASSERT_EQ(mprotect(last_guard, page, PROT_NONE), 0);
  const std::vector<Pair> pairs = {{'v', '_'}, {'c', 'a'}};
  for_each_kernel([&](PairKernel kernel) {
    const PairSearch search = search_for(pairs, kernel);
    for (std::size_t size = 0; size <= 100; ++size) {
      EXPECT_EQ(search.find(last_guard - size, last_guard), last_guard);
      EXPECT_EQ(search.find(body, body + size), body + size);
    }
    body[0] = 'v';
    body[1] = '_';
    EXPECT_EQ(search.find(body, body + 100), body);
    body[0] = 'x';
    last_guard[-2] = 'c';
    last_guard[-1] = 'a';
    EXPECT_EQ(search.find(last_guard - 100, last_guard), last_guard - 2);
    last_guard[-2] = 'x';
    last_guard[-1] = 'x';
  });
  munmap(map, 3 * page);
}

TEST(PairSearch, HoldsFourDistinctPairs) {
  PairSearch search(PairKernel::portable);
  EXPECT_EQ(search.size(), 0u);
  const char text[] = "abcdef";
  EXPECT_EQ(search.find(text, text + 6), text + 6);  // an empty set finds nothing
  for (unsigned char c = 'a'; c < 'a' + PairSearch::MAX_PAIRS; ++c)
    EXPECT_TRUE(search.add(c, 'x'));
  EXPECT_FALSE(search.add('z', 'x'));
  EXPECT_TRUE(search.add('a', 'x'));  // already there
  EXPECT_EQ(search.size(), PairSearch::MAX_PAIRS);
}

}  // namespace
}  // namespace gaugelens::scan
