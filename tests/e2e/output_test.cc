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

// Only a build that sizes its pipes has these to check.
#if GAUGELENS_SIZES_PIPES && defined(F_GETPIPE_SZ)
/// What a fresh pipe holds on this system.
int default_pipe_bytes() {
  int fresh[2];
  if (pipe(fresh) != 0) return -1;
  const int bytes = fcntl(fresh[0], F_GETPIPE_SZ);
  close(fresh[0]);
  close(fresh[1]);
  return bytes;
}

/// Selected lines up to `size` bytes; their table is a little larger.
std::string selected_lines(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i)
    text += "kv_cache_usage_perc{engine=\"" + std::to_string(i) + "\"} 0.25\n";
  return text;
}
#endif

// A pipe in either direction is widened only once the transfer has shown
// itself large: the input's to 1 MiB once more than 1 MiB has been read,
// the output's for a report of more than 1 MiB. A widened pipe keeps its
// size for the program at the other end and counts against the user's pipe
// quota, so an input or report of a normal page leaves its pipe as it was,
// seen by the writer while the program still waits for more input.
TEST(Output, OnlyLargeTransfersWidenTheirPipes) {
#if !GAUGELENS_SIZES_PIPES || !defined(F_GETPIPE_SZ)
  GTEST_SKIP() << "this build leaves its pipes as they are";
#else
  constexpr std::size_t LARGE = std::size_t{1} << 20;
  const int default_bytes = default_pipe_bytes();
  ASSERT_LT(default_bytes, static_cast<int>(LARGE));

  // Exactly 1 MiB read, the rest still to come: not yet widened.
  Invocation large = with_stdout(Stdout::captured);
  large.input = selected_lines(LARGE + LARGE / 2);
  large.input_pause_at = LARGE;
  const Outcome widened = run_gaugelens(large);
  ASSERT_EQ(widened.status, 0) << widened.err;
  EXPECT_GT(widened.out.size(), LARGE);
  EXPECT_EQ(widened.stdin_pipe_bytes_at_pause, default_bytes);
  EXPECT_EQ(widened.stdin_pipe_bytes, static_cast<int>(LARGE));
  EXPECT_EQ(widened.stdout_pipe_bytes, static_cast<int>(LARGE));

  // Just under 1 MiB of input, with a report just over it; a report just
  // under it; a small page. Each input pipe is seen while the whole input
  // waits in it, and again after the run.
  struct Page {
    std::size_t input;
    bool report_widens;
  };
  for (const Page page : {Page{LARGE - 100, true}, Page{900 << 10, false}, Page{100, false}}) {
    SCOPED_TRACE(page.input);
    Invocation invocation = with_stdout(Stdout::captured);
    invocation.input = selected_lines(page.input);
    invocation.input_pause_at = invocation.input.size();
    const Outcome outcome = run_gaugelens(invocation);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    ASSERT_EQ(outcome.out.size() > LARGE, page.report_widens) << outcome.out.size();
    EXPECT_EQ(outcome.stdin_pipe_bytes_at_pause, default_bytes);
    EXPECT_EQ(outcome.stdin_pipe_bytes, default_bytes);
    EXPECT_EQ(outcome.stdout_pipe_bytes,
              page.report_widens ? static_cast<int>(LARGE) : default_bytes);
  }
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
