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

// Rows of every size, some far larger than the first room, appended until
// the text has moved several times and passed the huge-page size: every
// byte stays where it was written.
TEST(ReportText, GrowsKeepingEveryByte) {
  ReportText text("head\n");
  std::string expected = "head\n";
  for (std::size_t i = 0; expected.size() < (std::size_t{5} << 20); ++i) {
    const std::string row(i % 7 == 0 ? 70000 + i : i % 300, static_cast<char>('a' + i % 26));
    text.append(row);
    expected += row;
  }
  text.append({});
  ASSERT_EQ(text.view().size(), expected.size());
  EXPECT_TRUE(text.view() == expected);
  EXPECT_EQ(ReportText().view(), "");
}

}  // namespace
}  // namespace gaugelens
