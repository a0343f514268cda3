// Reading the snapshot: the size cap, the encoding check and the file errors.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/subprocess.h"

namespace gaugelens::testing {
namespace {

constexpr std::size_t LIMIT = std::size_t{1} << 24;
const std::string LINE = "kv_cache_usage_perc 0.5\n";
const std::string TABLE =
    "KV/cache metric snapshot \xE2\x80\x94 raw producer units\nVALUE\tMETRIC\tLABELS\n"
    "0.5\tkv_cache_usage_perc\t\n";

/// A valid snapshot of exactly `size` bytes: the sample line, then one long
/// comment line as padding.
std::string snapshot_of_size(std::size_t size) {
  std::string text = LINE + "#";
  text.append(size - text.size() - 1, 'x');
  text += '\n';
  return text;
}

void expect_failure(const Outcome& outcome, const std::string& message) {
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "gaugelens: " + message + "\n");
  EXPECT_EQ(outcome.status, 2);
}

TEST(Input, ExactlyTheLimitIsAccepted) {
  const Outcome outcome = run_gaugelens({}, snapshot_of_size(LIMIT));
  EXPECT_EQ(outcome.out, TABLE);
  EXPECT_EQ(outcome.status, 0);
}

TEST(Input, OneByteOverTheLimitIsRefused) {
  expect_failure(run_gaugelens({}, snapshot_of_size(LIMIT + 1)),
                 "snapshot exceeds the 16 MiB limit");
  TempDir dir;
  const std::string path = dir.write("big.prom", snapshot_of_size(LIMIT + 1));
  expect_failure(run_gaugelens({"--file", path}), "snapshot exceeds the 16 MiB limit");
}

TEST(Input, EndlessStreamIsCutAtTheCap) {
  Invocation invocation;
  invocation.input = LINE;
  invocation.stdin_mode = Stdin::endless;
  const Outcome outcome = run_gaugelens(invocation);
  expect_failure(outcome, "snapshot exceeds the 16 MiB limit");
  EXPECT_EQ(outcome.stdin_written - outcome.stdin_left, LIMIT + 1);
}

TEST(Input, EncodingIsJudgedBeforeSize) {
  // A two-byte character cut in half by the cap.
  std::string text = snapshot_of_size(LIMIT);
  text.back() = 'x';
  text += "\xC3\xA9 and more\n";
  expect_failure(run_gaugelens({}, text),
                 "cannot read UTF-8 input: stream did not contain valid UTF-8");
  // An invalid byte well inside an oversized input.
  text = snapshot_of_size(LIMIT + 100);
  text[100] = '\xFF';
  expect_failure(run_gaugelens({}, text),
                 "cannot read UTF-8 input: stream did not contain valid UTF-8");
}

TEST(Input, InvalidUtf8IsRefused) {
  const std::string cases[] = {
      "\xFF",              // never valid
      "\x80",              // a lone continuation byte
      "\xC0\xAF",          // overlong slash
      "\xE0\x80\xAF",      // overlong, three bytes
      "\xED\xA0\x80",      // an encoded surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xE2\x82",          // cut short at the end
  };
  for (const std::string& bad : cases) {
    expect_failure(run_gaugelens({}, LINE + "# " + bad),
                   "cannot read UTF-8 input: stream did not contain valid UTF-8");
  }
  // The encoding of the whole input counts, not only of the selected lines.
  expect_failure(run_gaugelens({}, "other_metric{x=\"\xFF\"} 1\n" + LINE),
                 "cannot read UTF-8 input: stream did not contain valid UTF-8");
}

TEST(Input, FileErrors) {
  TempDir dir;
  expect_failure(run_gaugelens({"--file", dir.path() + "/missing.prom"}),
                 "cannot open input: No such file or directory (os error 2)");
  expect_failure(run_gaugelens({"--file", ""}),
                 "cannot open input: No such file or directory (os error 2)");
  expect_failure(run_gaugelens({"--file", dir.path()}),
                 "cannot read UTF-8 input: Is a directory (os error 21)");
}

TEST(Input, FileLeavesStdinUnread) {
  TempDir dir;
  const std::string path = dir.write("snap.prom", LINE);
  Invocation invocation;
  invocation.args = {"--file", path};
  invocation.input = "prefix_cache_hits 1\n";
  const Outcome outcome = run_gaugelens(invocation);
  EXPECT_EQ(outcome.out, TABLE);
  EXPECT_EQ(outcome.stdin_left, invocation.input.size());
}

// O_NONBLOCK belongs to the pipe's end, which every process holding it
// shares: a parent's event loop may leave it set on the input it hands over.
// A late writer, and a pipe that runs dry between writes, are waited for all
// the same.
TEST(Input, NonBlockingPipeWaitsForTheWriter) {
  const std::string snapshot = read_file(GAUGELENS_GENERATED_SNAPSHOT);
  for (const auto& args : {std::vector<std::string>{}, {"--json"}}) {
    const Outcome expected = run_gaugelens(args, snapshot);
    ASSERT_EQ(expected.status, 0) << expected.err;
    Invocation late;
    late.args = args;
    late.input = snapshot;
    late.stdin_mode = Stdin::nonblocking;
    late.input_delay = std::chrono::milliseconds(300);
    const Outcome outcome = run_gaugelens(late);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(outcome.out == expected.out);
  }
}

TEST(Input, BytesStayAsRead) {
  // A byte-order mark is not whitespace: it stays part of the first name.
  expect_failure(run_gaugelens({}, "\xEF\xBB\xBF" + LINE), "line 1: invalid metric name");
  // A NUL byte in a comment is just a character.
  EXPECT_EQ(run_gaugelens({}, std::string("# \0\n", 4) + LINE).out, TABLE);
}

TEST(Input, EmptyInputSelectsNothing) {
  for (Stdin mode : {Stdin::bytes, Stdin::null}) {
    Invocation invocation;
    invocation.stdin_mode = mode;
    expect_failure(run_gaugelens(invocation),
                   "no matching KV-cache metrics; check the input or supply --match SUBSTRING");
  }
}

}  // namespace
}  // namespace gaugelens::testing
