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
    : ByteSource(std::move(other)), fd_(other.fd_), owned_(std::exchange(other.owned_, false)) {}

DescriptorSource::~DescriptorSource() {
  if (owned_) close(fd_);
}

Result<DescriptorSource> DescriptorSource::open(const std::string& path) {
  const int fd =
      retry_on_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); });
  if (fd < 0) return os_failure(errno);
  return DescriptorSource(fd, true);
}

Result<std::size_t> DescriptorSource::read(std::span<char> buffer) {
  const ssize_t n = retry_on_eintr([&] { return ::read(fd_, buffer.data(), buffer.size()); });
  if (n < 0) return os_failure(errno);
  return static_cast<std::size_t>(n);
}

Result<std::size_t> DescriptorSink::write(std::string_view bytes) {
  for (;;) {
    const ssize_t n = retry_on_eintr([&] { return ::write(fd_, bytes.data(), bytes.size()); });
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EAGAIN && errno != EWOULDBLOCK) return os_failure(errno);
    pollfd ready{fd_, POLLOUT, 0};
    // Whatever poll reports (ready, an error condition, a hang-up), the next
    // write tells what it means; only a failing poll itself ends the wait.
    if (retry_on_eintr([&] { return poll(&ready, 1, -1); }) < 0) return os_failure(errno);
  }
}

}  // namespace gaugelens::platform
