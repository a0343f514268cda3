#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>

namespace gaugelens::platform {
namespace {

// The bytes written so far survive every growth, whether the pages are moved
// or copied, across the small sizes and past the huge-page size.
TEST(PageBuffer, GrowthKeepsTheBytes) {
  PageBuffer buffer;
  EXPECT_EQ(buffer.capacity(), 0u);
  std::size_t filled = 0;
  for (const std::size_t capacity :
       {std::size_t{1}, std::size_t{5000}, std::size_t{65536}, std::size_t{3} << 20,
        std::size_t{3} << 20, std::size_t{9} << 20}) {
    buffer.reserve(capacity);
    ASSERT_GE(buffer.capacity(), capacity);
    for (std::size_t i = 0; i < filled; ++i) {
      ASSERT_EQ(buffer.data()[i], static_cast<char>(i * 7 + 1)) << "byte " << i;
    }
    for (; filled < capacity; ++filled)
      buffer.data()[filled] = static_cast<char>(filled * 7 + 1);
  }

  PageBuffer moved(std::move(buffer));
  EXPECT_EQ(buffer.capacity(), 0u);  // NOLINT(bugprone-use-after-move): the moved-from state
  EXPECT_EQ(moved.data()[filled - 1], static_cast<char>((filled - 1) * 7 + 1));
}

// Running out of memory is reported the way a std::string reports it, and
// leaves the buffer as it was.
TEST(PageBuffer, NoMemoryThrowsBadAllocAndKeepsTheBytes) {
  PageBuffer buffer;
  buffer.reserve(100);
  std::memcpy(buffer.data(), "kept", 4);
  const std::size_t capacity = buffer.capacity();
  EXPECT_THROW(buffer.reserve(std::numeric_limits<std::size_t>::max()), std::bad_alloc);
  EXPECT_THROW(buffer.reserve(std::numeric_limits<std::size_t>::max() / 2 + 1), std::bad_alloc);
  EXPECT_EQ(buffer.capacity(), capacity);
  EXPECT_EQ(std::string_view(buffer.data(), 4), "kept");
}

// As in operator new: where the system refuses, the new handler has its
// turn, and the mapping is tried again after each turn it returns from.
TEST(PageBuffer, RefusedMemoryGivesTheNewHandlerItsTurn) {
  // In 32 bits every size short of the one refused at once might be mapped.
  if constexpr (sizeof(std::size_t) < 8) GTEST_SKIP() << "needs a 64-bit address space";
  static int turns = 0;
  const std::new_handler previous = std::set_new_handler([] {
    if (++turns == 2) throw std::bad_alloc();
  });
  PageBuffer buffer;
  // Far beyond any 64-bit address space, yet not so large as to be refused
  // at once.
  EXPECT_THROW(buffer.reserve(std::numeric_limits<std::size_t>::max() / 2), std::bad_alloc);
  std::set_new_handler(previous);
  EXPECT_EQ(turns, 2);
}

TEST(PrefaultForWriting, LeavesTheBytesWritable) {
  std::string text;
  text.reserve(100000);
  prefault_for_writing({text.data(), text.capacity()});
  text.append(100000, 'x');
  EXPECT_EQ(text, std::string(100000, 'x'));
  prefault_for_writing({});  // nothing to do, nothing touched
}

}  // namespace
}  // namespace gaugelens::platform
