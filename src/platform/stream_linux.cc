// The part of the descriptor streams that only Linux has.
#include <fcntl.h>

#include <algorithm>
#include <bit>
#include <cstddef>

#include "platform/stream.h"

namespace gaugelens::platform {
namespace {

// A pipe holds 64 KiB by default, and at least a page; 1 MiB is the most an
// unprivileged process may ask for.
constexpr std::size_t PAGE_OF_PIPE = std::size_t{4} << 10;
constexpr std::size_t MOST_PIPE = std::size_t{1} << 20;

/// Grows the pipe at `fd` to hold `bytes`, up to MOST_PIPE; never shrinks
/// one. On anything but a pipe, or when the system refuses, the calls fail
/// harmlessly.
void grow_pipe(int fd, std::size_t bytes) noexcept {
  const int held = fcntl(fd, F_GETPIPE_SZ);
  if (held < 0 || static_cast<std::size_t>(held) >= bytes) return;
  (void)fcntl(fd, F_SETPIPE_SZ, static_cast<int>(std::min(std::bit_ceil(bytes), MOST_PIPE)));
}

}  // namespace

void DescriptorSource::raise_pipe_capacity() const noexcept {
  grow_pipe(fd_, MOST_PIPE);
}

void DescriptorSink::make_room_for(std::size_t bytes) const noexcept {
  // Any pipe takes this much at once: no call to make.
  if (bytes <= PAGE_OF_PIPE) return;
  grow_pipe(fd_, bytes);
}

}  // namespace gaugelens::platform
