#include "platform/retry.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <vector>

namespace gaugelens::platform {
namespace {

/// A stand-in for a system call: plays back results, each with its errno.
struct ScriptedCall {
  struct Step {
    int result;
    int error;
  };
  std::vector<Step> steps;
  std::size_t calls = 0;

  int operator()() {
    const Step step = steps.at(calls++);
    errno = step.error;
    return step.result;
  }
};

TEST(RetryOnEintr, RepeatsOnlyInterruptedCalls) {
  ScriptedCall interrupted{{{-1, EINTR}, {-1, EINTR}, {7, 0}}};
  EXPECT_EQ(retry_on_eintr(interrupted), 7);
  EXPECT_EQ(interrupted.calls, 3u);

  // Another failure is handed back at once, with its errno.
  ScriptedCall failed{{{-1, EINTR}, {-1, EIO}, {7, 0}}};
  EXPECT_EQ(retry_on_eintr(failed), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(failed.calls, 2u);

  // A stale EINTR left in errno does not make a success look interrupted.
  ScriptedCall succeeded{{{0, EINTR}}};
  EXPECT_EQ(retry_on_eintr(succeeded), 0);
  EXPECT_EQ(succeeded.calls, 1u);
}

}  // namespace
}  // namespace gaugelens::platform
