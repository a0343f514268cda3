// The part of the descriptor streams that only Linux has.
#include <fcntl.h>

#include "platform/stream.h"

namespace gaugelens::platform {

void DescriptorSource::raise_pipe_capacity() const noexcept {
  // A pipe holds 64 KiB by default; 1 MiB is the most an unprivileged
  // process may ask for. On anything but a pipe the call fails harmlessly.
  constexpr int PIPE_CAPACITY = 1 << 20;
  (void)fcntl(fd_, F_SETPIPE_SZ, PIPE_CAPACITY);
}

}  // namespace gaugelens::platform
