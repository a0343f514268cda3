// The part of the descriptor streams that only Linux has.
#include <fcntl.h>

#include <cstddef>

#include "platform/stream.h"

namespace gaugelens::platform {
namespace {

// A pipe holds 64 KiB by default; 1 MiB is the most an unprivileged process
// may ask for.
constexpr int MOST_PIPE = 1 << 20;

/// Grows the pipe at `fd` to MOST_PIPE; never shrinks one. On anything but a
/// pipe, or when the system refuses (the user's pipe quota is spent), the
/// calls fail harmlessly.
void widen(int fd) noexcept {
  const int held = fcntl(fd, F_GETPIPE_SZ);
  if (held < 0 || held >= MOST_PIPE) return;
  (void)fcntl(fd, F_SETPIPE_SZ, MOST_PIPE);
}

}  // namespace

void DescriptorSource::widen_pipe() const noexcept {
  widen(fd_);
}

void DescriptorSink::make_room_for(std::size_t bytes) const noexcept {
  if (bytes > LARGE_PIPE_TRANSFER) widen(fd_);
}

}  // namespace gaugelens::platform
