// Faults around the process: streams closed at start, full and non-blocking
// outputs, inputs that trickle, grow, never end or lie about their size.
// Whatever happens, the run either writes the complete, correct report or
// one error line with its status: nothing is lost and nothing invented.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/messages.h"
#include "support/subprocess.h"

namespace gaugelens::testing {
namespace {

constexpr std::size_t LIMIT = std::size_t{1} << 24;
const std::string HEADER =
    "KV/cache metric snapshot \xE2\x80\x94 raw producer units\nVALUE\tMETRIC\tLABELS\n";
const std::string SNAPSHOT =
    "# TYPE kv_cache_usage_perc gauge\n"
    "kv_cache_usage_perc{engine=\"0\",model=\"r\xC3\xA9sum\xC3\xA9\"} 0.25\n"
    "prefix_cache_hits_total 1.5e3\n";
const std::string TABLE =
    HEADER +
    "0.25\tkv_cache_usage_perc\t{engine=\\\"0\\\",model=\\\"r\xC3\xA9sum\xC3\xA9\\\"}\n"
    "1.5e3\tprefix_cache_hits_total\t\n";
const std::string NO_SPACE = "gaugelens: No space left on device (os error 28)\n";

/// Opens the write end of a FIFO once a reader has it open; gives up (-1)
/// after a minute, so a reader that never comes cannot hang the test.
int open_fifo_for_writing(const std::string& path) {
  for (int attempt = 0; attempt < 60000; ++attempt) {
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno != ENXIO) return -1;  // ENXIO: no reader yet
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

/// Writes all of `bytes` to a non-blocking descriptor, adding what the
/// pipe accepted to `*written`; false once the reader has gone.
bool write_fully(int fd, std::string_view bytes, std::size_t* written = nullptr) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EAGAIN) {
      pollfd wait{fd, POLLOUT, 0};
      poll(&wait, 1, 100);
      continue;
    }
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
    if (written != nullptr) *written += static_cast<std::size_t>(n);
  }
  return true;
}

std::string make_fifo(const TempDir& dir) {
  const std::string path = dir.path() + "/metrics.fifo";
  if (mkfifo(path.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo: " << std::strerror(errno);
  return path;
}

TEST(Fault, FifoWithTricklingWriterGivesTheCompleteReport) {
  // The pieces end in the middle of a line, of a label set and of a
  // two-byte character; each arrives on its own after a pause.
  const std::size_t inside_character = SNAPSHOT.find("\xC3\xA9") + 1;
  const std::size_t cuts[] = {1, 20, 45, 63, inside_character, SNAPSHOT.size() - 1};
  for (const auto& args : {std::vector<std::string>{}, {"--json"}}) {
    TempDir dir;
    const std::string fifo = make_fifo(dir);
    std::thread writer([&] {
      const int fd = open_fifo_for_writing(fifo);
      std::size_t at = 0;
      for (const std::size_t cut : cuts) {
        write_fully(fd, std::string_view(SNAPSHOT).substr(at, cut - at));
        at = cut;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      write_fully(fd, std::string_view(SNAPSHOT).substr(at));
      close(fd);
    });
    std::vector<std::string> run_args = args;
    run_args.insert(run_args.end(), {"--file", fifo});
    const Outcome outcome = run_gaugelens(run_args);
    writer.join();
    const Outcome expected = run_gaugelens(args, SNAPSHOT);
    EXPECT_EQ(outcome.out, expected.out);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
  }
}

TEST(Fault, FifoClosedInsideACharacterIsAnEncodingError) {
  TempDir dir;
  const std::string fifo = make_fifo(dir);
  const std::string cut = SNAPSHOT.substr(0, SNAPSHOT.find("\xC3\xA9") + 1);
  std::thread writer([&] {
    const int fd = open_fifo_for_writing(fifo);
    write_fully(fd, cut);
    close(fd);
  });
  const Outcome outcome = run_gaugelens({"--file", fifo});
  writer.join();
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err,
            "gaugelens: cannot read UTF-8 input: stream did not contain valid UTF-8\n");
  EXPECT_EQ(outcome.status, 2);
}

TEST(Fault, EndlessFifoIsReadOnlyUpToTheCap) {
  TempDir dir;
  const std::string fifo = make_fifo(dir);
  std::size_t written = 0;
  int left = -1;
  std::thread writer([&] {
    const int fd = open_fifo_for_writing(fifo);
    const std::string block(65536, 'x');
    // Until the reader is gone; a generous bound keeps a broken reader from
    // holding the test forever.
    while (written < 64 * LIMIT && write_fully(fd, block, &written)) {
    }
    // The pipe keeps what was never read while this end stays open.
    ioctl(fd, FIONREAD, &left);
    close(fd);
  });
  const Outcome outcome = run_gaugelens({"--file", fifo});
  writer.join();
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "gaugelens: snapshot exceeds the 16 MiB limit\n");
  EXPECT_EQ(outcome.status, 2);
  ASSERT_GE(left, 0);
  EXPECT_EQ(written - static_cast<std::size_t>(left), LIMIT + 1);
}

TEST(Fault, EndlessDeviceStopsAtTheCap) {
  // NUL characters are valid UTF-8, so only the cap ends this input.
  const Outcome outcome = run_gaugelens({"--file", "/dev/zero"});
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "gaugelens: snapshot exceeds the 16 MiB limit\n");
  EXPECT_EQ(outcome.status, 2);
}

TEST(Fault, FileThatClaimsToBeEmptyIsReadToItsEnd) {
  // procfs files report size 0 and still have content: the size is never
  // asked, the file is read until it ends. Its first line, "Name:\t...",
  // is a sample line whose value is not a number.
  if (!system_file_exists("/proc/self/status"))
    GTEST_SKIP() << "no /proc/self/status (Linux procfs)";
  const Outcome outcome = run_gaugelens({"--file", "/proc/self/status", "--match", "Name"});
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "gaugelens: line 1: invalid numeric value\n");
  EXPECT_EQ(outcome.status, 2);
}

/// One 4096-byte block of a growing snapshot: a sample line numbered `n`,
/// padded with a comment. A block is appended with one page-aligned write,
/// so a reader sees all of it or none of it.
std::string growth_block(std::size_t n) {
  char line[64];
  const int length = std::snprintf(line, sizeof line, "kv_cache_grow{block=\"%07zu\"} %zu\n", n, n);
  std::string block(line, static_cast<std::size_t>(length));
  block += '#';
  block.append(4096 - block.size() - 1, '.');
  block += '\n';
  return block;
}

TEST(Fault, FileThatGrowsWhileReadGivesAConsistentPrefix) {
  constexpr std::size_t INITIAL = 2048;  // 8 MiB
  constexpr std::size_t MOST = 3072;     // 12 MiB, under the cap
  TempDir dir;
  std::string initial;
  for (std::size_t n = 0; n < INITIAL; ++n)
    initial += growth_block(n);
  const std::string path = dir.write("growing.prom", initial);

  std::atomic<bool> done = false;
  std::size_t blocks = INITIAL;
  std::thread writer([&] {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    while (!done && blocks < MOST) {
      const std::string block = growth_block(blocks);
      if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) break;
      ++blocks;
    }
    close(fd);
  });
  const Outcome outcome = run_gaugelens({"--file", path});
  done = true;
  writer.join();

  ASSERT_EQ(outcome.err, "");
  ASSERT_EQ(outcome.status, 0);
  // The rows are blocks 0 to k - 1 for some k between the initial size and
  // the final one: a prefix of what was written, whole blocks only.
  std::string expected = HEADER;
  std::size_t rows = 0;
  while (expected.size() < outcome.out.size()) {
    char row[80];
    std::snprintf(row, sizeof row, "%zu\tkv_cache_grow\t{block=\\\"%07zu\\\"}\n", rows, rows);
    expected += row;
    ++rows;
  }
  EXPECT_TRUE(outcome.out == expected) << "report is not a prefix of the written blocks";
  EXPECT_GE(rows, INITIAL);
  EXPECT_LE(rows, blocks);
}

TEST(Fault, StandardStreamsClosedAtStart) {
  TempDir dir;
  const std::string path = dir.write("snap.prom", SNAPSHOT);
  struct Case {
    const char* what;
    Stdin in;
    Stdout out;
    Stderr err;
    bool with_file;
    std::string expected_out;
    std::string expected_err;
    int status;
  };
  const Case cases[] = {
      {"stdin closed, --file given", Stdin::closed, Stdout::captured, Stderr::captured, true, TABLE,
       "", 0},
      {"stdin closed, read as empty", Stdin::closed, Stdout::captured, Stderr::captured, false, "",
       EMPTY_SELECTION, 2},
      {"stdin and stdout closed", Stdin::closed, Stdout::closed, Stderr::captured, true, "", "", 0},
      {"stdout closed, run fails", Stdin::null, Stdout::closed, Stderr::captured, false, "",
       EMPTY_SELECTION, 2},
      {"stderr closed, run succeeds", Stdin::null, Stdout::captured, Stderr::closed, true, TABLE,
       "", 0},
      {"stderr closed, run fails", Stdin::null, Stdout::captured, Stderr::closed, false, "", "", 2},
      {"all three closed", Stdin::closed, Stdout::closed, Stderr::closed, true, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Invocation invocation;
    if (c.with_file) invocation.args = {"--file", path};
    invocation.stdin_mode = c.in;
    invocation.stdout_mode = c.out;
    invocation.stderr_mode = c.err;
    const Outcome outcome = run_gaugelens(invocation);
    EXPECT_EQ(outcome.out, c.expected_out);
    EXPECT_EQ(outcome.err, c.expected_err);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.signal, 0);
  }
}

TEST(Fault, FullDeviceFailsEveryKindOfOutput) {
  if (!system_file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full (a Linux device)";
  for (const auto& args :
       {std::vector<std::string>{"--json"}, {"--help"}, {"--version"}, {"--match", "prefix"}}) {
    Invocation invocation;
    invocation.args = args;
    invocation.input = SNAPSHOT;
    invocation.stdout_mode = Stdout::path;
    invocation.stdout_path = "/dev/full";
    const Outcome outcome = run_gaugelens(invocation);
    EXPECT_EQ(outcome.err, NO_SPACE) << args.front();
    EXPECT_EQ(outcome.status, 1) << args.front();
  }
  // A run that fails never touches standard output, full or not.
  Invocation failing;
  failing.input = "requests_total 1\n";
  failing.stdout_mode = Stdout::path;
  failing.stdout_path = "/dev/full";
  const Outcome outcome = run_gaugelens(failing);
  EXPECT_EQ(outcome.err, EMPTY_SELECTION);
  EXPECT_EQ(outcome.status, 2);
}

TEST(Fault, FileSizeLimitFailsTheWriteWithStatusOne) {
  // Past a file size limit (ulimit -f) a write raises SIGXFSZ, which would
  // end the process silently with part of the report in the file. The
  // write must fail like any other instead: one line, status 1, and what
  // fitted under the limit stays written.
  const std::size_t within = 20;
  ASSERT_LT(within, TABLE.size());
  struct Case {
    std::vector<std::string> args;
    std::size_t limit;
    std::string kept;
  };
  const Case cases[] = {
      {{}, 0, ""},
      {{"--json"}, 0, ""},
      {{"--version"}, 0, ""},
      {{}, within, TABLE.substr(0, within)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << (c.args.empty() ? "table" : c.args.front()) << ", limit " << c.limit);
    TempDir dir;
    Invocation invocation;
    invocation.args = c.args;
    invocation.input = SNAPSHOT;
    invocation.stdout_mode = Stdout::path;
    invocation.stdout_path = dir.write("report.txt", "");
    invocation.file_size_limit = c.limit;
    const Outcome outcome = run_gaugelens(invocation);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "gaugelens: File too large (os error 27)\n");
    EXPECT_EQ(read_file(invocation.stdout_path), c.kept);
  }
}

TEST(Fault, NonBlockingStdoutGetsTheWholeReport) {
  // Supervisors and CI runners sometimes hand down a non-blocking pipe. A
  // report far larger than the pipe, read slowly, meets a full pipe many
  // times; the program waits for room each time and delivers every byte.
  std::string snapshot;
  std::string report = HEADER;
  for (int i = 0; i < 40000; ++i) {
    const std::string value = std::to_string(i);
    snapshot += "kv_cache_usage_perc{engine=\"" + value + "\"} " + value + "\n";
    report += value + "\tkv_cache_usage_perc\t{engine=\\\"" + value + "\\\"}\n";
  }
  Invocation invocation;
  invocation.input = snapshot;
  invocation.stdout_mode = Stdout::nonblocking;
  invocation.slow_stdout_reader = true;
  const Outcome outcome = run_gaugelens(invocation);
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_TRUE(outcome.out == report) << outcome.out.size() << " of " << report.size() << " bytes";
  EXPECT_EQ(outcome.err, "");
}

}  // namespace
}  // namespace gaugelens::testing
