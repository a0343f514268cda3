// The part of the descriptor streams that only Linux has.
#include <fcntl.h>
#include <sys/ioctl.h>

#include <cstddef>

#include "platform/stream.h"

namespace gaugelens::platform {
namespace {

// A pipe holds 64 KiB by default; 1 MiB is the most an unprivileged process
// may ask for.
constexpr int MOST_PIPE = 1 << 20;
// No pipe holds less than a page, and no page is smaller than this.
constexpr std::size_t LEAST_PIPE = 4096;

/// Grows the pipe at `fd` to hold `bytes`, at most MOST_PIPE (the kernel
/// rounds up to a power of two of pages); never shrinks one. On anything but
/// a pipe, or when the system refuses (the user's pipe quota is spent), the
/// calls fail harmlessly.
void widen(int fd, std::size_t bytes) noexcept {
  const int held = fcntl(fd, F_GETPIPE_SZ);
  if (held < 0 || held >= MOST_PIPE || bytes <= static_cast<std::size_t>(held)) return;
  (void)fcntl(fd, F_SETPIPE_SZ, bytes < MOST_PIPE ? static_cast<int>(bytes) : MOST_PIPE);
}

}  // namespace

void DescriptorSource::widen_pipe_if_more_waiting() noexcept {
  // Bytes beyond those read are what shows that the transfer goes on; with
  // none yet, the writer may be done, and the next read asks again. Where
  // nothing can be counted (not a pipe), one try settles it.
  int waiting = 0;
  if (ioctl(fd_, FIONREAD, &waiting) == 0 && waiting == 0) return;
  widen_pending_ = false;
  widen(fd_, MOST_PIPE);
}

void DescriptorSink::make_room_for(std::size_t bytes) const noexcept {
  // A report that fits any pipe needs no question asked.
  if (bytes > LEAST_PIPE) widen(fd_, bytes);
}

}  // namespace gaugelens::platform
