#include "text/output_text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace gaugelens {
namespace {

// Rows of every size, some far larger than the first room, appended until
// the text has moved several times and passed the huge-page size: every
// byte stays where it was written.
TEST(OutputText, GrowsKeepingEveryByte) {
  OutputText text;
  std::string expected;
  for (std::size_t i = 0; expected.size() < (std::size_t{5} << 20); ++i) {
    const std::string row(i % 7 == 0 ? 70000 + i : i % 300, static_cast<char>('a' + i % 26));
    text.append(row);
    expected += row;
  }
  text.append({});
  ASSERT_EQ(text.view().size(), expected.size());
  EXPECT_TRUE(text.view() == expected);
  EXPECT_EQ(OutputText().view(), "");
}

// Moved on, a text keeps every byte; the one moved from is empty and can
// grow again.
TEST(OutputText, MovesLeaveAnEmptyText) {
  OutputText report;
  report.append(std::string(100000, 'r'));
  OutputText moved(std::move(report));
  OutputText assigned;
  assigned = std::move(moved);
  EXPECT_TRUE(assigned.view() == std::string(100000, 'r'));
  EXPECT_EQ(moved.view(), "");  // NOLINT(bugprone-use-after-move): the moved-from state
  moved.append("again\n");
  EXPECT_EQ(moved.view(), "again\n");
  EXPECT_EQ(report.view(), "");  // NOLINT(bugprone-use-after-move)
}

// The help text is a few hundred bytes made at once: it stays in its own
// string, with no pages mapped and made ready for it.
TEST(OutputText, TextMadeWholeStaysInItsString) {
  std::string help(300, 'h');
  const char* const bytes = help.data();
  const OutputText text(std::move(help));
  EXPECT_EQ(text.view().data(), bytes);
  EXPECT_EQ(text.view(), std::string(300, 'h'));
}

// Added to after all, a text made whole keeps its bytes in front.
TEST(OutputText, TextMadeWholeCanGrow) {
  OutputText text(std::string(5000, 'm'));
  const std::string tail(100000, 't');
  text.append(tail);
  text.append("\n");
  EXPECT_TRUE(text.view() == std::string(5000, 'm') + tail + "\n");
}

}  // namespace
}  // namespace gaugelens
