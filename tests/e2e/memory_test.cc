// Memory: a small snapshot needs little of it, and running out of it at any
// stage of a run ends that run like any other failure: one line, status 2,
// nothing on standard output, never a signal or a runtime's message.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <string>
#include <vector>

#include "support/subprocess.h"

namespace gaugelens::testing {
namespace {

constexpr std::size_t KIB = 1024;
constexpr std::size_t MIB = 1024 * KIB;

/// Runs with the address space limited to `limit` bytes, as `ulimit -v`
/// does, the snapshot given as a file or on standard input.
Outcome run_limited(std::size_t limit, const std::vector<std::string>& args,
                    const std::string& input = {}) {
  Invocation invocation;
  invocation.args = args;
  invocation.input = input;
  invocation.address_space_limit = limit;
  return run_gaugelens(invocation);
}

#define SKIP_WITHOUT_LIMITS() \
  if (const char* why = why_limit_cannot_hold(Limit::address_space)) GTEST_SKIP() << why

std::string small_snapshot() {
  std::string text =
      "# HELP server:kv_cache_usage_perc KV-cache usage. 1 means 100 percent.\n"
      "# TYPE server:kv_cache_usage_perc gauge\n";
  for (int engine = 0; engine < 12; ++engine) {
    text += "server:kv_cache_usage_perc{engine=\"" + std::to_string(engine) +
            "\",model_name=\"demo-chat-8b\"} 0.42505241755147444\n";
    text += "server:num_requests_running{engine=\"" + std::to_string(engine) + "\"} 3.0\n";
  }
  return text;
}

TEST(Memory, SmallSnapshotRunsInTwelveThousandKibibytes) {
  SKIP_WITHOUT_LIMITS();
  TempDir dir;
  const std::string snapshot = small_snapshot();
  const std::string path = dir.write("small.prom", snapshot);
  for (const auto& args : {std::vector<std::string>{}, {"--json"}}) {
    const Outcome expected = run_gaugelens(args, snapshot);
    ASSERT_EQ(expected.status, 0);
    std::vector<std::string> with_file = args;
    with_file.insert(with_file.end(), {"--file", path});
    for (const Outcome& outcome :
         {run_limited(12000 * KIB, args, snapshot), run_limited(12000 * KIB, with_file)}) {
      EXPECT_EQ(outcome.err, "");
      EXPECT_EQ(outcome.status, 0);
      EXPECT_TRUE(outcome.out == expected.out);
    }
  }
}

/// Inputs of 4 MiB that need memory beyond their own size: many samples, a
/// report several times the input (control characters in labels come out as
/// six-byte escapes), and one line of the whole size, which the read buffer
/// must grow to hold.
std::vector<std::string> hungry_snapshots() {
  std::string many;
  while (many.size() < 4 * MIB)
    many += "kv_cache 1\n";
  std::string wide;
  const std::string labels = "{a=\"" + std::string(4000, '\x01') + "\"}";
  while (wide.size() < 4 * MIB)
    wide += "kv_cache" + labels + " 2\n";
  const std::string one_line = "kv_cache{a=\"" + std::string(4 * MIB, 'x') + "\"} 3\n";
  return {many, wide, one_line};
}

// Under every limit, from too little to read the input to enough for the
// whole run, the outcome is the complete report or one out-of-memory line.
// Between them, the limits cut runs short while reading and while parsing
// and making the report.
TEST(Memory, RunningOutAtAnyStageIsOneLineAndStatusTwo) {
  SKIP_WITHOUT_LIMITS();
  TempDir dir;
  const std::string read_failed = "gaugelens: cannot read UTF-8 input: out of memory\n";
  const std::string failed = "gaugelens: out of memory\n";
  bool saw_read_failure = false;
  bool saw_later_failure = false;
  bool saw_success = false;
  int n = 0;
  for (const std::string& snapshot : hungry_snapshots()) {
    const std::string path = dir.write("hungry-" + std::to_string(n++) + ".prom", snapshot);
    for (const auto& args : {std::vector<std::string>{}, {"--json"}}) {
      const Outcome expected = run_gaugelens(args, snapshot);
      ASSERT_EQ(expected.status, 0);
      std::vector<std::string> with_file = args;
      with_file.insert(with_file.end(), {"--file", path});
      for (const std::size_t limit : {8 * MIB, 16 * MIB, 24 * MIB, 32 * MIB, 48 * MIB, 96 * MIB}) {
        SCOPED_TRACE("limit " + std::to_string(limit / MIB) + " MiB, snapshot " +
                     std::to_string(n) + (args.empty() ? ", table" : ", json"));
        for (const Outcome& outcome :
             {run_limited(limit, with_file), run_limited(limit, args, snapshot)}) {
          EXPECT_EQ(outcome.signal, 0);
          if (outcome.status == 0) {
            saw_success = true;
            EXPECT_TRUE(outcome.out == expected.out);
            EXPECT_EQ(outcome.err, "");
            continue;
          }
          EXPECT_EQ(outcome.status, 2);
          EXPECT_EQ(outcome.out, "");
          EXPECT_TRUE(outcome.err == read_failed || outcome.err == failed) << outcome.err;
          saw_read_failure = saw_read_failure || outcome.err == read_failed;
          saw_later_failure = saw_later_failure || outcome.err == failed;
        }
      }
    }
  }
  EXPECT_TRUE(saw_read_failure);
  EXPECT_TRUE(saw_later_failure);
  EXPECT_TRUE(saw_success);
}

/// The least address-space limit, to `step`, under which `invocation`
/// succeeds: halving between a limit too small even to load the program and
/// one far above what it needs.
std::size_t least_limit_to_succeed(Invocation invocation, std::size_t step) {
  std::size_t failing = 0;
  std::size_t succeeding = 256 * MIB;
  while (succeeding - failing > step) {
    const std::size_t middle = (failing + succeeding) / 2 / step * step;
    invocation.address_space_limit = middle;
    (run_gaugelens(invocation).status == 0 ? succeeding : failing) = middle;
  }
  return succeeding;
}

// Just above the least memory that loading the program needs, the C++
// runtime finds none for its emergency store of exceptions, so that a
// std::bad_alloc could not even be thrown. Below and above the least limit
// under which a run succeeds, every run ends in one of two ways. Either the
// program never starts, which is the system's doing and comes first: the
// kernel, unable to set up its memory, kills it with SIGSEGV before anything
// is written, or a loader or the static C library's start-up refuses it
// with one line and status 127. Or the program runs, and then it succeeds or
// ends with one of its own lines: never with an abort or any other signal,
// never with more than one line. Once one run has come that far, no run
// under a larger limit may fail to start, so a crash of the program itself
// cannot pass for one of the system's.
TEST(Memory, EveryLimitNearTheLeastEndsInOneLineOrSuccess) {
  SKIP_WITHOUT_LIMITS();
  constexpr std::size_t STEP = 8 * KIB;
  TempDir dir;
  const std::string snapshot = small_snapshot();
  const std::string path = dir.write("small.prom", snapshot);
  std::vector<Invocation> invocations(3);
  invocations[0].args = {"--help"};
  invocations[1].input = snapshot;
  invocations[2].args = {"--json", "--file", path};
  for (Invocation& invocation : invocations) {
    const Outcome expected = run_gaugelens(invocation);
    ASSERT_EQ(expected.status, 0);
    const std::size_t least = least_limit_to_succeed(invocation, STEP);
    ASSERT_GT(least, 40 * STEP);
    bool saw_failure = false;
    std::size_t ran_at = 0;  // the least limit under which the program ran
    for (std::size_t limit = least - 40 * STEP; limit <= least + 8 * STEP; limit += STEP) {
      SCOPED_TRACE("limit " + std::to_string(limit / KIB) + " KiB, " +
                   (invocation.args.empty() ? "table" : invocation.args[0]));
      invocation.address_space_limit = limit;
      const Outcome outcome = run_gaugelens(invocation);
      if (outcome.status == 0) {
        if (ran_at == 0) ran_at = limit;
        EXPECT_TRUE(outcome.out == expected.out);
        EXPECT_EQ(outcome.err, "");
        continue;
      }
      saw_failure = true;
      EXPECT_EQ(outcome.out, "");
      const auto lines = std::count(outcome.err.begin(), outcome.err.end(), '\n');
      if ((outcome.signal == SIGSEGV && outcome.err.empty()) || outcome.status == 127) {
        EXPECT_EQ(ran_at, 0U) << "failed to start after running under " << ran_at / KIB
                              << " KiB: " << outcome.err;
        // The kernel's kill says nothing; a refusal says one whole line.
        if (outcome.status == 127) {
          EXPECT_EQ(lines, 1) << outcome.err;
          EXPECT_TRUE(!outcome.err.empty() && outcome.err.back() == '\n') << outcome.err;
        }
        continue;
      }
      if (ran_at == 0) ran_at = limit;
      EXPECT_EQ(outcome.signal, 0);
      EXPECT_EQ(outcome.status, 2);
      EXPECT_TRUE(outcome.err == "gaugelens: out of memory\n" ||
                  outcome.err == "gaugelens: cannot read UTF-8 input: out of memory\n")
          << outcome.err;
    }
    EXPECT_TRUE(saw_failure);
  }
}

}  // namespace
}  // namespace gaugelens::testing
