// Descriptors as byte sources and sinks. Raising a pipe's capacity is the
// system's own part: stream_linux.cc, or stream_posix.cc elsewhere.
#include "platform/stream.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/io_error.h"
#include "platform/retry.h"

namespace gaugelens::platform {

DescriptorSource::DescriptorSource(DescriptorSource&& other) noexcept
    : ByteSource(std::move(other)),
      fd_(other.fd_),
      owned_(std::exchange(other.owned_, false)),
      widen_pending_(other.widen_pending_),
      bytes_read_(other.bytes_read_) {}

DescriptorSource::~DescriptorSource() {
  if (owned_) close(fd_);
}

Result<DescriptorSource> DescriptorSource::open(const std::string& path) {
  const int fd =
      retry_on_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); });
  if (fd < 0) return os_failure(errno);
  return DescriptorSource(fd, true);
}

namespace {

/// After a read or write refused with EAGAIN: waits until `fd` is ready for
/// `events`. Whatever poll reports (ready, an error condition, a hang-up),
/// the next call tells what it means; only a failing poll itself ends the
/// wait, with its error number.
int wait_until_ready(int fd, short events) noexcept {
  pollfd ready{fd, events, 0};
  return retry_on_eintr([&] { return poll(&ready, 1, -1); }) < 0 ? errno : 0;
}

/// Whether a call failed only because its descriptor is non-blocking.
bool would_block(int error) noexcept {
  return error == EAGAIN || error == EWOULDBLOCK;
}

/// Whether `fd` is an open descriptor at all.
bool is_open(int fd) noexcept {
  return fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

}  // namespace

Result<std::size_t> DescriptorSource::read(std::span<char> buffer) {
  if (widen_pending_ && bytes_read_ > LARGE_PIPE_TRANSFER) widen_pipe_if_more_waiting();
  for (;;) {
    const ssize_t n = retry_on_eintr([&] { return ::read(fd_, buffer.data(), buffer.size()); });
    if (n < 0) {
      const int error = errno;
      // Only a descriptor the process was given can be missing; one open for
      // writing only fails the same way, and that is a read error.
      if (error == EBADF && !owned_ && !is_open(fd_)) return 0;
      if (!would_block(error)) return os_failure(error);
      if (const int failed = wait_until_ready(fd_, POLLIN); failed != 0) return os_failure(failed);
      continue;
    }
    bytes_read_ += static_cast<std::size_t>(n);
    return static_cast<std::size_t>(n);
  }
}

Result<std::size_t> DescriptorSink::write(std::string_view bytes) {
  for (;;) {
    const ssize_t n = retry_on_eintr([&] { return ::write(fd_, bytes.data(), bytes.size()); });
    if (n >= 0) return static_cast<std::size_t>(n);
    if (!would_block(errno)) return os_failure(errno);
    if (const int error = wait_until_ready(fd_, POLLOUT); error != 0) return os_failure(error);
  }
}

}  // namespace gaugelens::platform
