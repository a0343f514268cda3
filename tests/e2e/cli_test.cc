// The command line as a user meets it: help, version, usage errors and the
// rule that the earliest decisive argument wins.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/subprocess.h"

namespace gaugelens::testing {
namespace {

// Compared byte for byte with the program's output, so any change to the help text must be made
// here too. The version number also stands in VERSION_LINE.
const std::string HELP =
    "gaugelens 0.1.0 \xE2\x80\x94 read-only KV-cache metric inspector\n"
    "\n"
    "Usage: gaugelens [--file PATH] [--json] [--match SUBSTRING]...\n"
    "curl -fsS http://localhost:8000/metrics | gaugelens\n"
    "\n"
    "Reads a Prometheus text snapshot from stdin or a UTF-8 file (maximum 16 MiB).\n"
    "--match replaces the default KV-cache name filters; repeated filters use OR.\n"
    "Values retain producer units. Counters are cumulative, not interval hit rates.\n"
    "Missing data is an error, never a fabricated zero. No inference process is modified.\n"
    "This tool contacts no server and changes nothing; it only reads the snapshot it is given.\n";
const std::string VERSION_LINE = "gaugelens 0.1.0\n";

// Success means the exact text, nothing on standard error and status 0.
void expect_output(const Outcome& outcome, const std::string& out) {
  EXPECT_EQ(outcome.out, out);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 0);
}

// `message` comes without the program prefix and the newline, which are added here. Standard
// output must be empty, so a failed run may not leave part of a result there.
void expect_failure(const Outcome& outcome, const std::string& message, int status = 2) {
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "gaugelens: " + message + "\n");
  EXPECT_EQ(outcome.status, status);
}

// The count is taken from the program's output, so adding a line to HELP means raising the 10 as
// well.
TEST(CommandLine, HelpTextIsTenLinesWithEmDash) {
  for (const char* flag : {"--help", "-h"}) {
    const Outcome outcome = run_gaugelens({flag});
    expect_output(outcome, HELP);
    EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 10);
    EXPECT_EQ(outcome.out.back(), '\n');
  }
}

TEST(CommandLine, VersionLine) {
  expect_output(run_gaugelens({"--version"}), VERSION_LINE);
  expect_output(run_gaugelens({"-V"}), VERSION_LINE);
}

// The output must begin with gaugelens whatever name the process was started under.
TEST(CommandLine, HelpIgnoresTheInvocationPath) {
  Invocation invocation;
  invocation.args = {"--version"};
  invocation.program_name = "/some/where/else";
  expect_output(run_gaugelens(invocation), VERSION_LINE);
}

// Arguments are judged from left to right, and the first one that settles the run ends the
// reading: `--version --file` prints the version although the path is absent.
TEST(CommandLine, EarliestDecisiveArgumentWins) {
  expect_output(run_gaugelens({"--help", "--bogus"}), HELP);
  expect_failure(run_gaugelens({"--bogus", "--help"}), "unknown argument: --bogus; see --help");
  expect_output(run_gaugelens({"--version", "--file"}), VERSION_LINE);
  expect_output(run_gaugelens({"--match", "x", "--version"}), VERSION_LINE);
  // The named file is not opened while arguments are still being read, so a later --help or
  // unknown argument decides the outcome instead of an open error.
  expect_output(run_gaugelens({"--file", "missing", "--help"}), HELP);
  expect_failure(run_gaugelens({"--file", "missing", "--bogus"}),
                 "unknown argument: --bogus; see --help");
  // An operand is never an option: the path here is "--help".
  expect_failure(run_gaugelens({"--file", "--help"}),
                 "cannot open input: No such file or directory (os error 2)");
}

TEST(CommandLine, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // A second --file is refused before its operand is looked for, hence the same message with and
  // without a path after it. Options match only as whole, case-sensitive words, so `--file=a`,
  // `-hV` and `--JSON` are unknown.
  const Case cases[] = {
      {{"--file", "a", "--file", "b"}, "--file may only be supplied once"},
      {{"--file", "a", "--file"}, "--file may only be supplied once"},
      {{"--file"}, "--file requires a path"},
      {{"--json", "--match"}, "--match requires a substring"},
      {{"--match", ""}, "--match cannot be empty"},
      {{"--file=a"}, "unknown argument: --file=a; see --help"},
      {{"-j"}, "unknown argument: -j; see --help"},
      {{"--JSON"}, "unknown argument: --JSON; see --help"},
      {{"-"}, "unknown argument: -; see --help"},
      {{"--"}, "unknown argument: --; see --help"},
      {{"-hV"}, "unknown argument: -hV; see --help"},
      {{"kv_cache"}, "unknown argument: kv_cache; see --help"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    expect_failure(run_gaugelens(c.args), c.message);
  }
}

// The argument is shown escaped, so a newline in it cannot split the error line. Code points
// appear in hex: the bytes CC 81 hold 0x0C and 0x01, and 0x0C * 64 + 1 is 0x301. An empty argument
// leaves nothing between the colon and the semicolon.
TEST(CommandLine, UnknownArgumentIsEscapedOntoOneLine) {
  struct Case {
    std::string arg;
    std::string shown;
  };
  const Case cases[] = {
      {"a\tb", "a\\tb"},
      {"\n", "\\n"},
      {"", ""},
      {"\xCC\x81x", "\\u{301}x"},  // a combining mark first is escaped
      {"e\xCC\x81", "e\xCC\x81"},  // after a letter it is copied
      {"it's \"x\"", "it\\'s \\\"x\\\""},
      {"\xC2\xA0", "\\u{a0}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    expect_failure(run_gaugelens({c.arg}), "unknown argument: " + c.shown + "; see --help");
  }
}

TEST(CommandLine, ArgumentsMustBeUtf8BeforeAnyOptionActs) {
  // Even --help does not act when a later argument is not UTF-8.
  expect_failure(run_gaugelens({"--help", "\xFF"}), "argument 2 is not valid UTF-8");
  // C0 AF is an overlong form of the slash, 0x2F, and so is not valid UTF-8. The position counts
  // from 1 after the program name, making the operand argument 2.
  expect_failure(run_gaugelens({"--match", "\xC0\xAF"}), "argument 2 is not valid UTF-8");
  Invocation invocation;
  invocation.args = {"--version"};
  // E2 80 begins a three-byte character and stops short. The name is checked even though --version
  // never prints it.
  invocation.program_name = "gauge\xE2\x80";
  expect_failure(run_gaugelens(invocation), "program name is not valid UTF-8");
}

}  // namespace
}  // namespace gaugelens::testing
