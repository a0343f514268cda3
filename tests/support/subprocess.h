#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace gaugelens::testing {

/// How the child's standard input is set up.
enum class Stdin {
  bytes,  ///< a pipe fed with `Invocation::input`, then closed
  /// the same, its read end in O_NONBLOCK mode: the flag belongs to the
  /// pipe's end, which the child shares with us, as with an event loop's pipe
  nonblocking,
  endless,  ///< a pipe fed with repeats of `Invocation::input` until the child exits
  null,     ///< /dev/null
  closed,   ///< descriptor 0 closed
  /// descriptor 0 open for writing only (/dev/null), as `0>FILE` leaves it
  write_only,
};

/// How the child's standard output is set up.
enum class Stdout {
  captured,     ///< a pipe read to its end
  reader_gone,  ///< a pipe whose read end is already closed
  closed,       ///< descriptor 1 closed
  path,         ///< the file at `Invocation::stdout_path` (e.g. /dev/full)
  nonblocking,  ///< a pipe read to its end, its write end in O_NONBLOCK mode
};

/// How the child's standard error is set up.
enum class Stderr {
  captured,  ///< a pipe read to its end
  closed,    ///< descriptor 2 closed
};

/// One run of a program, the way a shell would start it.
struct Invocation {
  std::vector<std::string> args;            ///< arguments after the program name
  std::optional<std::string> program_name;  ///< argv[0]; the binary's path by default
  std::string input;
  Stdin stdin_mode = Stdin::bytes;
  Stdout stdout_mode = Stdout::captured;
  std::string stdout_path;
  Stderr stderr_mode = Stderr::captured;
  bool slow_stdout_reader = false;  ///< read captured output a little at a time
  /// How long the feeder of standard input waits before its first byte: a
  /// writer that is late, as a client waiting for a server is.
  std::chrono::milliseconds input_delay{0};
  /// Where the feeder of standard input pauses: after this many bytes it
  /// waits until the child has read them all and is waiting for more, notes
  /// the size of the pipe (Outcome::stdin_pipe_bytes_at_pause), then goes on
  /// (or closes the pipe, at the end of the input). None by default.
  std::optional<std::size_t> input_pause_at;
  /// The child's address-space limit (RLIMIT_AS, as `ulimit -v` sets it) in
  /// bytes; none by default. Never applied under valgrind, which needs far
  /// more for itself: `run_gaugelens` runs such an invocation directly. (An
  /// emulator needs more too; tests that limit skip under one.)
  std::optional<std::size_t> address_space_limit;
  /// The child's file size limit (RLIMIT_FSIZE, as `ulimit -f` sets it) in
  /// bytes; none by default. It bounds what the child may write to a
  /// regular file, such as the one at `stdout_path`. Never applied under
  /// valgrind either: `run_gaugelens` runs such an invocation directly.
  std::optional<std::size_t> file_size_limit;
  /// The child's descriptor limit (RLIMIT_NOFILE, as `ulimit -n` sets it);
  /// none by default. Never applied under valgrind, which needs descriptors
  /// of its own: `run_gaugelens` runs such an invocation directly.
  std::optional<std::size_t> descriptor_limit;
};

/// What came out of it.
struct Outcome {
  std::string out;
  std::string err;
  int status = -1;                ///< exit status, or -1 when killed by a signal
  int signal = 0;                 ///< the signal that ended it, if any
  std::size_t stdin_written = 0;  ///< bytes the pipe accepted from us
  std::size_t stdin_left = 0;     ///< of those, bytes the child never read
  /// What the input and captured output pipes held at the end (F_GETPIPE_SZ
  /// on Linux); -1 where unknown.
  int stdin_pipe_bytes = -1;
  int stdout_pipe_bytes = -1;
  /// What the input pipe held at the pause (Invocation::input_pause_at),
  /// seen from the writer's side; -1 where unknown or without a pause.
  int stdin_pipe_bytes_at_pause = -1;
};

/// Runs `program` with `invocation` and waits for it.
Outcome run_program(const std::string& program, const Invocation& invocation);

/// Runs the gaugelens binary under test. When the environment variable
/// GAUGELENS_VALGRIND holds the path of valgrind, the binary runs under
/// memcheck (leak check included), which turns any finding into exit status
/// 99 and a report on standard error, so that the calling test fails.
/// Five kinds of invocation always run directly: those that set
/// `program_name` (valgrind cannot pass an argv[0] of our choosing), those
/// that close standard error (valgrind needs it for itself at start), those
/// that limit the address space, those that limit the file size (valgrind
/// writes files of its own at start) and those that limit the descriptors.
/// GAUGELENS_TEST_BINARY names another gaugelens binary to test instead,
/// such as a cross build's; GAUGELENS_EMULATOR then names the qemu-user
/// program that runs it (always, valgrind or not).
Outcome run_gaugelens(const Invocation& invocation);

/// The words that start the gaugelens binary under test from a shell, as
/// `run_gaugelens` starts it: under the emulator or valgrind when the
/// environment names one.
std::vector<std::string> gaugelens_command();

/// Shorthand: arguments and standard input bytes.
Outcome run_gaugelens(std::vector<std::string> args, std::string input = {});

/// The limits on a child's resources whose hold a test relies on.
enum class Limit {
  address_space,  ///< Invocation::address_space_limit
  descriptors,    ///< Invocation::descriptor_limit
};

/// Why `limit` cannot hold for the binary under test, or nullptr when it
/// can: the sanitizers' runtime reserves terabytes of address space for its
/// shadow memory and opens descriptors of its own at start, and so does an
/// emulator. Tests that set the limit skip then.
const char* why_limit_cannot_hold(Limit limit);

/// Whether `path` exists: tests that need a file which only some systems
/// have (Linux's /dev/full and /proc) skip where it is missing.
bool system_file_exists(const std::string& path);

/// The whole content of a file; fails the calling test if it cannot be read.
std::string read_file(const std::string& path);

/// A fresh temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  [[nodiscard]] const std::string& path() const { return path_; }
  /// Writes `content` to `name` inside the folder and returns its path.
  std::string write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

}  // namespace gaugelens::testing
