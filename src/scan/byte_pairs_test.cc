/*
 * Fills a pair set to capacity, then checks that a new pair is refused while a repeated one
 * succeeds without growing it.
 */
#include "scan/byte_pairs.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace gaugelens::scan {
namespace {

template <std::size_t Capacity>
void expect_holds_distinct_pairs_up_to_capacity() {
  BytePairs<Capacity> pairs;
  EXPECT_EQ(pairs.size(), 0U);
  // The first bytes run from 'a' to 'h' at most, so 'z' below is new.
  for (std::size_t i = 0; i < Capacity; ++i)
    EXPECT_TRUE(pairs.add(static_cast<unsigned char>('a' + i), 'x'));
  EXPECT_FALSE(pairs.add('z', 'x'));
  EXPECT_TRUE(pairs.add('a', 'x'));  // already there
  EXPECT_EQ(pairs.size(), Capacity);
  EXPECT_TRUE(pairs.holds('a', 'x'));
  // Order counts: 'x' is only ever a second byte.
  EXPECT_FALSE(pairs.holds('x', 'a'));
  EXPECT_TRUE(pairs.starts_a_pair('a'));
  EXPECT_FALSE(pairs.starts_a_pair('x'));
}

TEST(BytePairs, HoldDistinctPairsUpToTheirCapacity) {
  expect_holds_distinct_pairs_up_to_capacity<4>();  // the line scan's
  expect_holds_distinct_pairs_up_to_capacity<8>();  // the name filters' heads
}

}  // namespace
}  // namespace gaugelens::scan
