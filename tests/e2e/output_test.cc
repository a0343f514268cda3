// Where the output goes when standard output or input misbehave.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/subprocess.h"

namespace gaugelens::testing {
namespace {

const std::string SNAPSHOT = "kv_cache_usage_perc{engine=\"0\"} 0.25\n";

Invocation with_stdout(Stdout mode, std::vector<std::string> args = {}) {
  Invocation invocation;
  invocation.args = std::move(args);
  invocation.input = SNAPSHOT;
  invocation.stdout_mode = mode;
  return invocation;
}

TEST(Output, ReaderGoneIsSilentSuccess) {
  for (const auto& args : {std::vector<std::string>{}, {"--json"}, {"--help"}}) {
    const Outcome outcome = run_gaugelens(with_stdout(Stdout::reader_gone, args));
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
  }
}

TEST(Output, FullDeviceReportsTheErrorWithStatusOne) {
  if (!system_file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full (a Linux device)";
  Invocation invocation = with_stdout(Stdout::path);
  invocation.stdout_path = "/dev/full";
  const Outcome outcome = run_gaugelens(invocation);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "gaugelens: No space left on device (os error 28)\n");
}

TEST(Output, ClosedStdoutStillSucceeds) {
  const Outcome outcome = run_gaugelens(with_stdout(Stdout::closed));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
}

// A pipe in either direction is widened when much goes through it (the
// input's to 1 MiB, the output's to hold the whole report), so that a large
// snapshot and its report take few switches between the two ends; a small
// report leaves its pipe as it was.
TEST(Output, LargeTransfersWidenTheirPipes) {
#if !GAUGELENS_SIZES_PIPES || !defined(F_GETPIPE_SZ)
  GTEST_SKIP() << "this build leaves its pipes as they are";
#else
  std::string large;
  for (int i = 0; large.size() < (std::size_t{200} << 10); ++i)
    large += "kv_cache_usage_perc{engine=\"" + std::to_string(i) + "\"} 0.25\n";
  Invocation invocation = with_stdout(Stdout::captured);
  invocation.input = large;
  const Outcome widened = run_gaugelens(invocation);
  ASSERT_EQ(widened.status, 0) << widened.err;
  EXPECT_GT(widened.out.size(), std::size_t{64} << 10);
  EXPECT_EQ(widened.stdin_pipe_bytes, 1 << 20);
  EXPECT_GE(widened.stdout_pipe_bytes, static_cast<int>(widened.out.size()));

  int fresh[2];
  ASSERT_EQ(pipe(fresh), 0);
  const int default_bytes = fcntl(fresh[0], F_GETPIPE_SZ);
  close(fresh[0]);
  close(fresh[1]);
  const Outcome small = run_gaugelens(with_stdout(Stdout::captured));
  ASSERT_EQ(small.status, 0) << small.err;
  EXPECT_EQ(small.stdout_pipe_bytes, default_bytes);
#endif
}

TEST(Output, ClosedStdinReadsAsEmpty) {
  Invocation invocation;
  invocation.stdin_mode = Stdin::closed;
  const Outcome outcome = run_gaugelens(invocation);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err,
            "gaugelens: no matching KV-cache metrics; check the input or supply --match "
            "SUBSTRING\n");
}

}  // namespace
}  // namespace gaugelens::testing
