#include "main/process_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

#include "base/messages.h"
#include "scan/lines.h"

namespace gaugelens {
namespace {

constexpr int EXIT_WRITTEN = 0;
constexpr int EXIT_OUTPUT_FAILED = 1;
constexpr int EXIT_RUN_FAILED = 2;

/// Writes "gaugelens: message\n", in one write where the line fits a buffer
/// on the stack, as all but the longest unknown arguments do, and without
/// memory from the heap, so that it can report that memory ran out. If even
/// that fails there is nobody left to tell; the exit status still says the
/// run failed.
void write_error_line(std::string_view message, ByteSink& err) {
  std::array<char, 512> line;
  const std::string_view prefix = message::ERROR_LINE_PREFIX;
  // A failed write's description is made on the heap: with none left, the
  // line is lost like any other that cannot be written.
  try {
    if (prefix.size() + message.size() < line.size()) {
      char* end = std::copy(prefix.begin(), prefix.end(), line.begin());
      end = std::copy(message.begin(), message.end(), end);
      *end++ = '\n';
      (void)write_all(err, {line.data(), static_cast<std::size_t>(end - line.data())});
      return;
    }
    if (write_all(err, prefix) && write_all(err, message)) (void)write_all(err, "\n");
  } catch (const std::bad_alloc&) {
  }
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

// Under a tight address-space limit (`ulimit -v`) the C++ runtime may have
// found no memory at start for its emergency store of exceptions; a
// std::bad_alloc thrown then cannot itself be made, and the process aborts
// ("terminate called without an active exception"). So a little memory is
// kept from the start and given back the first time an allocation fails,
// just before std::bad_alloc is thrown: the exception, the strings of the
// message and any later exception find room in it.
constexpr std::size_t MEMORY_KEPT_FOR_FAILURE = std::size_t{16} << 10;
void* memory_kept_for_failure = nullptr;

/// The new handler: every failed allocation throws std::bad_alloc, as
/// without a handler, and the first gives back the memory kept for it.
void give_back_memory_and_fail() {
  std::free(std::exchange(memory_kept_for_failure, nullptr));
  throw std::bad_alloc();
}

/// False when not even the memory kept for a failure could be had.
bool keep_memory_for_failure() noexcept {
  // malloc, not operator new: the C++ runtime's nothrow new may throw and
  // catch inside, and throwing is what may not be possible yet.
  memory_kept_for_failure = std::malloc(MEMORY_KEPT_FOR_FAILURE);
  if (memory_kept_for_failure == nullptr) return false;
  std::set_new_handler(give_back_memory_and_fail);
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
  start.out_of_memory = !keep_memory_for_failure();
  return start;
}

Result<void> check_argument_encoding(std::span<const std::string_view> argv) {
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (scan::is_valid_utf8(argv[i])) continue;
    if (i == 0) return Failure{std::string(message::PROGRAM_NAME_NOT_UTF8)};
    return Failure{message::fill(message::ARGUMENT_NOT_UTF8, {std::to_string(i)})};
  }
  return {};
}

int deliver_failure(std::string_view message, ByteSink& err) {
  write_error_line(message, err);
  return EXIT_RUN_FAILED;
}

int deliver(const Result<std::string_view>& result, ByteSink& out, ByteSink& err) {
  if (!result) return deliver_failure(result.error().message, err);
  const Result<void> written = write_all(out, result.value());
  if (written || written.error().os_error == EPIPE) return EXIT_WRITTEN;
  write_error_line(written.error().message, err);
  return EXIT_OUTPUT_FAILED;
}

}  // namespace gaugelens
