// Where the output goes when standard output or input misbehave.
#include <gtest/gtest.h>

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
