// Where the output goes when standard output or input misbehave.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "support/messages.h"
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
constexpr int MIB = 1 << 20;

/// What a fresh pipe holds on this system.
int default_pipe_bytes() {
  int fresh[2];
  if (pipe(fresh) != 0) return -1;
  const int bytes = fcntl(fresh[0], F_GETPIPE_SZ);
  close(fresh[0]);
  close(fresh[1]);
  return bytes;
}

/// Comment lines up to `size` bytes, then one selected line: an input of
/// exactly `size` bytes whose report is small.
std::string page_of_size(std::size_t size) {
  const std::string last = "kv_cache_usage_perc 0.5\n";
  std::string text;
  while (text.size() + 80 + last.size() <= size)
    text.append("# ").append(77, 'p').append("\n");
  const std::size_t rest = size - text.size() - last.size();
  text.append("#").append(rest - 2, 'q').append("\n");
  return text + last;
}

/// Selected lines whose table holds at least `size` bytes, and a tenth more
/// at most.
std::string selected_lines(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i)
    text += "kv_cache_usage_perc{engine=\"" + std::to_string(i) + "\"} 0.25\n";
  return text;
}
#endif

// The input pipe is widened, to 1 MiB, only once more than 1 MiB has been
// read and more is already waiting: a page that ends just past the mark
// leaves its pipe as it was, even while the program still waits for the
// end of the input. A widened pipe keeps its size for the program at the
// other end and counts against the user's pipe quota. Each pipe is seen
// from the writer's side at the pause, and again after the run.
TEST(Output, InputPipeIsWidenedOnlyWhileALargeTransferGoesOn) {
#if !GAUGELENS_SIZES_PIPES || !defined(F_GETPIPE_SZ)
  GTEST_SKIP() << "this build leaves its pipes as they are";
#else
  const int default_bytes = default_pipe_bytes();
  ASSERT_LT(default_bytes, MIB);
  struct Case {
    std::size_t input;
    std::size_t pause_at;  // the whole input, or the mark
    int at_pause;
    int after;
  };
  const std::size_t mark = MIB;
  const Case cases[] = {
      {mark - 100, mark - 100, default_bytes, default_bytes},
      {mark + 4, mark + 4, default_bytes, default_bytes},
      {mark + mark / 2, mark, default_bytes, MIB},  // exactly the mark read, more to come
      {std::size_t{16} * MIB, std::size_t{16} * MIB, MIB, MIB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("input of " + std::to_string(c.input) + " bytes");
    Invocation invocation;
    invocation.input = page_of_size(c.input);
    ASSERT_EQ(invocation.input.size(), c.input);
    invocation.input_pause_at = c.pause_at;
    const Outcome outcome = run_gaugelens(invocation);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.stdin_pipe_bytes_at_pause, c.at_pause);
    EXPECT_EQ(outcome.stdin_pipe_bytes, c.after);
  }
#endif
}

// A report larger than its pipe widens it to what the report needs (the
// kernel gives a power of two of pages), at most 1 MiB, so that it goes
// out in one write or a few; one that fits leaves the pipe as it was. Seen
// from the reader's side.
TEST(Output, ReportPipeIsWidenedToWhatTheReportNeeds) {
#if !GAUGELENS_SIZES_PIPES || !defined(F_GETPIPE_SZ)
  GTEST_SKIP() << "this build leaves its pipes as they are";
#else
  const int default_bytes = default_pipe_bytes();
  ASSERT_LT(default_bytes, 128 << 10);
  struct Case {
    std::size_t report;
    int pipe;
  };
  const Case cases[] = {
      {48'000, default_bytes},
      {100'000, 128 << 10},
      {745 << 10, MIB},
      {2'000'000, MIB},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE("report of " + std::to_string(c.report) + " bytes");
    const std::string path = dir.write("page.prom", selected_lines(c.report));
    const Outcome outcome = run_gaugelens({"--file", path});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    ASSERT_GE(outcome.out.size(), c.report);
    ASSERT_LT(outcome.out.size(), c.report + c.report / 10);
    EXPECT_EQ(outcome.stdout_pipe_bytes, c.pipe);
  }
#endif
}

// A closed standard input reads as empty: /dev/null takes its place, under
// a limit that leaves it a descriptor too. Open for writing only, it is a
// read error all the same.
TEST(Output, ClosedStdinReadsAsEmpty) {
  std::vector<std::optional<std::size_t>> limits = {std::nullopt};
  if (why_limit_cannot_hold(Limit::descriptors) == nullptr) limits.emplace_back(1);
  for (const std::optional<std::size_t> limit : limits) {
    SCOPED_TRACE(limit ? "descriptor limit " + std::to_string(*limit) : "no descriptor limit");
    Invocation invocation;
    invocation.stdin_mode = Stdin::closed;
    invocation.descriptor_limit = limit;
    const Outcome outcome = run_gaugelens(invocation);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, EMPTY_SELECTION);
  }
  Invocation write_only;
  write_only.stdin_mode = Stdin::write_only;
  const Outcome outcome = run_gaugelens(write_only);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err, "gaugelens: cannot read UTF-8 input: Bad file descriptor (os error 9)\n");
}

// Under a limit of no descriptor at all nothing can take the place of a
// closed standard input: the closed descriptor itself reads as empty. Only
// a statically linked program can start under that limit; the dynamic
// loader needs a descriptor for each library it loads, and refuses with a
// line of its own.
TEST(Output, ClosedStdinReadsAsEmptyWithNoDescriptorToSpare) {
  if (const char* why = why_limit_cannot_hold(Limit::descriptors)) GTEST_SKIP() << why;
  Invocation invocation;
  invocation.stdin_mode = Stdin::closed;
  invocation.descriptor_limit = 0;
  Invocation version = invocation;
  version.args = {"--version"};
  const Outcome started = run_gaugelens(version);
  if (started.status == 127 &&
      started.err.find("error while loading shared libraries") != std::string::npos) {
    GTEST_SKIP() << "a dynamically linked program cannot start without a descriptor; "
                    "packaging.static_binary checks the static one";
  }
  const Outcome outcome = run_gaugelens(invocation);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, EMPTY_SELECTION);
}

}  // namespace
}  // namespace gaugelens::testing
