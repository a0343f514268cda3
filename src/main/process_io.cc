#include "main/process_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "base/messages.h"
#include "text/utf8.h"

namespace gaugelens {
namespace {

constexpr int EXIT_WRITTEN = 0;
constexpr int EXIT_OUTPUT_FAILED = 1;
constexpr int EXIT_RUN_FAILED = 2;

/// Writes "gaugelens: message\n". If even that fails there is nobody left to
/// tell; the exit status still says the run failed.
void write_error_line(std::string_view message, ByteSink& err) {
  std::string line(message::ERROR_LINE_PREFIX);
  line += message;
  line += '\n';
  (void)write_all(err, line);
}

}  // namespace

Result<void> write_all(ByteSink& sink, std::string_view bytes) {
  while (!bytes.empty()) {
    Result<std::size_t> written = sink.write(bytes);
    if (!written) return std::move(written.error());
    if (written.value() == 0) return Failure{std::string(message::SHORT_WRITE)};
    bytes.remove_prefix(written.value());
  }
  return {};
}

namespace {

/// Fills the closed standard descriptor `fd` with one end of a pipe whose
/// other end is closed at once: reads then see the end of the input and
/// writes a reader that has gone, just as with /dev/null. For roots without
/// /dev/null, such as an empty chroot around the static binary. False when
/// not even a pipe could be made (no descriptor left under the limit).
bool fill_with_dead_pipe(int fd) noexcept {
  int ends[2];
  if (pipe(ends) != 0) return false;
  // The lowest free descriptor is `fd` itself, so the read end lands there.
  if (fd != STDIN_FILENO) dup2(ends[1], fd);  // the write end replaces it
  close(ends[1]);
  return true;
}

/// Puts /dev/null, or a dead pipe where there is none, in place of the
/// closed standard descriptor `fd`; false when neither could be had.
bool fill_closed_descriptor(int fd) noexcept {
  // The lowest free descriptor is `fd` itself, since the ones below it are open.
  const int null_fd = open("/dev/null", O_RDWR);  // NOLINT(cppcoreguidelines-pro-type-vararg)
  if (null_fd < 0) return fill_with_dead_pipe(fd);
  if (null_fd != fd) {
    dup2(null_fd, fd);
    close(null_fd);
  }
  return true;
}

}  // namespace

ProcessStart prepare_process() noexcept {
  (void)signal(SIGPIPE, SIG_IGN);
  // Under a file size limit (ulimit -f) a write past it raises SIGXFSZ,
  // which would end the process without a word; ignored, the write fails
  // with EFBIG and is reported like any other failed write.
  (void)signal(SIGXFSZ, SIG_IGN);
  ProcessStart start;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // A standard output that stays closed takes the output silently, as
    // /dev/null in its place would; it is never written to. A standard
    // error left closed loses only the error line.
    if (!fill_closed_descriptor(fd) && fd == STDOUT_FILENO) start.stdout_unavailable = true;
  }
  return start;
}

Result<void> check_argument_encoding(std::span<const std::string_view> argv) {
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (is_valid_utf8(argv[i])) continue;
    if (i == 0) return Failure{std::string(message::PROGRAM_NAME_NOT_UTF8)};
    return Failure{message::fill(message::ARGUMENT_NOT_UTF8, {std::to_string(i)})};
  }
  return {};
}

int deliver(const Result<std::string_view>& result, ByteSink& out, ByteSink& err) {
  if (!result) {
    write_error_line(result.error().message, err);
    return EXIT_RUN_FAILED;
  }
  const Result<void> written = write_all(out, result.value());
  if (written || written.error().os_error == EPIPE) return EXIT_WRITTEN;
  write_error_line(written.error().message, err);
  return EXIT_OUTPUT_FAILED;
}

}  // namespace gaugelens
