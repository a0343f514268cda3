#include "main/process_io.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "input/io_error.h"
#include "input/utf8.h"

namespace gaugelens {
namespace {

constexpr int EXIT_WRITTEN = 0;
constexpr int EXIT_OUTPUT_FAILED = 1;
constexpr int EXIT_RUN_FAILED = 2;

/// Writes "gaugelens: message\n" to standard error. If even that fails there
/// is nobody left to tell; the exit status still says the run failed.
void write_error_line(std::string_view message, WriteFunction write_function) {
  std::string line = "gaugelens: ";
  line += message;
  line += '\n';
  (void)write_all(STDERR_FILENO, line, write_function);
}

}  // namespace

int write_all(int fd, std::string_view bytes, WriteFunction write_function) {
  while (!bytes.empty()) {
    const ssize_t written = write_function(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return WRITE_ACCEPTED_NOTHING;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

void prepare_process() noexcept {
  signal(SIGPIPE, SIG_IGN);
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is `fd` itself, since the ones below it are open.
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0 && null_fd != fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  }
}

std::string check_argument_encoding(std::span<const std::string_view> argv) {
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (is_valid_utf8(argv[i])) continue;
    if (i == 0) return "program name is not valid UTF-8";
    return "argument " + std::to_string(i) + " is not valid UTF-8";
  }
  return {};
}

int deliver(const RunResult& result, WriteFunction write_function) {
  if (const auto* error = std::get_if<RunError>(&result)) {
    write_error_line(error->message, write_function);
    return EXIT_RUN_FAILED;
  }
  const int status = write_all(STDOUT_FILENO, std::get<RunOutput>(result).text, write_function);
  if (status == 0 || status == EPIPE) return EXIT_WRITTEN;
  write_error_line(
      status == WRITE_ACCEPTED_NOTHING ? std::string(SHORT_WRITE_TEXT) : io_error_text(status),
      write_function);
  return EXIT_OUTPUT_FAILED;
}

}  // namespace gaugelens
