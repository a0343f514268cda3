#include "support/subprocess.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace gaugelens::testing {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

/// What the pipe at `fd` holds, where the system says.
int pipe_bytes(int fd) {
#if defined(F_GETPIPE_SZ)
  return fd < 0 ? -1 : fcntl(fd, F_GETPIPE_SZ);
#else
  (void)fd;
  return -1;
#endif
}

/// Waits until the child has read all that the pipe at `read_end` holds, and
/// a little longer, so that it has acted on what it read and waits for more;
/// then what the pipe holds, seen from the writer's side (`write_end`).
/// Stops waiting after a few seconds, for a child that stopped reading.
int pipe_bytes_once_read(int read_end, int write_end) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int left = 0;
  while (ioctl(read_end, FIONREAD, &left) == 0 && left > 0 &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return pipe_bytes(write_end);
}

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
#if defined(__APPLE__)
    // No pipe2 there. Only the tests' main thread starts children, so no
    // fork can come between the two calls.
    check(pipe(fds) == 0, "pipe");
    check(fcntl(fds[0], F_SETFD, FD_CLOEXEC) == 0 && fcntl(fds[1], F_SETFD, FD_CLOEXEC) == 0,
          "fcntl");
#else
    check(pipe2(fds, O_CLOEXEC) == 0, "pipe2");
#endif
    read = fds[0];
    write = fds[1];
  }
};

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

/// In the child: puts `fd` at `target` (without close-on-exec).
void place(int fd, int target) {
  if (fd == target) {
    fcntl(fd, F_SETFD, 0);
  } else {
    dup2(fd, target);
  }
}

}  // namespace

Outcome run_program(const std::string& program, const Invocation& inv) {
  // The test process itself must survive a child that stops reading.
  signal(SIGPIPE, SIG_IGN);
  Pipe in, out, err;
  int stdout_file = -1;
  if (inv.stdout_mode == Stdout::path) {
    stdout_file = open(inv.stdout_path.c_str(), O_WRONLY | O_CLOEXEC);
    check(stdout_file >= 0, "open stdout path");
  }
  if (inv.stdout_mode == Stdout::reader_gone) close_fd(out.read);
  if (inv.stdout_mode == Stdout::nonblocking) {
    check(fcntl(out.write, F_SETFL, fcntl(out.write, F_GETFL) | O_NONBLOCK) == 0, "fcntl");
  }
  if (inv.stdin_mode == Stdin::nonblocking) {
    check(fcntl(in.read, F_SETFL, fcntl(in.read, F_GETFL) | O_NONBLOCK) == 0, "fcntl");
  }

  std::vector<std::string> argv_text;
  argv_text.push_back(inv.program_name.value_or(program));
  argv_text.insert(argv_text.end(), inv.args.begin(), inv.args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  check(pid >= 0, "fork");
  if (pid == 0) {
    // Start the child the way a shell does: an ignored SIGPIPE or SIGXFSZ
    // would be inherited and hide whether the program ignores it itself.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    switch (inv.stdin_mode) {
      case Stdin::bytes:
      case Stdin::nonblocking:
      case Stdin::endless:
        place(in.read, 0);
        break;
      case Stdin::null: {
        const int null_fd = open("/dev/null", O_RDONLY);
        place(null_fd, 0);
        break;
      }
      case Stdin::closed:
        close(0);
        break;
      case Stdin::write_only: {
        const int null_fd = open("/dev/null", O_WRONLY);
        place(null_fd, 0);
        break;
      }
    }
    switch (inv.stdout_mode) {
      case Stdout::captured:
      case Stdout::reader_gone:
      case Stdout::nonblocking:
        place(out.write, 1);
        break;
      case Stdout::path:
        place(stdout_file, 1);
        break;
      case Stdout::closed:
        close(1);
        break;
    }
    if (inv.stderr_mode == Stderr::closed) {
      close(2);
    } else {
      place(err.write, 2);
    }
    if (inv.address_space_limit) {
      const rlimit limit{*inv.address_space_limit, *inv.address_space_limit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    if (inv.file_size_limit) {
      const rlimit limit{*inv.file_size_limit, *inv.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (inv.descriptor_limit) {
      const rlimit limit{*inv.descriptor_limit, *inv.descriptor_limit};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }

  close_fd(out.write);
  close_fd(err.write);
  close_fd(stdout_file);
  // Keep our copy of the read end of stdin: after the child exits it tells
  // how many bytes it left unread.
  Outcome outcome;
  const bool fed = inv.stdin_mode == Stdin::bytes || inv.stdin_mode == Stdin::nonblocking ||
                   inv.stdin_mode == Stdin::endless;
  if (!fed) close_fd(in.write);
  if (in.write >= 0) fcntl(in.write, F_SETFL, O_NONBLOCK);

  // An endless stream is fed from a block of whole repeats, so that each
  // write moves as much as the pipe takes instead of one short pattern.
  std::string feed = inv.input;
  if (inv.stdin_mode == Stdin::endless && !feed.empty()) {
    while (feed.size() < std::size_t{65536})
      feed += inv.input;
  }
  std::size_t offset = 0;
  char buffer[65536];
  const auto feed_from = std::chrono::steady_clock::now() + inv.input_delay;
  bool pause_pending = inv.input_pause_at.has_value();
  while (out.read >= 0 || err.read >= 0 || in.write >= 0) {
    // A late feeder leaves the input out of the poll until its time comes.
    int timeout = -1;
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(feed_from - std::chrono::steady_clock::now());
    if (in.write >= 0 && wait.count() > 0) timeout = static_cast<int>(wait.count());
    pollfd fds[3];
    nfds_t count = 0;
    int* owners[3];
    short wanted[3] = {POLLIN, POLLIN, POLLOUT};
    int* candidates[3] = {&out.read, &err.read, &in.write};
    for (int i = 0; i < 3; ++i) {
      if (*candidates[i] < 0 || (candidates[i] == &in.write && timeout >= 0)) continue;
      fds[count] = pollfd{*candidates[i], wanted[i], 0};
      owners[count++] = candidates[i];
    }
    // Once the child has closed its output, an endless feeder stops when the
    // child is gone.
    if (out.read < 0 && err.read < 0 && in.write >= 0) {
      int wstatus;
      if (waitpid(pid, &wstatus, WNOHANG) == pid) {
        close_fd(in.write);
        if (WIFEXITED(wstatus)) outcome.status = WEXITSTATUS(wstatus);
        if (WIFSIGNALED(wstatus)) outcome.signal = WTERMSIG(wstatus);
        break;
      }
      if (poll(fds, count, 10) < 0 && errno != EINTR) check(false, "poll");
    } else if (poll(fds, count, timeout) < 0) {
      if (errno == EINTR) continue;
      check(false, "poll");
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      int& fd = *owners[i];
      if (&fd == &in.write) {
        if (fds[i].revents & (POLLERR | POLLHUP)) {
          close_fd(in.write);
          continue;
        }
        const std::string& data = feed;
        if (data.empty()) {
          close_fd(in.write);
          continue;
        }
        const std::size_t at = offset % data.size();
        std::size_t length = data.size() - at;
        if (pause_pending) length = std::min(length, *inv.input_pause_at - offset);
        const ssize_t n = write(fd, data.data() + at, length);
        if (n < 0) {
          if (errno == EAGAIN) continue;
          close_fd(in.write);  // EPIPE: the child closed its input
          continue;
        }
        offset += static_cast<std::size_t>(n);
        outcome.stdin_written += static_cast<std::size_t>(n);
        if (pause_pending && offset == *inv.input_pause_at) {
          pause_pending = false;
          outcome.stdin_pipe_bytes_at_pause = pipe_bytes_once_read(in.read, in.write);
        }
        if (inv.stdin_mode != Stdin::endless && offset == data.size()) close_fd(in.write);
      } else {
        // A slow reader takes little at a time, so a writer meets a full pipe.
        const bool slow = inv.slow_stdout_reader && &fd == &out.read;
        if (slow) std::this_thread::sleep_for(std::chrono::microseconds(200));
        const ssize_t n = read(fd, buffer, slow ? 4096 : sizeof buffer);
        if (n <= 0) {
          if (&fd == &out.read) outcome.stdout_pipe_bytes = pipe_bytes(fd);
          close_fd(fd);
          continue;
        }
        (&fd == &out.read ? outcome.out : outcome.err).append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  if (outcome.status < 0 && outcome.signal == 0) {
    int wstatus;
    while (waitpid(pid, &wstatus, 0) < 0)
      check(errno == EINTR, "waitpid");
    if (WIFEXITED(wstatus)) outcome.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) outcome.signal = WTERMSIG(wstatus);
  }
  int left = 0;
  if (ioctl(in.read, FIONREAD, &left) == 0) outcome.stdin_left = static_cast<std::size_t>(left);
  outcome.stdin_pipe_bytes = pipe_bytes(in.read);
  close_fd(in.read);
  close_fd(out.read);
  return outcome;
}

namespace {

/// Whatever memcheck finds turns into exit status 99.
const std::vector<std::string> VALGRIND_OPTIONS = {"--error-exitcode=99", "--leak-check=full",
                                                   "-q"};

/// The value of the environment variable `name`, or null when it is unset or
/// empty.
const char* environment(const char* name) {
  const char* const value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

std::string binary_under_test() {
  const char* const chosen = environment("GAUGELENS_TEST_BINARY");
  return chosen != nullptr ? chosen : GAUGELENS_BINARY;
}

}  // namespace

std::vector<std::string> gaugelens_command() {
  std::vector<std::string> words;
  if (const char* const emulator = environment("GAUGELENS_EMULATOR")) {
    words.push_back(emulator);
  } else if (const char* const valgrind = environment("GAUGELENS_VALGRIND")) {
    words.push_back(valgrind);
    words.insert(words.end(), VALGRIND_OPTIONS.begin(), VALGRIND_OPTIONS.end());
  }
  words.push_back(binary_under_test());
  return words;
}

Outcome run_gaugelens(const Invocation& invocation) {
  const std::string binary = binary_under_test();
  if (const char* const emulator = environment("GAUGELENS_EMULATOR")) {
    // qemu-user passes the argv[0] of our choosing with -0.
    Invocation emulated = invocation;
    emulated.program_name.reset();
    emulated.args = {"-0", invocation.program_name.value_or(binary), binary};
    emulated.args.insert(emulated.args.end(), invocation.args.begin(), invocation.args.end());
    return run_program(emulator, emulated);
  }
  const char* const valgrind = environment("GAUGELENS_VALGRIND");
  if (valgrind == nullptr || invocation.program_name || invocation.stderr_mode == Stderr::closed ||
      invocation.address_space_limit || invocation.file_size_limit || invocation.descriptor_limit) {
    return run_program(binary, invocation);
  }
  Invocation wrapped = invocation;
  wrapped.args = {VALGRIND_OPTIONS.begin(), VALGRIND_OPTIONS.end()};
  wrapped.args.push_back(binary);
  wrapped.args.insert(wrapped.args.end(), invocation.args.begin(), invocation.args.end());
  return run_program(valgrind, wrapped);
}

Outcome run_gaugelens(std::vector<std::string> args, std::string input) {
  Invocation invocation;
  invocation.args = std::move(args);
  invocation.input = std::move(input);
  return run_gaugelens(invocation);
}

// The binary under test is built with the sanitizers when this one is.
#if defined(__SANITIZE_ADDRESS__)
#define GAUGELENS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GAUGELENS_SANITIZED 1
#endif
#endif
#ifndef GAUGELENS_SANITIZED
#define GAUGELENS_SANITIZED 0
#endif

const char* why_limit_cannot_hold(Limit limit) {
  const bool address_space = limit == Limit::address_space;
  if (GAUGELENS_SANITIZED) {
    return address_space ? "the sanitizers reserve the address space"
                         : "the sanitizers' runtime opens descriptors of its own";
  }
  if (environment("GAUGELENS_EMULATOR") != nullptr) {
    return address_space ? "the emulator needs the address space"
                         : "the emulator opens descriptors of its own";
  }
  return nullptr;
}

bool system_file_exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "gaugelens-test-XXXXXX").string();
  check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
  const std::string path = path_ + "/" + name;
  std::ofstream file(path, std::ios::binary);
  file << content;
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
  return path;
}

}  // namespace gaugelens::testing
