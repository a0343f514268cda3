#include "main/process_io.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

namespace gaugelens {
namespace {

// A scripted stand-in for write(2): each step accepts at most `max` bytes or
// fails with `error`; everything accepted is recorded per descriptor.
struct WriteStep {
  std::size_t max = 0;
  int error = 0;
};
std::deque<WriteStep> script;
std::string written[3];

ssize_t scripted_write(int fd, const void* data, std::size_t size) {
  std::size_t max = size;
  if (fd == STDOUT_FILENO && !script.empty()) {
    const WriteStep step = script.front();
    script.pop_front();
    if (step.error != 0) {
      errno = step.error;
      return -1;
    }
    max = std::min(max, step.max);
  }
  written[fd].append(static_cast<const char*>(data), max);
  return static_cast<ssize_t>(max);
}

class Deliver : public ::testing::Test {
 protected:
  void SetUp() override {
    script.clear();
    for (std::string& w : written)
      w.clear();
  }
};

TEST_F(Deliver, ShortAndInterruptedWritesDeliverEverything) {
  script = {{3}, {0, EINTR}, {1}, {0, EINTR}, {5}};
  const std::string text = "KV/cache table\nrow\n";
  EXPECT_EQ(deliver(RunOutput{text}, scripted_write), 0);
  EXPECT_EQ(written[STDOUT_FILENO], text);
  EXPECT_EQ(written[STDERR_FILENO], "");
}

TEST_F(Deliver, BrokenPipeIsSilentSuccess) {
  script = {{4}, {0, EPIPE}};
  EXPECT_EQ(deliver(RunOutput{"0123456789\n"}, scripted_write), 0);
  EXPECT_EQ(written[STDOUT_FILENO], "0123");
  EXPECT_EQ(written[STDERR_FILENO], "");
}

TEST_F(Deliver, OtherWriteFailuresReportWithStatusOne) {
  script = {{2}, {0, ENOSPC}};
  EXPECT_EQ(deliver(RunOutput{"0123456789\n"}, scripted_write), 1);
  EXPECT_EQ(written[STDOUT_FILENO], "01");  // what was written stays written
  EXPECT_EQ(written[STDERR_FILENO], "gaugelens: No space left on device (os error 28)\n");
}

TEST_F(Deliver, WriteThatAcceptsNothingIsAFailure) {
  script = {{0}};
  EXPECT_EQ(deliver(RunOutput{"x\n"}, scripted_write), 1);
  EXPECT_EQ(written[STDERR_FILENO], "gaugelens: failed to write whole buffer\n");
}

TEST_F(Deliver, RunErrorGoesToStderrOnly) {
  EXPECT_EQ(deliver(RunError{"line 3: invalid metric name"}, scripted_write), 2);
  EXPECT_EQ(written[STDOUT_FILENO], "");
  EXPECT_EQ(written[STDERR_FILENO], "gaugelens: line 3: invalid metric name\n");
}

TEST(CheckArgumentEncoding, NamesTheFirstBadArgument) {
  const std::string_view good[] = {"gaugelens", "--match", "\xC3\xA9"};
  EXPECT_EQ(check_argument_encoding(good), "");
  const std::string_view bad_name[] = {"\xFF", "--help"};
  EXPECT_EQ(check_argument_encoding(bad_name), "program name is not valid UTF-8");
  const std::string_view bad_argument[] = {"gaugelens", "--json", "\xED\xA0\x80", "\xFF"};
  EXPECT_EQ(check_argument_encoding(bad_argument), "argument 2 is not valid UTF-8");
}

}  // namespace
}  // namespace gaugelens
