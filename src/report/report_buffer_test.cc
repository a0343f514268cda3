#include "report/report_buffer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace gaugelens {
namespace {

// The pages are made ready in advance, but the text must behave as a plain
// reserved one: empty, with the room asked for, all of it writable.
TEST(ReserveReportBuffer, EmptyWithTheRoomAskedFor) {
  for (const std::size_t capacity : {0u, 1u, 4095u, 4096u, 4097u, 100000u, 1u << 20}) {
    std::string buffer = reserve_report_buffer(capacity);
    EXPECT_TRUE(buffer.empty());
    EXPECT_GE(buffer.capacity(), capacity);
    const char* const data = buffer.data();
    buffer.append(capacity, 'x');
    EXPECT_EQ(buffer.data(), data) << "the reserved room was not enough";
    EXPECT_EQ(buffer, std::string(capacity, 'x'));
  }
}

}  // namespace
}  // namespace gaugelens
